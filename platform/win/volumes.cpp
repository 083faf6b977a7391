/*
 * Builds the drive view from /proc/self/mountinfo. parseMountTable splits lines into fields and
 * undoes octal escapes; allMounts turns each entry into a Volume with its drive type and a
 * user-data flag, the later mount winning on a shared mount point. mountOf picks the mount whose
 * root is the longest prefix of the resolved path. Drive texts reach it as a path or, for a
 * letter, through the drive table's folder; queryVolume adds a label and serial from the /dev/disk
 * link names, falling back to the file-system id.
 */
#include "platform/win/text.h"
#include "platform/win/volumes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/win/drivetable.h"
#include "platform/win/files.h"

namespace qx::win {

std::string unescapeMountField(std::string_view f) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // The first digit is limited to 0 to 3 so the value fits a byte: "\040" gives 32, a blank. A
    // backslash without three octal digits behind it is copied as it is.
    if (f[i] == '\\' && i + 3 < f.size() && f[i + 1] <= '3' && octal(f[i + 1]) && octal(f[i + 2]) && octal(f[i + 3])) {
      out += static_cast<char>(((f[i + 1] - '0') << 6) | ((f[i + 2] - '0') << 3) | (f[i + 3] - '0'));
      i += 3;
    } else {
      out += f[i];
    }
  }
  return out;
}

std::vector<MountEntry> parseMountTable(std::string_view text) {
  // Fields: id parent major:minor root mount-point options [optional...] - type source super-options
  std::vector<MountEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A last line without a newline still ends the loop, since pos then passes the text's end.
    pos = end + 1;
    std::vector<std::string_view> fields;
    // Runs of blanks, tabs and carriage returns separate fields and never yield an empty field.
    for (std::size_t a = 0; a < line.size();) {
      while (a < line.size() && (line[a] == ' ' || line[a] == '\t' || line[a] == '\r')) ++a;
      std::size_t b = a;
      while (b < line.size() && line[b] != ' ' && line[b] != '\t' && line[b] != '\r') ++b;
      if (b > a) fields.push_back(line.substr(a, b - a));
      a = b;
    }
    // The separator is searched from field 6 on, behind the six fixed fields, so fields 4 and 5
    // exist whenever one is found; dash stays 0 when there is none.
    std::size_t dash = 0;
    for (std::size_t i = 6; i < fields.size(); ++i)
      if (fields[i] == "-") {
        dash = i;
        break;
      }
    // A line without separator or without a type behind it is skipped.
    if (dash == 0 || dash + 1 >= fields.size()) continue;
    MountEntry e;
    e.mountPoint = unescapeMountField(fields[4]);
    e.mountOptions = std::string(fields[5]);
    e.fsType = unescapeMountField(fields[dash + 1]);
    if (dash + 2 < fields.size()) e.source = unescapeMountField(fields[dash + 2]);
    if (dash + 3 < fields.size()) e.superOptions = std::string(fields[dash + 3]);
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

struct Mount {
  Volume vol;
  bool listed = false;  // holds user data (not a kernel or memory file system)
};

std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  // An empty text when the path cannot be resolved, for example when it does not exist.
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::string readSmall(const std::string& path) {
  auto t = readFile(path);
  return t ? *t : std::string();
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Symbolic names are resolved to the kernel's device name first; the first of its sysfs folder and
// that folder's parent with a non-empty "removable" file decides.
bool removableDevice(const std::string& device) {
  if (!startsWith(device, "/dev/")) return false;
  std::string real = realPath(device);
  if (real.empty()) return false;
  std::string name = real.substr(real.rfind('/') + 1);
  std::string sys = realPath("/sys/class/block/" + name);
  if (sys.empty()) return false;
  for (std::string dir : {sys, sys.substr(0, sys.rfind('/'))}) {
    std::string r = readSmall(dir + "/removable");
    if (!r.empty()) return r[0] == '1';
  }
  return false;
}

// The order decides: remote, then optical, then memory, then removable. A vfat file system on
// /dev/sdb1 mounted at /run/media/u/STICK/ gives DRIVE_REMOVABLE.
int typeOf(const std::string& fs, const std::string& device, const std::string& root) {
  static const std::set<std::string> remote = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                               "fuse.sshfs", "ceph", "glusterfs", "9p"};
  if (remote.count(fs)) return DRIVE_REMOTE;
  if (fs == "iso9660" || fs == "udf" || startsWith(device, "/dev/sr")) return DRIVE_CDROM;
  if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
  if (removableDevice(device) || startsWith(root, "/media/") || startsWith(root, "/run/media/"))
    return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

bool userData(const std::string& fs, const std::string& root) {
  static const std::set<std::string> pseudo = {
      "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs",
      "pstore", "debugfs", "tracefs", "mqueue", "hugetlbfs", "configfs", "fusectl", "binfmt_misc",
      "autofs", "bpf", "efivarfs", "nsfs", "rpc_pipefs", "squashfs", "fuse.gvfsd-fuse",
      "fuse.portal", "overlay.ro"};
  if (pseudo.count(fs)) return false;
  // Checked before the "/run/" exclusion below, so media mounted there stay listed.
  if (startsWith(root, "/run/media/")) return isFolder(root);
  for (const char* p : {"/proc/", "/sys/", "/dev/", "/run/", "/boot/", "/snap/"})
    if (startsWith(root, p)) return false;
  return isFolder(root);
}

// Every mount, the later of two on the same mount point only.
std::vector<Mount> allMounts() {
  std::vector<Mount> out;
  for (const MountEntry& e : parseMountTable(readSmall("/proc/self/mountinfo"))) {
    Mount m;
    // The trailing "/" makes prefix tests match whole path components: "/mnt/a/" is no prefix of
    // "/mnt/ab/x".
    m.vol.root = e.mountPoint == "/" ? e.mountPoint : e.mountPoint + "/";
    m.vol.fsType = e.fsType;
    m.vol.device = e.source;
    // Commas around the list make only a whole "ro" option count, never "errors=remount-ro".
    const std::string opts = "," + e.mountOptions + ",";
    m.vol.readOnly = opts.find(",ro,") != std::string::npos;
    m.vol.options = e.mountOptions + (e.superOptions.empty() ? std::string() : "," + e.superOptions);
    m.vol.type = typeOf(m.vol.fsType, m.vol.device, m.vol.root);
    m.listed = userData(m.vol.fsType, m.vol.root);
    // The earlier mount on the same point is hidden by this one, so it is dropped and the new one
    // goes to the end.
    for (auto it = out.begin(); it != out.end(); ++it)
      if (it->vol.root == m.vol.root) {
        out.erase(it);
        break;
      }
    out.push_back(std::move(m));
  }
  return out;
}

std::optional<Volume> mountOf(const std::string& path) {
  const std::string real = withSlash(realPath(path));
  if (real.empty()) return std::nullopt;
  std::optional<Volume> best;
  // The longest matching root wins: for /home/u/x with roots "/" and "/home/", "/home/" is taken.
  for (const Mount& m : allMounts())
    if (startsWith(real, m.vol.root) && (!best || m.vol.root.size() > best->root.size()))
      best = m.vol;
  return best;
}

// udev's escaping of names in /dev/disk/by-label ("\x20" for a blank).
std::string unhexEscape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Name of the /dev/disk/<folder> link that points at the device; "" if none.
std::string diskLinkName(const std::string& folder, const std::string& device) {
  std::string dev = realPath(device);
  if (dev.empty()) return "";
  std::string found;
  if (DIR* d = ::opendir(("/dev/disk/" + folder).c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (realPath("/dev/disk/" + folder + "/" + n) == dev) {
        found = n;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

// Only hex digits and dashes are allowed, and at least eight digits. "ABCD-1234" gives 0xABCD1234;
// a 32-digit UUID gives its first eight digits.
std::optional<std::uint32_t> serialFromUuid(std::string uuid) {
  std::string hex;
  for (char c : uuid)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    else if (c != '-') return std::nullopt;
  if (hex.size() < 8) return std::nullopt;
  // FAT "ABCD-1234" is the whole serial; NTFS's 64-bit serial shows its low half.
  std::string part = hex.size() == 16 ? hex.substr(8) : hex.substr(0, 8);
  return static_cast<std::uint32_t>(std::strtoul(part.c_str(), nullptr, 16));
}

}  // namespace

std::vector<Volume> mountedVolumes() {
  std::vector<Volume> removable, others;
  for (const Mount& m : allMounts()) {
    // Removable volumes keep their mount order among themselves, as do the others.
    if (!m.listed || m.vol.readOnly) continue;
    (m.vol.type == DRIVE_REMOVABLE ? removable : others).push_back(m.vol);
  }
  removable.insert(removable.end(), others.begin(), others.end());
  return removable;
}

std::optional<Volume> mountHolding(const std::string& path) { return mountOf(path); }

std::optional<Volume> volumeFor(std::string_view driveText) {
  if (driveText.empty()) return std::nullopt;
  if (driveText.front() == '/') return mountOf(std::string(driveText));
  const char c = driveText.front();
  // Only "C" or "C" followed by ":" counts as a letter; "CD" names no drive.
  if (isAsciiLetter(c) && (driveText.size() == 1 || driveText[1] == ':')) {
    if (auto d = driveByLetter(c)) return mountOf(d->folder);
  }
  return std::nullopt;
}

std::optional<VolumeInfo> queryVolume(std::string_view driveText) {
  auto vol = volumeFor(driveText);
  if (!vol) return std::nullopt;
  struct statvfs sv{};
  // A mount point that statvfs cannot read gives no info.
  if (::statvfs(vol->root.c_str(), &sv) != 0) return std::nullopt;
  VolumeInfo info;
  info.label = unhexEscape(diskLinkName("by-label", vol->device));
  auto serial = serialFromUuid(diskLinkName("by-uuid", vol->device));
  // Without a UUID link the low 32 bits of the file-system id serve as the serial.
  info.serial = serial ? *serial : static_cast<std::uint32_t>(sv.f_fsid & 0xffffffffu);
  return info;
}

std::optional<std::string> writeTestFolder(std::string_view driveText) {
  auto vol = volumeFor(driveText);
  if (!vol) return std::nullopt;
  std::string text(driveText);
  if (!text.empty() && text.front() == '/' && isFolder(text)) return withSlash(text);
  // The text is not empty here, since volumeFor refused an empty one.
  if (text.front() != '/')
    if (auto d = driveByLetter(text.front())) return d->folder;
  return vol->root;
}

}  // namespace qx::win
