/*
 * Implements INIFILE, which reads and writes a settings file through the profile routines of
 * platform/win/files.h. It also has a win.ini variant and LANBOXINIFILE, which wraps an INIFILE.
 * INIT fixes the full path once, and every later read and write uses that path. All writes pass
 * through write(), which keeps the last result. The OEM, upper-case, proper-case and crypted forms
 * change the text before WRITESTRING or after GETSTRING, using local helpers for iconv conversion,
 * capitalising and a byte shift.
 */
#include "foundation/inifile.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/strings.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"
#include "foundation/trace.h"

namespace qx {

namespace {

// Converts between code pages with glibc's iconv; unmappable characters
// become '?'.
std::string convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  // When iconv does not know the pair of code pages, the text comes back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // iconv needs a mutable input pointer, hence the copy.
  std::string src(in);
  char* ip = src.data();
  std::size_t ileft = src.size();
  char buf[256];
  while (ileft > 0) {
    char* op = buf;
    std::size_t oleft = sizeof buf;
    std::size_t r = ::iconv(cd, &ip, &ileft, &op, &oleft);
    out.append(buf, static_cast<std::size_t>(op - buf));
    if (r == static_cast<std::size_t>(-1)) {
      // E2BIG only means the 256-byte buffer filled up; its contents were already appended, so the
      // loop simply goes on.
      if (errno == E2BIG) continue;
      // Unmappable or broken input: one '?' for the offending character.
      std::size_t skip = 1;
      auto c = static_cast<unsigned char>(*ip);
      if (std::string_view(from) == "UTF-8") {
        // From UTF-8, the lead byte decides how many bytes to skip, so one bad two-byte "ä"
        // becomes a single '?'; other code pages skip one byte.
        if (c >= 0xF0) skip = 4;
        else if (c >= 0xE0) skip = 3;
        else if (c >= 0xC0) skip = 2;
      }
      // Never skips past the end of a truncated sequence.
      if (skip > ileft) skip = ileft;
      ip += skip;
      ileft -= skip;
      out += '?';
    }
  }
  ::iconv_close(cd);
  return out;
}

// The German OEM code page of Windows is 850.
std::string oemToAnsi(std::string_view utf8) {
  // The text as read holds the file's bytes read as 1252; reinterpret them.
  return convert(cp1252::fromUtf8(utf8), "UTF-8", "CP850");
}

std::string ansiToOem(std::string_view utf8) {
  // The reverse path: UTF-8 to CP850 bytes, then those bytes are read as 1252 and stored as UTF-8
  // text.
  return cp1252::toUtf8(convert(utf8, "CP850", "UTF-8"));
}

std::size_t charLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

std::string proper(std::string_view text) {
  std::string out;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size();) {
    // The last character is clipped to the bytes that remain, so a truncated sequence cannot read
    // past the end.
    std::size_t len = std::min(charLength(static_cast<unsigned char>(text[i])), text.size() - i);
    std::string_view ch = text.substr(i, len);
    std::string up = cp1252::upperUtf8(ch), low = cp1252::lowerUtf8(ch);
    // A character is a letter when its upper and lower case differ, with "ß" and "ÿ" added by
    // hand. "hans-peter MÜLLER" becomes "Hans-Peter Müller", because "-" and the blank each end a
    // word.
    bool letter = up != low || ch == "ß" || ch == "ÿ";
    out += letter ? (inWord ? low : up) : std::string(ch);
    inWord = letter;
    i += len;
  }
  return out;
}

}  // namespace

INIFILE& INIFILE::INIT(std::string_view fileName) {
  QX_TRACE("INIFILE:INIT");
  std::string name(fileName);
  // Any dot counts, even one in a folder name: "SCHULE" becomes "SCHULE.INI", while "v1.2/x" gets
  // no extension.
  if (name.find('.') == std::string::npos) name += ".INI";
  if (name.find('/') == std::string::npos) {
    char buf[4096];
    // A bare name is tied to the current folder at INIT time, so a later chdir does not move it;
    // if getcwd fails, the name stays relative.
    if (::getcwd(buf, sizeof buf)) {
      name = win::withSlash(buf) + name;
    }
  }
  fullPath_ = name;
  return *this;
}

INIFILE& INIFILE::write(std::string_view section, std::optional<std::string_view> entry,
                        std::optional<std::string_view> text) {
  // Entry and text are optional so that the delete routines can share this writer by passing
  // nullopt.
  lastWrite_ = win::writeProfileString(fullPath_, section, entry, text);
  return *this;
}

INIFILE& INIFILE::DELETEENTRY(std::string_view section, std::string_view entry) {
  QX_TRACE("INIFILE:DELETEENTRY");
  return write(section, entry, std::nullopt);
}

INIFILE& INIFILE::DELETESECTION(std::string_view section) {
  QX_TRACE("INIFILE:DELETESECTION");
  return write(section, std::nullopt, std::nullopt);
}

std::int32_t INIFILE::GETINT(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETINT");
  // 0 is returned when the entry is missing.
  return win::profileInt(fullPath_, section, entry, 0);
}

bool INIFILE::GETLOGIC(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETLOGIC");
  QX_LINE();
  // A missing entry reads as " ", which matches none of USUAL2LOGIC's yes words, so the result is
  // false.
  return USUAL2LOGIC(Value(GETSTRING(section, entry)));
}

std::string INIFILE::GETPATH(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETPATH");
  QX_LINE();
  std::string s = GETSTRING(section, entry);
  // "/srv/daten" becomes "/srv/daten/"; a missing entry reads as " " and so becomes " /".
  if (s.empty() || (s.back() != '/' && s.back() != '\\')) s += '/';
  return s;
}

std::vector<std::string> INIFILE::GETSECTION(std::string_view section) const {
  QX_TRACE("INIFILE:GETSECTION");
  return win::profileKeys(fullPath_, section);
}

std::string INIFILE::GETSTRING(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETSTRING");
  auto v = win::profileString(fullPath_, section, entry);
  // A single blank marks a missing entry, which keeps it apart from a stored empty value "".
  return v ? *v : std::string(" ");
}

std::string INIFILE::GETSTRINGCRYPT(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETSTRINGCRYPT");
  QX_LINE();
  return DECRYPT(GETSTRING(section, entry));
}

std::string INIFILE::GETSTRINGOEM(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETSTRINGOEM");
  QX_LINE();
  return oemToAnsi(GETSTRING(section, entry));
}

std::string INIFILE::GETSTRINGPROPER(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETSTRINGPROPER");
  QX_LINE();
  return proper(GETSTRING(section, entry));
}

std::string INIFILE::GETSTRINGUPPER(std::string_view section, std::string_view entry) const {
  QX_TRACE("INIFILE:GETSTRINGUPPER");
  QX_LINE();
  return cp1252::upperUtf8(GETSTRING(section, entry));
}

INIFILE& INIFILE::WRITEINT(std::string_view section, std::string_view entry, std::int64_t number) {
  QX_TRACE("INIFILE:WRITEINT");
  return write(section, entry, std::to_string(number));
}

INIFILE& INIFILE::WRITELOGIC(std::string_view section, std::string_view entry, bool value) {
  QX_TRACE("INIFILE:WRITELOGIC");
  return write(section, entry, value ? "TRUE" : "FALSE");
}

INIFILE& INIFILE::WRITESTRING(std::string_view section, std::string_view entry,
                              std::string_view text) {
  QX_TRACE("INIFILE:WRITESTRING");
  return write(section, entry, text);
}

INIFILE& INIFILE::WRITESTRINGCRYPT(std::string_view section, std::string_view entry,
                                   std::string_view text) {
  QX_TRACE("INIFILE:WRITESTRINGCRYPT");
  QX_LINE();
  return WRITESTRING(section, entry, IVOCRYPT(text));
}

INIFILE& INIFILE::WRITESTRINGOEM(std::string_view section, std::string_view entry,
                                 std::string_view text) {
  QX_TRACE("INIFILE:WRITESTRINGOEM");
  QX_LINE();
  return WRITESTRING(section, entry, ansiToOem(text));
}

INIFILE& INIFILE::WRITESTRINGPROPER(std::string_view section, std::string_view entry,
                                    std::string_view text) {
  QX_TRACE("INIFILE:WRITESTRINGPROPER");
  QX_LINE();
  return WRITESTRING(section, entry, proper(text));
}

INIFILE& INIFILE::WRITESTRINGUPPER(std::string_view section, std::string_view entry,
                                   std::string_view text) {
  QX_TRACE("INIFILE:WRITESTRINGUPPER");
  QX_LINE();
  return WRITESTRING(section, entry, cp1252::upperUtf8(text));
}

WININIFILE& WININIFILE::INIT() {
  QX_TRACE("WININIFILE:INIT");
  // RTRIM drops trailing blanks from the Windows folder before the slash and "win.ini" are added.
  INIFILE::INIT(win::withSlash(RTRIM(win::windowsFolder())) + "win.ini");
  return *this;
}

LANBOXINIFILE& LANBOXINIFILE::INIT(std::string_view fileName) {
  QX_TRACE("LANBOXINIFILE:INIT");
  ini_.INIT(fileName);
  return *this;
}

std::string LANBOXINIFILE::GETSTRING(std::string_view section, std::string_view entry) const {
  QX_TRACE("LANBOXINIFILE:GETSTRING");
  QX_LINE();
  // Reads go through the wrapped ini_, so INIT must set its path first.
  return ini_.GETSTRING(section, entry);
}

bool USUAL2LOGIC(const Value& value) {
  QX_TRACE("USUAL2LOGIC");
  if (value.isLogical()) return value.logical();
  // Only exactly 1 counts as true; 2 and -1 are false.
  if (value.isNumber()) return value.number() == 1;
  if (value.isText()) {
    static const std::string yes = "_ein_/_on_/_ja_/_yes_/_true_/_j_/_y_/_1_";
    // After lower-casing, the text must equal one whole word between underscores: "Ja" and "TRUE"
    // give true, while "jaa" and "" (which searches for "__") give false.
    return yes.find("_" + cp1252::lowerUtf8(value.text()) + "_") != std::string::npos;
  }
  return false;
}

std::vector<std::string> PSZ2ARRAY(std::string_view list) {
  QX_TRACE("PSZ2ARRAY");
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t nul = list.find('\0', pos);
    std::string_view t = list.substr(pos, nul == std::string_view::npos ? std::string_view::npos : nul - pos);
    // The list ends at the first empty piece, so "a\0b\0\0c" gives only "a" and "b".
    if (t.empty()) break;
    out.emplace_back(t);
    if (nul == std::string_view::npos) break;
    pos = nul + 1;
  }
  return out;
}

std::string IVOCRYPT(std::string_view text) {
  QX_TRACE("IVOCRYPT");
  std::string b = cp1252::fromUtf8(text);
  for (std::size_t i = 0; i < b.size(); ++i) {
    unsigned c = static_cast<unsigned char>(b[i]);
    if (c == 0) continue;
    // Byte c at index i becomes ((c - 1 + i + 1) mod 255) + 1, which stays in 1..255. 'A' (65)
    // becomes 66 at index 0 and 67 at index 1; zero bytes are left as they are.
    b[i] = static_cast<char>((c - 1 + (i + 1)) % 255 + 1);
  }
  // The shift works on the 1252 bytes, and the result is turned back into UTF-8.
  return cp1252::toUtf8(b);
}

std::string DECRYPT(std::string_view text) {
  QX_TRACE("DECRYPT");
  std::string b = cp1252::fromUtf8(text);
  for (std::size_t i = 0; i < b.size(); ++i) {
    unsigned c = static_cast<unsigned char>(b[i]);
    if (c == 0) continue;
    const unsigned shift = static_cast<unsigned>((i + 1) % 255);
    // Subtracts the same shift modulo 255, which undoes IVOCRYPT: 66 at index 0 gives (65 + 254)
    // mod 255 + 1 = 65.
    b[i] = static_cast<char>((c - 1 + 255 - shift) % 255 + 1);
  }
  return cp1252::toUtf8(b);
}

}  // namespace qx
