// The files of a downloaded update and their list.
//
// "filelist.inf" lists the files ("name;size") and carries lines
// "SHA256 (name) = hex" (their signature: updatesignature.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::online::update {

inline constexpr const char* kUpdater = "qxproup.exe";
inline constexpr const char* kVersionFile = "version.inf";
inline constexpr const char* kFileList = "filelist.inf";
inline constexpr const char* kSignature = "filelist.inf.sig";

struct ListEntry {
  std::string name;
  std::string size;  // as written
};
struct HashLine {
  std::string name;
  std::string hex;  // lower case
};

// Entries: lines with exactly one ";", both parts trimmed.
std::vector<ListEntry> readEntries(std::string_view fileList);
// "SHA256 (name) = hex" lines; malformed ones are left out.
std::vector<HashLine> readHashLines(std::string_view fileList);
// A bare file name inside the update folder: no folder parts, no "." or "..",
// no control characters, at most 255 bytes.
bool isPlainName(std::string_view name);

// The update folder's own files (version and list files, signature) are
// small; a listed file may be large, but not without bound.
inline constexpr std::size_t kInfoFileLimit = std::size_t{1} << 20;
inline constexpr std::uint64_t kUpdateFileLimit = std::uint64_t{512} << 20;
// What a fetch of each information file takes at most ("version.inf", also
// fetched as "CheckUpdate.inf"; "filelist.inf"; its signature).
inline constexpr std::uint64_t kVersionFileLimit = std::uint64_t{256} << 10;
inline constexpr std::uint64_t kFileListLimit = kInfoFileLimit;
inline constexpr std::uint64_t kSignatureLimit = std::uint64_t{4} << 10;

// The bytes of a regular file of at most kInfoFileLimit; false when it is
// missing, no regular file (a FIFO or device is never opened for a blocking
// read), unreadable or larger.
[[nodiscard]] bool readWholeFile(const std::string& path, std::string& out);

// A package of the update ("*.pck", any case), which the download removes
// from the update folder once it has arrived.
bool isPackageName(std::string_view name);

// Removes the update's files from the update folder: the information files,
// the signature, the updater and every plain name the list mentions. Links
// are removed themselves, never followed.
void removeStagedFiles(const std::string& updateFolder);

}  // namespace qx::online::update
