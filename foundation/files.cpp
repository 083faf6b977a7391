/*
 * Thin wrappers over platform/win/files.h: a shell folder lookup, a temporary file, a bounded
 * C-string copy and a single-file copy. Each call is traced under its own name, and none keeps
 * state between calls.
 */
#include "foundation/files.h"

#include <cstring>
#include <filesystem>

#include "platform/win/files.h"
#include "foundation/trace.h"

namespace qx {

std::string GETSHELLFOLDER(int folderId, bool create, std::intptr_t, std::uint32_t) {
  QX_TRACE("GETSHELLFOLDER");
  // The create bit in the id works like the create argument and is masked off before the folder
  // number is matched, so 35 | 0x8000 still selects folder 35.
  if (folderId & CSIDL_FLAG_CREATE) create = true;
  std::string path;
  switch (folderId & ~CSIDL_FLAG_CREATE) {
    case CSIDL_COMMON_APPDATA: path = win::commonAppDataFolder(); break;
    default: return "";
  }
  if (win::isFolder(path)) return path;
  // Without create, a missing folder's path is still returned as it is; only the create branch
  // turns a failure into an empty string.
  if (!create) return path;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return win::isFolder(path) ? path : std::string();
}

bool MAKETEMPFILENAME(std::string& name, std::string_view prefix, std::string_view folder) {
  QX_TRACE("MAKETEMPFILENAME");
  auto made = win::makeTempFile(folder, prefix);
  // On failure `name` is left untouched.
  if (!made) return false;
  name = *made;
  return true;
}

char* COPYPSZ(char* target, std::size_t size, const char* source) {
  QX_TRACE("COPYPSZ");
  if (!target || size == 0) return target;
  std::size_t n = source ? std::strlen(source) : 0;
  // Size 4 and source "hello" give n = 3, so "hel" plus the terminator fills all four bytes; a
  // null source gives an empty string.
  if (n >= size) n = size - 1;
  if (n) std::memcpy(target, source, n);
  target[n] = '\0';
  return target;
}

bool _SHCOPY2(std::string_view from, std::string_view to) {
  QX_TRACE("_SHCOPY2");
  if (from.empty() || to.empty()) return false;
  // Wildcards are refused rather than expanded, so one call copies at most one file.
  if (from.find_first_of("*?") != std::string_view::npos ||
      to.find_first_of("*?") != std::string_view::npos)
    return false;
  QX_LINE();
  return win::copyFileSafely(win::resolveCase(std::string(from)), win::resolveCase(std::string(to)));
}

}  // namespace qx
