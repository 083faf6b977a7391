// Files and folders the Windows way, on Linux.
//
// Folder texts end with "/". Names of existing files and folders are found
// without regard to case (data folders come from Windows); new ones are
// created with the spelling given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::win {

// Folder texts end with "/": `folder` with "/" appended unless it is empty
// or already ends with one (an empty folder text stays empty, so it never
// turns into the root).
std::string withSlash(std::string_view folder);

// The folder part of a path, up to and including its last "/" ("a/b.dbf"
// gives "a/", "/x" gives "/"); empty for a bare name.
std::string folderOf(std::string_view path);
// The same without the trailing "/" ("." for a bare name, "/" for the
// root): the form to open, and the one the engine's journals hold.
std::string folderNoSlash(std::string_view path);

// The existing path whose components equal those of `path` without regard
// to case. The one rule for a component, wherever several entries of a
// folder could match:
//   1. an entry spelt exactly as given wins;
//   2. otherwise the entries equal to it under the case mapping of code
//      page 1252 (A-Z, and the letters with accents and umlauts, e.g. "Ä"
//      and "ä"; "ß" has no upper case) are the candidates;
//   3. among several candidates the first in byte order of the names wins
//      ("SCHUELER.DBF" before "Schueler.dbf" before "schueler.dbf"), never
//      the order in which the folder lists them.
// Components that are not found, and everything behind them, keep the given
// spelling, so the result also serves to create a new file. "." and ".."
// are taken as they stand.
std::string resolveCase(const std::string& path);
// resolveCase of `folder` + `name`: the entry of the folder named so.
std::string resolveIn(std::string_view folder, std::string_view name);

// The run time's default folder for files named without a folder (tables,
// the error log). Empty until set; such names then stay relative to the
// current folder of the process. Set from any thread.
void setDefaultFolder(std::string_view folder);
std::string defaultFolder();
// A bare name ("Schueler.dbf") in the default folder; a path with a folder,
// or any name while no default folder is set, as given.
std::string inDefaultFolder(std::string_view path);

// What a path names, links followed: a link to nothing is DanglingLink, a
// link to a regular file Link (the engine opens no file through a link), a
// link to anything else the kind of that. The one classifier; the
// predicates below ask it.
enum class FileKind { Missing, Regular, Fifo, Directory, Device, Socket, DanglingLink, Link, Other };
FileKind fileKind(const std::string& path);
// The kind a file mode (st_mode, not of a link) stands for.
FileKind fileKindOf(unsigned mode);

// Whether something is there. Each name says what counts and whether a
// link is followed:
// Anything at all under the name, the entry itself (also a link that
// leads nowhere).
bool entryExists(const std::string& path);
// The path leads to something existing (links followed).
bool pathExists(const std::string& path);
// The path leads to a folder (links followed).
bool isFolder(const std::string& path);
// The path leads to a regular file (links followed), spelt as given.
bool isRegularFile(const std::string& path);
// A regular file whose name equals `path` without regard to case
// (isRegularFile of resolveCase).
bool isRegularFileNoCase(const std::string& path);
// An existing file or folder whose name equals `path` without regard to
// case (pathExists of resolveCase).
bool existsNoCase(const std::string& path);
// A regular file under its own name: not a link, not anything else.
bool isPlainFile(const std::string& path);
// The size of the regular file the path leads to (links followed); nullopt
// for anything else and for nothing.
std::optional<std::uint64_t> fileSize(const std::string& path);

// The Windows read-only attribute: no write permission bit at all. It binds
// every user, the super-user too; the table engine opens no such file for
// writing (the one rule of write protection).
inline bool readOnlyAttribute(unsigned mode) { return (mode & 0222u) == 0; }

// A read-only file or folder: the read-only attribute above, or no write
// access for this process. A missing path is not read-only.
bool isReadOnly(const std::string& path);

// Opens an existing regular file for reading without ever waiting: a FIFO,
// a device or a folder of that name is refused. -1 (errno set) on failure;
// the descriptor returned blocks again as usual.
int openRegularFile(const std::string& path);

// Writes all of `bytes` at the descriptor's position, again after an
// interruption or a part written. False, with errno set, when a write
// fails or writes nothing.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);
// The same at the offset `at` of the file, leaving the descriptor's
// position alone (pwrite).
[[nodiscard]] bool writeAllAt(int fd, std::string_view bytes, long long at);

// What readFile takes at most unless told otherwise.
inline constexpr std::size_t kReadFileLimit = std::size_t{16} << 20;

// Whole contents of a regular file (through openRegularFile); nullopt, with
// errno set, when it cannot be opened or read, or holds more than maxBytes
// (EFBIG).
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes = kReadFileLimit);

// Flushes the folder's entries (names created, renamed or removed in it) to
// disk; an empty text means the current folder. False when the folder
// cannot be opened or fsync fails.
[[nodiscard]] bool syncFolder(std::string_view folder);

// Replaces the file's contents all at once: written under a temporary name
// in the same folder, flushed to disk and renamed into place. An existing
// file keeps its permission bits and group (share); a new file gets
// `newMode`, shared as a new file in its folder.
// False, with the old file untouched and no temporary file left, when the
// folder or the file is read-only or any step fails (also fsync of the file).
// False as well when the folder could not be flushed after the rename: the
// new contents then stand under the name but may not survive a power cut.
[[nodiscard]] bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned newMode = 0644);
// The same for settings files in folders that others may write: a link (or
// anything but a plain file) in the file's place is never followed and the
// write fails, leaving it and what it points at untouched. The new file is
// the writer's own; an existing file's permission bits (set-id bits
// dropped) and group carry over.
[[nodiscard]] bool replaceFileNoFollow(const std::string& path, std::string_view bytes, unsigned newMode = 0644);

// Copies exactly one regular file: the copy is built under a temporary name
// in the target's folder, flushed and renamed over the target, so a failed
// copy never leaves a partial or damaged target. A copy over a file keeps
// that file's permission bits and group; a new one has the source's bits,
// shared as a new file in its folder (see share). False
// when the source is not a regular file, the target is a folder or
// read-only, or any step fails (the folder flush after the rename as for
// writeFileAtomically).
[[nodiscard]] bool copyFileSafely(const std::string& from, const std::string& to);

// Fail points of the whole-file writes and the copy (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kReplaceWrite[] = "file.replace.write";  // the new contents under the temporary name (fails with ENOSPC)
inline constexpr char kCopyWrite[] = "file.copy.write";  // each block written into the copy (fails with ENOSPC)
}  // namespace failpoint
// Whether a file name (no folder) is that of the temporary file the three
// above build beside their target: ".<target name>.<eight hex digits>.tmp".
// One that is still there was left by a write cut short (a crash).
bool isSiblingTemp(std::string_view name);

// Folders that several logins share: each login in the folder's group,
// the folder group-writable (and setgid, so new entries get its group).
// A file that takes the place of another gets that one's permission bits
// and group, so every login can still write it after any other login
// replaced it.
struct Sharing {
  unsigned mode = 0;   // permission bits, without set-id and sticky bits
  unsigned group = 0;  // group id
};
// The sharing of the regular file at `path` (the entry itself, never
// through a link) or open as `fd`; nullopt when there is none.
std::optional<Sharing> sharingOf(const std::string& path);
std::optional<Sharing> sharingOf(int fd);
// Gives the file open as `fd`, which is to stand in `folder`:
// - in place of a file shared as `replaced`: that file's group and then
//   its permission bits; where this login may not take that group (it is
//   not in it), the file gets the folder's group, else keeps its own, and
//   nothing is told;
// - where none was, in a group-writable folder: the sharing of `kin` when
//   given (an index or memo file is shared as its table), else the
//   folder's group with read and write for it, and for others no more than
//   the folder gives them; a file made for its owner alone (no bits for
//   group and others) stays so;
// - where none was, in any other folder: nothing; it stays as it was made.
// False, with errno set, when the permission bits cannot be set.
[[nodiscard]] bool share(int fd, std::string_view folder, const std::optional<Sharing>& replaced,
                         const std::optional<Sharing>& kin = std::nullopt);
// The same for the regular file at `path`, made by this login (never
// through a link), before it is moved to `folder`.
[[nodiscard]] bool shareFile(const std::string& path, std::string_view folder, const std::optional<Sharing>& replaced,
                             const std::optional<Sharing>& kin = std::nullopt);
// open(2) with O_CREAT: a file it makes where none was is shared as new in
// its folder (share). -1, with errno set, on failure (a file it made is
// then removed again). openSharedAt is the same in the folder open as `dir`.
int openShared(const std::string& path, int flags, unsigned mode);
int openSharedAt(int dir, const std::string& name, int flags, unsigned mode);

// Creates a new, empty file "<folder>/<first three characters of prefix>
// <four hex digits>.TMP" that did not exist before (exclusive create).
// An empty folder means the user's temporary folder. Nullopt when the
// folder does not exist, is longer than 259 characters, or the prefix holds
// a path separator.
std::optional<std::string> makeTempFile(std::string_view folder, std::string_view prefix);

// Creates a new, empty file "<folder>/<prefix><eight hex digits><suffix>"
// that did not exist before (exclusive create, so never through a link)
// with the given mode, shared as new in its folder (share). An empty
// folder means the current one. Nullopt, with errno set, when no such file
// could be created. Temporary files beside the file they become (or
// replace) are made so.
std::optional<std::string> makeUniqueFile(std::string_view folder, std::string_view prefix,
                                          std::string_view suffix, unsigned mode = 0600);

// `name` joined to `folder` when it is one plain name (not empty, no "/"
// or "\", not "." or ".."); nullopt otherwise. Names from outside (archive
// entries, server lists, other programs' settings) go through this.
std::optional<std::string> childPath(std::string_view folder, std::string_view name);

// The names of the regular files in a folder, in byte order: no hidden
// files (a leading "."), no folders, no links, nothing else.
std::vector<std::string> plainFiles(std::string_view folder);

// Folders in shared places never lead elsewhere through a link: these
// look at the entry itself (a trailing "/" does not make them follow it).
// True when the path is a folder and not a link to one.
bool isRealFolder(const std::string& path);
// Creates the folder with the mode (a new one shared as share says, the
// group with write and search), or accepts an existing real folder as it
// is; false when a link, a file or anything else stands in its place.
[[nodiscard]] bool makeRealFolder(const std::string& path, unsigned mode = 0755);
// The same for a folder that was not there: false when anything stands
// under the name.
[[nodiscard]] bool makeNewFolder(const std::string& path, unsigned mode);
// Whether several logins share the folder: it is group-writable (share).
bool isSharedFolder(const std::string& folder);
// Creates the folder and every missing folder above it (makeRealFolder);
// an existing folder, also one reached through a link, is taken as it is.
[[nodiscard]] bool makeFolders(const std::string& path, unsigned mode = 0777);
// Removes the entry: a file or link is unlinked (never the link's target),
// a real folder is emptied and removed, its subfolders alike; links inside
// are removed as links. True when nothing of that name is left.
bool removeTree(const std::string& path);

// The user's temporary folder ($TMPDIR, else /tmp), ending with "/".
std::string tempFolder();

// The user's home folder without trailing "/": $HOME when it holds an
// absolute path, else the home of the user's passwd entry; empty when
// neither gives one other than the root (nothing is then put there).
std::string homeFolder();

// A base folder of the XDG rules without trailing "/": $<variable> when it
// holds an absolute path (an empty or relative one is ignored), else
// `belowHome` (".config", ".local/share", ".local/state") in the home
// folder; empty when there is no home folder, or `belowHome` is empty
// (a base folder without a place in the home folder, as the run-time folder).
std::string xdgFolder(const char* variable, std::string_view belowHome);

// The folder shared by all users for application data (Windows' common
// application-data folder): $QX_COMMON_APPDATA, else
// xdgFolder("XDG_DATA_HOME", ".local/share"), else (no home folder at all)
// /tmp/.local/share. Without trailing "/".
std::string commonAppDataFolder();

// The settings root below it: "<common app data>/WOX-Soft/QXProjekt/".
std::string settingsRoot();

// The Windows folder (home of win.ini): $QX_WINDOWS_DIR, else the
// settings root. Ends with "/".
std::string windowsFolder();

}  // namespace qx::win
