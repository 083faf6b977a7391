// Import of pupils from a medium: the card-index program's export package.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>

#include "data/safecommit.h"
#include "data/userregister.h"
#include "data/worklock.h"
#include "data/worklock_testing.h"
#include "datasafety/core/passwords.h"
#include "datasafety/import/diskusb.h"
#include "datasafety/import/mediumimport.h"
#include "datasafety/import/takeover.h"
#include "fixture.h"
#include "foundation/inifile.h"
#include "platform/win/drivetable.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/server_bag.h"
#include "tests/common/other_process.h"
#include "tests/common/fail_from.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

// The fixture adds two folders that the settings file names as drives E (stick) and A (diskette).
// It also sets the export password, and it replaces the drive picker with the member `drive`, so
// each test chooses the medium by assigning to it. Every test starts with one pupil, "Bisher".
class MediumImport : public School {
 protected:
  void SetUp() override {
    School::SetUp();
    stick = path("stick/");
    diskette = path("diskette/");
    fs::create_directories(stick);
    fs::create_directories(diskette);
    INIFILE ini(settings + "QXProjekt.ini");
    ini.WRITESTRING("Laufwerke", "E", stick);
    ini.WRITESTRING("Laufwerke", "A", diskette);
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
    SETGLOBAL("ZIPPWEXPORT", Value(std::string("Export-Kennwort16")));
    // The real services are saved before pickDrive is replaced, so TearDown can put them back for
    // the next test.
    saved = mediumServices();
    mediumServices().pickDrive = [this](gui::Window*) { return drive; };
    // With this pupil present, the first imported pupil is record 2 and the counts below are 1 +
    // 25·n.
    addPupils({{"4a", "Bisher", "Berta"}});
  }
  // The services are restored before School::TearDown removes the folders that the replaced picker
  // refers to.
  void TearDown() override {
    mediumServices() = saved;
    win::setDriveSettingsFile("");
    School::TearDown();
  }

  // The six files in a folder: the transfer table with `rows` (class, surname, first name).
  void packageFiles(const std::string& dir, const std::vector<Pupil>& rows, bool withTrans = true) {
    fs::create_directories(dir);
    std::string json = "[";
    // Rows are joined with "," from the second one on. Each row also gets SEX "1" and KLASSENLEH
    // "Frau Lehrer", so only class and names vary.
    for (std::size_t i = 0; i < rows.size(); ++i)
      json += std::string(i ? "," : "") + "[\"" + rows[i].klasse + "\", \"" + rows[i].zuname + "\", \"" +
              rows[i].vorname + "\", \"1\", \"Frau Lehrer\"]";
    json += "]";
    // With withTrans false, QXTRANS.dbf is left out, but QXTRANS.cdx and the four other files are
    // still written.
    if (withTrans) {
      ASSERT_TRUE(qx::test::writeCardIndex("db3", dir + "QXTRANS.dbf",
                                           "KLASSE C(10); ZUNAME_S C(25); VORNAME_S C(20); SEX C(1); KLASSENLEH C(20)",
                                           json));
    }
    // The .cdx files hold filler bytes of a fixed size, not valid indexes.
    writeBytes(dir + "QXTRANS.cdx", std::string(1024, '\x7F'));  // another program's index
    ASSERT_TRUE(qx::test::writeCardIndex("db3", dir + "Klassen.dbf", "KLASSE C(10)", "[[\"5a\"]]"));
    writeBytes(dir + "Klassen.cdx", std::string(512, '\x01'));
    ASSERT_TRUE(qx::test::writeCardIndex("db3", dir + "Lehrer.dbf", "NAME C(20)", "[[\"Frau Lehrer\"]]"));
    writeBytes(dir + "Lehrer.cdx", std::string(512, '\x02'));
  }

  // The package written by Info-ZIP with the export password.
  void package(const std::string& folder, const std::vector<Pupil>& rows, const std::string& password,
               bool withTrans = true, bool withLehrerCdx = true) {
    const std::string dir = path("paket/");
    // The build folder is cleared so that no file of an earlier call ends up in the package.
    fs::remove_all(dir);
    packageFiles(dir, rows, withTrans);
    if (!withLehrerCdx) fs::remove(dir + "Lehrer.cdx");
    fs::create_directories(folder);
    // The old archive is removed because zip would otherwise add to an existing archive instead of
    // replacing it.
    fs::remove(folder + "QXExport_QXProjekt.zip");
    std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", "-P", password, folder + "QXExport_QXProjekt.zip"};
    // Only files that exist are zipped. This is how withTrans = false or withLehrerCdx = false
    // produce a package that lacks that file.
    for (const char* f : kPackageFiles)
      if (fs::exists(dir + f)) args.push_back(dir + f);
    ASSERT_TRUE(qx::test::runProgram(args));
  }

  static std::vector<Pupil> classes25() {
    std::vector<Pupil> rows;
    // With i < 12 the first 12 pupils (Neu0–Neu11) are in 5a and the other 13 (Neu12–Neu24) are in
    // 5b.
    for (int i = 0; i < 25; ++i) rows.push_back({i < 12 ? "5a" : "5b", "Neu" + std::to_string(i), "Kind"});
    return rows;
  }

  // The data folder put back as it was.
  void restore(const std::map<std::string, std::string>& files) {
    // This walks only the top level of the data folder. It removes files absent from the snapshot
    // and then rewrites every snapshot entry; writeBytes recreates any subfolder.
    for (const auto& e : fs::directory_iterator(data))
      if (e.is_regular_file() && !files.count(e.path().filename().string())) fs::remove(e.path());
    for (const auto& [name, bytes] : files) writeBytes(data + name, bytes);
  }

  // Every order of the pupils table holds exactly the keys of its records,
  // looked at as the files are (no repair), and each walks every pupil once.
  void expectOrdersInStep(const std::string& where) {
    {
      xbase::Table t;
      // The table is opened non-exclusive and read-only, so the check itself cannot rewrite or
      // repair the index.
      ASSERT_TRUE(t.open(data + "Schueler.dbf", {false, true}).ok()) << where;
      xbase::IndexBag bag(t);
      ASSERT_TRUE(bag.open(data + "Schueler.cdx", true).ok()) << where;
      // `pending` starts as true, so a pending() call that leaves it unset fails the check instead
      // of passing.
      bool inStep = false, pending = true;
      std::string detail;
      ASSERT_TRUE(bag.verify(&inStep, &detail).ok()) << where;
      ASSERT_TRUE(bag.pending(&pending).ok()) << where;
      EXPECT_TRUE(inStep) << where << ": " << detail;
      EXPECT_FALSE(pending) << where;
    }
    xbase::DBSERVER s(data + "Schueler.dbf");
    std::vector<std::uint32_t> natural;
    for (s.GOTOP(); !s.EOF_(); s.SKIP()) natural.push_back(s.RECNO());
    EXPECT_EQ(s.ORDERCOUNT(), 8) << where;
    for (int i = 1; i <= s.ORDERCOUNT(); ++i) {
      ASSERT_TRUE(s.SETORDER(i));
      std::vector<std::uint32_t> walked;
      // The walk stops after one record more than the natural count, so an order that loops cannot
      // run forever. Sorting the walked record numbers then demands that each order visits each
      // record exactly once, whatever its key order.
      for (s.GOTOP(); !s.EOF_() && walked.size() <= natural.size(); s.SKIP()) walked.push_back(s.RECNO());
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked, natural) << where << ", order " << s.ORDERNAME(i);
    }
  }

  std::string stick, diskette, drive = "E";
  MediumServices saved;
};

// Picks Yes on any box that offers it. Any other box is answered 0, the same as Esc.
int yesToEverything(const gui::DialogShown& b) {
  for (const auto& [id, text] : b.buttons)
    if (id == gui::IDYES) return gui::IDYES;
  return 0;
}

TEST_F(MediumImport, PupilsAreAppended) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  // The same package is imported twice to check that an import appends instead of replacing: after
  // round 2 there are 1 + 50 pupils.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESENABFRAGE(nullptr);
    // There are three boxes: the introduction, the question naming the count and classes, and the
    // result.
    ASSERT_EQ(boxes.shown.size(), 3u) << boxes.shown.back().text;
    EXPECT_EQ(boxes.shown[0].caption, "Abfrage");
    EXPECT_EQ(boxes.shown[0].defaultButton, gui::IDNO);
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Über diesen Menüpunkt können Daten, welche von MEROVIAL\n(ab Version 9)"));
    EXPECT_EQ(boxes.shown[1].text,
              "Es befinden sich 25 Schüler aus\nder Klasse / den Klassen 5a, 5b\nauf dem Speichermedium.\nDiese Schüler "
              "werden dem aktuellen Datenbestand HINZUGEFÜGT!\n\nSollen diese Schüler eingelesen werden?");
    EXPECT_EQ(boxes.shown[1].defaultButton, gui::IDNO);
    EXPECT_EQ(boxes.shown[2].text, "Es wurden 25 Schüler eingelesen!");
    EXPECT_EQ(boxes.shown[2].caption, "Hinweis");
    const auto list = pupils();
    ASSERT_EQ(list.size(), 1u + 25u * static_cast<unsigned>(round));  // the same package twice doubles them
    EXPECT_EQ(list[0].zuname, "Bisher");
    EXPECT_EQ(list[1].zuname, "Neu0");
    // list[25] is the 25th imported pupil, Neu24. Since i = 24 ≥ 12, its class is 5b.
    EXPECT_EQ(list[25].klasse, "5b");
  }
  xbase::DBSERVER s(data + "Schueler.dbf");
  ASSERT_TRUE(s.GOTO(2));
  // Record 2 is the first imported pupil. Fields not in the transfer table stay 0, while SEX,
  // stored as "1" in the transfer table, reads as 1.0 here.
  for (const char* f : {"WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"}) EXPECT_EQ(std::get<double>(s.FIELDGET(f)), 0.0);
  EXPECT_EQ(std::get<double>(s.FIELDGET("SEX")), 1.0);
  EXPECT_EQ(s.ORDERCOUNT(), 8);
  // The six files went to the data folder; the run's folder is gone again.
  for (const char* f : kPackageFiles) EXPECT_TRUE(win::existsNoCase(data + f)) << f;
  // directory_iterator throws on a missing folder, so this line requires the Import folder to
  // exist and to be empty.
  for (const auto& e : fs::directory_iterator(settings + "Import")) ADD_FAILURE() << e.path();
}

TEST_F(MediumImport, FromTheRootOfDiskA) {
  // A lower-case letter is used, and the package lies at the root of the diskette folder instead
  // of under QX-Export.
  drive = "a";
  package(diskette, classes25(), exportPassword());
  Boxes boxes;
  boxes.answer = yesToEverything;
  EINLESEN_DISK(nullptr);
  EXPECT_EQ(pupils().size(), 26u);
}

TEST_F(MediumImport, ClassListOfAdjacentRecords) {
  struct Case {
    std::vector<std::string> classes;
    std::string list;
  };
  // Only neighbouring equal classes are merged. "5a, 5a, 5b" gives "5a, 5b", but "5a, 5b, 5a"
  // keeps the second 5a. An empty class still takes its place, so {"", "5a"} gives ", 5a".
  const Case cases[] = {{{"5a", "5a", "5b"}, "5a, 5b"},
                        {{"5a", "5b", "5a"}, "5a, 5b, 5a"},
                        {{"10c"}, "10c"},
                        {{"", "5a"}, ", 5a"}};
  for (const Case& c : cases) {
    std::string json = "[";
    for (std::size_t i = 0; i < c.classes.size(); ++i) json += std::string(i ? "," : "") + "[\"" + c.classes[i] + "\"]";
    json += "]";
    const std::string file = path("kl/QXTRANS.dbf");
    fs::remove_all(path("kl"));
    ASSERT_TRUE(qx::test::writeCardIndex("db3", file, "KLASSE C(14)", json));
    xbase::DBSERVER t;
    ASSERT_TRUE(t.openWithoutIndex(file));
    EXPECT_EQ(classList(t), c.list);
  }
}

TEST_F(MediumImport, NothingIsAppendedWhenSomethingIsWrong) {
  const std::string folder = stick + "QX-Export/QXProjekt/";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* says;
  };
  const Case cases[] = {
      {"no package on the medium", [&] { fs::remove_all(stick + "QX-Export"); },
       "Die einzulesende Datei wurde nicht gefunden werden!"},
      {"wrong password", [&] { package(folder, classes25(), "falsches Kennwort"); }, "Kennwort"},
      {"a file of the six missing", [&] { package(folder, classes25(), exportPassword(), true, false); },
       "Datei LEHRER.CDX fehlt!"},
      {"stale import folder, package without the transfer table",
       [&] {
         // The stale Import folder holds a complete set that includes QXTRANS.dbf. The import must
         // still report the transfer table missing from the package instead of falling back on the
         // leftover.
         packageFiles(settings + "Import/", classes25());
         package(folder, classes25(), exportPassword(), false);
       },
       "Datei QXTRANS.DBF fehlt!"},
      {"no pupils in the transfer table", [&] { package(folder, {}, exportPassword()); },
       "Es befinden sich keine Schüler auf dem Speichermedium."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Import folder is cleared before each case, so only the case that prepares a stale folder
    // has one.
    fs::remove_all(settings + "Import");
    c.prepare();
    // The snapshot is taken after prepare, so the case's own setup is part of "before".
    const auto before = snapshot(data);
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISK(nullptr);
    EXPECT_TRUE(boxes.any(c.says)) << boxes.shown.back().text;
    auto now = snapshot(data);
    if (std::string(c.name) == "no pupils in the transfer table")  // the six files are copied before the count
      for (const char* f : kPackageFiles) now.erase(f);
    EXPECT_EQ(now, before);  // for the others not even the six files were copied
    // remove_all on a single file just removes that file. This keeps the QXTRANS.dbf that the "no
    // pupils" case copied from reaching later cases.
    fs::remove_all(data + "QXTRANS.dbf");
  }
}

// Another workstation holding the pupils table, or running the assignment
// (the run lock), refuses the import; nothing is appended.
TEST_F(MediumImport, ALockHeldElsewhereRefusesTheImport) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& data)> hold;  // in the other process
    std::string says;
  };
  const std::vector<Case> cases = {
      {"pupils table locked",
       [](const std::string& d) {
         // The table is static so it stays open and locked after the lambda returns, until the
         // other process ends.
         static xbase::Table t;
         return t.open(d + "Schueler.dbf").ok() && t.lockFile().ok();
       },
       "Einlesen im Moment nicht möglich!"},
      {"assignment running",
       [](const std::string& d) {
         // Static for the same reason: the run lock is held as long as the other process lives.
         static data::WorkLock run(d, data::LockKind::Run);
         return run.held();
       },
       "An einem anderen Arbeitsplatz werden gerade die Projekte zugeordnet, neu gezählt oder Schüler gelöscht.\n" +
           std::string("Es wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.\n") +
           "Bitte versuchen Sie es in einem Augenblick noch einmal."},
  };
  // Sets the edit-lock wait to 200 and keeps the old value, which is put back after the cases so
  // that the final import below runs with the usual wait.
  const int oldWait = data::setWorkLockWait(data::LockKind::Edit, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
    qx::test::OtherProcess other([&] { return c.hold(data); });
    ASSERT_TRUE(other.held());
    const std::string before = readBytes(data + "Schueler.dbf");
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISK(nullptr);
    // The other process is ended only after the import, so the lock is held for the whole attempt.
    other.end();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, c.says);
    EXPECT_EQ(boxes.shown.back().caption, "Hinweis");
    EXPECT_EQ(readBytes(data + "Schueler.dbf"), before);
  }
  data::setWorkLockWait(data::LockKind::Edit, oldWait);
  // Once the other workstation is done, the import goes ahead.
  Boxes boxes;
  boxes.answer = yesToEverything;
  EINLESEN_DISK(nullptr);
  EXPECT_EQ(boxes.shown.back().text, "Es wurden 25 Schüler eingelesen!");
}

// A write-protected pupils file refuses the import with the start's words,
// for every user: the read-only attribute binds the super-user too.
TEST_F(MediumImport, AWriteProtectedPupilsFileRefusesTheImportAndSaysSo) {
  for (const char* file : {"Schueler.dbf", "Schueler.cdx"}) {
    SCOPED_TRACE(file);
    package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
    // Mode 0444 removes write permission. It is reset to 0644 right after the import, before any
    // assertion can end the round, so later rounds and TearDown find the file writable.
    fs::permissions(data + file, fs::perms(0444));
    const auto before = snapshot(data);
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISK(nullptr);
    fs::permissions(data + file, fs::perms(0644));
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text,
              "Es wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.\n\nDie Datei \u201E" +
                  std::string(file) + "\u201C im Datenordner \u201E" + data +
                  "\u201C ist schreibgeschützt. Die Daten können gelesen, aber nicht geändert werden.\n\nEs wurde "
                  "nichts verändert.\n\nBitte lassen Sie den Schreibschutz aufheben (zum Beispiel vom Betreuer des "
                  "Netzwerks) und versuchen Sie es dann erneut.");
    EXPECT_EQ(boxes.shown.back().caption, "Hinweis");
    auto now = snapshot(data);
    // The six package files are left out of the comparison; every other file of the data folder
    // must be unchanged.
    for (const char* f : kPackageFiles) now.erase(f);
    EXPECT_EQ(now, before);
  }
}

// Another workstation in the data folder's register refuses the import, whatever the locks say.
TEST_F(MediumImport, AnotherWorkstationAtWorkRefusesTheImport) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  // The other process enters the data folder's register with a zero wait and stays registered
  // until end().
  qx::test::OtherProcess other([&] { return data::enterRegister(data, std::chrono::seconds(0)); });
  ASSERT_TRUE(other.held());
  const std::string before = readBytes(data + "Schueler.dbf");
  Boxes boxes;
  boxes.answer = yesToEverything;
  EINLESEN_DISK(nullptr);
  other.end();
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_TRUE(boxes.shown.back().text.starts_with(
      "Es sind noch andere Anwender aktiv.\nDas Einlesen ist im Moment nicht möglich!\n\nEs wurde nichts verändert."))
      << boxes.shown.back().text;
  EXPECT_EQ(boxes.shown.back().caption, "Hinweis");
  EXPECT_EQ(readBytes(data + "Schueler.dbf"), before);
}

// Every entry below a folder: a file with its modification time (ns), size
// and a hash of its bytes, a folder by its name only.
std::map<std::string, std::string> filesAndTimes(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    struct stat st{};
    // lstat is used so that a link is recorded as itself and not as its target.
    EXPECT_EQ(::lstat(e.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      out[rel + "/"] = "";
      continue;
    }
    const std::string bytes = readBytes(e.path().string());
    // The nanosecond modification time makes a rewrite with identical bytes still show. Both maps
    // are built in one process, so the std::hash values are comparable.
    out[rel] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
               std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return out;
}

// A transfer table with a code-page mark that is not known is refused
// before anything of the data folder is opened: not even the pupils
// table's stale index (left by a writer cut off in a batch), which the
// next writable open repairs, is touched.
TEST_F(MediumImport, AnUnknownCodePageTouchesNothingOfTheDataFolder) {
  const std::string dir = path("paket/");
  packageFiles(dir, classes25());
  // The package is built by hand so that the transfer table's code-page byte (offset 29 of the
  // header) can be set before zipping.
  std::string trans = readBytes(dir + "QXTRANS.dbf");
  trans[29] = static_cast<char>(0x65);  // DOS 866
  writeBytes(dir + "QXTRANS.dbf", trans);
  const std::string folder = stick + "QX-Export/QXProjekt/";
  fs::create_directories(folder);
  std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", "-P", exportPassword(), folder + "QXExport_QXProjekt.zip"};
  for (const char* f : kPackageFiles) args.push_back(dir + f);
  ASSERT_TRUE(qx::test::runProgram(args));

  // A writer ends in the middle of a batch: the index carries its mark.
  auto cutOffWriter = [&] {
    // The child opens the pupils table, begins a batch, appends three pupils and leaves with
    // _exit. No destructor or close runs, so the batch never ends and the index keeps its pending
    // mark.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      xbase::DBSERVER db(data + "Schueler.dbf");
      if (!db.USED() || !db.beginBatch()) ::_exit(2);
      for (int i = 0; i < 3; ++i)
        if (!db.APPEND() || !db.FIELDPUT("ZUNAME_S", xbase::Value("Kind " + std::to_string(i)))) ::_exit(3);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit code 0 shows that the child got through its appends. Codes 2 and 3 tell which step
    // failed.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  auto indexPending = [&] {
    xbase::Table t;
    // The read-only open looks at the index without repairing it, so the check can be repeated
    // without changing the state.
    if (!t.open(data + "Schueler.dbf", {false, true}).ok()) return false;
    xbase::IndexBag bag(t);
    bool pending = false;
    return bag.open(data + "Schueler.cdx", true).ok() && bag.pending(&pending).ok() && pending;
  };
  // Every file of the data folder an hour back, so that a rewrite shows.
  auto backdate = [&] {
    // Every entry, folders included, is set one hour back. Any later write by the import then gets
    // a visibly different time.
    const struct timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (const auto& e : fs::recursive_directory_iterator(data))
      ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  };

  struct Case {
    const char* name;
    std::function<void(Boxes&)> run;
  };
  const Case cases[] = {
      {"from the menu",
       [](Boxes& boxes) {
         boxes.answer = yesToEverything;
         EINLESEN_DISK(nullptr);
         // The refusal comes before the question, so the user is never asked whether to read the
         // pupils in.
         EXPECT_FALSE(boxes.any("Sollen diese Schüler eingelesen werden?"));
       }},
      {"the transfer table handed over",
       [&](Boxes&) {
         xbase::DBSERVER t;
         ASSERT_TRUE(t.openWithoutIndex(dir + "QXTRANS.dbf"));
         const PupilImport r = appendPupils(nullptr, t, {}, [](xbase::DBSERVER& from, MYDBSERVER& pupils) {
           return appendByName(from, pupils);
         });
         EXPECT_EQ(r.kind, PupilImport::UnknownCodePage);
         EXPECT_EQ(r.mark, 0x65);
         showPupilImport(nullptr, r);
       }},
  };
  // The stale index is made once. Each case must leave it pending, which shows that no case opened
  // the pupils table for writing.
  cutOffWriter();
  ASSERT_TRUE(indexPending());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backdate();
    const auto before = filesAndTimes(data);
    {
      Boxes boxes;
      c.run(boxes);
      ASSERT_FALSE(boxes.shown.empty());
      EXPECT_EQ(boxes.shown.back().text,
                "Die Datei QXTRANS.DBF ist in einer unbekannten Zeichentabelle gespeichert (Kennung 0x65);\nihre "
                "Namen würden verfälscht übernommen.\nEs wurden keine Schüler eingelesen, die Schülerdaten sind "
                "unverändert.");
      EXPECT_EQ(boxes.shown.back().caption, "Hinweis");
    }
    EXPECT_EQ(filesAndTimes(data), before);
    EXPECT_TRUE(indexPending());
  }
  // The index was stale indeed: a writable open repairs it.
  backdate();
  const auto before = filesAndTimes(data);
  { xbase::DBSERVER live(data + "Schueler.dbf"); }
  EXPECT_FALSE(indexPending());
  // Unlike the cases above, this writable open changes files of the data folder.
  EXPECT_NE(filesAndTimes(data), before);
}

TEST_F(MediumImport, NoToTheFirstQuestion) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  const auto before = snapshot(root_);
  Boxes boxes;
  // Without an answer function the first question gets 0, the same as Esc. Nothing in the whole
  // temporary root may change, not only in the data folder.
  EINLESEN_DISK(nullptr);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(snapshot(root_), before);
}

// A write that fails anywhere (a commit step, the copy into the staging
// folder, any write of the table engine from then on as on a full disk)
// leaves the pupils table byte for byte as it was, with its orders in step,
// and says that no pupil was added; once the fault is gone the import adds
// the pupils once.
TEST_F(MediumImport, AFaultAtAnyWritePointLeavesThePupilsAsTheyWere) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  const auto before = snapshot(data);
  struct Fault {
    std::string name;
    std::function<void()> arm;
    bool engine = false;
  };
  std::vector<Fault> faults;
  // Each commit step is armed on its own, so exactly that step reports a failure.
  for (const char* step : {data::failpoint::kCommitLock, data::failpoint::kCommitSafety, data::failpoint::kCommitJournal,
                           data::failpoint::kCommitMoveOld, data::failpoint::kCommitMoveNew, data::failpoint::kCommitDone})
    faults.push_back({std::string("commit step ") + step,
                      [step] { win::setFailPoint([step](std::string_view s) { return s == step; }); }});
  faults.push_back({"copy into the staging folder", [] {
                      win::setFailPoint([](std::string_view s) { return s == win::failpoint::kCopyWrite; });
                    }});
  std::optional<qx::test::FailFrom> fullDisk;
  // From engine write k on, every write fails. The cases run k = 1, 2, … up to 600 and stop at the
  // first k that fails no write, because that k lies past the import's last write.
  for (int k = 1; k <= 600; ++k)
    faults.push_back({"disk full from engine write " + std::to_string(k),
                      [k, &fullDisk] { fullDisk.emplace(xbase::failpoint::kWrite, k); }, true});
  int engineFaults = 0;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Boxes boxes;
    boxes.answer = yesToEverything;
    f.arm();
    EINLESEN_DISK(nullptr);
    // The failed-write count is read before reset() destroys the FailFrom.
    const int failedWrites = fullDisk ? fullDisk->failed() : 0;
    fullDisk.reset();
    win::setFailPoint({});
    if (f.engine && failedWrites == 0) {  // past the last write: the import went through untouched
      EXPECT_EQ(boxes.shown.back().text, "Es wurden 25 Schüler eingelesen!");
      // The data folder is reset so that the final import below starts from one pupil.
      restore(before);
      break;
    }
    // A fault that still ends in "25 … eingelesen" must hit a write after the commit. The pupils
    // are then all in, and the orders must still be in step.
    if (boxes.any("Es wurden 25 Schüler eingelesen!")) {
      // Only a fault after the commit (in the structure check) lets it succeed: then all are in.
      ASSERT_TRUE(f.engine);
      EXPECT_EQ(pupils().size(), 26u);
      expectOrdersInStep(f.name);
      restore(before);
      continue;
    }
    if (f.engine) ++engineFaults;
    EXPECT_TRUE(boxes.any("Es wurden keine Schüler eingelesen")) << boxes.shown.back().text;
    EXPECT_EQ(snapshot(data), before);
    expectOrdersInStep(f.name);
  }
  // At least five engine-write positions must have refused the import, so the loop did reach the
  // writes before the commit.
  EXPECT_GE(engineFaults, 5);
  Boxes boxes;
  boxes.answer = yesToEverything;
  EINLESEN_DISK(nullptr);
  EXPECT_EQ(boxes.shown.back().text, "Es wurden 25 Schüler eingelesen!");
  EXPECT_EQ(pupils().size(), 26u);
  expectOrdersInStep("after the faults");
}

// The import killed (SIGKILL) at any step: after the start's recovery the
// data folder is byte for byte as before; repeating the import adds each
// pupil once.
TEST_F(MediumImport, KilledAtAnyStepLeavesThePupilsAsTheyWere) {
  const std::string paket = path("paket/");
  packageFiles(paket, classes25());
  std::vector<std::string> files;
  for (const char* f : kPackageFiles) files.push_back(paket + f);
  const auto before = snapshot(data);
  struct Kill {
    std::string step;
    int nth;
  };
  std::vector<Kill> kills = {{failpoint::kImportCopied, 1},
                             {failpoint::kImportPackage, 1},
                             {failpoint::kImportAppended, 1},
                             {failpoint::kImportChecked, 1},
                             {data::failpoint::kCommitLock, 1},
                             {data::failpoint::kCommitLock, 2},
                             {data::failpoint::kCommitSafety, 1},
                             {data::failpoint::kCommitJournal, 1},
                             {data::failpoint::kCommitMoveOld, 1},
                             {data::failpoint::kCommitMoveOld, 2},
                             {data::failpoint::kCommitDone, 1}};
  // kCommitMoveNew is killed at each of its first eight passes.
  for (int i = 1; i <= 8; ++i) kills.push_back({data::failpoint::kCommitMoveNew, i});
  for (const Kill& k : kills) {
    SCOPED_TRACE(k.step + " #" + std::to_string(k.nth));
    // Each kill runs in a forked child, so the SIGKILL ends only the child. The parent then
    // recovers and compares the data folder.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int seen = 0;
      // The callback counts the passes of the chosen step and kills the process at the nth one. It
      // returns false every time, so before the kill no step fails.
      win::setFailPoint([&](std::string_view s) {
        if (s == k.step && ++seen == k.nth) ::kill(::getpid(), SIGKILL);
        return false;
      });
      xbase::DBSERVER trans;
      if (!trans.openWithoutIndex(paket + "QXTRANS.dbf")) ::_exit(2);
      const PupilImport r = appendPupils(nullptr, trans, files, [](xbase::DBSERVER& from, MYDBSERVER& pupils) {
        return appendByName(from, pupils);
      });
      ::_exit(r.kind == PupilImport::Ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Any exit other than the kill means the step was passed fewer than nth times, and the case
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was not reached: " << status;
    // The same recovery as at start-up runs, and afterwards the data folder must equal the
    // snapshot exactly.
    EXPECT_TRUE(data::recoverInterruptedCommit(data));
    EXPECT_EQ(snapshot(data), before);
    expectOrdersInStep(k.step);
  }
  Boxes boxes;
  xbase::DBSERVER trans;
  ASSERT_TRUE(trans.openWithoutIndex(paket + "QXTRANS.dbf"));
  const PupilImport r = appendPupils(nullptr, trans, files, [](xbase::DBSERVER& from, MYDBSERVER& pupils) {
    return appendByName(from, pupils);
  });
  ASSERT_EQ(r.kind, PupilImport::Ok) << r.detail;
  // The repeat after all kills adds exactly 25, so no killed run left pupils behind.
  EXPECT_EQ(r.added, 25u);
  EXPECT_EQ(pupils().size(), 26u);
  expectOrdersInStep("the repeat");
}

// An append by name with a write that fails anywhere is reported failed
// and takes back only records that are in the table: those its batch kept
// back and could not write raise nothing more (no error for a record past
// the end).
TEST_F(MediumImport, AFailedAppendByNameTakesBackOnlyRecordsInTheTable) {
  const std::string source = path("quelle/Trans.dbf");
  ASSERT_TRUE(qx::test::writeCardIndex("db3", source, "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20)",
                                       R"([["5a", "Eins", "A"], ["5a", "Zwei", "B"], ["5b", "Drei", "C"]])"));
  int notWritten = 0;
  // Write k and every later one fails. The loop stops at the first k with no failed write, which
  // means the whole append fitted before it.
  for (int k = 1; k < 100; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    const auto before = snapshot(data);
    xbase::DBSERVER from;
    ASSERT_TRUE(from.openWithoutIndex(source));
    xbase::DBSERVER pupils(data + "Schueler.dbf");
    ASSERT_TRUE(pupils.USED());
    const std::uint32_t count = pupils.RECCOUNT();
    std::vector<xbase::Code> raised;
    // Every raised error code is recorded and answered with the default. No AtEof may appear,
    // which would come from taking back a record the batch never wrote.
    xbase::ScopedErrorHandler told([&](xbase::ErrorRecord& e) {
      raised.push_back(e.code);
      return xbase::ErrorAnswer::Default;
    });
    AppendResult r;
    int failed = 0;
    {
      // The fault lasts only for the append. The checks and CLOSE calls after the block write
      // normally.
      qx::test::FailFrom full(xbase::failpoint::kWrite, k, false);
      r = appendByName(from, pupils);
      failed = full.failed();
    }
    EXPECT_EQ(std::count(raised.begin(), raised.end(), xbase::Code::AtEof), 0);
    if (failed == 0) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(pupils.RECCOUNT(), count + 3);
      break;
    }
    // An unchanged record count means nothing reached the table, and such a run must report
    // failure.
    if (pupils.RECCOUNT() == count) {
      ++notWritten;
      EXPECT_FALSE(r.ok);
    }
    EXPECT_TRUE(pupils.CLOSE());
    EXPECT_TRUE(from.CLOSE());
    restore(before);
  }
  // At least two write positions must fail before any record is in the table.
  EXPECT_GE(notWritten, 2);
}

// The run folder lies in the settings folder, which others may write: put
// a link in its place and the clean-up removes the link, not its target's files.
TEST_F(MediumImport, ARunFolderSwappedForALinkIsRemovedAsALink) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  const std::string canary = path("canary/");
  fs::create_directories(canary);
  for (const char* f : {"Schueler.dbf", "Notiz.txt"}) std::ofstream(canary + f) << "bleibt";
  MediumServices& services = mediumServices();
  const auto unzip = services.unzipExport;
  std::string run;
  services.unzipExport = [&](const std::string& archive, const std::string& folder) {
    const bool ok = unzip(archive, folder);
    // The run folder is passed with a trailing "/". It is cut off so that rename and the link act
    // on the folder itself.
    run = folder.substr(0, folder.size() - 1);
    fs::rename(run, path("aside"));
    // After the real unzip, the run folder is moved aside and a link to the canary folder takes
    // its place. The import's clean-up then meets the link.
    fs::create_directory_symlink(canary, run);
    return ok;
  };
  Boxes boxes;
  boxes.answer = yesToEverything;
  EINLESEN_DISK(nullptr);
  // The wrapper is removed again before the checks, so the later tests use the unwrapped unzip.
  services.unzipExport = unzip;
  ASSERT_FALSE(run.empty());
  std::error_code ec;
  // symlink_status checks the link itself, so a link left behind counts as present even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(run, ec)));
  for (const char* f : {"Schueler.dbf", "Notiz.txt"}) EXPECT_TRUE(fs::is_regular_file(canary + f)) << f;
  fs::remove_all(path("aside"));
}

// A change of the pupils table by another workstation between the copy and
// the commit refuses the commit: that change is never lost.
TEST_F(MediumImport, AChangeElsewhereWhileStagingRefusesTheCommit) {
  const std::string paket = path("paket/");
  packageFiles(paket, classes25());
  // The optional lets the fail-point scope end right after the import, before pupils() opens the
  // table.
  std::optional<win::FailPointScope> between;
  between.emplace([&](std::string_view s) {
    // At the checked step, another process appends "Dazwischen". Returning false lets the import
    // continue to its commit.
    if (s != failpoint::kImportChecked) return false;
    qx::test::OtherProcess other([&] {
      xbase::DBSERVER t(data + "Schueler.dbf");
      return t.APPEND() && t.FIELDPUT("ZUNAME_S", xbase::Value(std::string("Dazwischen")));
    });
    EXPECT_TRUE(other.held());
    other.end();
    return false;
  });
  Boxes boxes;
  xbase::DBSERVER trans;
  ASSERT_TRUE(trans.openWithoutIndex(paket + "QXTRANS.dbf"));
  const PupilImport r = appendPupils(nullptr, trans, {}, [](xbase::DBSERVER& from, MYDBSERVER& pupils) {
    return appendByName(from, pupils);
  });
  between.reset();
  EXPECT_EQ(r.kind, PupilImport::CommitFailed);
  EXPECT_EQ(r.commit.code, data::CommitCode::Changed);
  showPupilImport(nullptr, r);
  EXPECT_TRUE(boxes.any("Die Datei " + r.commit.file + " wurde an einem anderen Arbeitsplatz geändert"));
  EXPECT_TRUE(r.commit.file == "Schueler.dbf" || r.commit.file == "Schueler.cdx") << r.commit.file;
  const auto list = pupils();
  // Only "Bisher" and "Dazwischen" are in the table: the other change is kept and none of the 25
  // were committed.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].zuname, "Dazwischen");
}

// A pupil of the transfer table that cannot be read (the medium's
// connection lost half-way) ends the append: nobody is added, the data
// folder stays as it was, and the user is told that the data could not be
// read, not that some were added.
TEST_F(MediumImport, AReadFailingHalfWayAddsNobodyAndSaysSo) {
  const std::string paket = path("paket/");
  packageFiles(paket, classes25());
  // The counter is static so that the captureless fail-point lambda can reach it.
  static std::atomic<int> reads{0};
  using Appender = std::function<AppendResult(xbase::DBSERVER&, MYDBSERVER&)>;
  struct Case {
    const char* what;
    Appender append;
  };
  const Case cases[] = {
      {"append by name", [](xbase::DBSERVER& from, MYDBSERVER& to) { return appendByName(from, to); }},
      {"MYAPPENDDB", [](xbase::DBSERVER& from, MYDBSERVER& to) { return to.MYAPPENDDB(from).lastAppend(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot(data);
    xbase::DBSERVER trans;
    ASSERT_TRUE(trans.openWithoutIndex(paket + "QXTRANS.dbf"));
    const PupilImport r = appendPupils(nullptr, trans, {}, [&](xbase::DBSERVER& from, MYDBSERVER& pupils) {
      // From here on every read is one of the transfer table's; the fourth one fails, and every one after it.
      reads = 0;
      win::FailPointScope fail(
          [](std::string_view step) { return step == xbase::failpoint::kReadRecord && ++reads >= 4; });
      return c.append(from, pupils);
    });
    EXPECT_GE(reads.load(), 4);
    EXPECT_EQ(r.kind, PupilImport::ReadFailed) << r.detail;
    EXPECT_EQ(r.added, 0u);
    EXPECT_EQ(snapshot(data), before);
    Boxes boxes;
    showPupilImport(nullptr, r);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "Die Schülerdaten des Speichermediums konnten nicht vollständig gelesen werden.\n"
              "Es wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.\nBitte versuchen Sie es noch "
              "einmal.");
  }
}

// The earlier import without the zip package: four plain files on the medium.
class OlderImport : public MediumImport {
 protected:
  // Copies four of the package files under upper-case names, as plain files without a zip.
  // withKlassenCdx = false leaves out KLASSEN.CDX.
  void plainFiles(const std::string& folder, bool withKlassenCdx = true) {
    const std::string dir = path("paket/");
    fs::remove_all(dir);
    packageFiles(dir, classes25());
    fs::create_directories(folder);
    for (const char* f : {"QXTRANS.dbf", "QXTRANS.cdx", "Klassen.dbf", "Klassen.cdx"}) {
      const std::string upperName = qx::win::asciiUpper(f);
      if (upperName == "KLASSEN.CDX" && !withKlassenCdx) continue;
      fs::copy_file(dir + f, folder + upperName, fs::copy_options::overwrite_existing);
    }
  }
};

TEST_F(OlderImport, FromAStickOrADisketteThroughTheSafeCommit) {
  struct Case {
    const char* drive;
    std::string folder;
    const char* where;
  } cases[] = {{"E", stick + "QX-Export/QXProjekt/", "auf dem Speichermedium."}, {"A", diskette, "auf der Diskette."}};
  // The count starts at the one existing pupil and grows by 25 per medium: 26, then 51.
  std::size_t expected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    drive = c.drive;
    plainFiles(c.folder);
    const auto medium = snapshot(c.folder);
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISKQX8(nullptr);
    ASSERT_GE(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].caption, "Abfrage");
    EXPECT_EQ(boxes.shown[0].defaultButton, gui::IDNO);
    EXPECT_TRUE(boxes.shown[0].text.starts_with(
        "Über diesen Menüpunkt können Daten, welche von MEROVIAL\nauf ein Speichermedium (Diskette/USB-Stick...) "
        "gespeichert wurden,\neingelesen werden."));
    EXPECT_EQ(boxes.shown[1].text, std::string("Es befinden sich 25 Schüler aus\nder Klasse / den Klassen 5a, 5b\n") +
                                       c.where + "\nDiese Schüler werden dem aktuellen Datenbestand HINZUGEFÜGT!\n\n"
                                                 "Sollen diese Schüler eingelesen werden?");
    EXPECT_EQ(boxes.shown[2].text, "Es wurden 25 Schüler eingelesen!");
    expected += 25;
    EXPECT_EQ(pupils().size(), expected);
    expectOrdersInStep(c.drive);
    EXPECT_EQ(snapshot(c.folder), medium);                 // the medium is only read
    // The older import reads straight from the medium. No copy of the transfer table may reach the
    // data folder, and the Import folder must exist and be empty.
    EXPECT_FALSE(win::existsNoCase(data + "QXTRANS.dbf"));  // and nothing of it goes to the data folder
    for (const auto& e : fs::directory_iterator(settings + "Import")) ADD_FAILURE() << e.path();
  }
}

TEST_F(OlderImport, MissingOrUnreadableFilesAddNobody) {
  struct Case {
    const char* name;
    const char* drive;
    std::function<void()> prepare;
    const char* says;
  };
  const Case cases[] = {
      {"empty diskette", "A", [] {}, "Es sind auf der Diskette keine einlesbaren Daten vorhanden!"},
      {"diskette without KLASSEN.CDX", "A", [&] { plainFiles(diskette, false); }, "Dateien fehlen auf der Diskette!"},
      {"stick without KLASSEN.CDX", "E", [&] { plainFiles(stick + "QX-Export/QXProjekt/", false); },
       "Dateien fehlen auf dem Speichermedium!"},
      {"garbage transfer table", "E",
       [&] {
         plainFiles(stick + "QX-Export/QXProjekt/");
         // 700 bytes of 'G' give a file that is there but cannot be read as a table.
         writeBytes(stick + "QX-Export/QXProjekt/QXTRANS.DBF", std::string(700, 'G'));
       },
       "Die Datei QXTRANS.DBF auf dem Speichermedium kann nicht gelesen werden."},
  };
  const auto before = snapshot(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both media folders are emptied before each case, so a case sees only what its prepare
    // writes.
    fs::remove_all(diskette);
    fs::remove_all(stick);
    fs::create_directories(diskette);
    fs::create_directories(stick);
    drive = c.drive;
    c.prepare();
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISKQX8(nullptr);
    EXPECT_TRUE(boxes.any(c.says)) << boxes.shown.back().text;
    EXPECT_EQ(snapshot(data), before);
  }
}

TEST_F(OlderImport, TheQuestionLeadsToTheTakeoverOrTheImport) {
  // Any folder choice is answered with an empty string, so the takeover branch finds no data.
  gui::DialogAnswererScope folder(gui::DialogShown::Folder, [](const gui::DialogShown&) { return std::string(); });
  struct Case {
    int reply;
    const char* next;  // the beginning of the box that follows ("" = none)
  } cases[] = {{gui::IDYES, "Es wurden KEINE Merovial-Daten gefunden."},
               {gui::IDNO, "Über diesen Menüpunkt können Daten, welche von MEROVIAL\n(ab Version 9)"},
               {gui::IDCANCEL, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Boxes boxes;
    // Only the opening question gets the case's reply. Every other box is answered 0, so each case
    // stops at the box that follows.
    boxes.answer = [&](const gui::DialogShown& b) {
      return b.text == "Wollen Sie direkt von MEROVIAL Daten einlesen?" ? c.reply : 0;
    };
    EINLESEN(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown[0].caption, "Abfrage");
    EXPECT_EQ(boxes.shown[0].defaultButton, gui::IDYES);
    if (*c.next) {
      ASSERT_GE(boxes.shown.size(), 2u);
      EXPECT_TRUE(boxes.shown[1].text.starts_with(c.next)) << boxes.shown[1].text;
    } else {
      EXPECT_EQ(boxes.shown.size(), 1u);
    }
  }
}

// DISKUSB: the files of a list in "QX-Export/<folder>/" of a drive.
TEST_F(OlderImport, DiskUsbChecksAndWritesItsFolder) {
  writeBytes(data + "Klassen.dbf", "klassen");
  writeBytes(data + "Lehrer.dbf", "lehrer");
  const std::string folder = stick + "QX-Export/QXProjekt/";
  {
    DISKUSB usb("write", "E", "QXProjekt");
    EXPECT_TRUE(usb.DISKETTE_OK());
    EXPECT_FALSE(usb.VORHANDEN({"Klassen.dbf"}).DATEIENDA());
    // A listed file that does not exist does not make PLATZ fail.
    EXPECT_TRUE(usb.PLATZ({"Klassen.dbf", "Lehrer.dbf", "fehlt.dbf"}).PLATZ_OK());
    // Larger than the free space (a sparse file).
    writeBytes(data + "Riesig.dbf", "");
    const auto free = fs::space(stick).available;
    // resize_file makes a sparse file 1 GiB larger than the free space without using that space.
    fs::resize_file(data + "Riesig.dbf", free + (std::uintmax_t{1} << 30));
    EXPECT_FALSE(usb.PLATZ({"Klassen.dbf", "Riesig.dbf"}).PLATZ_OK());
    fs::remove(data + "Riesig.dbf");

    Boxes boxes;
    EXPECT_TRUE(usb.SPEICHERN({"Klassen.dbf", "Lehrer.dbf"}).ERFOLG());
    // Both folders were missing, and each one creation gets its own info box; the first names the
    // QX-Export folder.
    ASSERT_EQ(boxes.shown.size(), 2u);  // both folders were missing
    EXPECT_EQ(boxes.shown[0].caption, "Info");
    EXPECT_EQ(boxes.shown[0].text,
              "Es wird ein Unterverzeichnis " + stick + "QX-Export\nzum Abspeichern der Daten angelegt!");
    EXPECT_EQ(readBytes(folder + "Lehrer.dbf"), "lehrer");
    EXPECT_TRUE(usb.VORHANDEN({"Klassen.dbf", "Lehrer.dbf"}).DATEIENDA());
    // A name that reaches outside the folder through "../" does not count as present.
    EXPECT_FALSE(usb.VORHANDEN({"Klassen.dbf", "../Lehrer.dbf"}).DATEIENDA());
  }
  writeBytes(data + "Klassen.dbf", "klassen neu");
  writeBytes(data + "Lehrer.dbf", "lehrer neu");
  struct Case {
    int reply;
    bool erfolg;
    const char* klassen;
    const char* lehrer;
  } cases[] = {{gui::IDNO, false, "klassen", "lehrer"}, {gui::IDYES, true, "klassen neu", "lehrer neu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Boxes boxes;
    boxes.answer = [&](const gui::DialogShown&) { return c.reply; };
    DISKUSB usb("write", "E", "QXProjekt");
    EXPECT_EQ(usb.SPEICHERN({"Klassen.dbf", "Lehrer.dbf"}).ERFOLG(), c.erfolg);
    ASSERT_EQ(boxes.shown.size(), 1u);  // Yes answers for the following files too
    EXPECT_EQ(boxes.shown[0].caption, "Warnung");
    EXPECT_EQ(boxes.shown[0].text,
              "Die Datei Klassen.dbf ist\nbereits auf dem Speichermedium E: vorhanden!\nSoll sie (und die folgenden) "
              "überschrieben werden ?");
    EXPECT_EQ(readBytes(folder + "Klassen.dbf"), c.klassen);
    EXPECT_EQ(readBytes(folder + "Lehrer.dbf"), c.lehrer);
  }
  // A file of the list that cannot be copied is no success, even when a later one is.
  Boxes boxes;
  boxes.answer = yesToEverything;
  DISKUSB usb("write", "E", "QXProjekt");
  EXPECT_FALSE(usb.SPEICHERN({"fehlt.dbf", "Lehrer.dbf"}).ERFOLG());
  // Drive Q is not in the settings file's drive list, so nothing counts as present there.
  EXPECT_FALSE(DISKUSB("read", "Q", "QXProjekt").VORHANDEN({"Klassen.dbf"}).DATEIENDA());  // no such drive
}

}  // namespace
}  // namespace qx::datasafety::test
