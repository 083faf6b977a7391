// Checks of a downloaded update before its updater may run.
//
// "filelist.inf" lists the files ("name;size") and carries lines
// "SHA256 (name) = hex"; "filelist.inf.sig" holds an Ed25519 signature over
// the exact bytes of "filelist.inf" (64 raw bytes or their base64 text). The
// public key is the base64 text of the 32 raw key bytes.
#pragma once

#include <sys/types.h>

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

// Empty when the path is no regular file, unreadable or larger than maxBytes.
std::string sha256Hex(const std::string& path, std::uint64_t maxBytes = kUpdateFileLimit);
// The bytes of a regular file of at most kInfoFileLimit; false when it is
// missing, no regular file (a FIFO or device is never opened for a blocking
// read), unreadable or larger.
[[nodiscard]] bool readWholeFile(const std::string& path, std::string& out);
[[nodiscard]] bool verifySignature(std::string_view data, std::string_view signature,
                                   std::string_view publicKeyBase64);

struct Verdict {
  bool trusted = false;
  std::string updater;      // path of the checked updater in the update folder
  std::string updaterHash;  // its SHA-256, to check the private copy against
  std::string reason;       // why not trusted (for the log of tests only)
};

// A package of the update ("*.pck", any case), which the download removes
// from the update folder once it has arrived.
bool isPackageName(std::string_view name);

// Signature, every listed file by size and hash (a listed package that the
// download removed counts as present), the updater and
// "version.inf" listed with their hashes and matching. A link in place of
// the update folder is not trusted.
Verdict verifyUpdateFolder(const std::string& updateFolder, std::string_view publicKeyBase64);

// Removes the update's files from the update folder: the information files,
// the signature, the updater and every plain name the list mentions. Links
// are removed themselves, never followed.
void removeStagedFiles(const std::string& updateFolder);

// Copies the updater into a new private folder "qxupdate.XXXXXX" of the
// temporary folder (mode 0700), checks the copy against the hash and makes
// it executable. Empty on any failure.
std::string makePrivateCopy(const std::string& updater, const std::string& expectedHex);
// Removes such a private folder with the copy in it; anything else (another
// place, a link, a folder of another user) is left alone. True when removed.
bool removePrivateCopy(const std::string& folder);

// Which process an updater is: its id, the start of that process (clock
// ticks after boot, from /proc), the boot and the computer it runs on.
// Texts that could not be read are empty.
struct UpdaterProcess {
  pid_t pid = 0;
  std::string start;
  std::string boot;
  std::string host;
};
// The facts of a process of this computer as they are now.
UpdaterProcess describeProcess(pid_t pid);
std::string processStart(pid_t pid);
// Whether the recorded updater still runs. Not when no process was
// recorded, it was recorded on another computer or before the last boot,
// its id is free or held by another process (a different start, or one
// that ended and waits to be reaped). When the facts cannot be read, a
// live process of that id counts as running.
bool updaterRuns(const UpdaterProcess& recorded);

// A program started directly (no shell, no arguments) but held before it
// runs: its process exists, so its id and start are known, yet it runs the
// program only once released. Cancelled (or destroyed unreleased) it ends
// without having run anything.
class HeldStart {
 public:
  explicit HeldStart(const std::string& program);
  ~HeldStart();
  HeldStart(const HeldStart&) = delete;
  HeldStart& operator=(const HeldStart&) = delete;
  // The process id, or -1 when no process could be made.
  pid_t pid() const { return pid_; }
  // Lets it run the program; false (and the process reaped) when it could
  // not be run.
  [[nodiscard]] bool release();
  void cancel();

 private:
  std::string program_;
  pid_t pid_ = -1;
  int gate_ = -1;    // a byte lets the process go on; its end stops it
  int status_ = -1;  // the errno of a failed exec, or the end of file when it ran
};

// The record of the last hand-over in the user's own folder: the version
// handed over, how often, the private copy and its process. A start that
// finds this version still newer than the running one knows the updater did
// not complete.
inline constexpr const char* kHandOverFile = "QXUpdate.ini";

// Starts the program directly (no shell), without arguments. -1 on failure.
pid_t startWithoutShell(const std::string& program);

}  // namespace qx::online::update
