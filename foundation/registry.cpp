/*
 * Wraps registry access for one root key. Each call joins the caller's subkey behind the working
 * subkey through BUILD_FULL_SUBKEY, passes it with hkey_ to win::reg, and stores the returned
 * status in lastError_. Reads and deletes open the key first, so a missing key ends the call with
 * that status. CLASS_HKLM, CLASS_HKCU and CLASS_HKCR run the base INIT and then pin hkey_ to their
 * own root.
 */
#include "foundation/registry.h"
#include "foundation/trace.h"

namespace qx {

namespace reg = win::reg;

namespace {

std::string trimSubkey(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (s.size() > 1 && s.back() == '\\') s.remove_suffix(1);
  while (s.size() > 1 && s.front() == '\\') s.remove_prefix(1);
  return std::string(s);
}

// First n characters of a UTF-8 text.
std::string_view firstChars(std::string_view s, std::size_t n) {
  // Counts characters by their lead byte (4, 3, 2 or 1 bytes), and the min guards a sequence cut
  // off at the end. For "äb" and n 1 the result is "ä", which is two bytes.
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    auto c = static_cast<unsigned char>(s[i]);
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

constexpr std::size_t kStringBuffer = 2048;
constexpr std::size_t kMaxWrite = 2046;

}  // namespace

_CLASS_REGISTRY& _CLASS_REGISTRY::INIT() {
  QX_TRACE("_CLASS_REGISTRY:INIT");
  workingSubkey_.clear();
  keyClass_.clear();
  lastError_ = 0;
  hkey_ = HKEY_LOCAL_MACHINE;
  return *this;
}

const std::string& _CLASS_REGISTRY::WORKING_SUBKEY(std::string_view subkey) {
  QX_TRACE("_CLASS_REGISTRY:WORKING_SUBKEY:ASSIGN");
  workingSubkey_ = trimSubkey(subkey);
  return workingSubkey_;
}

std::uint32_t _CLASS_REGISTRY::HKEY(std::uint32_t root) {
  QX_TRACE("_CLASS_REGISTRY:HKEY:ASSIGN");
  switch (root) {
    case HKEY_CLASSES_ROOT:
    case HKEY_CURRENT_USER:
    case HKEY_LOCAL_MACHINE:
    case HKEY_USERS:
    case HKEY_CURRENT_CONFIG:
    // HKEY_PERFORMANCE_DATA is not listed here, so it falls back to HKEY_LOCAL_MACHINE.
    case HKEY_DYN_DATA: hkey_ = root; break;
    default: hkey_ = HKEY_LOCAL_MACHINE;
  }
  return hkey_;
}

std::string _CLASS_REGISTRY::BUILD_FULL_SUBKEY(std::string_view subkey) const {
  QX_TRACE("_CLASS_REGISTRY:BUILD_FULL_SUBKEY");
  std::string s = trimSubkey(subkey);
  if (s == "\\") s.clear();
  if (s.empty()) return workingSubkey_;
  if (workingSubkey_.empty()) return s;
  return workingSubkey_ + "\\" + s;
}

std::string _CLASS_REGISTRY::GETSTRING(std::string_view subkey, std::string_view valueName) {
  QX_TRACE("_CLASS_REGISTRY:GETSTRING");
  QX_LINE();
  const std::string full = BUILD_FULL_SUBKEY(subkey);
  lastError_ = reg::openKey(hkey_, full);
  if (lastError_ != reg::SUCCESS) return "";
  reg::RegValue v;
  lastError_ = reg::queryValue(hkey_, full, valueName, v);
  if (lastError_ != reg::SUCCESS) return "";
  // The size check comes before the type check, so an oversized value of any type reports
  // MORE_DATA. A value of another type returns "" with lastError_ still at success. The text ends
  // at the first NUL.
  if (v.windowsSize() > kStringBuffer) {
    lastError_ = reg::MORE_DATA;
    return "";
  }
  if (v.type != reg::REG_SZ) return "";
  std::string s = v.data.substr(0, v.data.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::int32_t _CLASS_REGISTRY::GETINT(std::string_view subkey, std::string_view valueName) {
  QX_TRACE("_CLASS_REGISTRY:GETINT");
  QX_LINE();
  const std::string full = BUILD_FULL_SUBKEY(subkey);
  lastError_ = reg::openKey(hkey_, full);
  if (lastError_ != reg::SUCCESS) return 0;
  reg::RegValue v;
  lastError_ = reg::queryValue(hkey_, full, valueName, v);
  if (lastError_ != reg::SUCCESS) return 0;
  // A non-DWORD value returns 0 with a success status, so it reads like a stored 0. The bits are
  // read as signed, so 0xFFFFFFFF gives -1.
  if (v.windowsSize() > 4) {
    lastError_ = reg::MORE_DATA;
    return 0;
  }
  if (v.type != reg::REG_DWORD) return 0;
  return static_cast<std::int32_t>(v.asDword());
}

std::int32_t _CLASS_REGISTRY::CREATEKEY(std::string_view subkey) {
  QX_TRACE("_CLASS_REGISTRY:CREATEKEY");
  QX_LINE();
  return lastError_ = reg::createKey(hkey_, BUILD_FULL_SUBKEY(subkey));
}

std::int32_t _CLASS_REGISTRY::CREATESUBKEY(std::string_view subkey) { QX_TRACE("_CLASS_REGISTRY:CREATESUBKEY"); return CREATEKEY(subkey); }

std::int32_t _CLASS_REGISTRY::WRITESTRING(std::string_view subkey, std::string_view valueName,
                                          std::string_view text) {
  QX_TRACE("_CLASS_REGISTRY:WRITESTRING");
  QX_LINE();
  // The text is cut to 2046 characters, not bytes, by firstChars.
  return lastError_ = reg::setValue(hkey_, BUILD_FULL_SUBKEY(subkey), valueName,
                                    reg::RegValue::text(firstChars(text, kMaxWrite)));
}

std::int32_t _CLASS_REGISTRY::WRITEINT(std::string_view subkey, std::string_view valueName,
                                       std::int32_t number) {
  QX_TRACE("_CLASS_REGISTRY:WRITEINT");
  QX_LINE();
  // A negative number is stored as its 32-bit pattern: -1 becomes 0xFFFFFFFF, which GETINT reads
  // back as -1.
  return lastError_ = reg::setValue(hkey_, BUILD_FULL_SUBKEY(subkey), valueName,
                                    reg::RegValue::dword(static_cast<std::uint32_t>(number)));
}

std::vector<std::string> _CLASS_REGISTRY::GET_SUBKEY_VALUENAMES(std::string_view subkey) {
  QX_TRACE("_CLASS_REGISTRY:GET_SUBKEY_VALUENAMES");
  std::vector<std::string> names;
  QX_LINE();
  lastError_ = reg::subkeyNames(hkey_, BUILD_FULL_SUBKEY(subkey), names);
  // A failed listing returns no names rather than a partial list.
  if (lastError_ != reg::SUCCESS) names.clear();
  return names;
}

std::int32_t _CLASS_REGISTRY::DELETEVALUE(std::string_view subkey, std::string_view valueName) {
  QX_TRACE("_CLASS_REGISTRY:DELETEVALUE");
  QX_LINE();
  const std::string full = BUILD_FULL_SUBKEY(subkey);
  lastError_ = reg::openKey(hkey_, full);
  if (lastError_ != reg::SUCCESS) return lastError_;
  return lastError_ = reg::deleteValue(hkey_, full, valueName);
}

std::int32_t _CLASS_REGISTRY::DELETEVALUENAME(std::string_view subkey,
                                              std::string_view valueName) {
  QX_TRACE("_CLASS_REGISTRY:DELETEVALUENAME");
  QX_LINE();
  return DELETEVALUE(subkey, valueName);
}

std::int32_t _CLASS_REGISTRY::DELETESUBKEY(std::string_view subkey) {
  QX_TRACE("_CLASS_REGISTRY:DELETESUBKEY");
  QX_LINE();
  return lastError_ = reg::deleteKey(hkey_, BUILD_FULL_SUBKEY(subkey));
}

std::int32_t _CLASS_REGISTRY::FLUSH() { QX_TRACE("_CLASS_REGISTRY:FLUSH"); return lastError_ = reg::flushKey(hkey_); }

// The base constructor's INIT call runs the base version, so the root is set here when the derived
// constructor calls INIT again. The overriding HKEY setter then keeps that root.
CLASS_HKLM& CLASS_HKLM::INIT() {
  QX_TRACE("CLASS_HKLM:INIT");
  _CLASS_REGISTRY::INIT();
  hkey_ = HKEY_LOCAL_MACHINE;
  return *this;
}

CLASS_HKCU& CLASS_HKCU::INIT() {
  QX_TRACE("CLASS_HKCU:INIT");
  _CLASS_REGISTRY::INIT();
  hkey_ = HKEY_CURRENT_USER;
  return *this;
}

CLASS_HKCR& CLASS_HKCR::INIT() {
  QX_TRACE("CLASS_HKCR:INIT");
  _CLASS_REGISTRY::INIT();
  hkey_ = HKEY_CLASSES_ROOT;
  return *this;
}

}  // namespace qx
