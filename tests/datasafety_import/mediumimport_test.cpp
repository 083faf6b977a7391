// Import of pupils from a medium: the card-index program's export package.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/userregister.h"
#include "datasafety/core/passwords.h"
#include "datasafety/import/mediumimport.h"
#include "fixture.h"
#include "foundation/inifile.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"
#include "projectdays/core/worklock.h"
#include "tests/common/other_process.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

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
    saved = mediumServices();
    mediumServices().pickDrive = [this](gui::Window*) { return drive; };
    addPupils({{"4a", "Bisher", "Berta"}});
  }
  void TearDown() override {
    mediumServices() = saved;
    win::setDriveSettingsFile("");
    School::TearDown();
  }

  // The six files in a folder: the transfer table with `rows` (class, surname, first name).
  void packageFiles(const std::string& dir, const std::vector<Pupil>& rows, bool withTrans = true) {
    fs::create_directories(dir);
    std::string json = "[";
    for (std::size_t i = 0; i < rows.size(); ++i)
      json += std::string(i ? "," : "") + "[\"" + rows[i].klasse + "\", \"" + rows[i].zuname + "\", \"" +
              rows[i].vorname + "\", \"1\", \"Frau Lehrer\"]";
    json += "]";
    if (withTrans) {
      ASSERT_TRUE(qx::test::writeCardIndex("db3", dir + "QXTRANS.dbf",
                                           "KLASSE C(10); ZUNAME_S C(25); VORNAME_S C(20); SEX C(1); KLASSENLEH C(20)",
                                           json));
    }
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
    fs::remove_all(dir);
    packageFiles(dir, rows, withTrans);
    if (!withLehrerCdx) fs::remove(dir + "Lehrer.cdx");
    fs::create_directories(folder);
    fs::remove(folder + "QXExport_QXProjekt.zip");
    std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", "-P", password, folder + "QXExport_QXProjekt.zip"};
    for (const char* f : kPackageFiles)
      if (fs::exists(dir + f)) args.push_back(dir + f);
    ASSERT_TRUE(qx::test::runProgram(args));
  }

  static std::vector<Pupil> classes25() {
    std::vector<Pupil> rows;
    for (int i = 0; i < 25; ++i) rows.push_back({i < 12 ? "5a" : "5b", "Neu" + std::to_string(i), "Kind"});
    return rows;
  }

  std::string stick, diskette, drive = "E";
  MediumServices saved;
};

int yesToEverything(const gui::MessageBoxShown& b) {
  for (const auto& [id, text] : b.buttons)
    if (id == gui::IDYES) return gui::IDYES;
  return 0;
}

TEST_F(MediumImport, PupilsAreAppended) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESENABFRAGE(nullptr);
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
    EXPECT_EQ(list[25].klasse, "5b");
  }
  xbase::DBSERVER s(data + "Schueler.dbf");
  ASSERT_TRUE(s.GOTO(2));
  for (const char* f : {"WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"}) EXPECT_EQ(std::get<double>(s.FIELDGET(f)), 0.0);
  EXPECT_EQ(std::get<double>(s.FIELDGET("SEX")), 1.0);
  EXPECT_EQ(s.ORDERCOUNT(), 8);
  // The six files went to the data folder; the run's folder is gone again.
  for (const char* f : kPackageFiles) EXPECT_TRUE(win::existsNoCase(data + f)) << f;
  for (const auto& e : fs::directory_iterator(settings + "Import")) ADD_FAILURE() << e.path();
}

TEST_F(MediumImport, FromTheRootOfDiskA) {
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
         packageFiles(settings + "Import/", classes25());
         package(folder, classes25(), exportPassword(), false);
       },
       "Datei QXTRANS.DBF fehlt!"},
      {"no pupils in the transfer table", [&] { package(folder, {}, exportPassword()); },
       "Es befinden sich keine Schüler auf dem Speichermedium."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settings + "Import");
    c.prepare();
    const auto before = snapshot(data);
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISK(nullptr);
    EXPECT_TRUE(boxes.any(c.says)) << boxes.shown.back().text;
    auto now = snapshot(data);
    if (std::string(c.name) == "no pupils in the transfer table")  // the six files are copied before the count
      for (const char* f : kPackageFiles) now.erase(f);
    EXPECT_EQ(now, before);  // for the others not even the six files were copied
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
         static xbase::Table t;
         return t.open(d + "Schueler.dbf").ok() && t.lockFile().ok();
       },
       "Einlesen im Moment nicht möglich!"},
      {"assignment running",
       [](const std::string& d) {
         static projectdays::WorkLock run(d, projectdays::LockKind::Run);
         return run.held();
       },
       "An einem anderen Arbeitsplatz werden gerade die Projekte zugeordnet, neu gezählt oder Schüler gelöscht.\n" +
           std::string("Es wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.\n") +
           "Bitte versuchen Sie es in einem Augenblick noch einmal."},
  };
  const int oldWait = projectdays::WorkLock::setWait(projectdays::LockKind::Edit, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
    qx::test::OtherProcess other([&] { return c.hold(data); });
    ASSERT_TRUE(other.held());
    const std::string before = readBytes(data + "Schueler.dbf");
    Boxes boxes;
    boxes.answer = yesToEverything;
    EINLESEN_DISK(nullptr);
    other.end();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, c.says);
    EXPECT_EQ(boxes.shown.back().caption, "Hinweis");
    EXPECT_EQ(readBytes(data + "Schueler.dbf"), before);
  }
  projectdays::WorkLock::setWait(projectdays::LockKind::Edit, oldWait);
  // Once the other workstation is done, the import goes ahead.
  Boxes boxes;
  boxes.answer = yesToEverything;
  EINLESEN_DISK(nullptr);
  EXPECT_EQ(boxes.shown.back().text, "Es wurden 25 Schüler eingelesen!");
}

// Another workstation in the data folder's register refuses the import, whatever the locks say.
TEST_F(MediumImport, AnotherWorkstationAtWorkRefusesTheImport) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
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

TEST_F(MediumImport, NoToTheFirstQuestion) {
  package(stick + "QX-Export/QXProjekt/", classes25(), exportPassword());
  const auto before = snapshot(root_);
  Boxes boxes;
  EINLESEN_DISK(nullptr);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(snapshot(root_), before);
}

}  // namespace
}  // namespace qx::datasafety::test
