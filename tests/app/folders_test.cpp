// Folder routines, default settings and the one-time migration.
#include "app/core/folders.h"
#include "app/core/schooldata.h"
#include "fixture.h"
#include "foundation/folderroutines.h"
#include "foundation/registry.h"

using namespace qxtest;
namespace app = qx::app;

// Backslashes become slashes and exactly one separator joins folder and name. An empty part leaves
// the other as it is: "/a\\" with "\\b" gives "/a/b", and "/a" with "" gives "/a".
TEST(FolderRoutines, JoinPath) {
  struct Case {
    std::string folder, name, result;
  };
  const std::vector<Case> cases = {
      {"/", "x", "/x"},          {"/a/", "/b/", "/a/b"}, {"", "x\\y", "x/y"},
      {"/a", "", "/a"},          {"/a", "b", "/a/b"},    {"/a\\", "\\b", "/a/b"},
      {"/", "", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::JOINPATH(c.folder, c.name), c.result) << c.folder << "|" << c.name;
}

// An absolute path has the root "/". A relative or empty path has no root.
TEST(FolderRoutines, PathRoot) {
  EXPECT_EQ(qx::GETPATHROOT("/x/y"), "/");
  EXPECT_EQ(qx::GETPATHROOT("x/y"), "");
  EXPECT_EQ(qx::GETPATHROOT(""), "");
}

// Nested folders are created in one call. A relative path is refused, and so is a path that runs
// through an existing plain file.
TEST_F(StartFixture, MakeFolderPath) {
  fs::create_directories(top / "A");
  EXPECT_TRUE(qx::MAKEFOLDERPATH((top / "A/B/C/").string()));
  EXPECT_TRUE(fs::is_directory(top / "A/B/C"));
  EXPECT_FALSE(qx::MAKEFOLDERPATH("rel/ativ"));
  // Checked against the current folder: the refused relative path must not have created even its
  // first folder.
  EXPECT_FALSE(fs::exists("rel"));
  writeText(top / "file", "x");
  EXPECT_FALSE(qx::MAKEFOLDERPATH((top / "file/sub").string()));
  EXPECT_TRUE(qx::ISFOLDER((top / "A").string()));
  EXPECT_FALSE(qx::ISFOLDER((top / "file").string()));
}

// A Datenverzeichnis entry is trimmed and gets a trailing slash, and Report/ and UPDATE/ are
// derived from it. A missing or empty entry falls back to the Daten folder of that school.
TEST_F(StartFixture, DataFolderFromTheSettingsFile) {
  struct Case {
    std::string entry;  // the Datenverzeichnis line; empty = none
    std::string school;
    std::string data, report, update;
  };
  std::string def2 = (appdata / "WOX-Soft/QXProjekt/002/Daten/").string();
  const std::vector<Case> cases = {
      {"Datenverzeichnis=  /srv/Projekt  ", "001", "/srv/Projekt/", "/srv/Projekt/Report/", "/srv/Projekt/UPDATE/"},
      {"", "002", def2, def2 + "Report/", def2 + "UPDATE/"},
      {"Datenverzeichnis=", "002", def2, def2 + "Report/", def2 + "UPDATE/"},
  };
  for (const auto& c : cases) {
    fs::path folder = schoolFolder(c.school);
    writeText(folder / "QXProjekt.ini", "[Setup]\r\n" + c.entry + "\r\n");
    // Set for each case so that PFADE reads the settings file of that case's school.
    qx::SETGLOBAL("CINIPFAD", folder.string() + "/");
    app::PFADE(c.school);
    EXPECT_EQ(qx::globalDataFolder(), c.data);
    EXPECT_EQ(qx::globalText("CREPPFAD"), c.report);
    EXPECT_EQ(qx::globalText("CUPDATEPFAD"), c.update);
  }
}

// Folders that already exist under another spelling are used as they are, not created again in the
// spelling the program uses.
TEST_F(StartFixture, ExistingFoldersAreFoundWithoutRegardToCase) {
  fs::path data = top / "daten";
  fs::create_directories(data / "Update");
  fs::create_directories(data / "report");
  writeText(top / "settings/QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=" + data.string() + "\r\n");
  qx::SETGLOBAL("CINIPFAD", (top / "settings").string() + "/");
  app::PFADE("001");
  EXPECT_EQ(qx::globalText("CUPDATEPFAD"), (data / "Update").string() + "/");
  EXPECT_EQ(qx::globalText("CREPPFAD"), (data / "report").string() + "/");
  // A lower-case tree already exists. VERZEICHNIS must use it, and must not create a second tree
  // spelled "WOX-Soft".
  fs::create_directories(appdata / "wox-soft/qxprojekt/001/daten");
  app::VERZEICHNIS("001");
  EXPECT_FALSE(fs::exists(appdata / "WOX-Soft"));  // the existing tree is used
}

// An existing "qxprojekt.ini" counts as the settings file. INIDATEI leaves its content alone and
// writes no "QXProjekt.ini" beside it.
TEST_F(StartFixture, DefaultSettingsAreWrittenOnlyOnce) {
  qx::SETGLOBAL("CINIPFAD", schoolFolder().string() + "/");
  qx::SETGLOBAL("QXINIDATEI", "QXProjekt.ini");
  qx::SETGLOBAL("CDATPFAD", "/d/");
  fs::create_directories(schoolFolder());
  writeText(schoolFolder() / "qxprojekt.ini", "[Setup]\r\n");  // another spelling is the same file
  app::INIDATEI();
  EXPECT_EQ(readText(schoolFolder() / "qxprojekt.ini"), "[Setup]\r\n");
  EXPECT_FALSE(fs::exists(schoolFolder() / "QXProjekt.ini"));
}

// The major number is taken from the leading digits of the value. No value at all gives 11, and a
// value that does not start with a digit gives 0. The registry folder is removed before each case,
// so no value is left over from the case before.
TEST_F(StartFixture, BrowserVersion) {
  struct Case {
    std::string value;
    double version;
  };
  const std::vector<Case> cases = {
      {"8.0.7601.17514", 8}, {"9.11.19041.0", 9}, {"10.0", 10}, {"", 11}, {"x9", 0}};
  for (const auto& c : cases) {
    fs::remove_all(top / "registry");
    qx::CLASS_HKLM reg;
    if (!c.value.empty()) reg.WRITESTRING("Software\\Microsoft\\Internet Explorer", "Version", c.value);
    app::CHECKIE();
    EXPECT_EQ(qx::GETGLOBAL("IEVERSION").number(), c.version) << c.value;
  }
}

// Builds the older layout, with settings and data directly under WOX-Soft/QXProjekt and no school
// folder. migrate then runs the folder set-up for school 001 before the take-over.
class MigrationTest : public StartFixture {
 protected:
  void prepareOldLayout(const std::string& dataEntry) {
    fs::path root = appdata / "WOX-Soft/QXProjekt";
    writeText(root / "QXProjekt.ini", "[Setup]\r\n" + dataEntry + "Index=0\r\n");
    writeText(root / "Daten/Schueler.dbf", "S");
    writeText(root / "Daten/Schueler.cdx", "SC");
    writeText(root / "Daten/Report/LISTE.RPT", "R");
    // An empty subfolder of the report folder. The take-over must not copy it (checked below).
    fs::create_directories(root / "Daten/Report/sub");
  }
  // Runs PFADE and VERZEICHNIS before CHECKWS_UPDATE, the way the start does. The messages of the
  // take-over are recorded as info boxes. The result tells whether a take-over happened.
  bool migrate(std::vector<Box>& boxes) {
    std::string folder = schoolFolder().string() + "/";
    qx::SETGLOBAL("CINIPFAD", folder);
    app::PFADE("001");
    app::VERZEICHNIS("001");
    return app::CHECKWS_UPDATE(folder, [&](const std::string& c, const std::string& t) {
      boxes.push_back({"info", c, t, 0});
    });
  }
};

// The first run copies the data and report files and rewrites Datenverzeichnis to the new Daten
// folder of school 001. A second run finds nothing to take over, returns false and shows no box.
TEST_F(MigrationTest, TakesTheOlderLayoutOverOnce) {
  prepareOldLayout("Datenverzeichnis=" + (appdata / "WOX-Soft/QXProjekt/Daten/").string() + "\r\n");
  std::vector<Box> boxes;
  EXPECT_TRUE(migrate(boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Update-Info");
  EXPECT_EQ(boxes[0].text,
            "QX-Projekt benutzt ab dieser Version eine neue Verzeichnisstruktur, so dass bereits vorhandene "
            "Daten nicht in den korrekten Verzeichnissen liegen. \r\n\r\nEs wurden Daten einer Vorgängerversion "
            "gefunden. Diese werden nun in die neuen Verzeichnisse eingelesen.");
  fs::path data = schoolFolder() / "Daten";
  EXPECT_EQ(readText(schoolFolder() / "QXProjekt.ini"),
            "[Setup]\r\nDatenverzeichnis=" + data.string() + "/\r\nIndex=0\r\n");
  EXPECT_EQ(readText(data / "Schueler.dbf"), "S");
  EXPECT_EQ(readText(data / "Schueler.cdx"), "SC");
  // Only files that exist are copied: Projekte.dbf never existed in the old layout.
  EXPECT_FALSE(fs::exists(data / "Projekte.dbf"));
  EXPECT_EQ(readText(data / "Report/LISTE.RPT"), "R");
  EXPECT_FALSE(fs::exists(data / "Report/sub"));

  boxes.clear();
  EXPECT_FALSE(migrate(boxes));
  EXPECT_TRUE(boxes.empty());
}

// An old Datenverzeichnis that points outside the old tree stays in use. Its files are neither
// copied nor changed.
TEST_F(MigrationTest, KeepsAnOldDataFolderOfItsOwn) {
  fs::path share = top / "share";
  writeText(share / "Schueler.dbf", "OLD");
  prepareOldLayout("Datenverzeichnis=" + share.string() + "\r\n");
  std::vector<Box> boxes;
  EXPECT_TRUE(migrate(boxes));
  EXPECT_EQ(qx::globalDataFolder(), share.string() + "/");
  EXPECT_FALSE(fs::exists(schoolFolder() / "Daten/Schueler.dbf"));
  EXPECT_EQ(readText(share / "Schueler.dbf"), "OLD");
}

// The start for school 002 shows no box and copies nothing from the older layout.
TEST_F(MigrationTest, OtherSchoolsNeverMigrate) {
  prepareOldLayout("");
  FakeUi ui;
  ui.passwords = {"x"};
  qx::app::StartSequence(ui, options({"/S:002"})).run();
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(fs::exists(schoolFolder("002") / "Daten/Schueler.dbf"));
}

// A full start for the default school takes the old data over and reports it in the second box.
// The first box is not checked here.
TEST_F(MigrationTest, TheStartReportsTheTakeOver) {
  prepareOldLayout("");
  FakeUi ui;
  ui.passwords = {"x"};
  qx::app::StartSequence(ui, options()).run();
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].caption, "Update-Info");
  EXPECT_EQ(ui.boxes[1].text, "Es wurden Daten aus der Vorgängerversion eingelesen.");
  EXPECT_EQ(readText(schoolFolder() / "Daten/Schueler.dbf"), "S");
}

// "abc", the same padded with spaces, 11 characters and the empty entry are each refused. CWP
// stays empty and no QXSchule.ini is written. Ten characters are accepted.
TEST_F(StartFixture, SavePasswordRefusesWhatTheDialogWouldNotAllow) {
  qx::SETGLOBAL("CINIPFAD", schoolFolder().string() + "/");
  fs::create_directories(schoolFolder());
  qx::SETGLOBAL("CWP", "");
  for (const char* bad : {"abc", "   abc   ", "abcdefghijk", ""}) {
    EXPECT_FALSE(app::SAVEPASSWORT(bad)) << bad;
    EXPECT_EQ(qx::globalText("CWP"), "");
  }
  EXPECT_FALSE(fs::exists(schoolFolder() / "QXSchule.ini"));
  writeText(schoolFolder() / "QXSchule.ini", "[Schule]\r\nName=Schule am See\r\nOrt=Bonn\r\n");
  ASSERT_TRUE(app::SAVEPASSWORT("abcdefghij"));
  // The school name and place still load after the save, so saving the password kept the other
  // entries of QXSchule.ini.
  app::LOADSCHULDATEN();
  EXPECT_EQ(qx::globalText("CNS"), "Schule am See");
  EXPECT_EQ(qx::globalText("CSO"), "Bonn");
  EXPECT_TRUE(app::CHECKPASSWORT("", "abcdefghij"));
  EXPECT_FALSE(app::CHECKPASSWORT("", "abcdefghi"));
}

// When the settings folder is missing, the save fails and the stored password stays as it was.
TEST_F(StartFixture, SavePasswordIntoAFolderThatIsGoneKeepsTheOldOne) {
  qx::SETGLOBAL("CINIPFAD", (top / "fehlt").string() + "/");
  qx::SETGLOBAL("CWP", "");
  EXPECT_FALSE(app::SAVEPASSWORT("abcd"));
  EXPECT_EQ(qx::globalText("CWP"), "");
}

// Without QXStart.ini the built-in feed address is used. A second call picks up the feed address
// from the program folder's QXStart.ini and the export password from the school's QXZip.ini.
TEST_F(StartFixture, ServerAddressAndExportPasswordComeFromSettings) {
  qx::SETGLOBAL("CINIPFAD", schoolFolder().string() + "/");
  app::GENERATEGLOBALS("qxprojekt", program.string() + "/");
  EXPECT_EQ(qx::globalText("CRSS"), "https://www.wox-soft.invalid/RSS/QX_RSS.xml");
  writeText(program / "QXStart.ini", "[Setup]\r\nRSSAdresse=https://feeds.example.org/RSS/QX_RSS.xml\r\n");
  writeText(schoolFolder() / "QXZip.ini", "[Zip]\r\nExportPasswort=0123456789abcdef\r\n");
  app::GENERATEGLOBALS("qxprojekt", program.string() + "/");
  EXPECT_EQ(qx::globalText("CRSS"), "https://feeds.example.org/RSS/QX_RSS.xml");
  EXPECT_EQ(qx::globalText("ZIPPWEXPORT"), "0123456789abcdef");
  EXPECT_EQ(qx::globalText("QXTITEL"), "QX-Projekt 4.2.001");
}
