// The registry store: one text file per root key ("hive").
//
// HKEY_CURRENT_USER lives in the user's configuration folder
// ($QX_REGISTRY_DIR, else QX-Projekt/registry in
// xdgFolder("XDG_CONFIG_HOME", ".config"); without a home folder nothing is
// stored and changes are refused); HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT
// in the system's ($QX_REGISTRY_SYSTEM_DIR, else $QX_REGISTRY_DIR when set,
// else /etc/QX-Projekt/registry). The other roots hold nothing.
//
// Key paths are "\"-separated; key and value names match without regard to
// case and keep the case they were created with. Every call reads the hive
// afresh. A change takes the hive's lock file, reads the hive again,
// applies the change and renames a complete new file into place, so two
// processes writing at once lose nothing and a reader never sees half a
// file.
//
// Defaults describe this host: the browser version "11.0" (the news window
// of our own shows what that browser showed), .NET 3.5 installed (the zip
// layer is always there), and the proxy from $http_proxy when the store
// holds none. Defaults are never written to the file and cannot be deleted.
//
// Results are the Windows status numbers below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::win::reg {

// Root keys, by their Windows handle numbers.
constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr std::uint32_t HKEY_USERS = 0x80000003u;
constexpr std::uint32_t HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr std::uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr std::uint32_t HKEY_DYN_DATA = 0x80000006u;

// Value types.
constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_MULTI_SZ = 7;

// Status numbers.
constexpr std::int32_t SUCCESS = 0;
constexpr std::int32_t NOT_FOUND = 2;       // key or value does not exist
constexpr std::int32_t ACCESS_DENIED = 5;   // read-only store, key with subkeys, a default
constexpr std::int32_t INVALID_PARAMETER = 87;
constexpr std::int32_t MORE_DATA = 234;     // the data does not fit the buffer
constexpr std::int32_t NO_MORE_ITEMS = 259;
constexpr std::int32_t BAD_DB = 1009;       // the hive file is not ours; it is left alone

// A value. Texts (REG_SZ, REG_EXPAND_SZ) are UTF-8 without terminator;
// REG_DWORD is four bytes, little-endian; other types are raw bytes.
struct RegValue {
  std::uint32_t type = REG_NONE;
  std::string data;

  // Size of the data as Windows reports it: texts in Windows-1252 bytes
  // plus the terminator.
  std::size_t windowsSize() const;
  static RegValue text(std::string_view s);
  static RegValue dword(std::uint32_t n);
  std::uint32_t asDword() const;  // 0 unless REG_DWORD
};

// SUCCESS when the key exists.
std::int32_t openKey(std::uint32_t root, std::string_view path);

// Reads a value; `out` is set only on SUCCESS.
std::int32_t queryValue(std::uint32_t root, std::string_view path, std::string_view name,
                        RegValue& out);

// Creates the key and every missing key above it; SUCCESS when it exists.
std::int32_t createKey(std::uint32_t root, std::string_view path);

// Creates the key as needed and sets the value.
std::int32_t setValue(std::uint32_t root, std::string_view path, std::string_view name,
                      const RegValue& value);

std::int32_t deleteValue(std::uint32_t root, std::string_view path, std::string_view name);

// Removes a key without subkeys (ACCESS_DENIED when it has some).
std::int32_t deleteKey(std::uint32_t root, std::string_view path);

// Names of the key's direct subkeys, ordered without regard to case.
std::int32_t subkeyNames(std::uint32_t root, std::string_view path,
                         std::vector<std::string>& out);

// Every change is on disk when its call returns, so this always succeeds.
std::int32_t flushKey(std::uint32_t root);

// The file that holds the root's keys; "" for roots without a store.
std::string hiveFile(std::uint32_t root);

}  // namespace qx::win::reg
