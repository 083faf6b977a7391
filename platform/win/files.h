// Files and folders the Windows way, on Linux.
//
// Folder texts end with "/". Names of existing files and folders are found
// without regard to case (data folders come from Windows); new ones are
// created with the spelling given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx::win {

// The existing path whose components equal those of `path` without regard
// to case (an exact match is preferred; among several case variants the
// first in byte order wins). Components that are not found, and everything
// behind them, keep the given spelling, so the result also serves to
// create a new file. "." and ".." are taken as they stand.
std::string resolveCase(const std::string& path);

// True when the path names an existing file or folder, whatever its case.
bool existsNoCase(const std::string& path);

// A read-only file or folder: no write permission bit at all (the Windows
// read-only attribute, which binds also the super-user), or no write access
// for this process. A missing path is not read-only.
bool isReadOnly(const std::string& path);

// Opens an existing regular file for reading without ever waiting: a FIFO,
// a device or a folder of that name is refused. -1 (errno set) on failure;
// the descriptor returned blocks again as usual.
int openRegularFile(const std::string& path);

// What readFile takes at most unless told otherwise.
inline constexpr std::size_t kReadFileLimit = std::size_t{16} << 20;

// Whole contents of a regular file (through openRegularFile); nullopt when
// it cannot be opened or read, or holds more than maxBytes.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes = kReadFileLimit);

// Replaces the file's contents all at once: written under a temporary name
// in the same folder, flushed to disk and renamed into place. An existing
// file keeps its permission bits; `newMode` applies to a new file.
// False, with the old file untouched and no temporary file left, when the
// folder or the file is read-only or any step fails.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned newMode = 0644);
// The same for settings files in folders that others may write: a link (or
// anything but a plain file) in the file's place is never followed and the
// write fails, leaving it and what it points at untouched. The new file is
// the writer's own; an existing file's permission bits (set-id bits
// dropped) carry over.
bool replaceFileNoFollow(const std::string& path, std::string_view bytes, unsigned newMode = 0644);

// Copies exactly one regular file: the copy is built under a temporary name
// in the target's folder, flushed and renamed over the target, so a failed
// copy never leaves a partial or damaged target. False when the source is
// not a regular file, the target is a folder or read-only, or any step
// fails.
bool copyFileSafely(const std::string& from, const std::string& to);

// Creates a new, empty file "<folder>/<first three characters of prefix>
// <four hex digits>.TMP" that did not exist before (exclusive create).
// An empty folder means the user's temporary folder. Nullopt when the
// folder does not exist, is longer than 259 characters, or the prefix holds
// a path separator.
std::optional<std::string> makeTempFile(std::string_view folder, std::string_view prefix);

// `name` joined to `folder` when it is one plain name (not empty, no "/"
// or "\", not "." or ".."); nullopt otherwise. Names from outside (archive
// entries, server lists, other programs' settings) go through this.
std::optional<std::string> childPath(std::string_view folder, std::string_view name);

// Folders in shared places never lead elsewhere through a link: these
// look at the entry itself (a trailing "/" does not make them follow it).
// True when the path is a folder and not a link to one.
bool isRealFolder(const std::string& path);
// Creates the folder with the mode, or accepts an existing real folder;
// false when a link, a file or anything else stands in its place.
bool makeRealFolder(const std::string& path, unsigned mode = 0755);
// Removes the entry: a file or link is unlinked (never the link's target),
// a real folder is emptied and removed, its subfolders alike; links inside
// are removed as links. True when nothing of that name is left.
bool removeTree(const std::string& path);

// The user's temporary folder ($TMPDIR, else /tmp), ending with "/".
std::string tempFolder();

// The folder shared by all users for application data (Windows' common
// application-data folder): $QX_COMMON_APPDATA, else $XDG_DATA_HOME, else
// ~/.local/share. Without trailing "/".
std::string commonAppDataFolder();

// The settings root below it: "<common app data>/WOX-Soft/QXProjekt/".
std::string settingsRoot();

// The Windows folder (home of win.ini): $QX_WINDOWS_DIR, else the
// settings root. Ends with "/".
std::string windowsFolder();

// Test hook: when set to n, copyFileSafely fails after writing n bytes of
// the copy (as a full disk would). Negative switches it off.
void setCopyFailureAfter(long long bytes);

}  // namespace qx::win
