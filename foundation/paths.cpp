/*
 * Splits folder and file names as plain text. FILEBASENAME, FILEEXTENSION and FILEFOLDER share
 * lastSeparator, so they agree on where the last component starts.
 */
#include "foundation/paths.h"
#include "foundation/trace.h"

#include "foundation/strings.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

#include <cctype>

namespace qx {

namespace {

// Position of the last separator, or npos.
std::size_t lastSeparator(std::string_view p) {
  // The drive colon counts as the separator when no "/" or "\" follows it. "C:Datei.txt" gives 1,
  // so the folder is "C:" and the base name is "Datei"; "C:\x" keeps 2.
  std::size_t pos = p.find_last_of("/\\");
  if (p.size() >= 2 && p[1] == ':' && win::isAsciiLetter(p[0]) &&
      (pos == std::string_view::npos || pos < 1))
    pos = 1;
  return pos;
}

}  // namespace

std::string CHECKPATH(std::string_view path) {
  QX_TRACE("CHECKPATH");
  const std::string s = ALLTRIM(path);
  // A text already ending in "\" is returned trimmed; any other text is passed to win::withSlash.
  return !s.empty() && s.back() == '\\' ? s : win::withSlash(s);
}

std::string GETROOT(std::string_view folderPath) {
  QX_TRACE("GETROOT");
  if (folderPath.empty()) return "";
  // The last character is dropped first, so a trailing separator is not taken as the parent's end.
  // "/a/b/" becomes "/a/b", whose last separator is at 2, giving "/a/".
  folderPath.remove_suffix(1);
  std::size_t pos = folderPath.find_last_of("/\\");
  if (pos == std::string_view::npos) return "";
  return std::string(folderPath.substr(0, pos + 1));
}

std::string FILEBASENAME(std::string_view path) {
  QX_TRACE("FILEBASENAME");
  std::size_t sep = lastSeparator(path);
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string FILEEXTENSION(std::string_view path) {
  QX_TRACE("FILEEXTENSION");
  std::size_t dot = path.rfind('.');
  std::size_t sep = lastSeparator(path);
  if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot)) return "";
  // The dot is kept: "x.tar.gz" gives ".gz", while "a.b/c" gives "" because a separator follows
  // the dot.
  return std::string(path.substr(dot));
}

std::string FILEFOLDER(std::string_view path) {
  QX_TRACE("FILEFOLDER");
  std::size_t sep = lastSeparator(path);
  if (sep == std::string_view::npos) return "";
  return std::string(path.substr(0, sep + 1));
}

}  // namespace qx
