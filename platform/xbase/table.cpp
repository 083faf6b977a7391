#include "platform/xbase/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/win/cp1252.h"
#include "platform/xbase/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/numfmt.h"

namespace qx::xbase {

namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void putLe16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void putLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'P'; }

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::set<Table*>& registry() {
  static std::set<Table*> r;
  return r;
}

std::string buildHeader(const std::vector<Field>& fields, std::uint8_t version, std::uint32_t count,
                        std::uint32_t recordLength) {
  const std::size_t headerLength = 32 + 32 * fields.size() + 1;
  std::string h(headerLength, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  p[0] = version;
  int y, m, d;
  if (Date::today().toYmd(&y, &m, &d)) {
    p[1] = static_cast<unsigned char>((y - 1900) & 0xFF);
    p[2] = static_cast<unsigned char>(m);
    p[3] = static_cast<unsigned char>(d);
  }
  putLe32(p + 4, count);
  putLe16(p + 8, static_cast<std::uint32_t>(headerLength));
  putLe16(p + 10, recordLength);
  p[29] = Table::kCodePage1252;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    unsigned char* f = p + 32 + 32 * i;
    std::memcpy(f, fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
    f[11] = static_cast<unsigned char>(fields[i].type);
    putLe32(f + 12, fields[i].offset);
    f[16] = static_cast<unsigned char>(fields[i].len);
    f[17] = static_cast<unsigned char>(fields[i].dec);
  }
  p[headerLength - 1] = 0x0D;
  return h;
}

// Block number of a memo field: blanks or zero = none; anything not a number = damaged.
bool memoPointer(std::string_view bytes, std::uint32_t* block) {
  *block = 0;
  if (bytes.size() == 4) {  // Visual FoxPro: binary
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    *block = le32(p);
    return true;
  }
  // Blanks (or NULs), digits, blanks: right- or left-aligned, leading zeros allowed.
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\0')) ++i;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(bytes[i] - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  for (; i < bytes.size(); ++i)
    if (bytes[i] != ' ' && bytes[i] != '\0') return false;
  *block = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

struct Table::Impl {
  int fd = -1;
  std::string path;
  std::string memoPath;
  MemoFile memo;
  DbfHeader header;
  bool exclusive = false;
  bool readOnly = false;
  std::uint32_t count = 0;
  std::uint32_t rawCount = 0xFFFFFFFFu;  // header count of the last readCount, before limiting
  std::uint32_t recno = 1;
  bool eof = true;
  bool bof = true;
  std::string record;
  std::string blank;
  int headerLockDepth = 0;
  bool fileLocked = false;
  bool dateStamped = false;

  std::uint64_t fileSize() const {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Reads the count from the header, limited to the records the file holds.
  Status readCount() {
    unsigned char c[4];
    if (!readAll(fd, c, 4, 4)) return Status::fromErrno(errno, Code::Io, path, "read header").setGenCode(gen::kRead);
    std::uint32_t n = le32(c);
    // The same header count as last time: the file was checked against it then.
    if (n == rawCount) return Status();
    const std::uint64_t size = fileSize();
    const std::uint64_t room =
        size > header.headerLength ? (size - header.headerLength) / header.recordLength : 0;
    rawCount = n;
    if (n > room) n = static_cast<std::uint32_t>(room);
    count = n;
    return Status();
  }

  void stampDate() {
    if (dateStamped) return;
    dateStamped = true;
    int y, m, d;
    if (!Date::today().toYmd(&y, &m, &d)) return;
    const unsigned char b[3] = {static_cast<unsigned char>((y - 1900) & 0xFF), static_cast<unsigned char>(m),
                                static_cast<unsigned char>(d)};
    (void)writeAll(fd, b, 3, 1);
  }

  off_t recordOffset(std::uint32_t n) const {
    return static_cast<off_t>(header.headerLength) + static_cast<off_t>(n - 1) * header.recordLength;
  }

  void toPhantom() {
    recno = count + 1;
    eof = true;
    record = blank;
  }
};

Table::Table() : d_(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().insert(this);
}

Table::~Table() {
  close();
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().erase(this);
}

void Table::closeAll() {
  std::vector<Table*> all;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    all.assign(registry().begin(), registry().end());
  }
  for (Table* t : all) t->close();
}

Status Table::parseHeader(std::string_view bytes, std::uint64_t fileSize, DbfHeader* out) {
  *out = DbfHeader{};
  if (bytes.size() < 32 || fileSize < 32) return Status(Code::Corrupt, {}, "header too short");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  DbfHeader h;
  h.version = p[0];
  switch (h.version) {
    case 0x03: break;
    case 0xF5: h.memo = true; break;
    case 0x30: h.readOnly = true; break;
    case 0x31: case 0x32: h.readOnly = true; h.memo = true; break;
    case 0x83: case 0x8B: return Status(Code::MemoMissing, {}, "dBASE memo files are not supported");
    case 0x02: case 0x04: case 0x05: case 0x43: case 0x63: case 0x7B: case 0xCB: case 0xE5: case 0xFB:
      return Status(Code::Unsupported, {}, "table version not supported");
    default: return Status(Code::Corrupt, {}, "not a table");
  }
  h.recordCount = le32(p + 4);
  h.headerLength = le16(p + 8);
  h.recordLength = le16(p + 10);
  h.flags = p[28];
  h.codePage = p[29];
  if (h.headerLength < 32 + 32 + 1) return Status(Code::Corrupt, {}, "header length too small");
  if (fileSize < h.headerLength) return Status(Code::Corrupt, {}, "file shorter than its header");
  if (bytes.size() < h.headerLength) return Status(Code::Corrupt, {}, "header truncated");
  if (h.recordLength < 2) return Status(Code::Corrupt, {}, "record length too small");
  std::uint32_t offset = 1;
  bool terminated = false;
  for (std::uint32_t at = 32; at < h.headerLength; at += 32) {
    if (p[at] == 0x0D) {
      terminated = true;
      break;
    }
    if (at + 32 + 1 > h.headerLength) break;
    const unsigned char* f = p + at;
    Field field;
    std::size_t n = 0;
    while (n < 11 && f[n] != 0) ++n;
    if (n == 0 || n > 10) return Status(Code::Corrupt, {}, "bad field name");
    for (std::size_t i = 0; i < n; ++i)
      if (f[i] < 0x20) return Status(Code::Corrupt, {}, "bad field name");
    field.name = cp1252::upper(std::string_view(reinterpret_cast<const char*>(f), n));
    field.type = static_cast<char>(f[11]);
    field.len = f[16];
    field.dec = f[17];
    field.offset = offset;
    if (field.len < 1) return Status(Code::Corrupt, {}, "field length 0");
    switch (field.type) {
      case 'C': break;
      case 'N': case 'F':
        if (field.len > 20 || field.dec > field.len) return Status(Code::Corrupt, {}, "bad numeric field");
        break;
      case 'L': if (field.len != 1) return Status(Code::Corrupt, {}, "bad logical field"); break;
      case 'D': if (field.len != 8) return Status(Code::Corrupt, {}, "bad date field"); break;
      case 'M':
        if (field.len != 10 && field.len != 4) return Status(Code::Corrupt, {}, "bad memo field");
        h.memo = true;
        break;
      default:
        if (isMemoType(field.type)) h.memo = true;
        h.readOnly = true;
        break;
    }
    offset += static_cast<std::uint32_t>(field.len);
    if (offset > h.recordLength) return Status(Code::Corrupt, {}, "field past the end of the record");
    h.fields.push_back(std::move(field));
  }
  if (!terminated) return Status(Code::Corrupt, {}, "field list not terminated");
  if (h.fields.empty()) return Status(Code::Corrupt, {}, "no fields");
  const std::uint64_t room = (fileSize - h.headerLength) / h.recordLength;
  if (h.recordCount > room) h.recordCount = static_cast<std::uint32_t>(room);
  *out = std::move(h);
  return Status();
}

Status Table::create(const std::string& path, const std::vector<FieldDef>& defs) {
  if (defs.empty() || defs.size() > 255) return Status(Code::Argument, path, "field count");
  std::vector<Field> fields;
  std::uint32_t offset = 1;
  bool memo = false;
  std::set<std::string> names;
  for (const FieldDef& def : defs) {
    Field f;
    f.name = cp1252::upper(def.name);
    f.type = static_cast<char>(cp1252::upper(static_cast<unsigned char>(def.type)));
    f.len = def.len;
    f.dec = def.dec;
    f.offset = offset;
    const std::string what = "field " + def.name;
    if (f.name.empty() || f.name.size() > 10 || !((f.name[0] >= 'A' && f.name[0] <= 'Z') || f.name[0] == '_'))
      return Status(Code::Argument, path, what + ": bad name");
    for (char c : f.name)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
        return Status(Code::Argument, path, what + ": bad name");
    if (!names.insert(f.name).second) return Status(Code::Argument, path, what + ": duplicate name");
    bool good = false;
    switch (f.type) {
      case 'C': good = f.len >= 1 && f.len <= 254 && f.dec == 0; break;
      case 'N': case 'F': good = f.len >= 1 && f.len <= 20 && f.dec >= 0 && (f.dec == 0 || f.dec <= f.len - 2); break;
      case 'L': good = f.len == 1 && f.dec == 0; break;
      case 'D': good = f.len == 8 && f.dec == 0; break;
      case 'M': good = f.len == 10 && f.dec == 0; memo = true; break;
      default: break;
    }
    if (!good) return Status(Code::Argument, path, what + ": bad type, length or decimals");
    offset += static_cast<std::uint32_t>(f.len);
    fields.push_back(std::move(f));
  }
  if (offset > 65500) return Status(Code::Argument, path, "record too long");

  const std::string target = resolvePath(withDefaultExtension(path, ".dbf"));
  const std::string folder = folderOf(target);
  std::string tmp;
  if (Status s = makeTempFile(folder, ".dbf", &tmp); !s) return s;
  const std::string tmpMemo = withExtension(tmp, ".fpt");
  auto fail = [&](Status s) {
    ::unlink(tmp.c_str());
    if (memo) ::unlink(tmpMemo.c_str());
    return s;
  };
  std::string bytes = buildHeader(fields, memo ? kVersionMemo : kVersionPlain, 0, offset);
  bytes += '\x1A';
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(Status::fromErrno(errno, Code::Io, tmp, "create").setGenCode(gen::kCreate));
  Status written;
  if (failAt("create.write")) written = Status(Code::Io, target, "create.write");
  else if (!writeAll(fd, bytes.data(), bytes.size(), 0)) written = Status::fromErrno(errno, Code::Io, target, "write");
  else if (failAt("create.sync")) written = Status(Code::Io, target, "create.sync");
  else if (::fsync(fd) != 0) written = Status::fromErrno(errno, Code::Io, target, "sync");
  ::close(fd);
  if (!written) return fail(written.setGenCode(gen::kCreate));
  if (memo) {
    if (Status s = MemoFile::create(tmpMemo); !s) return fail(s);
  }
  if (failAt("create.rename")) return fail(Status(Code::Io, target, "create.rename").setGenCode(gen::kCreate));
  if (Status s = replaceTableFiles(target, tmp, kAllFiles); !s) return fail(s);
  syncFolder(folder);
  return Status();
}

Status Table::open(const std::string& pathIn, const OpenOptions& options) {
  close();
  Impl& d = *d_;
  const std::string path = resolvePath(withDefaultExtension(pathIn, ".dbf"));
  bool readOnly = options.readOnly;
  int fd = ::open(path.c_str(), (readOnly && !options.exclusive ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS) && readOnly) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, Code::Io, path, "open").setGenCode(gen::kOpen);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status(Code::Corrupt, path, "not a file").setGenCode(gen::kOpen);
  }
  const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  const bool locked = lockbytes::tryLock(fd, lockbytes::kOpenByte,
                                         options.exclusive && writable ? lockbytes::Mode::Write : lockbytes::Mode::Read);
  if (!locked) {
    ::close(fd);
    return Status(Code::SharingViolation, path, options.exclusive ? "open exclusive" : "open shared");
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  unsigned char first[32];
  if (size < 32 || !readAll(fd, first, 32, 0)) {
    ::close(fd);
    return Status(Code::Corrupt, path, "header too short").setGenCode(gen::kOpen);
  }
  const std::size_t want = std::min<std::uint64_t>(le16(first + 8), size);
  std::string headerBytes(std::max<std::size_t>(want, 32), '\0');
  if (!readAll(fd, headerBytes.data(), headerBytes.size(), 0)) {
    ::close(fd);
    return Status(Code::Corrupt, path, "header unreadable").setGenCode(gen::kOpen);
  }
  DbfHeader header;
  if (Status s = parseHeader(headerBytes, size, &header); !s) {
    ::close(fd);
    Status r(s.code(), s.code() == Code::MemoMissing ? withExtension(path, ".dbt") : path, s.description());
    return r.setGenCode(gen::kOpen);
  }
  if (header.memo) {
    const std::string memoPath = findCompanion(path, ".fpt");
    if (memoPath.empty()) {
      ::close(fd);
      return Status(Code::MemoMissing, withExtension(path, ".fpt"), "memo file missing");
    }
    if (Status s = d.memo.open(memoPath, readOnly || header.readOnly || !writable); !s) {
      ::close(fd);
      return Status(s.code(), s.fileName(), s.description()).setGenCode(gen::kOpen);
    }
    d.memoPath = memoPath;
  }
  d.fd = fd;
  d.path = path;
  d.header = std::move(header);
  d.exclusive = options.exclusive && writable;
  d.readOnly = readOnly || d.header.readOnly || !writable;
  d.count = d.header.recordCount;
  d.rawCount = 0xFFFFFFFFu;
  d.blank.assign(d.header.recordLength, ' ');
  d.headerLockDepth = 0;
  d.fileLocked = false;
  d.dateStamped = false;
  (void)goTop();
  return Status();
}

void Table::close() {
  Impl& d = *d_;
  if (d.fd >= 0) ::close(d.fd);
  d.fd = -1;
  d.memo.close();
  d.path.clear();
  d.memoPath.clear();
  d.header = DbfHeader{};
  d.count = 0;
  d.rawCount = 0xFFFFFFFFu;
  d.recno = 1;
  d.eof = d.bof = true;
  d.record.clear();
  d.blank.clear();
  d.headerLockDepth = 0;
  d.fileLocked = false;
}

bool Table::isOpen() const { return d_->fd >= 0; }
bool Table::exclusive() const { return d_->exclusive; }
bool Table::readOnly() const { return d_->readOnly; }
const std::string& Table::path() const { return d_->path; }
const std::string& Table::memoPath() const { return d_->memoPath; }
std::uint8_t Table::version() const { return d_->header.version; }
std::uint8_t Table::flags() const { return d_->header.flags; }
const std::vector<Field>& Table::fields() const { return d_->header.fields; }
int Table::fieldCount() const { return static_cast<int>(d_->header.fields.size()); }
std::uint32_t Table::recordLength() const { return d_->header.recordLength; }
std::uint32_t Table::headerLength() const { return d_->header.headerLength; }
const MemoFile* Table::memo() const { return d_->memo.isOpen() ? &d_->memo : nullptr; }

Status Table::setFlags(std::uint8_t flags) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (!writeAll(d.fd, &flags, 1, 28)) return Status::fromErrno(errno, Code::Io, d.path, "write header");
  d.header.flags = flags;
  return Status();
}

int Table::fieldIndex(std::string_view name) const {
  const auto& f = d_->header.fields;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (cp1252::equalNoCase(f[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<FieldDef> Table::structure() const {
  std::vector<FieldDef> rows;
  for (const Field& f : d_->header.fields) rows.push_back({f.name, f.type, f.len, f.dec});
  return rows;
}

std::uint32_t Table::recCount() {
  if (d_->fd < 0) return 0;
  if (!d_->exclusive) (void)d_->readCount();
  return d_->count;
}

Status Table::refresh(bool* changed) {
  Impl& d = *d_;
  if (changed) *changed = false;
  if (d.fd < 0) return Status(Code::NotOpen);
  const std::uint32_t before = d.count;
  if (Status s = d.readCount(); !s) return s;
  if (changed) *changed = before != d.count;
  return Status();
}

Status Table::readRecord(std::uint32_t recno, std::string* buffer) {
  Impl& d = *d_;
  if (d.fd < 0) {
    buffer->clear();
    return Status(Code::NotOpen);
  }
  if (recno < 1 || recno > d.count) {
    if (!d.exclusive) (void)d.readCount();
    if (recno < 1 || recno > d.count) {
      *buffer = d.blank;
      return Status(Code::AtEof, d.path);
    }
  }
  buffer->resize(d.header.recordLength);
  if (!readAll(d.fd, buffer->data(), buffer->size(), d.recordOffset(recno))) {
    *buffer = d.blank;
    return Status(Code::Corrupt, d.path, "record unreadable");
  }
  return Status();
}

Status Table::readRecords(std::uint32_t first, std::uint32_t n, std::string* buffer) {
  Impl& d = *d_;
  buffer->clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (n == 0) return Status();
  const std::uint64_t last = static_cast<std::uint64_t>(first) + n - 1;
  if (first < 1 || last > d.count) {
    if (!d.exclusive) (void)d.readCount();
    if (first < 1 || last > d.count) return Status(Code::AtEof, d.path);
  }
  buffer->resize(static_cast<std::size_t>(n) * d.header.recordLength);
  if (!readAll(d.fd, buffer->data(), buffer->size(), d.recordOffset(first))) {
    buffer->clear();
    return Status(Code::Corrupt, d.path, "record unreadable");
  }
  return Status();
}

std::string Table::blankRecord() const { return d_->blank; }

std::string_view Table::fieldBytes(std::string_view buffer, int i) const {
  const auto& f = d_->header.fields;
  if (i < 0 || i >= static_cast<int>(f.size())) return {};
  const Field& fd = f[static_cast<std::size_t>(i)];
  if (fd.offset + static_cast<std::size_t>(fd.len) > buffer.size()) return {};
  return buffer.substr(fd.offset, static_cast<std::size_t>(fd.len));
}

Status Table::readMemoBytes(std::string_view buffer, int i, std::string* bytes) const {
  bytes->clear();
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d_->path, "field number");
  const Field& f = d_->header.fields[static_cast<std::size_t>(i)];
  if (!isMemoType(f.type)) return Status(Code::DataType, d_->path, "not a memo field");
  std::uint32_t block = 0;
  if (!memoPointer(fieldBytes(buffer, i), &block)) return Status(Code::Corrupt, d_->path, "bad memo pointer");
  if (block == 0) return Status();
  if (!d_->memo.isOpen()) return Status(Code::MemoMissing, d_->path);
  return d_->memo.read(block, bytes);
}

Status Table::getField(std::string_view buffer, int i, Value* out) const {
  *out = std::monostate{};
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d_->path, "field number");
  const Field& f = d_->header.fields[static_cast<std::size_t>(i)];
  const std::string_view raw = fieldBytes(buffer, i);
  if (raw.size() != static_cast<std::size_t>(f.len)) return Status(Code::Argument, d_->path, "short record buffer");
  switch (f.type) {
    case 'C': *out = cp1252::toUtf8(raw); return Status();
    case 'N': case 'F': *out = parseNumber(raw); return Status();
    case 'L': {
      const char c = raw[0];
      *out = c == 'T' || c == 't' || c == 'Y' || c == 'y';
      return Status();
    }
    case 'D': *out = Date::fromDtos(raw); return Status();
    case 'M': {
      std::string bytes;
      Status s = readMemoBytes(buffer, i, &bytes);
      *out = cp1252::toUtf8(bytes);
      if (!s) *out = std::string();
      return s;
    }
    default: *out = cp1252::toUtf8(raw); return Status();
  }
}

Status Table::encodeField(int i, const Value& value, std::string* buffer) const {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d_->path, "field number");
  const Field& f = d_->header.fields[static_cast<std::size_t>(i)];
  if (buffer->size() < f.offset + static_cast<std::size_t>(f.len)) return Status(Code::Argument, d_->path, "short record buffer");
  const std::string what = "field " + f.name;
  std::string bytes;
  switch (f.type) {
    case 'C': {
      const auto* text = std::get_if<std::string>(&value);
      if (!text) return Status(Code::DataType, d_->path, what);
      bytes = cp1252::fromUtf8(*text);
      bytes.resize(static_cast<std::size_t>(f.len), ' ');
      break;
    }
    case 'N': case 'F': {
      const auto* num = std::get_if<double>(&value);
      if (!num) return Status(Code::DataType, d_->path, what);
      if (!formatNumber(*num, f.len, f.dec, &bytes)) return Status(Code::DataWidth, d_->path, what);
      break;
    }
    case 'L': {
      const auto* b = std::get_if<bool>(&value);
      if (!b) return Status(Code::DataType, d_->path, what);
      bytes = *b ? "T" : "F";
      break;
    }
    case 'D': {
      const auto* dt = std::get_if<Date>(&value);
      if (!dt) return Status(Code::DataType, d_->path, what);
      bytes = dt->dtos();
      break;
    }
    case 'M': return Status(Code::Argument, d_->path, what + ": memo fields are written with putField");
    default: return Status(Code::Unsupported, d_->path, what);
  }
  buffer->replace(f.offset, static_cast<std::size_t>(f.len), bytes);
  return Status();
}

Status Table::putField(std::uint32_t recno, int i, const Value& value) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d.path, "field number");
  if (recno < 1 || recno > d.count) {
    (void)d.readCount();
    if (recno < 1 || recno > d.count) return Status(Code::AtEof, d.path);
  }
  const Field& f = d.header.fields[static_cast<std::size_t>(i)];
  const off_t at = d.recordOffset(recno) + static_cast<off_t>(f.offset);
  std::string bytes;
  if (f.type == 'M') {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Status(Code::DataType, d.path, "field " + f.name);
    if (!d.memo.isOpen()) return Status(Code::MemoMissing, d.path);
    std::string old(static_cast<std::size_t>(f.len), ' ');
    if (!readAll(d.fd, old.data(), old.size(), at)) return Status(Code::Corrupt, d.path, "record unreadable");
    std::uint32_t oldBlock = 0;
    if (!memoPointer(old, &oldBlock)) oldBlock = 0;  // a damaged pointer is replaced, never followed
    std::uint32_t block = 0;
    if (Status s = d.memo.write(oldBlock, cp1252::fromUtf8(*text), &block); !s) return s;
    if (f.len == 4) {
      bytes.assign(4, '\0');
      putLe32(reinterpret_cast<unsigned char*>(bytes.data()), block);
    } else if (block == 0) {
      bytes.assign(static_cast<std::size_t>(f.len), ' ');
    } else {
      bytes = std::to_string(block);
      bytes.insert(0, static_cast<std::size_t>(f.len) - bytes.size(), ' ');
    }
  } else {
    std::string buf = d.blank;
    if (Status s = encodeField(i, value, &buf); !s) return s;
    bytes = buf.substr(f.offset, static_cast<std::size_t>(f.len));
  }
  if (!writeAll(d.fd, bytes.data(), bytes.size(), at)) return Status::fromErrno(errno, Code::Io, d.path, "write");
  d.stampDate();
  if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength)
    d.record.replace(f.offset, static_cast<std::size_t>(f.len), bytes);
  return Status();
}

Status Table::setDeleted(std::uint32_t recno, bool deleted) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (recno < 1 || recno > d.count) {
    (void)d.readCount();
    if (recno < 1 || recno > d.count) return Status(Code::AtEof, d.path);
  }
  const char mark = deleted ? '*' : ' ';
  if (!writeAll(d.fd, &mark, 1, d.recordOffset(recno))) return Status::fromErrno(errno, Code::Io, d.path, "write");
  d.stampDate();
  if (!d.eof && d.recno == recno && !d.record.empty()) d.record[0] = mark;
  return Status();
}

Status Table::restoreField(std::uint32_t recno, int i, std::string_view before) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (i < 0 || i >= fieldCount() || before.size() != d.header.recordLength || recno < 1)
    return Status(Code::Argument, d.path, "field number");
  const Field& f = d.header.fields[static_cast<std::size_t>(i)];
  const std::string_view bytes = before.substr(f.offset, static_cast<std::size_t>(f.len));
  if (!writeAll(d.fd, bytes.data(), bytes.size(), d.recordOffset(recno) + static_cast<off_t>(f.offset)))
    return Status::fromErrno(errno, Code::Io, d.path, "write");
  if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength)
    d.record.replace(f.offset, static_cast<std::size_t>(f.len), bytes);
  return Status();
}

Status Table::undoAppend(std::uint32_t recno) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (recno < 1) return Status();
  if (Status s = lockHeader(); !s) return s;
  Status result;
  unsigned char c[4];
  if (!readAll(d.fd, c, 4, 4)) {
    result = Status::fromErrno(errno, Code::Io, d.path, "read header");
  } else if (le32(c) == recno) {
    unsigned char nc[4];
    putLe32(nc, recno - 1);
    const char eof = '\x1A';
    const off_t at = d.recordOffset(recno);
    // The count first: a record past the count is no record.
    if (!writeAll(d.fd, nc, 4, 4) || !writeAll(d.fd, &eof, 1, at) || ::ftruncate(d.fd, at + 1) != 0) {
      result = Status::fromErrno(errno, Code::Io, d.path, "append");
    } else {
      d.count = recno - 1;
      d.rawCount = recno - 1;
      if (d.recno == recno) d.toPhantom();
    }
  }
  unlockHeader();
  return result;
}

Status Table::lockHeader() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (d.headerLockDepth == 0 && !lockbytes::lockWithRetry(d.fd, lockbytes::kHeaderByte, lockbytes::Mode::Write))
    return Status(Code::LockRefused, d.path, "header lock");
  ++d.headerLockDepth;
  return Status();
}

void Table::unlockHeader() {
  Impl& d = *d_;
  if (d.headerLockDepth <= 0) return;
  if (--d.headerLockDepth == 0) lockbytes::unlock(d.fd, lockbytes::kHeaderByte);
}

Status Table::lockFile() {
  Impl& d = *d_;
  if (d.fileLocked) return Status();
  Status s = lockHeader();
  if (!s) return s;
  d.fileLocked = true;
  return Status();
}

void Table::unlockFile() {
  if (!d_->fileLocked) return;
  d_->fileLocked = false;
  unlockHeader();
}

bool Table::fileLocked() const { return d_->fileLocked; }

Status Table::append(std::uint32_t* recno) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (Status s = lockHeader(); !s) {
    if (s.code() == Code::LockRefused) return Status(Code::AppendLockRefused, d.path, "append lock");
    return s;
  }
  Status result;
  unsigned char c[4];
  if (!readAll(d.fd, c, 4, 4)) {
    result = Status::fromErrno(errno, Code::Io, d.path, "read header");
  } else {
    // The header count decides, so a shorter file (a crash mid-append) is overwritten, not skipped.
    std::uint32_t n = le32(c);
    const std::uint64_t size = d.fileSize();
    const std::uint64_t room = size > d.header.headerLength ? (size - d.header.headerLength) / d.header.recordLength : 0;
    if (n > room) n = static_cast<std::uint32_t>(room);
    if (n == 0xFFFFFFFFu) {
      result = Status(Code::DataWidth, d.path, "table full");
    } else {
      std::string rec = d.blank;
      rec += '\x1A';
      unsigned char nc[4];
      putLe32(nc, n + 1);
      const off_t at = d.recordOffset(n + 1);
      // What stood behind the last record (the end mark), put back when
      // the append fails half-way.
      std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size > static_cast<std::uint64_t>(at) ? size - at : 0, rec.size())), '\0');
      if (!tail.empty() && !readAll(d.fd, tail.data(), tail.size(), at)) tail.clear();
      if (!writeAll(d.fd, rec.data(), rec.size(), at) || !writeAll(d.fd, nc, 4, 4)) {
        result = Status::fromErrno(errno, Code::Io, d.path, "append");
        const bool cut =
            size >= static_cast<std::uint64_t>(at) + rec.size() || ::ftruncate(d.fd, static_cast<off_t>(size)) == 0;
        if (cut) (void)writeAll(d.fd, tail.data(), tail.size(), at);
      } else {
        d.count = n + 1;
        d.rawCount = n + 1;
        *recno = n + 1;
        d.stampDate();
      }
    }
  }
  unlockHeader();
  return result;
}

Status Table::pack(PackResult* result) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (!d.exclusive) return Status(Code::ExclusiveRequired, d.path, "pack");
  if (Status s = d.readCount(); !s) return s;
  const std::string folder = folderOf(d.path);
  if (failAt("pack.temp")) return Status(Code::Io, d.path, "pack.temp");
  std::string tmp;
  if (Status s = makeTempFile(folder, ".dbf", &tmp); !s) return s;
  int out = ::open(tmp.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  auto fail = [&](Status s) {
    if (out >= 0) ::close(out);
    ::unlink(tmp.c_str());
    return s;
  };
  if (out < 0) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  // The new file may not be opened by anyone before it is complete.
  if (!lockbytes::tryLock(out, lockbytes::kOpenByte, lockbytes::Mode::Write))
    return fail(Status(Code::SharingViolation, tmp, "pack"));

  std::string header(d.header.headerLength, '\0');
  if (!readAll(d.fd, header.data(), header.size(), 0)) return fail(Status(Code::Corrupt, d.path, "header unreadable"));
  PackResult pr;
  pr.before = d.count;
  pr.newRecno.assign(d.count, 0);
  std::uint32_t kept = 0;
  std::string buf(d.header.recordLength, ' ');
  std::string chunk;
  off_t at = static_cast<off_t>(header.size());
  auto flush = [&]() {
    if (chunk.empty()) return true;
    const bool ok = writeAll(out, chunk.data(), chunk.size(), at);
    at += static_cast<off_t>(chunk.size());
    chunk.clear();
    return ok;
  };
  for (std::uint32_t r = 1; r <= d.count; ++r) {
    if (!readAll(d.fd, buf.data(), buf.size(), d.recordOffset(r))) return fail(Status(Code::Corrupt, d.path, "record unreadable"));
    if (deletedIn(buf)) continue;
    chunk += buf;
    pr.newRecno[r - 1] = ++kept;
    if (chunk.size() >= (1u << 20) && !flush()) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  }
  chunk += '\x1A';
  if (failAt("pack.write")) return fail(Status(Code::Io, d.path, "pack.write"));
  if (!flush()) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  auto* hp = reinterpret_cast<unsigned char*>(header.data());
  putLe32(hp + 4, kept);
  int y, m, dd;
  if (Date::today().toYmd(&y, &m, &dd)) {
    hp[1] = static_cast<unsigned char>((y - 1900) & 0xFF);
    hp[2] = static_cast<unsigned char>(m);
    hp[3] = static_cast<unsigned char>(dd);
  }
  if (!writeAll(out, header.data(), header.size(), 0)) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  if (failAt("pack.sync")) return fail(Status(Code::Io, d.path, "pack.sync"));
  if (::fsync(out) != 0) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));

  // Check what was written before it replaces anything.
  {
    struct stat st;
    if (failAt("pack.verify") || ::fstat(out, &st) != 0) return fail(Status(Code::Io, tmp, "pack.verify"));
    std::string check(header.size(), '\0');
    DbfHeader h;
    const std::uint64_t expect = header.size() + std::uint64_t(kept) * d.header.recordLength + 1;
    if (!readAll(out, check.data(), check.size(), 0) || !parseHeader(check, static_cast<std::uint64_t>(st.st_size), &h) ||
        h.recordCount != kept || h.recordLength != d.header.recordLength ||
        static_cast<std::uint64_t>(st.st_size) != expect)
      return fail(Status(Code::Io, tmp, "pack.verify: written file does not match"));
  }
  if (failAt("pack.rename")) return fail(Status(Code::Io, d.path, "pack.rename"));
  if (::rename(tmp.c_str(), d.path.c_str()) != 0) return fail(Status::fromErrno(errno, Code::Io, d.path, "pack.rename"));
  syncFolder(folder);
  // Keep the new file's descriptor and its exclusive lock; release the old one.
  ::close(d.fd);
  d.fd = out;
  out = -1;
  d.count = kept;
  d.rawCount = 0xFFFFFFFFu;
  d.header.recordCount = kept;
  d.headerLockDepth = 0;
  d.fileLocked = false;
  pr.after = kept;
  if (result) *result = std::move(pr);
  (void)goTop();
  return Status();
}

// --- cursor ---

Status Table::goTo(std::uint32_t recno) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (!d.exclusive) (void)d.readCount();
  d.bof = false;
  if (recno < 1 || recno > d.count) {
    d.toPhantom();
    return Status();
  }
  Status s = readRecord(recno, &d.record);
  if (!s) {
    d.toPhantom();
    return s;
  }
  d.recno = recno;
  d.eof = false;
  return Status();
}

Status Table::goTop() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (!d.exclusive) (void)d.readCount();
  for (std::uint32_t r = 1; r <= d.count; ++r) {
    if (Status s = readRecord(r, &d.record); !s) {
      d.toPhantom();
      d.bof = true;
      return s;
    }
    if (!deletedIn(d.record)) {
      d.recno = r;
      d.eof = d.bof = false;
      return Status();
    }
  }
  d.toPhantom();
  d.bof = true;
  return Status();
}

Status Table::goBottom() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (!d.exclusive) (void)d.readCount();
  for (std::uint32_t r = d.count; r >= 1; --r) {
    if (Status s = readRecord(r, &d.record); !s) {
      d.toPhantom();
      return s;
    }
    if (!deletedIn(d.record)) {
      d.recno = r;
      d.eof = d.bof = false;
      return Status();
    }
  }
  d.toPhantom();
  d.bof = true;
  return Status();
}

Status Table::skip(long n) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (!d.exclusive) (void)d.readCount();
  if (n == 0) return d.eof ? Status() : goTo(d.recno);
  std::string buf;
  if (n > 0) {
    d.bof = false;
    for (long step = 0; step < n; ++step) {
      std::uint32_t r = d.eof ? d.count + 1 : d.recno + 1;
      for (; r <= d.count; ++r) {
        if (Status s = readRecord(r, &buf); !s) {
          d.toPhantom();
          return s;
        }
        if (!deletedIn(buf)) break;
      }
      if (r > d.count) {
        d.toPhantom();
        return Status();
      }
      d.recno = r;
      d.record = buf;
      d.eof = false;
    }
    return Status();
  }
  for (long step = 0; step < -n; ++step) {
    std::uint32_t r = d.eof ? d.count : std::min(d.recno, d.count + 1) - 1;
    for (; r >= 1; --r) {
      if (Status s = readRecord(r, &buf); !s) {
        d.toPhantom();
        return s;
      }
      if (!deletedIn(buf)) break;
    }
    if (r < 1) {
      // Before the first visible record: stay on it, BOF set.
      Status s = goTop();
      d.bof = true;
      return s;
    }
    d.recno = r;
    d.record = buf;
    d.eof = false;
    d.bof = false;
  }
  return Status();
}

bool Table::eof() const { return d_->fd < 0 || d_->eof; }
bool Table::bof() const { return d_->fd < 0 || d_->bof; }
std::uint32_t Table::recNo() const { return d_->fd < 0 ? 0 : d_->recno; }
const std::string& Table::record() const { return d_->fd < 0 || d_->eof ? d_->blank : d_->record; }
bool Table::deleted() const { return !eof() && deletedIn(d_->record); }

Status Table::fieldGet(int i, Value* out) const { return getField(record(), i, out); }

Status Table::fieldPut(int i, const Value& value) {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (d_->eof) return Status(Code::AtEof, d_->path);
  return putField(d_->recno, i, value);
}

Status Table::appendBlank() {
  Impl& d = *d_;
  std::uint32_t r = 0;
  Status s = append(&r);
  if (!s) {
    if (d.fd >= 0) {
      if (!d.exclusive) (void)d.readCount();
      d.toPhantom();
    }
    return s;
  }
  return goTo(r);
}

Status Table::deleteRecord() {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (d_->eof) return Status(Code::AtEof, d_->path);
  return setDeleted(d_->recno, true);
}

Status Table::recall() {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (d_->eof) return Status(Code::AtEof, d_->path);
  return setDeleted(d_->recno, false);
}

}  // namespace qx::xbase
