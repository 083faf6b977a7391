/*
 * Tests the file helpers. They cover name lookup that ignores case with one tie rule, folder
 * texts, and unique and temporary names. They cover copies and atomic writes that leave either the
 * new content or the old file, and removals and folder creation that never pass through a symbolic
 * link. They also cover modes and groups in shared folders, the exists checks, full and positional
 * writes, guarded reads, and the rule for the home and XDG folders. Failures inside a copy are
 * forced through a FailPointScope hook, environment variables are set through EnvVar objects, and
 * the file tests work in a TempDir. The Sharing cases run only as root.
 */
#include "platform/win/files.h"
#include "platform/win/failpoint.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <regex>
#include <thread>
#include <vector>

#include "tempdir.h"

using qx::test::EnvVar;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;
namespace win = qx::win;

namespace {

TEST(ResolveCase, FindsExistingNamesWhateverTheirCase) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Daten/UPDATE");
  writeBytes(dir / "Daten/Schueler.DBF", "x");
  struct Case {
    std::string given, expected;
  };
  const Case cases[] = {
      {dir / "daten/schueler.dbf", dir / "Daten/Schueler.DBF"},
      {dir / "DATEN/SCHUELER.DBF", dir / "Daten/Schueler.DBF"},
      {dir / "Daten/Schueler.DBF", dir / "Daten/Schueler.DBF"},
      {dir / "daten/Update/", dir / "Daten/UPDATE/"},
      {dir / "daten/update", dir / "Daten/UPDATE"},
      // Paths with ".." resolve component by component.
      {dir / "daten/update/../schueler.dbf", dir / "Daten/UPDATE/../Schueler.DBF"},
      {dir / "daten/./SCHUELER.dbf", dir / "Daten/./Schueler.DBF"},
      // A missing part keeps the given spelling from there on.
      {dir / "daten/Neu/schueler.dbf", dir / "Daten/Neu/schueler.dbf"},
      {dir / "daten/Projekte.dbf", dir / "Daten/Projekte.dbf"},
  };
  // Each given spelling is matched against the real tree; the expected results keep "." and ".."
  // as written instead of collapsing them.
  for (const auto& c : cases) EXPECT_EQ(win::resolveCase(c.given), c.expected) << c.given;
  // existsNoCase finds the file through a differently spelled folder and a "..".
  EXPECT_TRUE(win::existsNoCase(dir / "DATEN/update/../schueler.DBF"));
  EXPECT_FALSE(win::existsNoCase(dir / "daten/fehlt.dbf"));
}

TEST(ResolveCase, PrefersTheExactNameAndIsStableAmongVariants) {
  TempDir dir;
  writeBytes(dir / "qxprojekt.ini", "a");
  writeBytes(dir / "QXProjekt.ini", "b");
  // Both spellings exist here, so each exact name wins over its twin.
  EXPECT_EQ(win::resolveCase(dir / "qxprojekt.ini"), dir / "qxprojekt.ini");
  EXPECT_EQ(win::resolveCase(dir / "QXProjekt.ini"), dir / "QXProjekt.ini");
  // Byte order: upper case first.
  EXPECT_EQ(win::resolveCase(dir / "QXPROJEKT.INI"), dir / "QXProjekt.ini");
}

// The one rule for ties: the exact name, else the case mapping of code page
// 1252 (umlauts too), else the first in byte order; folders alike.
TEST(ResolveCase, TieRuleOverTwinsFoldersAndUmlauts) {
  TempDir dir;
  // Three case twins of one name, two twins of a name with an umlaut, and one name with ß; each
  // file holds its own name.
  for (const char* f : {"SCHUELER.DBF", "Schueler.dbf", "schueler.dbf", "Übung.txt", "ÜBUNG.TXT", "straße.ini"})
    writeBytes(dir / f, f);
  std::filesystem::create_directories(dir / "daten");
  // Folder twins, each holding its own a.txt, so the tie rule is checked for folders as well as
  // files.
  std::filesystem::create_directories(dir / "DATEN");
  writeBytes(dir / "daten/a.txt", "klein");
  writeBytes(dir / "DATEN/a.txt", "gross");
  struct Case {
    std::string given, expected;
  };
  const Case cases[] = {
      {"Schueler.dbf", "Schueler.dbf"},        // the exact name
      {"schueler.dbf", "schueler.dbf"},
      {"SCHUELER.DBF", "SCHUELER.DBF"},
      {"Schueler.DBF", "SCHUELER.DBF"},        // none exact: byte order
      {"sCHUELER.dbf", "SCHUELER.DBF"},
      {"übung.TXT", "ÜBUNG.TXT"},              // Ü and ü are one letter; "ÜB" before "Üb"
      {"Übung.txt", "Übung.txt"},
      {"STRASSE.INI", "STRASSE.INI"},          // ß has no upper case: no match, spelling kept
      {"STRAßE.INI", "straße.ini"},
      {"Daten/a.txt", "DATEN/a.txt"},          // a folder twin by the same rule
      {"daten/A.TXT", "daten/a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::resolveCase(dir / c.given), dir / c.expected) << c.given;
  // resolveIn joins folder and name before matching; with no exact match, byte order picks
  // SCHUELER.DBF.
  EXPECT_EQ(win::resolveIn(dir.path(), "schueler.DBF"), dir / "SCHUELER.DBF");
  // A folder text without its trailing slash still gets one, and a name that is missing keeps its
  // given spelling.
  EXPECT_EQ(win::resolveIn(dir.path().substr(0, dir.path().size() - 1), "Fehlt.dbf"), dir / "Fehlt.dbf");
}

TEST(FolderTexts, WithSlashAndFolderOf) {
  struct Case {
    std::string in, withSlash, folderOf;
  };
  // withSlash adds "/" unless the text is empty or already ends in one. folderOf keeps everything
  // up to the last "/", so "/daten" gives "/" and a bare name gives "".
  const Case cases[] = {
      {"", "", ""},  // an empty folder text never becomes the root
      {"/", "/", "/"},
      {"/daten", "/daten/", "/"},
      {"/daten/", "/daten/", "/daten/"},
      {"/daten/Schueler.dbf", "/daten/Schueler.dbf/", "/daten/"},
      {"Schueler.dbf", "Schueler.dbf/", ""},
      {"a/b.dbf", "a/b.dbf/", "a/"},
      {"C:\\Daten\\", "C:\\Daten\\/", ""},  // a backslash is a character of the name here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::withSlash(c.in), c.withSlash) << c.in;
    EXPECT_EQ(win::folderOf(c.in), c.folderOf) << c.in;
  }
}

TEST(SyncFolder, TellsWhetherTheFolderWasFlushed) {
  TempDir dir;
  writeBytes(dir / "datei.txt", "x");
  EXPECT_TRUE(win::syncFolder(dir.path()));
  EXPECT_TRUE(win::syncFolder(dir / "."));
  EXPECT_TRUE(win::syncFolder(""));  // the current folder
  // A missing entry and a regular file both fail, so the call needs an existing folder.
  EXPECT_FALSE(win::syncFolder(dir / "fehlt"));
  EXPECT_FALSE(win::syncFolder(dir / "datei.txt"));
}

TEST(UniqueFile, NewFilesBesideOthersNeverThroughALink) {
  TempDir dir;
  std::set<std::string> seen;
  // The name is expected to be the folder, then the prefix, eight lower-case hex digits and the
  // suffix.
  const std::regex form(dir.path() + "~qx[0-9a-f]{8}\\.dbf");
  for (int i = 0; i < 50; ++i) {
    auto name = win::makeUniqueFile(dir.path(), "~qx", ".dbf", 0644);
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::regex_match(*name, form)) << *name;
    EXPECT_TRUE(seen.insert(*name).second);
    struct stat st{};
    // lstat, not stat, so a name that turned out to be a link would fail the regular-file check.
    ASSERT_EQ(::lstat(name->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
  }
  // A folder without its slash and no mode argument: the new file is expected to get 0600.
  auto hidden = win::makeUniqueFile(dir.path().substr(0, dir.path().size() - 1), ".x.", ".tmp");
  ASSERT_TRUE(hidden);
  struct stat st{};
  ASSERT_EQ(::stat(hidden->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // errno is cleared first, so the ENOENT checked below must come from the failed call.
  errno = 0;
  EXPECT_FALSE(win::makeUniqueFile(dir / "fehlt", "~qx", ".dbf"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(PlainFiles, OnlyRegularVisibleFilesInByteOrder) {
  TempDir dir;
  for (const char* f : {"b.txt", "A.txt", "a.txt", ".versteckt"}) writeBytes(dir / f, "x");
  std::filesystem::create_directories(dir / "ordner");
  std::filesystem::create_symlink(dir / "b.txt", dir / "verweis.txt");
  // Hidden names, folders and links are left out, and "A.txt" sorts before "a.txt" by byte value.
  EXPECT_EQ(win::plainFiles(dir.path()), (std::vector<std::string>{"A.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(win::plainFiles(dir / "ordner"), std::vector<std::string>{});
  // A missing folder gives the same empty list as an empty one.
  EXPECT_EQ(win::plainFiles(dir / "fehlt"), std::vector<std::string>{});
}

TEST(ChildPath, OnlyPlainNamesStayInsideTheFolder) {
  // Plain names are accepted, even one starting with two dots. Empty, "." and "..", and any name
  // holding a slash or backslash, are refused.
  const std::pair<const char*, bool> cases[] = {
      {"Schueler.dbf", true}, {"..dbf", true}, {"", false},        {".", false},
      {"..", false},          {"../x", false}, {"a/b", false},     {"a\\b", false},
      {"/etc/passwd", false}, {"..\\..\\boot.ini", false},
  };
  for (const auto& [name, ok] : cases) {
    auto p = win::childPath("/srv/daten/", name);
    EXPECT_EQ(p.has_value(), ok) << name;
    if (p) {
      EXPECT_EQ(*p, std::string("/srv/daten/") + name);
    }
  }
  // The separator is added when the folder text lacks one.
  EXPECT_EQ(win::childPath("/srv/daten", "a.txt"), "/srv/daten/a.txt");
}

TEST(SafeCopy, CopiesAndReplacesTheTarget) {
  TempDir dir;
  std::string data;
  // 200000 bytes in a varying pattern span four blocks of 64 KiB, so a lost or misplaced block
  // would show in the compare.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7);
  writeBytes(dir / "quelle.dbf", data);
  writeBytes(dir / "ziel.dbf", "alt");
  ASSERT_EQ(::chmod((dir / "quelle.dbf").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((dir / "ziel.dbf").c_str(), 0604), 0);
  EXPECT_TRUE(win::copyFileSafely(dir / "quelle.dbf", dir / "ziel.dbf"));
  EXPECT_EQ(readBytes(dir / "ziel.dbf"), data);
  EXPECT_TRUE(win::copyFileSafely(dir / "quelle.dbf", dir / "neu.dbf"));
  EXPECT_EQ(readBytes(dir / "neu.dbf"), data);
  // The replaced file keeps its permission bits; a new one has the source's.
  struct stat st{};
  ASSERT_EQ(::stat((dir / "ziel.dbf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  ASSERT_EQ(::stat((dir / "neu.dbf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside the copies.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"quelle.dbf", "ziel.dbf", "neu.dbf"}));
}

TEST(SafeCopy, AFailedCopyLeavesNoPartialTarget) {
  TempDir dir;
  writeBytes(dir / "quelle.dbf", std::string(300000, 'q'));
  writeBytes(dir / "ziel.dbf", "alter Inhalt");
  // The copy fails at its first, second or last block (of 64 KiB).
  for (int block : {1, 2, 5}) {
    for (const char* target : {"ziel.dbf", "neu.dbf"}) {
      int calls = 0;
      // The hook counts only the copy's write steps and fails the write numbered by the loop.
      const win::FailPointScope fail([&](std::string_view s) { return s == win::failpoint::kCopyWrite && ++calls == block; });
      EXPECT_FALSE(win::copyFileSafely(dir / "quelle.dbf", dir / target)) << block;
      // Equal counts mean the copy asked for no further write after the failed one.
      EXPECT_EQ(calls, block);
    }
    EXPECT_EQ(readBytes(dir / "ziel.dbf"), "alter Inhalt");
    // Neither a partial neu.dbf nor a temporary file remains after any of the failures.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"quelle.dbf", "ziel.dbf"})) << block;
  }
  // With the scope gone, the same copy succeeds, so the failures came from the hook alone.
  EXPECT_TRUE(win::copyFileSafely(dir / "quelle.dbf", dir / "neu.dbf"));
}

TEST(SafeCopy, RefusesWhatIsNotOneRegularFileOrCannotBeWritten) {
  TempDir dir;
  writeBytes(dir / "quelle.txt", "inhalt");
  std::filesystem::create_directories(dir / "ordner");
  std::filesystem::create_directories(dir / "ro");
  writeBytes(dir / "geschuetzt.txt", "alt");
  ASSERT_EQ(::chmod((dir / "geschuetzt.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string from, to;
  };
  const Case cases[] = {
      {dir / "fehlt.txt", dir / "ziel.txt"},        // no source
      {dir / "fifo", dir / "ziel.txt"},             // a FIFO, refused without waiting for a writer
      {dir / "ordner", dir / "ziel.txt"},           // a folder is no file
      {dir / "quelle.txt", dir / "ordner"},         // target is a folder
      {dir / "quelle.txt", dir / "ro/ziel.txt"},    // read-only folder
      {dir / "quelle.txt", dir / "geschuetzt.txt"}, // read-only target
      {dir / "quelle.txt", dir / "fehlt/ziel.txt"}, // missing folder
      {"", dir / "ziel.txt"},
      {dir / "quelle.txt", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(win::copyFileSafely(c.from, c.to)) << c.from << " -> " << c.to;
  EXPECT_EQ(readBytes(dir / "geschuetzt.txt"), "alt");
  // The refused copies created nothing in the read-only folder or in the folder given as target.
  EXPECT_TRUE(dir.names("ro").empty());
  EXPECT_TRUE(dir.names("ordner").empty());
  // Nothing appeared beside the test's own entries.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"quelle.txt", "ordner", "ro", "geschuetzt.txt", "fifo"}));
}

TEST(TempFile, NamesAreNewFilesAndUnique) {
  TempDir dir;
  std::set<std::string> seen;
  // Only the first three letters of the prefix are used ("Fab" from "Fabian"), then four
  // upper-case hex digits and ".TMP".
  const std::regex form(dir.path() + "Fab[0-9A-F]{4}\\.TMP");
  for (int i = 0; i < 300; ++i) {
    auto name = win::makeTempFile(dir.path(), "Fabian");
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::regex_match(*name, form)) << *name;
    EXPECT_TRUE(seen.insert(*name).second) << *name;
    EXPECT_TRUE(std::filesystem::is_regular_file(*name));
    EXPECT_EQ(std::filesystem::file_size(*name), 0u);
  }
  // All 300 calls left exactly their own files in the folder.
  EXPECT_EQ(dir.names().size(), 300u);
  // The folder may come without "/" and the prefix may be short.
  auto shortName = win::makeTempFile(dir.path().substr(0, dir.path().size() - 1), "Q");
  ASSERT_TRUE(shortName);
  EXPECT_TRUE(std::regex_match(*shortName, std::regex(dir.path() + "Q[0-9A-F]{4}\\.TMP")));
}

TEST(TempFile, RefusesBadFoldersAndPrefixes) {
  TempDir dir;
  EXPECT_FALSE(win::makeTempFile(dir / "fehlt", "Fab"));
  // A folder text made 260 characters longer is refused.
  EXPECT_FALSE(win::makeTempFile(dir.path() + std::string(260, 'a'), "Fab"));
  // Prefixes with a slash or a "..", which could leave the folder, are refused like a missing
  // folder.
  EXPECT_FALSE(win::makeTempFile(dir.path(), "../"));
  EXPECT_FALSE(win::makeTempFile(dir.path(), "a/b"));
  EXPECT_FALSE(win::makeTempFile(dir.path(), ".."));
  EXPECT_TRUE(dir.names().empty());
  EnvVar tmp("TMPDIR", dir.path());
  // With an empty folder text, the file is made in the folder that TMPDIR names.
  auto inTemp = win::makeTempFile("", "Fab");
  ASSERT_TRUE(inTemp);
  EXPECT_EQ(inTemp->rfind(dir.path(), 0), 0u);
}

TEST(AtomicWrite, ReplacesWholeOrNothing) {
  TempDir dir;
  const std::string file = dir / "f.txt";
  EXPECT_TRUE(win::writeFileAtomically(file, "eins", 0600));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(win::writeFileAtomically(file, "zwei"));
  EXPECT_EQ(readBytes(file), "zwei");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_TRUE(win::isReadOnly(file));
  // A read-only file is not replaced: its content stays and no temporary file is left.
  EXPECT_FALSE(win::writeFileAtomically(file, "drei"));
  EXPECT_EQ(readBytes(file), "zwei");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"f.txt"}));
  // A missing file does not count as read-only.
  EXPECT_FALSE(win::isReadOnly(dir / "fehlt.txt"));
}

TEST(Folders, ComeFromTheEnvironment) {
  TempDir dir;
  {
    EnvVar common("QX_COMMON_APPDATA", dir.path());
    EnvVar windows("QX_WINDOWS_DIR", nullptr);
    // The variable's value comes back without its trailing slash, hence the "/" added for the
    // compare.
    EXPECT_EQ(win::commonAppDataFolder() + "/", dir.path());
    EXPECT_EQ(win::settingsRoot(), dir.path() + "WOX-Soft/QXProjekt/");
    // With QX_WINDOWS_DIR unset, windowsFolder falls back to the settings root.
    EXPECT_EQ(win::windowsFolder(), win::settingsRoot());
  }
  {
    EnvVar common("QX_COMMON_APPDATA", nullptr);
    EnvVar xdg("XDG_DATA_HOME", dir / "xdg");
    // Without QX_COMMON_APPDATA, an absolute XDG_DATA_HOME is used as given.
    EXPECT_EQ(win::commonAppDataFolder(), dir / "xdg");
    EnvVar windows("QX_WINDOWS_DIR", dir / "win  ");
    // Trailing spaces are dropped and a slash is added.
    EXPECT_EQ(win::windowsFolder(), dir / "win/");
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A folder of canary files that no removal may reach through a link.
void makeCanaries(const std::string& folder) {
  fs::create_directories(folder + "/sub");
  writeBytes(folder + "/Schueler.dbf", "pupils");
  writeBytes(folder + "/sub/Projekte.dbf", "projects");
}
// Both canary files must still hold what makeCanaries wrote; a failure names the case.
void expectCanaries(const std::string& folder, const std::string& why) {
  EXPECT_EQ(readBytes(folder + "/Schueler.dbf"), "pupils") << why;
  EXPECT_EQ(readBytes(folder + "/sub/Projekte.dbf"), "projects") << why;
}

}  // namespace

TEST(RemoveTree, NeverFollowsALinkAtTheTopOrInside) {
  struct Case {
    std::string name;
    std::function<std::string(TempDir&)> make;  // the path handed to removeTree
  };
  const std::vector<Case> cases = {
      {"link with a trailing slash",
       [](TempDir& d) {
         // A link to the canary folder; removing "gone/" must take away the link, not what it
         // points to.
         fs::create_directory_symlink(d / "canaries", d / "gone");
         return d / "gone/";
       }},
      {"link without a slash",
       [](TempDir& d) {
         fs::create_directory_symlink(d / "canaries", d / "gone");
         return d / "gone";
       }},
      {"links inside a real tree",
       [](TempDir& d) {
         fs::create_directories(d / "gone/deep");
         writeBytes(d / "gone/file", "x");
         fs::create_directory_symlink(d / "canaries", d / "gone/to-folder");
         // Links at two depths inside a real tree, plus one to a canary file; only the links
         // themselves may go.
         fs::create_directory_symlink(d / "canaries", d / "gone/deep/to-folder");
         fs::create_symlink(d / "canaries/Schueler.dbf", d / "gone/to-file");
         return d / "gone/";
       }},
      {"link to the parent", [](TempDir& d) {
         fs::create_directories(d / "canaries/UPDATE");
         // The relative ".." resolves to the canary folder, which holds the link, so following it
         // would empty the folder above the link.
         fs::create_directory_symlink("..", d / "canaries/UPDATE/.staging");
         return d / "canaries/UPDATE/.staging/";
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    makeCanaries(dir / "canaries");
    const std::string path = c.make(dir);
    EXPECT_TRUE(win::removeTree(path)) << c.name;
    // The trailing slash is stripped so that symlink_status looks at the entry itself instead of
    // following a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path.back() == '/' ? path.substr(0, path.size() - 1) : path)))
        << c.name;
    expectCanaries(dir / "canaries", c.name);
  }
  TempDir dir;
  // A missing path already counts as removed.
  EXPECT_TRUE(win::removeTree(dir / "missing"));
  EXPECT_FALSE(win::removeTree("/"));
}

// A folder several logins share: a file that replaces another keeps that
// one's permission bits and group; a new file or folder gets read and
// write for the folder's group where the folder is group-writable, never
// more for others than the folder gives them, and stays as made elsewhere.
constexpr unsigned kOffice = 47100;

struct Made {
  unsigned mode = 0;
  unsigned gid = 0;
};

// lstat reports the entry itself, and the 07777 mask keeps the set-id and sticky bits beside the
// permission bits.
Made madeAt(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_gid)};
}

class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Giving a file the kOffice group needs root, so other users skip every case of this fixture.
    if (::geteuid() != 0) GTEST_SKIP() << "giving files the office's group needs root";
    // A fixed umask of 022 makes the "as made" modes predictable: a request for 0666 gives 0644.
    oldMask = ::umask(022);
  }
  void TearDown() override {
    // The umask was only changed when SetUp ran past the skip.
    if (::geteuid() == 0) ::umask(oldMask);
  }
  // A folder of the office's group with `mode`, below the test's folder.
  std::string folder(const std::string& name, unsigned mode) {
    const std::string f = dir / name;
    // Made at 0700 first, so the folder is never wider open than asked before its group and mode
    // are set. The returned trailing slash lets a name be appended.
    EXPECT_EQ(::mkdir(f.c_str(), 0700), 0);
    EXPECT_EQ(::chown(f.c_str(), 0, kOffice), 0);
    EXPECT_EQ(::chmod(f.c_str(), mode), 0);
    return f + "/";
  }
  TempDir dir;
  mode_t oldMask = 022;
};

TEST_F(Sharing, NewFilesAndFoldersTakeTheFoldersSharingWhereItIsGroupWritable) {
  writeBytes(dir / "quelle.dbf", "q");
  ASSERT_EQ(::chmod((dir / "quelle.dbf").c_str(), 0644), 0);
  using Make = std::function<bool(const std::string& path)>;
  const Make atomic = [](const std::string& p) { return win::writeFileAtomically(p, "x"); };
  const Make privateFile = [](const std::string& p) { return win::writeFileAtomically(p, "x", 0600); };
  const Make noFollow = [](const std::string& p) { return win::replaceFileNoFollow(p, "x"); };
  const Make copy = [&](const std::string& p) { return win::copyFileSafely(dir / "quelle.dbf", p); };
  const Make opened = [](const std::string& p) {
    // Asks for 0666, so the umask and the sharing rule alone decide the final mode.
    const int fd = win::openShared(p, O_WRONLY | O_APPEND | O_CLOEXEC, 0666);
    return fd >= 0 && ::close(fd) == 0;
  };
  const Make newFolder = [](const std::string& p) { return win::makeRealFolder(p, 0777); };
  const Make privateFolder = [](const std::string& p) { return win::makeRealFolder(p, 0700); };
  struct Case {
    const char* what;
    unsigned folderMode;
    Make make;
    unsigned mode;  // of the new entry
    bool officeGroup;
  };
  // Where the private folder leaves an atomic write at 0644, the 02770 folder gives 0660. The
  // group gets read and write, and others get nothing because the folder gives them nothing.
  const Case cases[] = {
      {"a private folder: as made", 0755, atomic, 0644, false},
      {"a private folder: a copy as its source", 0755, copy, 0644, false},
      {"a private folder: an opened file under the umask", 0755, opened, 0644, false},
      {"a private folder: a new folder under the umask", 0755, newFolder, 0755, false},
      {"shared and setgid", 02775, atomic, 0664, true},
      {"shared: no link followed", 02775, noFollow, 0664, true},
      {"shared: a copy", 02775, copy, 0664, true},
      {"shared: an opened file", 02775, opened, 0664, true},
      {"shared: a new folder keeps the set-group-id bit", 02775, newFolder, 02775, true},
      {"shared without setgid: the group all the same", 0775, atomic, 0664, true},
      {"shared, nothing for others", 02770, atomic, 0660, true},
      {"shared: a file made for its owner alone stays so", 02775, privateFile, 0600, true},
      {"shared: a folder made for its owner alone stays so", 02775, privateFolder, 02700, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder named f1, f2 and so on, so its new entry never exists
    // beforehand.
    const std::string path = folder("f" + std::to_string(++n), c.folderMode) + "neu";
    ASSERT_TRUE(c.make(path));
    const Made m = madeAt(path);
    EXPECT_EQ(m.mode, c.mode) << std::oct << m.mode;
    // Only the group-writable folders pass kOffice on; in the 0755 folder the entry is expected to
    // carry another group.
    EXPECT_EQ(m.gid == kOffice, c.officeGroup) << m.gid;
  }
}

TEST_F(Sharing, AReplacedFileKeepsItsModeAndGroup) {
  using Replace = std::function<bool(const std::string& path)>;
  struct Case {
    const char* what;
    unsigned folderMode;
    unsigned mode;  // of the file replaced
    Replace replace;
    unsigned expected;
  };
  const Case cases[] = {
      {"atomic write, private folder", 0755, 0640, [](const std::string& p) { return win::writeFileAtomically(p, "x"); },
       0640},
      {"atomic write, shared folder", 02775, 0660, [](const std::string& p) { return win::writeFileAtomically(p, "x"); },
       0660},
      {"settings file", 0775, 0664, [](const std::string& p) { return win::replaceFileNoFollow(p, "x"); }, 0664},
      {"set-id bits are not carried over", 0755, 04750,
       [](const std::string& p) { return win::writeFileAtomically(p, "x"); }, 0750},
      // A medium's file its owner alone may read and write (as a stick mounted with fmask=0177).
      {"a copy from a file of its owner alone", 02775, 0660, [&](const std::string& p) {
         // The source is 0600, yet the replaced target keeps its own 0660.
         return win::copyFileSafely(dir / "privat.dbf", p);
       }, 0660},
  };
  writeBytes(dir / "privat.dbf", "x");
  // The private source is made once, before the cases that copy from it.
  ASSERT_EQ(::chmod((dir / "privat.dbf").c_str(), 0600), 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder("r" + std::to_string(++n), c.folderMode) + "alt.ini";
    // Each old file is given the office group and the case's mode before it is replaced.
    writeBytes(path, "alt");
    ASSERT_EQ(::chown(path.c_str(), 0, kOffice), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    ASSERT_TRUE(c.replace(path));
    EXPECT_EQ(readBytes(path), "x");
    const Made m = madeAt(path);
    EXPECT_EQ(m.mode, c.expected) << std::oct << m.mode;
    // The group is kept by every way of replacing.
    EXPECT_EQ(m.gid, kOffice);
  }
}

TEST(RealFolders, ALinkIsNoRealFolderAndIsNotCreatedThrough) {
  TempDir dir;
  makeCanaries(dir / "canaries");
  fs::create_directory_symlink(dir / "canaries", dir / "link");
  EXPECT_TRUE(win::isRealFolder(dir / "canaries/"));
  // A link to a real folder is no real folder, with or without the slash.
  EXPECT_FALSE(win::isRealFolder(dir / "link/"));
  EXPECT_FALSE(win::isRealFolder(dir / "link"));
  // makeRealFolder refuses a path that is a link to a folder.
  EXPECT_FALSE(win::makeRealFolder(dir / "link/"));
  EXPECT_TRUE(win::makeRealFolder(dir / "neu/", 0700));
  EXPECT_TRUE(win::isRealFolder(dir / "neu"));
  EXPECT_TRUE(win::makeRealFolder(dir / "neu"));  // already there
  writeBytes(dir / "datei", "x");
  // A file in the folder's place makes it fail.
  EXPECT_FALSE(win::makeRealFolder(dir / "datei"));
}

namespace {

// The exists family: one meaning per name, all from the one classifier.
// Columns: entryExists, pathExists, isFolder, isRegularFile,
// isRegularFileNoCase, existsNoCase, isRealFolder, isPlainFile, fileKind,
// fileSize.
TEST(Exists, EachTestHasOneMeaning) {
  TempDir dir;
  writeBytes(dir / "Schueler.dbf", "xyz");
  std::filesystem::create_directories(dir / "Daten");
  std::filesystem::create_symlink(dir / "Schueler.dbf", dir / "zur_datei");
  std::filesystem::create_symlink(dir / "Daten", dir / "zum_ordner");
  std::filesystem::create_symlink(dir / "fehlt", dir / "ins_leere");
  ASSERT_EQ(::mkfifo((dir / "rohr").c_str(), 0600), 0);
  using K = win::FileKind;
  struct Case {
    std::string path;
    bool entry, path_, folder, file, fileNoCase, anyNoCase, realFolder, plain;
    K kind;
    std::optional<std::uint64_t> size;
  };
  // SCHUELER.DBF and daten exist only to the case-blind checks, and daten, being a folder, is no
  // regular file to them. The link to the file passes isRegularFile and reports its target's size,
  // yet is no plain file. The link to the folder is a folder but no real folder. The dangling link
  // is an entry but no path, and the FIFO exists but is neither file nor folder.
  const Case cases[] = {
      {dir / "Schueler.dbf", true, true, false, true, true, true, false, true, K::Regular, 3},
      {dir / "SCHUELER.DBF", false, false, false, false, true, true, false, false, K::Missing, {}},
      {dir / "Daten", true, true, true, false, false, true, true, false, K::Directory, {}},
      {dir / "daten", false, false, false, false, false, true, false, false, K::Missing, {}},
      {dir / "zur_datei", true, true, false, true, true, true, false, false, K::Link, 3},
      {dir / "zum_ordner", true, true, true, false, false, true, false, false, K::Directory, {}},
      {dir / "ins_leere", true, false, false, false, false, false, false, false, K::DanglingLink, {}},
      {dir / "rohr", true, true, false, false, false, true, false, false, K::Fifo, {}},
      {dir / "fehlt", false, false, false, false, false, false, false, false, K::Missing, {}},
      {"", false, false, false, false, false, false, false, false, K::Missing, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::entryExists(c.path), c.entry) << c.path;
    EXPECT_EQ(win::pathExists(c.path), c.path_) << c.path;
    EXPECT_EQ(win::isFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(win::isRegularFile(c.path), c.file) << c.path;
    EXPECT_EQ(win::isRegularFileNoCase(c.path), c.fileNoCase) << c.path;
    EXPECT_EQ(win::existsNoCase(c.path), c.anyNoCase) << c.path;
    EXPECT_EQ(win::isPlainFile(c.path), c.plain) << c.path;
    EXPECT_EQ(win::fileKind(c.path), c.kind) << c.path;
    EXPECT_EQ(win::fileSize(c.path), c.size) << c.path;
    EXPECT_EQ(win::isRealFolder(c.path), c.realFolder) << c.path;
  }
}

}  // namespace

namespace {

// Every byte arrives, also when the pipe takes the text in parts; a full
// medium fails with its errno.
TEST(WriteAll, WritesEverythingOrSaysWhy) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // One MiB, far more than a pipe buffer holds, so the text goes through only in parts while the
  // reader thread drains the pipe.
  std::string text(1 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  std::string got;
  // Without this reader the writer would block once the pipe is full.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(win::writeAll(p[1], text));
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  // Compared as a bool, so a mismatch does not print both megabytes.
  EXPECT_TRUE(got == text);

  // Every write to /dev/full fails with ENOSPC; the check is skipped where the device cannot be
  // opened.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) {
    errno = 0;
    EXPECT_FALSE(win::writeAll(full, "x"));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
  }
  EXPECT_FALSE(win::writeAll(-1, "x"));
  // An empty text succeeds even on an invalid descriptor.
  EXPECT_TRUE(win::writeAll(-1, ""));
}

// The positional write puts the bytes at the offset given, past the end
// too, and leaves the descriptor's position where it was.
TEST(WriteAll, AtAnOffsetLeavesThePositionAlone) {
  TempDir dir;
  writeBytes(dir / "t.dbf", "0123456789");
  const int fd = ::open((dir / "t.dbf").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The position is set to 2 so that each case can check it is unchanged.
  ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
  const struct {
    std::string bytes;
    long long at;
    bool ok;
    std::string after;
  } cases[] = {
      {"ab", 4, true, "0123ab6789"},
      {"XYZ", 9, true, "0123ab678XYZ"},
      {"", 3, true, "0123ab678XYZ"},
      {"q", -1, false, "0123ab678XYZ"},
  };
  // "XYZ" at 9 overwrites the last byte and extends the 10-byte file to 12. An empty write changes
  // nothing, and a negative offset fails and changes nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(win::writeAllAt(fd, c.bytes, c.at), c.ok) << c.at;
    EXPECT_EQ(readBytes(dir / "t.dbf"), c.after) << c.at;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2) << c.at;
  }
  ::close(fd);
  EXPECT_FALSE(win::writeAllAt(-1, "x", 0));
}

// A FIFO in a file's place is refused at once: no read waits for a writer
// that never comes. Read in a child with an alarm, so that a read that
// waits ends the child instead of hanging the test.
TEST(ReadFile, FifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir / "Schueler.dbf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The child does the reads. If one blocked, the alarm's SIGALRM would end the child, and the
  // parent would see that as WIFSIGNALED.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    // Both the default size limit and the largest possible one must refuse the FIFO.
    const bool refused = !win::readFile(fifo) && !win::readFile(fifo, std::numeric_limits<std::size_t>::max());
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the read of the FIFO waited (signal " << WTERMSIG(status) << ")";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the FIFO was read as a file";

  writeBytes(dir / "klein.txt", "abc");
  EXPECT_EQ(win::readFile(dir / "klein.txt").value_or("-"), "abc");
  errno = 0;
  // The file's three bytes exceed the limit of 2.
  EXPECT_FALSE(win::readFile(dir / "klein.txt", 2));
  EXPECT_EQ(errno, EFBIG);  // over the limit, told apart from a read error
  EXPECT_FALSE(win::readFile(dir / "fehlt.txt"));
  // A folder is not read as a file.
  EXPECT_FALSE(win::readFile(dir.path()));
}

}  // namespace

namespace {

// The one rule for the home folder and the XDG base folders: an absolute
// XDG variable wins; an empty or relative one is ignored; without $HOME
// the passwd entry's home counts; never a folder below the root.
TEST(Folders, HomeAndXdgRule) {
  const passwd* pw = ::getpwuid(::geteuid());
  // The passwd home counts only if it is absolute and not the root; otherwise no home is expected.
  const std::string own = pw && pw->pw_dir && pw->pw_dir[0] == '/' && std::string(pw->pw_dir) != "/"
                              ? std::string(pw->pw_dir)
                              : std::string();
  // Keeps an empty home empty, so no case ever expects ".config" below the root.
  const auto below = [](const std::string& home, const char* sub) { return home.empty() ? home : home + sub; };
  struct Case {
    const char* name;
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    std::string home_, config;
  };
  const Case cases[] = {
      {"both set", "/srv/konf", "/home/anna", "/home/anna", "/srv/konf"},
      {"XDG with slash", "/srv/konf/", "/home/anna", "/home/anna", "/srv/konf"},
      {"XDG empty", "", "/home/anna/", "/home/anna", "/home/anna/.config"},
      {"XDG relative", "konf", "/home/anna", "/home/anna", "/home/anna/.config"},
      {"XDG unset", nullptr, "/home/anna", "/home/anna", "/home/anna/.config"},
      {"HOME unset", nullptr, nullptr, own, below(own, "/.config")},
      {"HOME empty", "", "", own, below(own, "/.config")},
      {"HOME relative", nullptr, "anna", own, below(own, "/.config")},
      {"HOME the root", nullptr, "/", own, below(own, "/.config")},
      {"HOME unset, XDG set", "/srv/konf", nullptr, own, "/srv/konf"},
  };
  for (const Case& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    // A HOME of "/home/anna/" comes back without its trailing slash, as does an absolute XDG
    // value.
    EXPECT_EQ(win::homeFolder(), c.home_) << c.name;
    EXPECT_EQ(win::xdgFolder("XDG_CONFIG_HOME", ".config"), c.config) << c.name;
    // Whatever the environment, the result is never ".config" below the root.
    EXPECT_NE(win::xdgFolder("XDG_CONFIG_HOME", ".config"), "/.config") << c.name;
  }
  {
    EnvVar common("QX_COMMON_APPDATA", nullptr);
    // A relative XDG_DATA_HOME is ignored, so the common folder falls back to HOME plus
    // .local/share.
    EnvVar data("XDG_DATA_HOME", "daten");
    EnvVar home("HOME", "/home/anna");
    EXPECT_EQ(win::commonAppDataFolder(), "/home/anna/.local/share");
  }
}

}  // namespace
