/*
 * Path handling with "/" as the only separator. GETPATHROOT and JOINPATH work on text alone.
 * MAKEFOLDERPATH uses both to walk an absolute path from the root, checking each level with
 * ISFOLDER and creating the missing ones.
 */
#include "foundation/folderroutines.h"
#include "foundation/trace.h"
#include "platform/win/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace qx {

std::string GETPATHROOT(std::string_view path) {
  QX_TRACE("GETPATHROOT");
  // Only the first character is looked at, so "\x" also counts as rooted; a relative path gets no
  // root, which makes MAKEFOLDERPATH refuse it.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return "/";
  return {};
}

std::string JOINPATH(std::string_view folder, std::string_view name) {
  QX_TRACE("JOINPATH");
  std::string f(folder), n(name);
  std::replace(f.begin(), f.end(), '\\', '/');
  std::replace(n.begin(), n.end(), '\\', '/');
  std::string r;
  if (!n.empty() && n[0] == '/')
    r = (!f.empty() && f.back() == '/') ? f + n.substr(1) : f + n;
  else if (!f.empty() && f.back() == '/')
    r = f + n;
  else if (!f.empty())
    r = f + "/" + n;
  else
    r = n;
  // The size check keeps a lone root: ("/", "") gives "/", while ("/a", "b/") gives "/a/b".
  if (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

bool ISFOLDER(const std::string& path) {
  QX_TRACE("ISFOLDER");
  return win::isFolder(path);
}

bool MAKEFOLDERPATH(const std::string& path) {
  QX_TRACE("MAKEFOLDERPATH");
  QX_LINE();
  std::string root = GETPATHROOT(path);
  if (root.empty()) return false;
  QX_LINE();
  // Joining with an empty name converts backslashes and drops a trailing slash. "/srv//data/" is
  // then walked as "srv", "" and "data", and the empty piece is skipped.
  std::string p = JOINPATH(path, "");
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string current = root;
  std::size_t i = 1;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string name = p.substr(i, j - i);
    i = j + 1;
    if (name.empty()) continue;
    QX_LINE();
    current = JOINPATH(current, name);
    QX_LINE();
    if (!ISFOLDER(current)) {
      std::error_code ec;
      fs::create_directory(current, ec);
      QX_LINE();
      // The walk stops at the first failure; folders already created stay in place.
      if (ec || !ISFOLDER(current)) return false;
    }
  }
  return true;
}

}  // namespace qx
