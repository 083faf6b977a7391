/*
 * Builds the table that maps drive letters to folders. The inputs are the mount table text, the
 * home folder and the letter overrides read from the [Laufwerke] section of a settings file.
 * driveTable rebuilds the whole table on every call, and driveByLetter and driveFolderOf call it
 * on each lookup. Process-wide statics hold the settings file, a replacement mount-table source, a
 * fixed free-space answer and a replacement statvfs; the test knobs set them, and when they are
 * empty the real sources are used. The file also checks whether a folder answers or can be
 * written, and how much space is free on it.
 */
#include "platform/win/drivetable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "platform/win/drivetable_testing.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"
#include "platform/win/volumes.h"

namespace qx::win {

namespace {

std::string& settingsFile() {
  static std::string f;
  return f;
}

std::function<std::string()>& mountTableSource() {
  static std::function<std::string()> source;
  return source;
}

std::optional<std::uint64_t>& freeOverride() {
  static std::optional<std::uint64_t> v;
  return v;
}

std::function<int(const std::string&, struct statvfs*)>& statvfsSource() {
  static std::function<int(const std::string&, struct statvfs*)> source;
  return source;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// File system types counted as network mounts, which get drive type 4.
bool remoteFs(const std::string& fs) {
  static const std::set<std::string> remote = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                               "fuse.sshfs", "ceph", "glusterfs", "9p"};
  return remote.count(fs) > 0;
}

bool removablePlace(const std::string& mp) {
  return startsWith(mp, "/media/") || startsWith(mp, "/run/media/");
}

struct Mounted {
  std::string folder;
  int type;
};

// Only network mounts (type 4) and mounts below /media/ or /run/media/ (type 2) are kept; the bare
// /media and /run/media points, and every other mount, are skipped.
std::vector<Mounted> mountsOf(std::string_view mountinfo) {
  std::vector<Mounted> out;
  for (const MountEntry& e : parseMountTable(mountinfo)) {
    const std::string& mp = e.mountPoint;
    int type = 0;
    if (remoteFs(e.fsType))
      type = 4;
    else if (removablePlace(mp) && mp != "/media" && mp != "/run/media")
      type = 2;
    else
      continue;
    // Removing the earlier entry and appending the new one moves a remounted point to the position
    // of its latest mount.
    std::string folder = withSlash(mp);
    // A later mount on the same point hides the earlier one.
    out.erase(std::remove_if(out.begin(), out.end(), [&](const Mounted& m) { return m.folder == folder; }),
              out.end());
    out.push_back({folder, type});
  }
  return out;
}

// "/pfad" or "/pfad,2": the folder and the optional type.
std::pair<std::string, int> overrideValue(const std::string& v) {
  // The type counts only when the comma is followed by exactly one digit. "/a,2" gives ("/a", 2),
  // while "/a,12" and "/a,x" are taken whole as folders with type 0.
  std::size_t comma = v.rfind(',');
  if (comma != std::string::npos && comma + 2 == v.size() && std::isdigit(static_cast<unsigned char>(v.back())))
    return {v.substr(0, comma), v.back() - '0'};
  return {v, 0};
}

}  // namespace

std::vector<Drive> buildDriveTable(std::string_view mountinfo, const std::string& home,
                                   const DriveOverrides& overrides) {
  std::vector<Drive> table;
  std::set<char> taken;
  // Every overridden letter is reserved, including those with an empty value, so an empty override
  // keeps automatic assignment off that letter and then adds nothing later.
  for (const auto& [letter, value] : overrides) taken.insert(letter);

  if (!taken.count('C') && !home.empty()) table.push_back({'C', withSlash(home), 3});

  std::vector<Mounted> mounts = mountsOf(mountinfo);
  // The stable sort puts removable media before network mounts and orders each group by folder.
  // Example: with E overridden, a stick under /media/u/stick and an nfs mount /net get D and F.
  std::stable_sort(mounts.begin(), mounts.end(), [](const Mounted& a, const Mounted& b) {
    if (a.type != b.type) return a.type == 2;  // removable first
    return a.folder < b.folder;
  });
  char next = 'D';
  for (const Mounted& m : mounts) {
    while (next <= 'Z' && taken.count(next)) ++next;
    // Once Z is used, the remaining mounts get no letter.
    if (next > 'Z') break;
    table.push_back({next, m.folder, m.type});
    taken.insert(next);
    ++next;
  }

  for (const auto& [letter, value] : overrides) {
    auto [folder, type] = overrideValue(value);
    if (folder.empty() || folder[0] != '/') continue;  // removed, or not a folder path
    // An override without a type is removable when its folder lies below /media/ or /run/media/,
    // and fixed otherwise.
    if (type == 0) type = removablePlace(folder) ? 2 : 3;
    table.push_back({letter, withSlash(folder), type});
  }
  std::sort(table.begin(), table.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  return table;
}

DriveOverrides readDriveOverrides(const std::string& file) {
  DriveOverrides out;
  if (file.empty()) return out;
  for (const std::string& key : profileKeys(file, "Laufwerke")) {
    std::string k = key;
    k.erase(std::remove(k.begin(), k.end(), ' '), k.end());
    // Spaces are removed and one trailing colon is dropped, so a key "e :" becomes 'E'. Keys that
    // do not reduce to a single letter are ignored.
    if (k.size() == 2 && k[1] == ':') k.pop_back();
    if (k.size() != 1 || !isAsciiLetter(k[0])) continue;
    char letter = asciiUpper(k[0]);
    // For each letter, the first key met wins.
    bool seen = std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first == letter; });
    if (seen) continue;
    out.emplace_back(letter, profileString(file, "Laufwerke", key).value_or(""));
  }
  return out;
}

void setDriveSettingsFile(std::string file) { settingsFile() = std::move(file); }
std::string driveSettingsFile() { return settingsFile(); }

void setMountTableSource(std::function<std::string()> source) { mountTableSource() = std::move(source); }

std::vector<Drive> driveTable() {
  // The mount table is read again on every call, so mounts made since the last call are seen.
  const std::string mountinfo =
      mountTableSource() ? mountTableSource()() : readFile("/proc/self/mountinfo").value_or("");
  return buildDriveTable(mountinfo, homeFolder(), readDriveOverrides(settingsFile()));
}

std::optional<Drive> driveByLetter(char letter) {
  char up = asciiUpper(letter);
  for (const Drive& d : driveTable())
    if (d.letter == up) return d;
  return std::nullopt;
}

char driveLetterOf(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t.empty() || !isAsciiLetter(t[0])) return 0;
  // A single letter, or a letter followed by ':', is a drive; "Ex" gives 0.
  if (t.size() > 1 && t[1] != ':') return 0;
  return asciiUpper(t[0]);
}

std::optional<std::string> driveFolderOf(std::string_view driveText) {
  std::string_view t = driveText;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  // An absolute path is used as it is, without looking in the table.
  if (t.front() == '/') return withSlash(std::string(t));
  char letter = driveLetterOf(t);
  if (!letter) return std::nullopt;
  auto d = driveByLetter(letter);
  if (!d) return std::nullopt;
  return d->folder;
}

bool folderReady(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat st{};
  // It must be a folder, searchable by this process, and its file system must answer statvfs.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (::access(folder.c_str(), X_OK) != 0) return false;
  struct statvfs sv{};
  return ::statvfs(folder.c_str(), &sv) == 0;
}

bool folderWritable(const std::string& folder) {
  if (!folderReady(folder)) return false;
  std::string dir = withSlash(folder);
  std::random_device rd;
  // Up to 16 random names are tried. Only a name that already exists leads to another try; any
  // other error means the folder is not writable.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "Fab%08X.TMP", static_cast<unsigned>(rd()));
    std::string path = dir + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return true;
    }
    if (errno != EEXIST) return false;  // never touches a file that was there
  }
  return false;
}

std::optional<std::uint64_t> freeBytes(const std::string& path) {
  // The test override answers for every path before anything is checked.
  if (freeOverride()) return freeOverride();
  struct statvfs sv{};
  if (path.empty()) return std::nullopt;
  const int answer = statvfsSource() ? statvfsSource()(path, &sv) : ::statvfs(path.c_str(), &sv);
  if (answer != 0) return std::nullopt;
  // No size at all (FUSE SMB clients report 0 blocks and 0 free): unknown, not full.
  if (sv.f_blocks == 0) return kUnknownFree;
  // f_bavail counts the blocks available to unprivileged users, and each is f_frsize bytes: for
  // example, 1000 × 4096 gives 4096000.
  return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

void setFreeBytesOverride(std::optional<std::uint64_t> bytes) { freeOverride() = bytes; }

void setStatvfsSource(std::function<int(const std::string& path, struct statvfs* out)> source) {
  statvfsSource() = std::move(source);
}

}  // namespace qx::win
