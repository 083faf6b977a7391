// Profile (INI) files with the semantics of the Windows profile functions.
//
// File: "[section]" lines followed by "key=value" lines, Windows-1252 bytes,
// written with CR LF (CR LF or LF accepted). Sections and keys match
// without regard to case (code page 1252 case mapping, umlauts included)
// and with the blanks around them ignored; the first matching section and
// the first matching key win. A value loses the blanks and tabs around it
// and one pair of enclosing double or single quotes.
//
// Every call reads the file afresh; nothing is cached. Lines the reader
// does not understand (comments, text before the first section, malformed
// lines) are no entries but are kept byte for byte when the file is
// rewritten. A rewrite builds the whole file under a temporary name in the
// same folder and renames it into place, so no reader ever sees half a file.
// A read-only file or folder (no write permission bit, or no write access)
// is never changed; the write reports the failure.
//
// Texts in and out are UTF-8; file names are looked up without regard to
// case (see files.h) and created with the spelling given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::win {

enum class ProfileStatus {
  Ok,          // written as asked
  Replaced,    // written; characters outside Windows-1252 became '?'
  Invalid,     // refused: a line break in section, key or value, a key with
               // "=" or an empty key, a section with "]", or a name outside
               // Windows-1252
  Failed,      // the file or folder could not be read or written
};

// The value of key in section; nullopt when the file, the section or the key
// is missing or the file cannot be read. A present but empty value is "".
std::optional<std::string> profileString(const std::string& file, std::string_view section,
                                         std::string_view key);

// The whole-number reading of the entry: blanks skipped, optional sign,
// decimal digits up to the first other character; no digits give 0;
// a missing entry gives `missing`. Clamped to the 32-bit signed range.
std::int32_t profileInt(const std::string& file, std::string_view section, std::string_view key,
                        std::int32_t missing);

// Names of the section's entries in file order (as written in the file);
// empty when the section is missing.
std::vector<std::string> profileKeys(const std::string& file, std::string_view section);

// Names of all sections in file order.
std::vector<std::string> profileSections(const std::string& file);

// Writes key=value into section, creating the file (its folder must exist),
// the section (appended at the end) and the key (after the section's last
// entry) as needed; an existing key keeps its line position.
// No value: removes the key. No key: removes the section with all its lines.
// Neither: does nothing (there is no cache to flush).
ProfileStatus writeProfileString(const std::string& file, std::optional<std::string_view> section,
                                 std::optional<std::string_view> key,
                                 std::optional<std::string_view> value);

}  // namespace qx::win
