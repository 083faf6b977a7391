// Zip archives over libzip: a folder's plain files into a fresh archive,
// and an archive's entries into a staging folder.
//
// Writing: only the folder's own regular, non-hidden files (no subfolders,
// no links, no dot-files) under their bare names; deflate; traditional
// PKWARE encryption when a password is given; each entry keeps its file's
// modification time. The archive is built under a hidden name beside it
// (".<name>.neu"), read back (every entry, with the password, CRC
// checked), flushed to disk and only then renamed over the old one, so an
// existing archive stays as it was until the new one is complete and
// verified. The new archive keeps the old one's mode and group (a new one
// is shared as a new file in its folder, win::share).
//
// Reading: the whole archive is checked before anything is written. One
// unsafe entry refuses the whole archive: absolute or drive-qualified names,
// "..", empty components, control characters, links or other special
// entries, two entries that differ only in case, declared sizes past the
// cap or the staging folder's free space. Entries may be PKWARE or AES
// encrypted, deflated or stored, use "/" or "\", CP437 or UTF-8 names,
// with or without folder entries. Bytes actually written are counted, so
// an entry whose data is longer than it declares is refused as well.
// Nothing is ever written outside the staging folder; on any failure the
// files written there are removed again.
//
// Passwords are never logged and never part of a result. They are given as
// text (UTF-8) and used as Windows-1252 bytes, as the Windows programs and
// tools that share these archives do; a password with a character that
// Windows-1252 lacks is used as UTF-8. Reading tries the Windows-1252
// bytes first, then the UTF-8 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::zip {

enum class Code {
  Ok,
  NoFiles,        // the folder holds no file to pack
  OpenFailed,     // archive missing, unreadable or not a zip archive
  ReadFailed,     // a source file or an entry could not be read
  WriteFailed,    // a file could not be written (disk full, read-only ...)
  WrongPassword,  // no or the wrong password for an encrypted entry
  Damaged,        // CRC error or inconsistent archive
  Unsafe,         // an entry name or kind that could reach outside the target
  TooLarge,       // sizes past the cap or the free space
  Unsupported,    // a compression or encryption method libzip cannot read
  Cancelled,      // the progress callback asked to stop
  VerifyFailed,   // the new archive did not read back as written
};

struct Result {
  Code code = Code::Ok;
  std::string entry;   // the file or entry concerned, when there is one
  std::string detail;  // technical detail for the log (never a password)
  bool ok() const { return code == Code::Ok; }
  explicit operator bool() const { return ok(); }
};

// A plain German sentence for the code ("Das Kennwort ist falsch.").
std::string describe(const Result& r);

// Fraction done (0..1); returning false cancels.
using Progress = std::function<bool(double fraction)>;

// Progress file by file: New when a file begins (its name as stored in the
// archive, "/" between folders, and its size), Update after each piece of
// kProgressPiece bytes and after a shorter last piece (the file's bytes
// done so far), End when it is done (its size). A file of n bytes gives
// n / kProgressPiece updates, rounded up. Returning false cancels.
enum class FileEvent { New, Update, End };
inline constexpr std::uint64_t kProgressPiece = 32768;
using FileProgress = std::function<bool(FileEvent event, const std::string& name, std::uint64_t value)>;

struct WriteOptions {
  std::string password;  // empty: no encryption
  Progress progress;
  FileProgress fileProgress = {};
};

// Packs the plain files of `folder` into a fresh archive at `archive`.
// `names` (optional) receives the names packed.
Result writeFolder(const std::string& folder, const std::string& archive, const WriteOptions& options,
                   std::vector<std::string>* names = nullptr);

struct ReadOptions {
  std::string password;                           // empty: none
  std::uint64_t cap = 2ull * 1024 * 1024 * 1024;  // total uncompressed bytes allowed
  bool flatten = false;  // every file under its last name component (duplicates refused)
  Progress progress;
  FileProgress fileProgress = {};  // names as stored, also when flattened
};

// Unpacks every entry of `archive` into `staging` (an existing folder,
// normally empty). `files` receives the relative paths of the files
// written, with "/" separators. On failure nothing stays in `staging` that
// this call wrote.
Result extractArchive(const std::string& archive, const std::string& staging, const ReadOptions& options,
                      std::vector<std::string>* files = nullptr);

// The byte strings a password is tried as: Windows-1252 first, then UTF-8
// (one entry when both are the same or Windows-1252 cannot hold it).
std::vector<std::string> passwordBytes(const std::string& password);

// The archive's entry names as stored ("/" normalised), or empty on failure.
std::vector<std::string> entryNames(const std::string& archive);

// Fail points of writing an archive (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kWriteClose[] = "zip.write.close";    // closing the new archive (Code::WriteFailed)
inline constexpr char kWriteVerify[] = "zip.write.verify";  // reading it back (Code::VerifyFailed)
inline constexpr char kWriteRename[] = "zip.write.rename";  // giving it its name
}  // namespace failpoint

}  // namespace qx::zip
