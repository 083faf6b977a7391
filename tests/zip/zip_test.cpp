/*
 * Tests the zip module end to end: writeFolder packs a folder into a password-protected archive,
 * and extractArchive unpacks one into a staging folder. The results are checked against Info-ZIP
 * zip/unzip, 7-Zip and Python's zipfile, each started as a separate process through run. Failure
 * injection uses qx::win::setFailPoint and setFreeBytesOverride; both are process-wide, so the
 * tests that set them clear them again afterwards. Each failure case checks that the target
 * archive and the staging folder stay exactly as they were. The last tests pin down the exact
 * order of per-file progress events and how non-ASCII passwords are encoded.
 */
#include "platform/win/drivetable_testing.h"
#include "platform/win/failpoint_testing.h"
#include "platform/zip/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/win/drivetable.h"
#include "platform/win/failpoint.h"
#include "tests/win/tempdir.h"

using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;
namespace zip = qx::zip;
namespace fs = std::filesystem;

namespace {

// The shared password for writing and reading; the hostile-archive test also checks that it never
// appears in a Result's detail text.
const std::string kPw = "Geh31m!";

// Runs a program without a shell; its exit code.
int run(std::vector<std::string> args, const std::string& outFile = "") {
  // The child redirects stdout and then execs; execv does no PATH search, so every caller passes
  // an absolute program path. 127 means exec itself failed.
  pid_t pid = ::fork();
  // Only the child reaches this branch. The parent skips it and waits below.
  if (pid == 0) {
    // Without an out file, output goes to /dev/null, which keeps tool chatter out of the test log.
    if (!outFile.empty()) {
      FILE* f = std::freopen(outFile.c_str(), "wb", stdout);
      (void)f;
    } else {
      FILE* f = std::freopen("/dev/null", "wb", stdout);
      (void)f;
    }
    std::vector<char*> argv;
    // args is taken by value, so data() gives writable char pointers into the child's own copy, as
    // execv's signature needs.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, so any check for a zero exit also treats a crash as
  // failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Snapshots a tree as relative path to bytes, with "<dir>" for directories, so two snapshots
// compare equal only if nothing was added, removed or changed.
std::map<std::string, std::string> folderBytes(const std::string& folder) {
  std::map<std::string, std::string> out;
  // recursive_directory_iterator also walks subfolders, so a stray file written anywhere under the
  // folder shows up.
  for (auto& e : fs::recursive_directory_iterator(folder))
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readBytes(e.path().string()) : "<dir>";
  return out;
}

// A small data folder: tables, a name with an umlaut, plus what must not travel.
void fillDataFolder(const std::string& d) {
  writeBytes(d + "Schueler.dbf", std::string(5000, 'S') + "ende");
  // The explicit length of 7 keeps the leading NUL, which a plain C string would cut off.
  writeBytes(d + "Projekte.fpt", std::string("\0\x01\x02memo", 7));
  writeBytes(d + "Übersicht.txt", "umlaut");
  // Report/Liste.rpt sits in a subfolder. The expected names below show that writeFolder packs
  // only top-level files.
  fs::create_directories(d + "Report");
  writeBytes(d + "Report/Liste.rpt", "bericht");
  writeBytes(d + ".versteckt", "nein");
  // The link points outside the folder; it must not be packed or followed.
  fs::create_symlink("/etc/hostname", d + "verweis");
  // Even seconds: the archive's DOS time keeps two-second steps.
  struct timespec ts[2] = {{1425387908, 0}, {1425387908, 0}};
  ::utimensat(AT_FDCWD, (d + "Schueler.dbf").c_str(), ts, 0);
}

TEST(ZipWrite, OnlyPlainFilesAndIndependentToolsReadThemBack) {
  TempDir dir;
  fs::create_directories(dir / "daten");
  fillDataFolder(dir / "daten/");
  std::vector<std::string> names;
  // The options are the password and an empty progress callback. names receives the packed entry
  // names.
  zip::Result r = zip::writeFolder(dir / "daten", dir / "a.zip", {kPw, {}}, &names);
  ASSERT_TRUE(r) << zip::describe(r) << r.detail;
  // Byte order: "Projekte" < "Schueler" < "Übersicht", because the UTF-8 lead byte of Ü is above
  // every ASCII letter. The dot file, the symlink and Report are absent.
  EXPECT_EQ(names, (std::vector<std::string>{"Projekte.fpt", "Schueler.dbf", "Übersicht.txt"}));
  // Reading the names back from the archive gives the same list in the same order.
  EXPECT_EQ(zip::entryNames(dir / "a.zip"), names);

  // Info-ZIP unzip with the password.
  for (const std::string& n : names) {
    // unzip -p writes the entry to stdout, which run sends to "out" for comparison.
    ASSERT_EQ(run({"/usr/bin/unzip", "-p", "-P", kPw, dir / "a.zip", n}, dir / "out"), 0) << n;
    EXPECT_EQ(readBytes(dir / "out"), readBytes(dir / ("daten/" + n))) << n;
  }
  // Without the password unzip gets nothing.
  EXPECT_NE(run({"/usr/bin/unzip", "-p", "-P", "falsch", dir / "a.zip", "Schueler.dbf"}, dir / "out"), 0);

  // Python's zipfile: names, bytes, method, encryption flag and time.
  writeBytes(dir / "check.py",
             "import sys, zipfile, os, time\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "z.setpassword(sys.argv[3].encode())\n"
             "for i in z.infolist():\n"
             "    data = z.read(i.filename)\n"
             "    assert data == open(os.path.join(sys.argv[2], i.filename), 'rb').read(), i.filename\n"
             "    assert i.flag_bits & 1, 'not encrypted'\n"
             "    assert i.compress_type == zipfile.ZIP_DEFLATED\n"
             "    if i.filename == 'Schueler.dbf':\n"
             "        assert i.date_time == time.localtime(1425387908)[:6], i.date_time\n"
             "print(len(z.infolist()))\n");
  // The script exits non-zero on any failed assert. It prints the entry count, which must be 3.
  ASSERT_EQ(run({"/usr/bin/python3", dir / "check.py", dir / "a.zip", dir / "daten", kPw}, dir / "py"), 0);
  EXPECT_EQ(readBytes(dir / "py"), "3\n");

  // Our reader gives the same bytes; the source folder's extras stay out.
  fs::create_directories(dir / "staging");
  std::vector<std::string> files;
  // The read options are the password, a size cap of 1 << 20 = 1,048,576 bytes, false for keeping
  // folder structure, and no progress callback.
  r = zip::extractArchive(dir / "a.zip", dir / "staging", {kPw, 1 << 20, false, {}}, &files);
  ASSERT_TRUE(r) << zip::describe(r);
  EXPECT_EQ(files.size(), 3u);
  for (const std::string& n : names) EXPECT_EQ(readBytes(dir / ("staging/" + n)), readBytes(dir / ("daten/" + n)));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "staging/Schueler.dbf").c_str(), &st), 0);
  // The modification time comes back exact only because fillDataFolder set an even second.
  EXPECT_EQ(st.st_mtime, 1425387908);
}

TEST(ZipWrite, FreshArchiveDropsFilesDeletedSince) {
  TempDir dir;
  fs::create_directories(dir / "daten");
  writeBytes(dir / "daten/a.dbf", "a");
  writeBytes(dir / "daten/b.dbf", "b");
  // The first archive holds a.dbf and b.dbf.
  ASSERT_TRUE(zip::writeFolder(dir / "daten", dir / "a.zip", {kPw, {}}));
  fs::remove(dir / "daten/b.dbf");
  // Writing again to the same path must build a fresh archive, not update the old one.
  ASSERT_TRUE(zip::writeFolder(dir / "daten", dir / "a.zip", {kPw, {}}));
  EXPECT_EQ(zip::entryNames(dir / "a.zip"), (std::vector<std::string>{"a.dbf"}));
  // No temporary file is left beside the archive.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"daten", "a.zip"}));
}

TEST(ZipWrite, FailedOrCancelledWriteKeepsTheOldArchive) {
  TempDir dir;
  fs::create_directories(dir / "daten");
  writeBytes(dir / "daten/a.dbf", std::string(200000, 'a'));
  writeBytes(dir / "alt.zip", "the old archive");
  fs::create_directories(dir / "leer");

  // Each case either makes one named write step fail, or cancels through progress, or packs an
  // empty folder.
  struct Case {
    const char* name;
    std::string failStep;
    bool cancel;
    std::string folder;
    zip::Code code;
  } cases[] = {
      {"cancelled", "", true, "daten", zip::Code::Cancelled},
      {"close fails", zip::failpoint::kWriteClose, false, "daten", zip::Code::WriteFailed},
      {"verify fails", zip::failpoint::kWriteVerify, false, "daten", zip::Code::VerifyFailed},
      {"rename fails", zip::failpoint::kWriteRename, false, "daten", zip::Code::WriteFailed},
      {"nothing to pack", "", false, "leer", zip::Code::NoFiles},
  };
  for (const auto& c : cases) {
    // The fail point answers true for the step that should fail. It is set before each case, so no
    // earlier case's step leaks into the next.
    qx::win::setFailPoint([&](std::string_view step) { return step == c.failStep; });
    int calls = 0;
    // When cancel is set, the first progress call increments calls to 1 and returns false. Packing
    // therefore stops at its first report.
    zip::WriteOptions o{kPw, [&](double) { return !(c.cancel && ++calls >= 1); }};
    zip::Result r = zip::writeFolder(dir / c.folder, dir / "alt.zip", o);
    EXPECT_EQ(r.code, c.code) << c.name;
    // Whatever the failure, alt.zip keeps its old bytes.
    EXPECT_EQ(readBytes(dir / "alt.zip"), "the old archive") << c.name;
    // No temporary or partial archive is left in the folder.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"daten", "leer", "alt.zip"})) << c.name;
  }
  // The fail point is process-wide, so it is cleared before other tests run.
  qx::win::setFailPoint(nullptr);
}

// The new archive takes the old one's place with its mode and group; one
// where none was is shared as a new file in its folder (a group-writable
// folder: its group, read and write for it).
TEST(ZipWrite, TheNewArchiveKeepsTheOldOnesModeAndGroup) {
  // Giving files an arbitrary group with chown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "giving files the office's group needs root";
  constexpr unsigned kOffice = 47100;
  // The umask is fixed at 022 so the expected modes do not depend on the caller's umask. The "new
  // in a shared folder" case expects 0664 even though 022 would clear group write. The old mask is
  // restored at the end.
  const mode_t mask = ::umask(022);
  TempDir dir;
  fs::create_directories(dir / "daten");
  writeBytes(dir / "daten/a.dbf", std::string(5000, 'a'));
  struct Case {
    const char* what;
    unsigned folderMode;
    bool old;           // an archive is there, of the office's group
    unsigned oldMode;
    unsigned mode;      // of the new archive
  } cases[] = {
      {"replaced in a private folder", 0755, true, 0640, 0640},
      {"replaced in a shared folder", 02775, true, 0660, 0660},
      {"replaced, for the group only to read", 02775, true, 0640, 0640},
      {"new in a shared folder", 02775, false, 0, 0664},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / ("f" + std::to_string(++n));
    // The folder is created as 0700 and set with chmod afterwards, so the umask cannot strip bits
    // from folderMode; 02775 includes the setgid bit.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, kOffice), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string archive = folder + "/QXProjekt_Daten.zip";
    if (c.old) {
      writeBytes(archive, "the old archive");
      ASSERT_EQ(::chown(archive.c_str(), 0, kOffice), 0);
      ASSERT_EQ(::chmod(archive.c_str(), c.oldMode), 0);
    }
    // The archive is written without any mode or group option; what it gets must come from the old
    // archive or from the folder.
    const zip::Result r = zip::writeFolder(dir / "daten", archive, {kPw, {}});
    ASSERT_TRUE(r) << zip::describe(r) << r.detail;
    EXPECT_EQ(zip::entryNames(archive), std::vector<std::string>{"a.dbf"});
    struct stat st{};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    // All twelve permission bits are compared. On failure the mode is printed in octal, as in the
    // case table.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
    // The group comes from the old archive when there was one, and from the setgid folder
    // otherwise.
    EXPECT_EQ(st.st_gid, kOffice);
  }
  ::umask(mask);
}

TEST(ZipWrite, UnwritableTargetIsReportedNotSuccess) {
  TempDir dir;
  fs::create_directories(dir / "daten");
  writeBytes(dir / "daten/a.dbf", "a");
  // The target's parent folder does not exist, so the write must fail rather than report success.
  zip::Result r = zip::writeFolder(dir / "daten", dir / "fehlt/a.zip", {kPw, {}});
  EXPECT_EQ(r.code, zip::Code::WriteFailed);
}

class ZipRead : public ::testing::Test {
 protected:
  // make_archives.py fills "archive" with the hostile and foreign test archives.
  void SetUp() override {
    fs::create_directories(dir / "archive");
    ASSERT_EQ(run({"/usr/bin/python3", std::string(QX_SOURCE_DIR) + "/tests/zip/make_archives.py", dir / "archive"}), 0);
    fs::create_directories(dir / "work/staging");
    // bleibt.txt sits beside staging, so any extraction that escapes staging changes the snapshot.
    writeBytes(dir / "work/bleibt.txt", "bleibt");
  }
  // By default extract uses no password, a 1 MiB cap and keeps folder structure. Every archive is
  // read from archive/ and unpacked into work/staging.
  zip::Result extract(const std::string& archive, const std::string& pw = "", std::uint64_t cap = 1 << 20,
                      std::vector<std::string>* files = nullptr) {
    return zip::extractArchive(dir / ("archive/" + archive), dir / "work/staging", {pw, cap, false, {}}, files);
  }
  TempDir dir;
};

TEST_F(ZipRead, HostileArchivesAreRefusedWhole) {
  // Archives of Info-ZIP with a password, for the wrong-password case.
  writeBytes(dir / "src.txt", "geheim");
  // -j stores the file without its path; -P gives it Info-ZIP's traditional encryption.
  ASSERT_EQ(run({"/usr/bin/zip", "-j", "-q", "-P", kPw, dir / "archive/pkware.zip", dir / "src.txt"}), 0);

  // Taken after pkware.zip exists, so each case must leave the whole temp tree byte-for-byte
  // unchanged.
  const auto before = folderBytes(dir.path());
  struct Case {
    const char* archive;
    std::string password;
    zip::Code code;
  } cases[] = {
      {"traversal.zip", "", zip::Code::Unsafe},
      {"traversal_deep.zip", "", zip::Code::Unsafe},
      {"traversal_backslash.zip", "", zip::Code::Unsafe},
      {"traversal_mixed.zip", "", zip::Code::Unsafe},
      {"absolute.zip", "", zip::Code::Unsafe},
      {"drive.zip", "", zip::Code::Unsafe},
      {"drive_relative.zip", "", zip::Code::Unsafe},
      {"control.zip", "", zip::Code::Unsafe},
      {"twins.zip", "", zip::Code::Unsafe},
      {"link.zip", "", zip::Code::Unsafe},
      {"declared_huge.zip", "", zip::Code::TooLarge},
      {"size_lies.zip", "", zip::Code::TooLarge},
      {"crc.zip", "", zip::Code::Damaged},
      {"pkware.zip", "falsch!", zip::Code::WrongPassword},
      {"pkware.zip", "", zip::Code::WrongPassword},
      {"fehlt.zip", "", zip::Code::OpenFailed},
  };
  // Every refusal must be total: staging stays empty and nothing changes anywhere under the temp
  // folder.
  for (const auto& c : cases) {
    zip::Result r = extract(c.archive, c.password);
    EXPECT_EQ(r.code, c.code) << c.archive << ": " << zip::describe(r) << " " << r.detail;
    EXPECT_TRUE(dir.names("work/staging").empty()) << c.archive;
    EXPECT_EQ(folderBytes(dir.path()), before) << c.archive;
    // absolute.zip must not have written outside the target.
    EXPECT_FALSE(fs::exists("/tmp/qx_absolut.txt"));
    // The password must not leak into error details, not even for the wrong-password cases.
    EXPECT_EQ(r.detail.find(kPw), std::string::npos);
  }
}

TEST_F(ZipRead, CapAndFreeSpaceCountTheDeclaredSizes) {
  fs::create_directories(dir / "src");
  // 300,000 zero bytes deflate to almost nothing, so only the declared uncompressed size can trip
  // the limits.
  writeBytes(dir / "src/null.dbf", std::string(300000, '\0'));
  ASSERT_TRUE(zip::writeFolder(dir / "src", dir / "archive/gross.zip", {kPw, {}}));
  // With a cap of 100,000 against 300,000 declared bytes, the archive is refused as TooLarge.
  EXPECT_EQ(extract("gross.zip", kPw, 100000).code, zip::Code::TooLarge);
  // With 1,000 free bytes reported, the 300,000-byte file is refused even under a 1 MiB cap.
  qx::win::setFreeBytesOverride(1000);
  EXPECT_EQ(extract("gross.zip", kPw, 1 << 20).code, zip::Code::TooLarge);
  // The override is process-wide and is cleared before the successful run.
  qx::win::setFreeBytesOverride(std::nullopt);
  EXPECT_TRUE(dir.names("work/staging").empty());
  // With the override cleared, the same archive unpacks under a 1 MiB cap.
  EXPECT_TRUE(extract("gross.zip", kPw, 1 << 20));
}

TEST_F(ZipRead, NamesFromOtherWriters) {
  struct Case {
    const char* archive;
    std::string file;
    std::string bytes;
  } cases[] = {
      {"backslash.zip", "Daten/Schueler.dbf", "schueler"},
      {"cp437.zip", "Grün.txt", "gruen"},
      {"utf8.zip", "Übersicht.txt", "uebersicht"},
  };
  // A backslash-separated name must become a real subfolder, and a CP437 name must come out as
  // UTF-8.
  for (const auto& c : cases) {
    std::vector<std::string> files;
    zip::Result r = extract(c.archive, "", 1 << 20, &files);
    ASSERT_TRUE(r) << c.archive << ": " << zip::describe(r) << r.detail;
    EXPECT_EQ(files, std::vector<std::string>{c.file}) << c.archive;
    EXPECT_EQ(readBytes(dir / ("work/staging/" + c.file)), c.bytes) << c.archive;
    // staging is emptied between cases, so each case sees only its own file.
    fs::remove_all(dir / "work/staging");
    fs::create_directories(dir / "work/staging");
  }
}

TEST_F(ZipRead, InfoZipAnd7ZipArchivesWithFoldersAndUpperCaseNames) {
  fs::create_directories(dir / "QXDATEN");
  writeBytes(dir / "QXDATEN/SCHUELER.DBF", std::string(3000, 'x') + "pupils");
  writeBytes(dir / "QXDATEN/PROJEKTE.FPT", "memo");
  struct Case {
    const char* name;
    std::vector<std::string> cmd;
  } cases[] = {
      {"info-zip pkware", {"/usr/bin/zip", "-r", "-q", "-P", kPw, dir / "archive/iz.zip", "QXDATEN"}},
      {"7-zip aes-256", {"/usr/bin/7z", "a", "-tzip", "-p" + kPw, "-mem=AES256", dir / "archive/7z.zip", "QXDATEN"}},
  };
  // A missing tool counts as a failure, not a skip, so these formats are never left untested
  // without notice.
  for (const auto& c : cases) {
    if (!fs::exists(c.cmd[0])) {
      ADD_FAILURE() << c.cmd[0] << " missing (scripts/setup.sh installs it)";
      continue;
    }
    // Running from the temp folder makes the tools store relative QXDATEN/ paths. The original
    // directory is restored right after.
    std::string cwd = fs::current_path();
    fs::current_path(dir.path());
    ASSERT_EQ(run(c.cmd), 0) << c.name;
    fs::current_path(cwd);
    // In both commands the archive path is the second-to-last argument.
    std::string archive = fs::path(c.cmd[c.cmd.size() - 2]).filename();
    std::vector<std::string> files;
    zip::Result r = extract(archive, kPw, 1 << 20, &files);
    ASSERT_TRUE(r) << c.name << ": " << zip::describe(r) << r.detail;
    // Sorted, so the check does not depend on the order of entries in the archive.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"QXDATEN/PROJEKTE.FPT", "QXDATEN/SCHUELER.DBF"})) << c.name;
    EXPECT_EQ(readBytes(dir / "work/staging/QXDATEN/SCHUELER.DBF"), readBytes(dir / "QXDATEN/SCHUELER.DBF"));
    fs::remove_all(dir / "work/staging");
    fs::create_directories(dir / "work/staging");
    // A wrong password must give WrongPassword for both traditional and AES-256 encryption, with
    // nothing left in staging.
    zip::Result wrong = extract(archive, "falsch");
    EXPECT_EQ(wrong.code, zip::Code::WrongPassword) << c.name << " " << wrong.detail;
    EXPECT_TRUE(dir.names("work/staging").empty()) << c.name;
    // Flattened: the files under their last names.
    files.clear();
    // The third read option set to true flattens the output: files land in staging under their
    // last names.
    ASSERT_TRUE(zip::extractArchive(dir / ("archive/" + archive), dir / "work/staging", {kPw, 1 << 20, true, {}}, &files));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"PROJEKTE.FPT", "SCHUELER.DBF"})) << c.name;
    fs::remove_all(dir / "work/staging");
    fs::create_directories(dir / "work/staging");
  }
}

TEST_F(ZipRead, CancelRemovesWhatWasWritten) {
  fs::create_directories(dir / "src");
  writeBytes(dir / "src/a.dbf", std::string(200000, 'a'));
  writeBytes(dir / "src/b.dbf", std::string(200000, 'b'));
  ASSERT_TRUE(zip::writeFolder(dir / "src", dir / "archive/zwei.zip", {kPw, {}}));
  int calls = 0;
  zip::Result r = zip::extractArchive(dir / "archive/zwei.zip", dir / "work/staging",
                                      {kPw, 1 << 20, false, [&](double f) { return ++calls < 2 && f < 2; }});
  EXPECT_EQ(r.code, zip::Code::Cancelled);
  // Cancelling removes what was already unpacked.
  EXPECT_TRUE(dir.names("work/staging").empty());
}

// Each file's progress, packing and unpacking: New with its name and
// size, an Update per 32,768 bytes done and for a shorter last piece, End.
struct Event {
  // The kind of progress event; the value is a size for New and End, and bytes done for Update.
  zip::FileEvent event;
  std::string name;
  std::uint64_t value;
  // The defaulted comparison checks all three fields, so sequences compare exactly.
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  // Used only to print readable events in gtest failure messages.
  const char* kind[] = {"New", "Update", "End"};
  return os << kind[static_cast<int>(e.event)] << "(" << e.name << ", " << e.value << ")";
}

// What one file of `size` bytes stored as `name` gives.
std::vector<Event> eventsOf(const std::string& name, std::uint64_t size) {
  // For example, size 32769 gives New(32769), Update(32768), Update(32769), End(32769). Size 32768
  // gives New, one Update(32768), End. Size 0 gives only New and End.
  std::vector<Event> out{{zip::FileEvent::New, name, size}};
  // Updates fall at every full 32,768-byte step strictly below size. For 100,000 that is 32768,
  // 65536 and 98304.
  for (std::uint64_t done = 32768; done < size; done += 32768) out.push_back({zip::FileEvent::Update, name, done});
  // The closing Update reports the full size. It is skipped for an empty file.
  if (size > 0) out.push_back({zip::FileEvent::Update, name, size});
  out.push_back({zip::FileEvent::End, name, size});
  return out;
}

TEST_F(ZipRead, FileProgressPerPiece) {
  // The sizes sit at the edges of one 32,768-byte piece: 0, 1, one below, exact, one above, and
  // several pieces.
  const std::pair<const char*, std::uint64_t> files[] = {{"a_leer.txt", 0},     {"b_eins.txt", 1},
                                                         {"c.dbf", 32767},      {"d.dbf", 32768},
                                                         {"e.dbf", 32769},      {"f.cdx", 100000}};
  fs::create_directories(dir / "src");
  std::vector<Event> want;
  for (const auto& [name, size] : files) {
    std::string bytes(size, '\0');
    // Varied bytes rather than one repeated value, so deflate does real work.
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
    writeBytes(dir / ("src/" + std::string(name)), bytes);
    const auto one = eventsOf(name, size);
    want.insert(want.end(), one.begin(), one.end());
  }
  std::vector<Event> seen;
  // Returning true lets packing and unpacking go on.
  auto record = [&](zip::FileEvent e, const std::string& n, std::uint64_t v) {
    seen.push_back({e, n, v});
    return true;
  };
  // The same events are expected with and without a password.
  for (const std::string& pw : {std::string(), kPw}) {
    SCOPED_TRACE(pw.empty() ? "plain" : "with password");
    seen.clear();
    // The third write option is the per-file progress callback.
    zip::WriteOptions w{pw, {}, record};
    ASSERT_TRUE(zip::writeFolder(dir / "src", dir / "archive/teile.zip", w));
    EXPECT_EQ(seen, want);
    // Unzip reads what was packed through the progress.
    ASSERT_EQ(run({"/usr/bin/unzip", "-t", "-qq", "-P", pw.empty() ? "x" : pw, dir / "archive/teile.zip"}), 0);

    seen.clear();
    // The fifth read option is the per-file progress callback.
    zip::ReadOptions r{pw, 1 << 20, false, {}, record};
    ASSERT_TRUE(zip::extractArchive(dir / "archive/teile.zip", dir / "work/staging", r));
    EXPECT_EQ(seen, want);
    fs::remove_all(dir / "work/staging");
    fs::create_directories(dir / "work/staging");
  }

  // Unpacked flat, the names are told as stored in the archive.
  fs::create_directories(dir / "QXDATEN");
  writeBytes(dir / "QXDATEN/SCHUELER.DBF", std::string(40000, 'x'));
  const std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  ASSERT_EQ(run({"/usr/bin/zip", "-r", "-q", dir / "archive/ordner.zip", "QXDATEN"}), 0);
  fs::current_path(cwd);
  seen.clear();
  // Flat extraction still reports the stored name QXDATEN/SCHUELER.DBF, while the file lands at
  // staging's root.
  ASSERT_TRUE(zip::extractArchive(dir / "archive/ordner.zip", dir / "work/staging", {"", 1 << 20, true, {}, record}));
  EXPECT_EQ(seen, eventsOf("QXDATEN/SCHUELER.DBF", 40000));
  EXPECT_TRUE(fs::exists(dir / "work/staging/SCHUELER.DBF"));
}

// A progress that answers false stops either way; nothing is left.
TEST_F(ZipRead, FileProgressCancels) {
  fs::create_directories(dir / "src");
  writeBytes(dir / "src/a.dbf", std::string(100000, 'a'));
  writeBytes(dir / "src/b.dbf", std::string(100000, 'b'));
  ASSERT_TRUE(zip::writeFolder(dir / "src", dir / "archive/zwei.zip", {kPw, {}}));
  const std::string old = readBytes(dir / "archive/zwei.zip");
  // Stops at the n-th event.
  for (int n : {1, 2, 6, 7}) {
    SCOPED_TRACE(n);
    int calls = 0;
    // Returns false on the n-th call. Each 100,000-byte file gives six events: New, four Updates,
    // End. So n = 6 stops at a.dbf's End and n = 7 at b.dbf's New.
    auto stopAt = [&](zip::FileEvent, const std::string&, std::uint64_t) { return ++calls < n; };
    zip::Result w = zip::writeFolder(dir / "src", dir / "archive/zwei.zip", {kPw, {}, stopAt});
    EXPECT_EQ(w.code, zip::Code::Cancelled);
    // The cancelled write leaves the existing archive's bytes untouched.
    EXPECT_EQ(readBytes(dir / "archive/zwei.zip"), old);
    // No sibling named after the archive with a suffix remains. The inner n shadows the loop's
    // count.
    for (const std::string& n : dir.names("archive")) EXPECT_EQ(n.find("zwei.zip."), std::string::npos) << n;
    // The counter is reset, so extraction stops at the same event number as packing did.
    calls = 0;
    zip::Result r = zip::extractArchive(dir / "archive/zwei.zip", dir / "work/staging", {kPw, 1 << 20, false, {}, stopAt});
    EXPECT_EQ(r.code, zip::Code::Cancelled);
    EXPECT_TRUE(dir.names("work/staging").empty());
  }
}

}  // namespace

namespace {

// Passwords with umlauts: archives of the Windows programs and of tools
// that use the Windows code page carry the Windows-1252 bytes, others the
// UTF-8 bytes. Both read back; what we write uses the Windows-1252 bytes.
TEST(ZipPassword, NonAsciiPasswordsAsWindows1252BytesFirstThenUtf8) {
  TempDir dir;
  fs::create_directories(dir / "src");
  writeBytes(dir / "src/Schueler.dbf", "schueler");
  // The same password as the program's settings hold it, in UTF-8.
  const std::string password = "Kä$e-Öß";             // as the settings give it (UTF-8)
  const std::string ansi = "K\xE4$e-\xD6\xDF";        // its Windows-1252 bytes
  struct Case {
    const char* name;
    std::string bytes;  // what Info-ZIP encrypts with
    bool readable;
  } cases[] = {
      {"Windows-1252 bytes", ansi, true},
      {"UTF-8 bytes", password, true},
      {"another password", "K\xE4$e-\xD6X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    fs::remove(dir / "a.zip");
    // zip encrypts with exactly the bytes given after -P.
    ASSERT_EQ(run({"/usr/bin/zip", "-j", "-q", "-P", c.bytes, dir / "a.zip", dir / "src/Schueler.dbf"}), 0);
    // Only the UTF-8 form is passed. Reading must try its Windows-1252 bytes as well as the UTF-8
    // ones.
    const zip::Result r = zip::extractArchive(dir / "a.zip", dir / "out", {password, 1 << 20, false, {}});
    if (c.readable) {
      ASSERT_TRUE(r) << r.detail;
      EXPECT_EQ(readBytes(dir / "out/Schueler.dbf"), "schueler");
    } else {
      EXPECT_EQ(r.code, zip::Code::WrongPassword);
      // A refused password leaves the output folder empty.
      EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
  }
  // Written with the Windows-1252 bytes: Info-ZIP opens it with those, not with UTF-8.
  ASSERT_TRUE(zip::writeFolder(dir / "src", dir / "b.zip", {password, {}}));
  EXPECT_EQ(run({"/usr/bin/unzip", "-p", "-P", ansi, dir / "b.zip", "Schueler.dbf"}, dir / "b.out"), 0);
  EXPECT_EQ(readBytes(dir / "b.out"), "schueler");
  // The UTF-8 bytes do not open an archive that was written with the Windows-1252 bytes.
  EXPECT_NE(run({"/usr/bin/unzip", "-p", "-P", password, dir / "b.zip", "Schueler.dbf"}, dir / "c.out"), 0);
  // A password Windows-1252 cannot hold is used as UTF-8.
  EXPECT_EQ(zip::passwordBytes("Dvořák"), std::vector<std::string>{"Dvořák"});
  // An ASCII password is the same in both encodings, so it gives one entry, not two.
  EXPECT_EQ(zip::passwordBytes("Geh31m!"), std::vector<std::string>{"Geh31m!"});
}

}  // namespace
