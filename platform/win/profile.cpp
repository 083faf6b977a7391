/*
 * Reads and rewrites INI-style profile files line by line. parse splits the bytes into Line
 * records, and classify tags each record as section header, entry or other. findSection,
 * sectionEnd and findKey then locate the first match by case-insensitive name. Readers load the
 * file afresh on every call. writeProfileString holds a folder lock across read, edit and replace.
 * Each line keeps its raw bytes, so untouched lines, comments included, are written back exactly
 * as read.
 */
#include "platform/win/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/win/cp1252.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::win {

namespace {

// Other covers blank lines, ';' comments, malformed lines and a '[' line without ']'.
enum class LineKind { Other, Section, Entry };

struct Line {
  std::string raw;   // bytes as in the file, without the line end
  LineKind kind = LineKind::Other;
  std::string name;  // section or key name, UTF-8, trimmed
};

// "  [ Main ]x" becomes a Section named "Main", since the name runs up to the first ']'. " a = b "
// becomes an Entry named "a".
Line classify(std::string raw) {
  Line l;
  l.raw = std::move(raw);
  std::string_view t = trimBlanksAndTabs(l.raw);
  if (!t.empty() && t.front() == '[') {
    auto close = t.find(']');
    if (close != std::string_view::npos) {
      l.kind = LineKind::Section;
      l.name = cp1252::toUtf8(trimBlanksAndTabs(t.substr(1, close - 1)));
    }
    // A '[' line without ']' stays Other, so it can never turn into an entry either.
    return l;
  }
  if (t.empty() || t.front() == ';') return l;
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return l;
  std::string_view key = trimBlanksAndTabs(t.substr(0, eq));
  // "=x" has an empty key and stays Other.
  if (key.empty()) return l;
  l.kind = LineKind::Entry;
  l.name = cp1252::toUtf8(key);
  return l;
}

// Called only on Entry lines, so '=' is present. `k = "a b" ` yields `a b`. Quotes are dropped
// only when both ends match, so a lone `"` stays.
std::string valueOf(const Line& l) {
  std::string_view t = trimBlanksAndTabs(l.raw);
  std::string_view v = trimBlanksAndTabs(t.substr(t.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return cp1252::toUtf8(v);
}

std::vector<Line> parse(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  // A final LF ends the loop without an extra empty line, and empty input gives no lines.
  while (pos < bytes.size()) {
    auto nl = bytes.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    std::string_view l = bytes.substr(pos, end - pos);
    // Only one CR before the LF is dropped, so CR LF and LF files both parse.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(classify(std::string(l)));
    pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
  }
  return lines;
}

// Index of the first section header with that name, or -1.
long findSection(const std::vector<Line>& lines, std::string_view section) {
  // Line names are already trimmed, so only the wanted name needs trimming.
  std::string_view want = trimBlanksAndTabs(section);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == LineKind::Section && cp1252::equalNoCase(lines[i].name, want))
      return static_cast<long>(i);
  return -1;
}

// End (exclusive) of the section that starts at header index h.
std::size_t sectionEnd(const std::vector<Line>& lines, std::size_t h) {
  // The section runs to the next header or to the end of the file, taking comments and malformed
  // lines with it.
  std::size_t i = h + 1;
  while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
  return i;
}

long findKey(const std::vector<Line>& lines, std::size_t h, std::string_view key) {
  std::string_view want = trimBlanksAndTabs(key);
  std::size_t end = sectionEnd(lines, h);
  for (std::size_t i = h + 1; i < end; ++i)
    if (lines[i].kind == LineKind::Entry && cp1252::equalNoCase(lines[i].name, want))
      return static_cast<long>(i);
  return -1;
}

std::optional<std::vector<Line>> load(const std::string& file) {
  // The name is looked up without regard to case; nullopt covers both a missing file and an
  // unreadable one.
  auto bytes = readFile(resolveCase(file));
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool isLink(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Holds the folder's lock while a file in it is rewritten, so that two
// processes of this host writing the same file lose nothing. Where the
// file system cannot lock folders the write goes ahead unlocked.
class FolderLock {
 public:
  explicit FolderLock(const std::string& file) {
    auto pos = file.find_last_of('/');
    // "a.ini" gives ".", "/a.ini" gives "/", and "x/y/a.ini" gives "x/y".
    std::string folder = pos == std::string::npos ? "." : pos == 0 ? "/" : file.substr(0, pos);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Retries only on EINTR; any other failure leaves the write unlocked, as the class comment
    // allows.
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<std::string> profileString(const std::string& file, std::string_view section,
                                         std::string_view key) {
  auto lines = load(file);
  if (!lines) return std::nullopt;
  long h = findSection(*lines, section);
  if (h < 0) return std::nullopt;
  long k = findKey(*lines, static_cast<std::size_t>(h), key);
  if (k < 0) return std::nullopt;
  return valueOf((*lines)[static_cast<std::size_t>(k)]);
}

// "  -12abc" gives -12, "abc" gives 0, and "99999999999" gives 2147483647.
std::int32_t profileInt(const std::string& file, std::string_view section, std::string_view key,
                        std::int32_t missing) {
  auto v = profileString(file, section, key);
  if (!v) return missing;
  std::string_view s = trimBlanksAndTabs(*v);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Capping at INT_MAX+1 while reading keeps long digit strings from overflowing. After negation
    // that same cap lands exactly on INT_MIN.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<std::int32_t>(n);
}

// Duplicate key lines are all listed, each in its own file spelling.
std::vector<std::string> profileKeys(const std::string& file, std::string_view section) {
  std::vector<std::string> keys;
  auto lines = load(file);
  if (!lines) return keys;
  long h = findSection(*lines, section);
  if (h < 0) return keys;
  std::size_t end = sectionEnd(*lines, static_cast<std::size_t>(h));
  for (std::size_t i = static_cast<std::size_t>(h) + 1; i < end; ++i)
    if ((*lines)[i].kind == LineKind::Entry) keys.push_back((*lines)[i].name);
  return keys;
}

std::vector<std::string> profileSections(const std::string& file) {
  std::vector<std::string> names;
  auto lines = load(file);
  if (!lines) return names;
  // Repeated section headers each appear, although lookups only ever use the first.
  for (const Line& l : *lines)
    if (l.kind == LineKind::Section) names.push_back(l.name);
  return names;
}

ProfileStatus writeProfileString(const std::string& file, std::optional<std::string_view> section,
                                 std::optional<std::string_view> key,
                                 std::optional<std::string_view> value) {
  // The section is checked before any file access, so a flush touches nothing.
  if (!section) return ProfileStatus::Ok;  // a flush: we keep no cache
  std::string_view sec = trimBlanksAndTabs(*section);
  if (hasLineBreak(sec) || sec.find(']') != std::string_view::npos || !cp1252::representable(sec))
    return ProfileStatus::Invalid;
  std::string_view k;
  if (key) {
    k = trimBlanksAndTabs(*key);
    // A key starting with '[' or ';' would be read back as a header or a comment.
    if (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == '[' ||
        k.front() == ';' || !cp1252::representable(k))
      return ProfileStatus::Invalid;
  }
  if (value && hasLineBreak(*value)) return ProfileStatus::Invalid;

  const std::string path = resolveCase(file);
  // A settings file is never written through a link: whoever can write the
  // folder could otherwise make this user change another file of theirs.
  if (isLink(path)) return ProfileStatus::Failed;
  // The lock is taken before the read, so the whole read, edit and replace runs under it.
  FolderLock lock(path);
  std::vector<Line> lines;
  if (pathExists(path)) {
    auto bytes = readFile(path);
    if (!bytes) return ProfileStatus::Failed;  // never overwrite what we could not read
    lines = parse(*bytes);
  } else if (!key || !value) {
    return ProfileStatus::Ok;  // nothing to remove
  }

  ProfileStatus status = ProfileStatus::Ok;
  long h = findSection(lines, sec);
  if (!key) {
    if (h < 0) return ProfileStatus::Ok;
    std::size_t end = sectionEnd(lines, static_cast<std::size_t>(h));
    // Only the first matching section goes: its header and every line up to the next header.
    lines.erase(lines.begin() + h, lines.begin() + static_cast<long>(end));
  } else if (!value) {
    if (h < 0) return ProfileStatus::Ok;
    long at = findKey(lines, static_cast<std::size_t>(h), k);
    if (at < 0) return ProfileStatus::Ok;
    lines.erase(lines.begin() + at);
  } else {
    bool lossless = true;
    // Unmappable characters become '?', and the write still happens but reports Replaced.
    std::string v = cp1252::fromUtf8(*value, '?', &lossless);
    if (!lossless) status = ProfileStatus::Replaced;
    // The key needs no lossless check because representable() already passed it.
    Line entry = classify(cp1252::fromUtf8(k) + "=" + v);
    if (h < 0) {
      lines.push_back(classify("[" + cp1252::fromUtf8(sec) + "]"));
      lines.push_back(std::move(entry));
    } else {
      long at = findKey(lines, static_cast<std::size_t>(h), k);
      if (at >= 0) {
        // The line keeps the key as the file spells it.
        const std::string& raw = lines[static_cast<std::size_t>(at)].raw;
        // `  Name = "x"` set to y becomes `Name=y`: the old spelling stays, while blanks and
        // quotes are dropped.
        std::string_view oldKey = trimBlanksAndTabs(std::string_view(raw).substr(0, raw.find('=')));
        lines[static_cast<std::size_t>(at)] = classify(std::string(oldKey) + "=" + v);
      } else {
        std::size_t end = sectionEnd(lines, static_cast<std::size_t>(h));
        std::size_t last = static_cast<std::size_t>(h);
        // The new entry goes after the section's last entry, so trailing comments and blank lines
        // stay below it. A section with no entries gets it right after the header.
        for (std::size_t i = last + 1; i < end; ++i)
          if (lines[i].kind == LineKind::Entry) last = i;
        lines.insert(lines.begin() + static_cast<long>(last) + 1, std::move(entry));
      }
    }
  }

  std::string out;
  for (const Line& l : lines) {
    out += l.raw;
    // Every line, the last one too, ends in CR LF, so an LF file is rewritten as CR LF.
    out += "\r\n";
  }
  return replaceFileNoFollow(path, out) ? status : ProfileStatus::Failed;
}

}  // namespace qx::win
