// Shell folders, temporary file names and the single-file copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Shell folder numbers that have a home here.
constexpr int CSIDL_COMMON_APPDATA = 35;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder's path without trailing "/"; "" when it has none here or
// cannot be created. Folder 35 is the application-data folder shared by
// all users (platform/win/files.h commonAppDataFolder()). With `create`
// (or CSIDL_FLAG_CREATE in the id) a missing folder is created. The token
// and flags are accepted and have no effect.
std::string GETSHELLFOLDER(int folderId, bool create = false, std::intptr_t token = 0,
                           std::uint32_t flags = 0);

// Creates a new empty file with a unique name in the folder (the user's
// temporary folder when empty), named after the first three characters of
// the prefix; true and the full name in `name` on success. The folder path
// may have at most 259 characters.
[[nodiscard]] bool MAKETEMPFILENAME(std::string& name, std::string_view prefix, std::string_view folder);

// Copies the zero-terminated source into the target buffer of `size`
// bytes, cut to fit and always terminated. Returns the target.
char* COPYPSZ(char* target, std::size_t size, const char* source);

// Copies one regular file over the target (an existing target is
// overwritten). Names are taken literally (no wildcards: a "*" or "?"
// refuses the copy); an existing source or target is found without regard
// to case. The copy is never partial: on failure the target is untouched.
[[nodiscard]] bool _SHCOPY2(std::string_view from, std::string_view to);

}  // namespace qx
