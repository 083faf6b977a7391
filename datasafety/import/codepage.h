// Texts of tables written by other programs: their code page, and their
// text in the code page of this program's tables (Windows-1252).
//
// The code page comes from the mark in byte 29 of a table's header:
//   0x03, 0x57, 0x58, 0x59  Windows-1252      0x01  DOS 437
//   0x00 (no mark)          Windows-1252      0x02  DOS 850
//   0xC8                    Windows-1250      0x64  DOS 852
// Any other mark is refused: its text would be garbled, so the table is
// not read (and the user is told the mark).
//
// Engine values of character fields are the field's bytes read as
// Windows-1252 (every byte has a character there), so the bytes are got
// back exactly and read again in the table's own code page. A character
// that Windows-1252 lacks is written as "?" by the target table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::datasafety {

enum class CodePage { Win1252, Dos437, Dos850, Dos852, Win1250 };

// The code page of a header mark; none for a mark not listed above.
std::optional<CodePage> codePageOfMark(std::uint8_t mark);

// The mark in byte 29 of the table file `dbf`; none when it cannot be read.
std::optional<std::uint8_t> codePageMark(const std::string& dbf);

// The mark as the user reads it ("0x65").
std::string markText(std::uint8_t mark);

// Bytes of code page `cp` as UTF-8.
std::string decode(std::string_view bytes, CodePage cp);

// A text value read by the engine (the bytes as Windows-1252) as what those
// bytes mean in code page `cp`, UTF-8.
std::string recodeEngineText(std::string_view engineText, CodePage cp);

// True when every character of `utf8` has a Windows-1252 byte.
bool fitsTables(std::string_view utf8);

// The same for what a character field of `width` bytes keeps of `utf8`:
// its first `width` characters.
bool storedFitsTables(std::string_view utf8, std::size_t width);

// What the user is told when `pupils` names had characters written as "?".
std::string replacedNamesText(std::uint32_t pupils);

// What the user is told when the table `file` has a code-page mark that is
// not known; `nothing` says what was (not) done.
std::string unknownCodePageText(const std::string& file, std::uint8_t mark, const std::string& nothing);

}  // namespace qx::datasafety
