/*
 * Packs the plain files of a folder into a zip archive and extracts an archive into a staging
 * folder, both through libzip. Packing builds the archive under a hidden name beside the target,
 * feeds each file through a custom source that reports per-file progress and can cancel, reads the
 * result back to verify it, then syncs and renames it into place. Extraction first checks every
 * entry's name, type, size and method and the total against the free space, then writes each entry
 * into a new file and undoes everything on the first failure. A password is tried as CP1252 bytes
 * and as UTF-8 where those differ.
 */
#include "platform/zip/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "platform/win/cp1252.h"
#include "platform/win/drivetable.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::zip {

namespace {

Result fail(Code code, std::string entry = {}, std::string detail = {}) {
  return Result{code, std::move(entry), std::move(detail)};
}

std::string zipErrorText(int ze) {
  zip_error_t e;
  zip_error_init_with_code(&e, ze);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

// Maps libzip error codes to this module's codes; any code not listed counts as a write failure,
// which the reading paths remap where nothing was written.
Code codeOfZipError(int ze) {
  switch (ze) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return Code::WrongPassword;
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
      return Code::Damaged;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
      return Code::Unsupported;
    case ZIP_ER_NOZIP:
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
      return Code::OpenFailed;
    case ZIP_ER_CANCELLED:
      return Code::Cancelled;
    case ZIP_ER_READ:
      return Code::ReadFailed;
    default:
      return Code::WriteFailed;
  }
}

bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Byte count after the lead byte: 0xC3 starts a two-byte sequence (n=1), so "é" as C3 A9
    // passes, while a lone A9 gives -1 and fails.
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0) return false;
    // A sequence cut off by the end of the string fails as well.
    for (int k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    // zip_discard drops the handle without writing, so an archive in progress is abandoned when
    // the pointer goes out of scope; after a successful zip_close the pointer must be released
    // instead.
    if (z) zip_discard(z);
  }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Shared by libzip's progress and cancel callbacks and by every FileSource: any of them can set
// cancel, and onCancel passes it on to libzip.
struct ProgressState {
  const Progress* progress = nullptr;
  bool cancel = false;
};

void onProgress(zip_t*, double fraction, void* ud) {
  auto* st = static_cast<ProgressState*>(ud);
  // A progress function that returns false asks to stop; the request takes effect at libzip's next
  // cancel check.
  if (st->progress && *st->progress && !(*st->progress)(fraction)) st->cancel = true;
}

// Non-zero tells libzip to abort what it is doing.
int onCancel(zip_t*, void* ud) { return static_cast<ProgressState*>(ud)->cancel ? 1 : 0; }

// Tells one file's progress: New, an Update per piece done, End.
class FileReport {
 public:
  FileReport(const FileProgress* progress, std::string name, std::uint64_t size)
      : progress_(progress && *progress ? progress : nullptr), name_(std::move(name)), size_(size) {}

  // Resets the counters so a file opened again reports from the start.
  bool begin() {
    done_ = reported_ = 0;
    return tell(FileEvent::New, size_);
  }
  // `n` more bytes done: an Update for each piece completed.
  bool add(std::uint64_t n) {
    done_ += n;
    // Example: with two and a half pieces done, Updates go out at one and at two pieces; end()
    // then sends an Update at the full count for the half piece, and End.
    while (done_ - reported_ >= kProgressPiece) {
      reported_ += kProgressPiece;
      if (!tell(FileEvent::Update, reported_)) return false;
    }
    return true;
  }
  // The file is done: an Update for its last shorter piece, then End.
  bool end() {
    if (done_ > reported_) {
      reported_ = done_;
      if (!tell(FileEvent::Update, done_)) return false;
    }
    return tell(FileEvent::End, done_);
  }

 private:
  // Without a progress function every report succeeds; a false return means cancel.
  bool tell(FileEvent e, std::uint64_t value) { return !progress_ || (*progress_)(e, name_, value); }

  const FileProgress* progress_;
  std::string name_;
  std::uint64_t size_;
  std::uint64_t done_ = 0, reported_ = 0;
};

// A file to be packed, read by libzip through this source so that its
// progress can be told: New when libzip opens it, Updates as it reads,
// End when it has read it to its end. A cancel stops the packing.
struct FileSource {
  std::string path;
  std::uint64_t size = 0;
  time_t mtime = 0;
  ProgressState* state = nullptr;
  FileReport report;
  int fd = -1;
  bool atEnd = false;
  // The last failure, for libzip to fetch through ZIP_SOURCE_ERROR.
  zip_error_t error;

  FileSource(std::string p, const std::string& name, std::uint64_t sz, time_t mt, ProgressState* st,
             const FileProgress* progress)
      : path(std::move(p)), size(sz), mtime(mt), state(st), report(progress, name, sz) {
    zip_error_init(&error);
  }
  ~FileSource() {
    if (fd >= 0) ::close(fd);
    zip_error_fini(&error);
  }
  zip_int64_t failWith(int ze, int sys) {
    zip_error_set(&error, ze, sys);
    return -1;
  }
  zip_int64_t cancelled() {
    // Setting the shared flag as well lets writeFolder report Cancelled rather than a generic
    // failure.
    state->cancel = true;
    return failWith(ZIP_ER_CANCELLED, 0);
  }
};

zip_int64_t fileSourceCall(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // A source opened again closes its earlier descriptor first.
      if (s->fd >= 0) ::close(s->fd);
      // O_NOFOLLOW makes the open fail if the name has become a symbolic link since it was listed.
      s->fd = ::open(s->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (s->fd < 0) return s->failWith(ZIP_ER_OPEN, errno);
      s->atEnd = false;
      return s->report.begin() ? 0 : s->cancelled();
    case ZIP_SOURCE_READ: {
      // Reads interrupted by a signal are retried; zero bytes marks the end, so CLOSE knows the
      // file was read completely.
      ssize_t got;
      do got = ::read(s->fd, data, len);
      while (got < 0 && errno == EINTR);
      if (got < 0) return s->failWith(ZIP_ER_READ, errno);
      if (got == 0) s->atEnd = true;
      else if (!s->report.add(static_cast<std::uint64_t>(got))) return s->cancelled();
      return got;
    }
    // End is told only for a file read to its end, not for one closed early by an error or a
    // cancel.
    case ZIP_SOURCE_CLOSE:
      if (s->fd >= 0) ::close(s->fd);
      s->fd = -1;
      // A cancel here stops libzip at its next step.
      if (s->atEnd && !s->report.end()) s->state->cancel = true;
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) return s->failWith(ZIP_ER_INVAL, 0);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Size and time come from the stat taken when the file was added, so libzip does not stat
      // the file itself.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = s->size;
      st->mtime = s->mtime;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      // Once zip_source_function has taken it, the FileSource belongs to libzip and is deleted
      // here.
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return s->failWith(ZIP_ER_OPNOTSUPP, 0);
  }
}

// Reads every entry back with the password and compares names and sizes.
Result verifyArchive(const std::string& archive, const std::vector<std::string>& names,
                     const std::vector<std::uint64_t>& sizes, const std::string& password) {
  if (win::failAt(failpoint::kWriteVerify)) return fail(Code::VerifyFailed, "", "injected");
  int ze = 0;
  // ZIP_CHECKCONS makes libzip check the archive's directory for consistency on open.
  ZipPtr za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &ze));
  if (!za) return fail(Code::VerifyFailed, "", zipErrorText(ze));
  if (zip_get_num_entries(za.get(), 0) != static_cast<zip_int64_t>(names.size()))
    return fail(Code::VerifyFailed, "", "entry count differs");
  std::vector<char> buf(1 << 16);
  for (zip_uint64_t i = 0; i < names.size(); ++i) {
    const char* n = zip_get_name(za.get(), i, ZIP_FL_ENC_RAW);
    // Names are compared as stored bytes, in the order the files were added.
    if (!n || names[i] != n) return fail(Code::VerifyFailed, names[i], "name differs");
    zip_file_t* zf = password.empty() ? zip_fopen_index(za.get(), i, 0)
                                      : zip_fopen_index_encrypted(za.get(), i, 0, password.c_str());
    if (!zf) return fail(Code::VerifyFailed, names[i], zip_error_strerror(zip_get_error(za.get())));
    // Every entry is read to its end, so decryption and reading must succeed; only the byte count
    // is compared with the packed size.
    std::uint64_t total = 0;
    zip_int64_t got;
    while ((got = zip_fread(zf, buf.data(), buf.size())) > 0) total += static_cast<std::uint64_t>(got);
    int closeErr = zip_fclose(zf);
    if (got < 0 || closeErr != 0 || total != sizes[i]) return fail(Code::VerifyFailed, names[i], "content differs");
  }
  return {};
}

// --- reading ---

// WinZip AE-2 entries carry no CRC (the field is 0): libzip 1.7 checks it
// all the same. Their integrity is the HMAC, which libzip checks while it
// decrypts; the decrypted data are inflated here.
bool isAe2(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
         (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
          st.encryption_method == ZIP_EM_AES_256) &&
         (st.valid & ZIP_STAT_CRC) && st.crc == 0;
}

// Reads the decrypted entry into `out`; a ZIP_ER_* code, 0 on success.
int readAe2(zip_t* za, zip_uint64_t index, const zip_stat_t& st, std::uint64_t limit, std::string* out) {
  zip_source_t* src = zip_source_zip(za, za, index, 0, 0, 0);
  if (!src) return zip_error_code_zip(zip_get_error(za));
  if (zip_source_open(src) < 0) {
    int code = zip_error_code_zip(zip_source_error(src));
    zip_source_free(src);
    return code;
  }
  std::string raw;
  char buf[1 << 15];
  zip_int64_t got;
  while ((got = zip_source_read(src, buf, sizeof buf)) > 0) {
    raw.append(buf, static_cast<std::size_t>(got));
    // Stops once the raw data pass the limit by more than 1024 bytes, which bounds the memory an
    // entry longer than declared can take.
    if (raw.size() > limit + 1024) break;
  }
  int code = got < 0 ? zip_error_code_zip(zip_source_error(src)) : 0;
  zip_source_close(src);
  zip_source_free(src);
  if (code != 0) return code;
  if (st.comp_method == ZIP_CM_STORE) {
    *out = std::move(raw);
    return 0;
  }
  if (st.comp_method != ZIP_CM_DEFLATE) return ZIP_ER_COMPNOTSUPP;
  z_stream zs{};
  // Negative window bits make zlib inflate raw deflate data without a header, as zip entries store
  // it.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return ZIP_ER_ZLIB;
  zs.next_in = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  out->clear();
  int zr = Z_OK;
  while (zr == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    zr = inflate(&zs, Z_NO_FLUSH);
    out->append(buf, sizeof buf - zs.avail_out);
    if (out->size() > limit) break;
    // Input used up before the stream's end: the data are cut short, which ends in ZIP_ER_CRC
    // below.
    if (zr == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  // Anything but a complete stream is reported as ZIP_ER_CRC, which callers treat as damage.
  return zr == Z_STREAM_END ? 0 : ZIP_ER_CRC;
}

// One entry as checkEntry found it; encrypted, pkware, ae2 and method are set only for encrypted
// file entries.
struct Entry {
  zip_uint64_t index = 0;
  std::string path;  // normalised, "/" separated, no trailing "/"
  std::string stored;  // the same before flattening: the name progress tells
  bool dir = false;
  std::uint64_t size = 0;
  bool encrypted = false;
  bool pkware = false;
  bool ae2 = false;
  zip_uint16_t method = 0;
  time_t mtime = 0;
};

// Checks one stored name; the normalised relative path, or an error text.
bool normaliseName(std::string name, bool* dir, std::string* out, std::string* why) {
  if (name.empty()) {
    *why = "leerer Name";
    return false;
  }
  // Backslashes count as separators, so a name stored with them is checked like any other path.
  for (char& c : name)
    if (c == '\\') c = '/';
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) {
      *why = "Steuerzeichen im Namen";
      return false;
    }
  if (name.size() > 1024) {
    *why = "Name zu lang";
    return false;
  }
  if (name[0] == '/') {
    *why = "absoluter Pfad";
    return false;
  }
  // A colon anywhere in the name is refused, which rules out drive letters.
  if (name.find(':') != std::string::npos) {
    *why = "Laufwerksangabe im Namen";
    return false;
  }
  *dir = name.back() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits on "/": an empty part between slashes fails, "." parts are dropped, ".." fails.
  // Example: "a/./b/" gives dir=true and "a/b".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end == name.size()) break;  // the trailing "/" of a folder entry
      *why = "leerer Namensteil";
      return false;
    }
    if (part == ".") continue;
    if (part == "..") {
      *why = "\"..\" im Namen";
      return false;
    }
    if (part.size() > 255) {
      *why = "Name zu lang";
      return false;
    }
    parts.push_back(part);
  }
  if (parts.empty()) {
    *why = "leerer Name";
    return false;
  }
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : "/") + p;
  *out = joined;
  return true;
}

// Creates the folders of `rel` below `root` (each a real folder, never a link).
bool makeParents(const std::string& root, const std::string& rel, std::vector<std::string>* created) {
  std::size_t pos = 0;
  // Each "/" ends a parent folder: for "a/b/c.txt" it makes root+"a", then root+"a/b". Only
  // folders made here go into created, so an undo leaves existing ones.
  while ((pos = rel.find('/', pos)) != std::string::npos) {
    std::string dir = root + rel.substr(0, pos);
    if (::mkdir(dir.c_str(), 0755) == 0) {
      created->push_back(dir);
    } else {
      struct stat st{};
      // An existing name must be a real folder as lstat sees it; a link to a folder is refused.
      if (errno != EEXIST || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    ++pos;
  }
  return true;
}

}  // namespace

std::string describe(const Result& r) {
  // Messages for the user; the entry, when given, goes in parentheses.
  std::string e = r.entry.empty() ? std::string() : " (" + r.entry + ")";
  switch (r.code) {
    case Code::Ok: return "Erfolgreich.";
    case Code::NoFiles: return "Es sind keine Dateien zum Packen vorhanden.";
    case Code::OpenFailed: return "Das Archiv" + e + " fehlt oder ist keine Zip-Datei.";
    case Code::ReadFailed: return "Eine Datei" + e + " konnte nicht gelesen werden.";
    case Code::WriteFailed: return "Eine Datei" + e + " konnte nicht geschrieben werden (Datenträger voll oder schreibgeschützt?).";
    case Code::WrongPassword: return "Das Kennwort des Archivs ist falsch oder das Archiv ist beschädigt" + e + ".";
    case Code::Damaged: return "Das Archiv ist beschädigt (Prüfsummenfehler)" + e + ".";
    case Code::Unsafe: return "Das Archiv enthält einen unzulässigen Eintrag" + e + ".";
    case Code::TooLarge: return "Das Archiv ist zu groß für den freien Speicherplatz" + e + ".";
    case Code::Unsupported: return "Das Archiv verwendet ein nicht unterstütztes Verfahren" + e + ".";
    case Code::Cancelled: return "Der Vorgang wurde abgebrochen.";
    case Code::VerifyFailed: return "Das neue Archiv ließ sich nicht fehlerfrei zurücklesen" + e + ".";
  }
  return "Unbekannter Fehler.";
}

std::vector<std::string> entryNames(const std::string& archive) {
  std::vector<std::string> out;
  int ze = 0;
  ZipPtr za(zip_open(archive.c_str(), ZIP_RDONLY, &ze));
  if (!za) return out;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // Names are listed unchecked, with backslashes turned into slashes; an archive that cannot be
    // opened gives an empty list.
    const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    std::string s = name ? name : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    out.push_back(s);
  }
  return out;
}

namespace {

// The new archive before it takes the place of the old one (`replaced`,
// none for a new one) in `folder`: that one's mode and group, or those of
// a new file there, and its bytes on disk.
bool settle(const std::string& fresh, const std::string& folder, const std::optional<win::Sharing>& replaced) {
  if (!win::shareFile(fresh, folder, replaced)) return false;
  const int fd = ::open(fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // errno is kept across close so the caller's strerror describes a failed fsync.
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}

}  // namespace

Result writeFolder(const std::string& folder, const std::string& archive, const WriteOptions& given,
                   std::vector<std::string>* namesOut) {
  WriteOptions options = given;
  // The archive gets the password's CP1252 bytes where those exist and differ from its UTF-8, the
  // first of passwordBytes' tries.
  options.password = passwordBytes(given.password).front();
  const std::string dir = win::withSlash(folder);
  std::vector<std::string> names = win::plainFiles(dir);
  if (names.empty()) return fail(Code::NoFiles, folder);
  if (!options.password.empty() && !zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1))
    return fail(Code::Unsupported, "", "PKWARE encryption not available");

  // Built and checked under a hidden name beside the archive; only a
  // complete, verified archive replaces the old one.
  const std::size_t slash = archive.rfind('/');
  // Example: "/d/a.zip" is built as "/d/.a.zip.neu"; with no slash, npos+1 wraps to 0 and the name
  // becomes ".a.zip.neu".
  const std::string fresh = archive.substr(0, slash + 1) + "." + archive.substr(slash + 1) + ".neu";
  ::unlink(fresh.c_str());
  ProgressState ps{&options.progress, false};  // outlives the archive's sources
  int ze = 0;
  // ZIP_EXCL after the unlink makes the open fail if the hidden name exists again by then.
  ZipPtr za(zip_open(fresh.c_str(), ZIP_CREATE | ZIP_TRUNCATE | ZIP_EXCL, &ze));
  if (!za) return fail(Code::WriteFailed, archive, zipErrorText(ze));

  std::vector<std::uint64_t> sizes;
  for (const std::string& n : names) {
    std::string path = dir + n;
    struct stat st{};
    // Each file is checked readable now, so a failure names the file before any packing starts.
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0)
      return fail(Code::ReadFailed, n, std::strerror(errno));
    sizes.push_back(static_cast<std::uint64_t>(st.st_size));
    auto* source = new FileSource(path, n, static_cast<std::uint64_t>(st.st_size), st.st_mtime, &ps,
                                  &options.fileProgress);
    zip_source_t* src = zip_source_function(za.get(), fileSourceCall, source);
    if (!src) {
      delete source;
      return fail(Code::ReadFailed, n, zip_error_strerror(zip_get_error(za.get())));
    }
    // Names that are not valid UTF-8 are stored as raw bytes.
    zip_flags_t enc = validUtf8(n) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    zip_int64_t idx = zip_file_add(za.get(), n.c_str(), src, enc);
    if (idx < 0) {
      zip_source_free(src);
      return fail(Code::WriteFailed, n, zip_error_strerror(zip_get_error(za.get())));
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // Level 6 as Info-ZIP uses it (libzip's default is 9: much slower, barely smaller).
    if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_mtime(za.get(), i, st.st_mtime, 0) != 0 ||
        (!options.password.empty() &&
         zip_file_set_encryption(za.get(), i, ZIP_EM_TRAD_PKWARE, options.password.c_str()) != 0))
      return fail(Code::WriteFailed, n, zip_error_strerror(zip_get_error(za.get())));
  }

  // Progress comes in steps of one percent; the cancel callback lets libzip stop while it writes
  // inside zip_close.
  zip_register_progress_callback_with_state(za.get(), 0.01, onProgress, nullptr, &ps);
  zip_register_cancel_callback_with_state(za.get(), onCancel, nullptr, &ps);
  if (win::failAt(failpoint::kWriteClose)) return fail(Code::WriteFailed, archive, "injected");
  if (zip_close(za.get()) != 0) {
    int code = zip_error_code_zip(zip_get_error(za.get()));
    std::string detail = zip_error_strerror(zip_get_error(za.get()));
    // zip_discard by the holder removes libzip's temporary file.
    if (ps.cancel || code == ZIP_ER_CANCELLED) return fail(Code::Cancelled);
    Code c = codeOfZipError(code);
    // Open or damage errors here come from reading the source files, so they are reported as read
    // failures.
    if (c == Code::OpenFailed || c == Code::Damaged) c = Code::ReadFailed;
    return fail(c, archive, detail);
  }
  za.release();  // closed: libzip freed it
  // A cancel set by a source after its last read still discards the new archive.
  Result v = ps.cancel ? fail(Code::Cancelled) : verifyArchive(fresh, names, sizes, options.password);
  const std::string where = win::folderNoSlash(archive);
  // Mode, group and the bytes on disk are settled before the rename, so the archive appears under
  // its name only complete.
  if (v && !settle(fresh, where, win::sharingOf(archive))) v = fail(Code::WriteFailed, archive, std::strerror(errno));
  if (v && (win::failAt(failpoint::kWriteRename) || ::rename(fresh.c_str(), archive.c_str()) != 0))
    v = fail(Code::WriteFailed, archive, std::strerror(errno));
  // Only a name that survives a power cut counts.
  if (v && !win::syncFolder(where)) return fail(Code::WriteFailed, archive, std::strerror(errno));
  // On a failure up to the rename the hidden file is removed and the old archive stays as it was.
  if (!v) {
    ::unlink(fresh.c_str());
    return v;
  }
  if (namesOut) *namesOut = names;
  return {};
}

namespace {

// The name, type, size and methods of entry `k`, checked before anything
// is written; `declared` is the sum of the entries checked before.
Result checkEntry(zip_t* za, zip_int64_t k, const ReadOptions& options, std::uint64_t declared, Entry& e) {
  auto i = static_cast<zip_uint64_t>(k);
  zip_stat_t st;
  zip_stat_init(&st);
  // The name must be known; a stat that fails counts as damage, named by the entry's number.
  if (zip_stat_index(za, i, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
    return fail(Code::Damaged, "#" + std::to_string(k));
  e.index = i;
  std::string why;
  // Control characters are judged on the stored bytes (CP437 would turn
  // them into symbols).
  if (const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW))
    for (const char* c = raw; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return fail(Code::Unsafe, st.name, "Steuerzeichen im Namen");
  if (!normaliseName(st.name, &e.dir, &e.path, &why)) return fail(Code::Unsafe, st.name, why);
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  // For entries made on Unix the file mode sits in the upper 16 bits of the external attributes: a
  // folder type marks a folder, and any type but a regular file is refused.
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
    mode_t mode = static_cast<mode_t>(attr >> 16);
    mode_t type = mode & S_IFMT;
    if (type == S_IFDIR) e.dir = true;
    else if (type != 0 && type != S_IFREG) return fail(Code::Unsafe, e.path, "Verknüpfung oder Sondereintrag");
  }
  if (e.dir) {
    // A folder entry may not carry data.
    if (st.valid & ZIP_STAT_SIZE && st.size != 0) return fail(Code::Unsafe, e.path, "Ordner mit Inhalt");
  } else {
    if (!(st.valid & ZIP_STAT_SIZE)) return fail(Code::Damaged, e.path);
    e.size = st.size;
    // Written so nothing overflows: cap - size is computed only once size <= cap. Example: cap
    // 100, declared 60, size 50 gives 60 > 50, too large.
    if (e.size > options.cap || declared > options.cap - e.size)
      return fail(Code::TooLarge, e.path, "declared size past the cap");
    if (st.valid & ZIP_STAT_COMP_METHOD && !zip_compression_method_supported(st.comp_method, 0))
      return fail(Code::Unsupported, e.path, "compression " + std::to_string(st.comp_method));
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD && st.encryption_method != ZIP_EM_NONE) {
      if (!zip_encryption_method_supported(st.encryption_method, 0))
        return fail(Code::Unsupported, e.path, "encryption " + std::to_string(st.encryption_method));
      e.encrypted = true;
      e.pkware = st.encryption_method == ZIP_EM_TRAD_PKWARE;
      // AE-2 entries take their own read path, since libzip would check their zero CRC.
      e.ae2 = isAe2(st);
      e.method = st.comp_method;
    }
  }
  if (st.valid & ZIP_STAT_MTIME) e.mtime = st.mtime;
  // stored keeps the normalised path before checkEntries may flatten it.
  e.stored = e.path;
  return {};
}

// Case twins and a name used both as file and folder, against the names
// seen so far (lower-case path -> is folder). `twice` for a folder named
// again, which is left out.
Result recordName(const Entry& e, std::map<std::string, bool>& seen, bool& twice) {
  // Compared in ASCII lower case, so "A.txt" and "a.txt" clash.
  std::string low = win::asciiLower(e.path);
  auto it = seen.find(low);
  if (it != seen.end()) {
    // Only a folder named again is allowed, and skipped; any other repeat is refused.
    twice = e.dir && it->second;
    return twice ? Result{} : fail(Code::Unsafe, e.path, "doppelter Name");
  }
  // Every parent prefix is recorded as a folder; one already recorded as a file makes the entry
  // refused. Example: file "x" and then "x/y" is refused.
  for (std::size_t p = low.find('/'); p != std::string::npos; p = low.find('/', p + 1)) {
    auto parent = seen.find(low.substr(0, p));
    if (parent != seen.end() && !parent->second) return fail(Code::Unsafe, e.path, "Datei als Ordner");
    seen.emplace(low.substr(0, p), true);
  }
  seen[low] = e.dir;
  return {};
}

// Step 1: every entry checked, and their sizes against the free space,
// before anything is written.
Result checkEntries(zip_t* za, const std::string& archive, const std::string& staging, const ReadOptions& options,
                    std::vector<Entry>& entries, std::uint64_t& declared) {
  std::map<std::string, bool> seen;  // lower-case path -> is folder
  const zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0) return fail(Code::Damaged, archive);
  for (zip_int64_t k = 0; k < n; ++k) {
    Entry e;
    if (Result r = checkEntry(za, k, options, declared, e); !r) return r;
    declared += e.size;
    // Flattening drops folder entries and keeps only the last part of each path, so files from
    // different folders can clash as twins.
    if (options.flatten) {
      if (e.dir) continue;
      e.path = e.path.substr(e.path.rfind('/') + 1);
    }
    bool twice = false;
    if (Result r = recordName(e, seen, twice); !r) return r;
    if (twice) continue;
    entries.push_back(std::move(e));
  }
  // After all entries are seen, a kept file whose name ended up recorded as a folder is refused.
  for (const Entry& e : entries) {
    auto it = seen.find(win::asciiLower(e.path));
    if (!e.dir && it != seen.end() && it->second) return fail(Code::Unsafe, e.path, "Datei als Ordner");
  }
  // Where the free space cannot be told, this check is skipped.
  if (auto free = win::freeBytes(staging); free && declared > *free)
    return fail(Code::TooLarge, "", "declared sizes past the free space");
  return {};
}

// One entry's data on its way into its open file: counted against its
// declared size and the cap, written, reported; the first failure is kept.
class EntrySink {
 public:
  EntrySink(const Entry& e, const ReadOptions& options, int fd, std::uint64_t declared, std::uint64_t& done)
      : e_(e), options_(options), fd_(fd), declared_(declared), done_(done),
        report_(&options.fileProgress, e.stored, e.size) {}

  // New once the entry's data can be read (not for a password that fails at once).
  bool begin() {
    if (!report_.begin()) r = fail(Code::Cancelled);
    return r.ok();
  }
  // Counts, writes and reports one piece of the entry's data.
  bool add(const char* p, std::size_t left) {
    const std::size_t piece = left;
    written += left;
    done_ += left;
    // The limits are checked before writing, so no more than the declared size or the cap reaches
    // the disk; done_ is the total over all entries.
    if (written > e_.size || done_ > options_.cap) {
      r = fail(Code::TooLarge, e_.path, "entry longer than declared");
      return false;
    }
    if (!win::writeAll(fd_, {p, left})) {
      r = fail(Code::WriteFailed, e_.path, std::strerror(errno));
      return false;
    }
    // The overall fraction is done_ over the declared total of all entries.
    if (options_.progress && declared_ > 0 &&
        !options_.progress(static_cast<double>(done_) / static_cast<double>(declared_))) {
      r = fail(Code::Cancelled);
      return false;
    }
    if (!report_.add(piece)) {
      r = fail(Code::Cancelled);
      return false;
    }
    return true;
  }
  bool end() { return report_.end(); }

  std::uint64_t written = 0;
  Result r;

 private:
  const Entry& e_;
  const ReadOptions& options_;
  int fd_;
  std::uint64_t declared_;
  std::uint64_t& done_;
  FileReport report_;
};

// An AE-2 entry: read whole (its check comes at the end), then written.
void copyAe2Entry(zip_t* za, const Entry& e, const ReadOptions& options, EntrySink& sink) {
  // zip_source_zip takes the default password, which is set only for this read and cleared right
  // after it.
  zip_set_default_password(za, options.password.empty() ? nullptr : options.password.c_str());
  zip_stat_t st;
  zip_stat_index(za, e.index, 0, &st);
  std::string data;
  int code = readAe2(za, e.index, st, e.size, &data);
  zip_set_default_password(za, nullptr);
  // On success New is told and all the data go to the sink in one piece; add's result is not
  // needed, since a failure stays in sink.r.
  if (code != 0) sink.r = fail(codeOfZipError(code), e.path, zipErrorText(code));
  else if (sink.begin()) sink.add(data.data(), data.size());
}

// Any other entry, piece by piece through libzip.
void copyEntry(zip_t* za, const Entry& e, const ReadOptions& options, std::vector<char>& buf, EntrySink& sink) {
  zip_file_t* zf = options.password.empty() ? zip_fopen_index(za, e.index, 0)
                                            : zip_fopen_index_encrypted(za, e.index, 0, options.password.c_str());
  if (!zf) {
    int code = zip_error_code_zip(zip_get_error(za));
    sink.r = fail(codeOfZipError(code), e.path, zip_error_strerror(zip_get_error(za)));
    return;
  }
  zip_int64_t got = 0;
  // A false add has already recorded its failure in sink.r; the loop just stops.
  if (sink.begin())
    while ((got = zip_fread(zf, buf.data(), buf.size())) > 0)
      if (!sink.add(buf.data(), static_cast<std::size_t>(got))) break;
  Result& r = sink.r;
  if (r && got < 0) {
    int code = zip_error_code_zip(zip_file_get_error(zf));
    r = fail(codeOfZipError(code), e.path, zip_error_strerror(zip_file_get_error(zf)));
    // A read error that the default case maps to a write failure is damage, since nothing was
    // being written.
    if (r.code == Code::WriteFailed) r.code = Code::Damaged;
  }
  int closeErr = zip_fclose(zf);
  // Only the first failure is kept; a close error counts only where all else went well.
  if (r && closeErr != 0) r = fail(codeOfZipError(closeErr), e.path, zipErrorText(closeErr));
}

// What the extraction made so far, removed again on failure.
struct Created {
  std::vector<std::string> files, dirs;
  // Files go first, newest first, then folders newest first, so each folder is empty when rmdir
  // reaches it.
  void undo() const {
    for (auto it = files.rbegin(); it != files.rend(); ++it) ::unlink(it->c_str());
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ::rmdir(it->c_str());
  }
};

// One file entry into a new file of the staging folder: its data, its
// time, on disk and closed.
Result writeEntry(zip_t* za, const Entry& e, const std::string& staging, const ReadOptions& options,
                  std::uint64_t declared, std::uint64_t& done, std::vector<char>& buf, Created& created) {
  std::string target = staging + e.path;
  // O_EXCL and O_NOFOLLOW refuse a name that already exists or is a link; the file is recorded
  // before any data, so an undo removes a partial one.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(Code::WriteFailed, e.path, std::strerror(errno));
  created.files.push_back(target);
  EntrySink sink(e, options, fd, declared, done);
  if (e.ae2) copyAe2Entry(za, e, options, sink);
  else copyEntry(za, e, options, buf, sink);
  Result& r = sink.r;
  // Fewer bytes than declared is damage.
  if (r && sink.written != e.size) r = fail(Code::Damaged, e.path, "entry shorter than declared");
  // An encrypted entry that does not decode: the password's check bytes
  // let a wrong password through now and then (1 in 256 for PKWARE).
  if (!r && r.code == Code::Damaged && e.encrypted) r.code = Code::WrongPassword;
  // Access and modification times are both set to the entry's time.
  if (r && e.mtime > 0) {
    struct timespec ts[2] = {{e.mtime, 0}, {e.mtime, 0}};
    ::futimens(fd, ts);
  }
  // The data reach the disk before End is told, and End comes only after a successful close.
  if (r && ::fsync(fd) != 0) r = fail(Code::WriteFailed, e.path, std::strerror(errno));
  if (::close(fd) != 0 && r) r = fail(Code::WriteFailed, e.path, std::strerror(errno));
  if (r && !sink.end()) r = fail(Code::Cancelled);
  return r;
}

Result extractWith(const std::string& archive, const std::string& stagingFolder, const ReadOptions& options,
                   std::vector<std::string>* filesOut) {
  const std::string staging = win::withSlash(stagingFolder);
  int ze = 0;
  ZipPtr za(zip_open(archive.c_str(), ZIP_RDONLY, &ze));
  // Damage found on open is kept as such; every other open failure reads as OpenFailed.
  if (!za) return fail(codeOfZipError(ze) == Code::Damaged ? Code::Damaged : Code::OpenFailed, archive, zipErrorText(ze));

  // 1. Check every entry before anything is written.
  std::vector<Entry> entries;
  std::uint64_t declared = 0;
  if (Result r = checkEntries(za.get(), archive, staging, options, entries, declared); !r) return r;

  // 2. Write, removing everything written on failure.
  Created created;
  std::vector<std::string> files;
  std::vector<char> buf(kProgressPiece);
  std::uint64_t done = 0;
  for (const Entry& e : entries) {
    // Folder entries get a trailing "/" so makeParents creates the folder itself as well.
    Result r = makeParents(staging, e.path + (e.dir ? "/" : ""), &created.dirs)
                   ? Result{}
                   : fail(Code::WriteFailed, e.path, "folder");
    if (r && !e.dir) r = writeEntry(za.get(), e, staging, options, declared, done, buf, created);
    if (!r) {
      // The undo removes only what this run created.
      created.undo();
      return r;
    }
    if (!e.dir) files.push_back(e.path);
  }
  if (filesOut) *filesOut = files;
  return {};
}

}  // namespace

std::vector<std::string> passwordBytes(const std::string& password) {
  bool lossless = true;
  std::string ansi = cp1252::fromUtf8(password, '?', &lossless);
  // Example: "ä" is one byte in CP1252 but two in UTF-8, so both are tried, CP1252 first; an ASCII
  // password gives one try, as does one CP1252 cannot hold.
  if (!lossless) return {password};
  if (ansi == password) return {password};
  return {ansi, password};
}

Result extractArchive(const std::string& archive, const std::string& staging, const ReadOptions& options,
                      std::vector<std::string>* files) {
  // An empty password gives a single empty try.
  const std::vector<std::string> tries = passwordBytes(options.password);
  Result r;
  for (const std::string& bytes : tries) {
    ReadOptions o = options;
    o.password = bytes;
    r = extractWith(archive, staging, o, files);
    if (r.code != Code::WrongPassword) break;  // a failed try leaves nothing in the staging folder
  }
  return r;
}

}  // namespace qx::zip
