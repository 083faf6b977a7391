// Registry access: _CLASS_REGISTRY and CLASS_HKLM, CLASS_HKCU, CLASS_HKCR.
//
// Callers address a value by a subkey path below the root key (joined
// behind the working subkey) and a value name. Every method opens and
// closes its key within the call (platform/win/regstore.h), never shows or
// raises anything, and leaves the status of its last registry call in
// LASTERROR (0 success, 2 missing, 5 access denied, 234 data too large).
// Subkey paths are "\"-separated, as in the registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/regstore.h"

namespace qx {

using win::reg::HKEY_CLASSES_ROOT;
using win::reg::HKEY_CURRENT_CONFIG;
using win::reg::HKEY_CURRENT_USER;
using win::reg::HKEY_DYN_DATA;
using win::reg::HKEY_LOCAL_MACHINE;
using win::reg::HKEY_PERFORMANCE_DATA;
using win::reg::HKEY_USERS;

class _CLASS_REGISTRY {
 public:
  _CLASS_REGISTRY() { INIT(); }
  virtual ~_CLASS_REGISTRY() = default;

  // Sets the fields to their initial values (root HKEY_LOCAL_MACHINE).
  virtual _CLASS_REGISTRY& INIT();

  const std::string& WORKING_SUBKEY() const { return workingSubkey_; }
  // Stores the subkey trimmed (see BUILD_FULL_SUBKEY) and returns it.
  const std::string& WORKING_SUBKEY(std::string_view subkey);

  std::uint32_t HKEY() const { return hkey_; }
  // Accepts the six standard roots; anything else sets HKEY_LOCAL_MACHINE.
  virtual std::uint32_t HKEY(std::uint32_t root);

  std::int32_t LASTERROR() const { return lastError_; }
  std::int32_t LASTERROR(std::int32_t status) { return lastError_ = status; }

  const std::string& KEYCLASS() const { return keyClass_; }

  // Working subkey + "\" + subkey, each trimmed: blanks off, trailing and
  // then leading backslashes off while longer than one character; a subkey
  // of one backslash counts as empty.
  std::string BUILD_FULL_SUBKEY(std::string_view subkey) const;

  // A REG_SZ value without trailing blanks; "" otherwise.
  std::string GETSTRING(std::string_view subkey, std::string_view valueName);
  // A REG_DWORD value; 0 otherwise.
  std::int32_t GETINT(std::string_view subkey, std::string_view valueName);
  std::int32_t CREATEKEY(std::string_view subkey);
  std::int32_t CREATESUBKEY(std::string_view subkey);
  // Texts longer than 2046 characters are cut to their first 2046.
  std::int32_t WRITESTRING(std::string_view subkey, std::string_view valueName,
                           std::string_view text);
  std::int32_t WRITEINT(std::string_view subkey, std::string_view valueName, std::int32_t number);
  // The names of the key's subkeys (not of its values).
  std::vector<std::string> GET_SUBKEY_VALUENAMES(std::string_view subkey);
  std::int32_t DELETEVALUE(std::string_view subkey, std::string_view valueName);
  std::int32_t DELETEVALUENAME(std::string_view subkey, std::string_view valueName);
  // Removes a key that has no subkeys.
  std::int32_t DELETESUBKEY(std::string_view subkey);
  std::int32_t FLUSH();

 protected:
  std::string workingSubkey_;
  std::string keyClass_;
  std::int32_t lastError_ = 0;
  std::uint32_t hkey_ = HKEY_LOCAL_MACHINE;
};

class CLASS_HKLM : public _CLASS_REGISTRY {
 public:
  CLASS_HKLM() { INIT(); }
  CLASS_HKLM& INIT() override;
  using _CLASS_REGISTRY::HKEY;
  // The root stays HKEY_LOCAL_MACHINE.
  std::uint32_t HKEY(std::uint32_t) override { return hkey_; }
};

class CLASS_HKCU : public _CLASS_REGISTRY {
 public:
  CLASS_HKCU() { INIT(); }
  CLASS_HKCU& INIT() override;
  using _CLASS_REGISTRY::HKEY;
  std::uint32_t HKEY(std::uint32_t) override { return hkey_; }
};

class CLASS_HKCR : public _CLASS_REGISTRY {
 public:
  CLASS_HKCR() { INIT(); }
  CLASS_HKCR& INIT() override;
  using _CLASS_REGISTRY::HKEY;
  std::uint32_t HKEY(std::uint32_t) override { return hkey_; }
};

}  // namespace qx
