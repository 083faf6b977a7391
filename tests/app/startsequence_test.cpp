// The start sequence end to end over the recording interface.
#include <sys/stat.h>

#include <QTest>

#include "app/core/password.h"
#include "app/instance.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "datasafety/datafolder/netzwerk.h"
#include "datasafety/datafolder/netzwerk_testing.h"
#include "fixture.h"
#include "foundation/globals.h"
#include "foundation/registry.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

using namespace qxtest;
using qx::app::StartEnd;
using qx::app::StartSequence;

namespace {

// This is the settings file a first start writes, with CRLF line ends. @DATA@ stands for the
// school's data folder with a trailing slash and is filled in before comparing.
constexpr const char* kDefaultIni =
    "[Setup]\r\n"
    "Datenverzeichnis=@DATA@\r\n"
    "Index=1\r\n"
    "Sofortdruck=0\r\n"
    "Markierung=1\r\n"
    "AnzeigeOrder=1\r\n"
    "[System]\r\n"
    "BrowseGranularity=64\r\n"
    "BrowseMaximum=32\r\n"
    "[Prozente]\r\n"
    "ProzentStufe=20\r\n"
    "Jahr1=100\r\n"
    "Jahr2=100\r\n"
    "Jahr3=75\r\n"
    "Jahr4=50\r\n"
    "Jahr5=25\r\n"
    "Jahr6=0\r\n"
    "Jahr7=0\r\n"
    "Jahr8=0\r\n"
    "Jahr9=0\r\n"
    "Jahr10=0\r\n";

// Only the first occurrence is replaced, and a missing one leaves the text unchanged. For example,
// replaced("a@DATA@b", "@DATA@", "/x/") gives "a/x/b".
std::string replaced(std::string s, const std::string& what, const std::string& with) {
  auto p = s.find(what);
  if (p != std::string::npos) s.replace(p, what.size(), with);
  return s;
}

}  // namespace

// The tests share StartFixture's folders (program, top, appdata), options() and FakeUi.
// ui.passwords lists the answers to successive login prompts, and the counters record boxes,
// logins, main-window shows and event-loop runs.
class StartSequenceTest : public StartFixture {};

// Without a password store any answer gets in. One run must build the school tree, the Daten
// subfolders and the user folder, write the default settings, show the login once, then open the
// main window and the event loop once each.
TEST_F(StartSequenceTest, FirstStartCreatesTheTreeAndTheDefaultSettings) {
  FakeUi ui;
  ui.passwords = {"egal"};
  StartSequence s(ui, options());
  EXPECT_EQ(s.run(), StartEnd::Normal);

  fs::path school = schoolFolder();
  for (const fs::path& p : {school, school / "Daten", school / "Daten" / "UPDATE", school / "Daten" / "Report",
                            school / "User_pc1_lehrer"})
    EXPECT_TRUE(fs::is_directory(p)) << p;
  // The data folder path is written with a trailing slash, which is also how kDefaultIni expects
  // it.
  std::string data = (school / "Daten").string() + "/";
  EXPECT_EQ(readText(school / "QXProjekt.ini"), replaced(kDefaultIni, "@DATA@", data));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(ui.loginCaption, "QX-Projekt starten");
  EXPECT_EQ(ui.loginUser, "lehrer");
  EXPECT_EQ(ui.mainWindowShown, 1);
  EXPECT_EQ(ui.execCalls, 1);
  // The orderly end clears the named values.
  EXPECT_FALSE(qx::globalStoreExists());
}

// The first run creates the settings file. It is then overwritten with a minimal one, and the
// second run must leave that file byte for byte, so defaults are only written when the file is
// missing.
TEST_F(StartSequenceTest, SecondStartKeepsTheSettingsFile) {
  {
    FakeUi ui;
    ui.passwords = {"x"};
    StartSequence(ui, options()).run();
  }
  fs::path ini = schoolFolder() / "QXProjekt.ini";
  writeText(ini, "[Setup]\r\nDatenverzeichnis=" + (top / "daten").string() + "\r\n");
  FakeUi ui;
  ui.passwords = {"x"};
  StartSequence(ui, options()).run();
  EXPECT_EQ(readText(ini), "[Setup]\r\nDatenverzeichnis=" + (top / "daten").string() + "\r\n");
}

// Peek reads the named values inside showMainWindow because the orderly end removes them. /S:002
// moves every school path into folder 002, and each path value ends with a slash.
TEST_F(StartSequenceTest, NamedValuesOfTheStart) {
  struct Peek : FakeUi {
    std::vector<std::pair<std::string, std::string>> seen;
    void showMainWindow() override {
      for (const char* n : {"CPRGPFAD", "CINIPFAD", "CDATPFAD", "CREPPFAD", "CUPDATEPFAD", "QXPRGNAME",
                            "QXVERSION", "QXTITEL", "QXINIDATEI", "ERSTELLUNGSDATUM", "QXEXE"})
        seen.emplace_back(n, qx::globalText(n));
      // iso is true only when ISBACKUP exists as a logical value and that value is false.
      iso = qx::GETGLOBAL("ISBACKUP").isLogical() && !qx::GETGLOBAL("ISBACKUP").logical();
      ie = qx::GETGLOBAL("IEVERSION").number();
    }
    bool iso = false;
    double ie = -1;
  } ui;
  ui.passwords = {"x"};
  StartSequence(ui, options({"/S:002"})).run();
  std::string school = schoolFolder("002").string() + "/";
  std::vector<std::pair<std::string, std::string>> want = {
      {"CPRGPFAD", program.string() + "/"},
      {"CINIPFAD", school},
      {"CDATPFAD", school + "Daten/"},
      {"CREPPFAD", school + "Daten/Report/"},
      {"CUPDATEPFAD", school + "Daten/UPDATE/"},
      {"QXPRGNAME", "QX-Projekt"},
      {"QXVERSION", "4.2.001"},
      {"QXTITEL", "QX-Projekt 4.2.001"},
      {"QXINIDATEI", "QXProjekt.ini"},
      {"ERSTELLUNGSDATUM", "(29.03.2015)"},
      {"QXEXE", "qxprojekt"}};
  EXPECT_EQ(ui.seen, want);
  EXPECT_TRUE(ui.iso);
  EXPECT_EQ(ui.ie, 11);  // the registry store's browser version "11.0"
}

// Only an upper-case /S: followed by digits is valid. The first three digits count and anything
// after them is dropped, so "/S:2x" gives 002 and "/S:1234" gives 123. Zero, a lower-case /s:,
// letters, a sign or any other word fall back to school 001, and one hint box quotes the parameter
// exactly as given.
TEST_F(StartSequenceTest, SchoolParameter) {
  struct Case {
    std::vector<std::string> args;
    std::string school;
    std::string shown;  // the parameter line of the message; empty = no message
  };
  const std::vector<Case> cases = {
      {{}, "001", ""},
      {{"/S:002"}, "002", ""},
      {{"/S:2x"}, "002", ""},
      {{"/S:1234"}, "123", ""},
      {{"/S:0"}, "001", "/S:0"},
      {{"/s:002"}, "001", "/s:002"},
      {{"/S:ABC"}, "001", "/S:ABC"},
      {{"/S:-12"}, "001", "/S:-12"},
      {{"foo"}, "001", "foo"},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    ui.passwords = {"x"};
    StartSequence s(ui, options(c.args));
    s.run();
    EXPECT_EQ(s.school(), c.school) << c.school;
    // In every case the settings file is created in the chosen school's folder, including the
    // fallback one.
    EXPECT_TRUE(fs::exists(schoolFolder(c.school) / "QXProjekt.ini"));
    if (c.shown.empty()) {
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].kind, "alert");
      EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
      EXPECT_EQ(ui.boxes[0].text,
                "Sie haben folgenden Parameter an QX-Projekt übergeben:\r\n\r\n" + c.shown +
                    "\r\n\r\nDieser Parameter ist ungültig!\r\nQX-Projekt wird KEINEN Parameter "
                    "berücksichtigen!\r\n\r\nBeispiel für einen korrekten Parameter: /S:001 (Schule 1)");
    }
  }
}

// A QXStart.ini in the program folder may move the settings root through IniPfad. A missing file,
// a missing key or a value of blanks keeps the default below appdata. Either root gets the same
// fixed subpath down to school 001.
TEST_F(StartSequenceTest, SettingsRootFromQXStartIni) {
  struct Case {
    std::string startIni;  // empty: no file
    std::string root;
  };
  const std::vector<Case> cases = {
      {"", (appdata / "WOX-Soft/QXProjekt/001/").string()},
      {"[Setup]\r\nIniPfad=" + (top / "shared").string() + "\r\n", (top / "shared/WOX-Soft/QXProjekt/001/").string()},
      {"[Setup]\r\nIniPfad=   \r\n", (appdata / "WOX-Soft/QXProjekt/001/").string()},
      {"[Setup]\r\n", (appdata / "WOX-Soft/QXProjekt/001/").string()},
  };
  for (const auto& c : cases) {
    // Each case starts without the file left by the case before.
    fs::remove(program / "QXStart.ini");
    if (!c.startIni.empty()) writeText(program / "QXStart.ini", c.startIni);
    struct Peek : FakeUi {
      std::string cini;
      void showMainWindow() override { cini = qx::globalSettingsFolder(); }
    } ui;
    ui.passwords = {"x"};
    StartSequence(ui, options()).run();
    EXPECT_EQ(ui.cini, c.root) << c.startIni;
  }
}

// A settings folder longer than the system allows is refused like an
// over-long data folder: said in plain words, nothing created or changed.
TEST_F(StartSequenceTest, AnOverLongIniPfadEndsTheStart) {
  struct Case {
    std::string name;
    std::string value;
    bool refused;
  };
  const std::string shared = (top / "shared").string();
  // These are ways past the limits. A path of 5000 characters; one name of 300 characters; 2100
  // names of one letter each, which is 4200 characters though every name is short; and a backslash
  // that counts as a separator.
  const std::vector<Case> cases = {
      {"path longer than the system allows", shared + "/" + std::string(5000, 'a'), true},
      {"folder name longer than the system allows", shared + "/" + std::string(300, 'b') + "/x", true},
      {"very long, many short names", shared + [] {
         std::string p;
         for (int i = 0; i < 2100; ++i) p += "/x";
         return p;
       }(), true},
      {"back slashes separate names too", shared + "\\" + std::string(300, 'd'), true},
      {"a usual folder", shared, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders from the previous case are removed, so the checks below can prove this case created
    // nothing.
    fs::remove_all(appdata / "WOX-Soft");
    fs::remove_all(top / "shared");
    const std::string startIni = "[Setup]\r\nIniPfad=" + c.value + "\r\n";
    writeText(program / "QXStart.ini", startIni);
    FakeUi ui;
    ui.passwords = {"x"};
    const StartEnd end = StartSequence(ui, options()).run();
    if (!c.refused) {
      EXPECT_EQ(end, StartEnd::Normal);
      EXPECT_TRUE(fs::is_directory(top / "shared/WOX-Soft/QXProjekt/001"));
      continue;
    }
    // A refused value ends the start before the login. One alert names the key in typographic
    // quotes and the QXStart.ini path and says nothing was changed. The file keeps its text, and
    // neither the shared root nor the default one exists.
    EXPECT_EQ(end, StartEnd::SettingsDamaged);
    EXPECT_EQ(ui.loginCalls, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, "alert");
    EXPECT_NE(ui.boxes[0].text.find("\u201EIniPfad\u201C"), std::string::npos) << ui.boxes[0].text;
    EXPECT_NE(ui.boxes[0].text.find((program / "QXStart.ini").string()), std::string::npos);
    EXPECT_NE(ui.boxes[0].text.find("Es wurde nichts verändert"), std::string::npos);
    EXPECT_EQ(readText(program / "QXStart.ini"), startIni);
    EXPECT_FALSE(fs::exists(top / "shared"));
    EXPECT_FALSE(fs::exists(appdata / "WOX-Soft"));
  }
  // The following tests start without a QXStart.ini.
  fs::remove(program / "QXStart.ini");
}

// With changeFolder set, the first start only creates the user folder. From the second start on,
// the user folder becomes the current folder.
TEST_F(StartSequenceTest, UserFolderBecomesTheCurrentFolderFromTheSecondStart) {
  auto o = options();
  o.changeFolder = true;
  // A known current folder lets the first check show that the first start did not move it.
  fs::current_path(top);
  {
    FakeUi ui;
    ui.passwords = {"x"};
    StartSequence(ui, o).run();
  }
  EXPECT_EQ(fs::current_path(), top);  // first start: created, not entered
  FakeUi ui;
  ui.passwords = {"x"};
  StartSequence(ui, o).run();
  EXPECT_EQ(fs::current_path(), schoolFolder() / "User_pc1_lehrer");
}

TEST_F(StartSequenceTest, DiskSpaceRule) {
  struct Case {
    double first, second;
    StartEnd end;
    std::string warning;  // first line of the warning; empty = none
    bool ends;
  };
  const std::vector<Case> cases = {
      {30.0, 30.0, StartEnd::Normal, "", false},
      {29.99, 29.99, StartEnd::Normal, "Ihre Festplatte hat nur noch 29,99 MB freien Speicherplatz!", false},
      {25.344, 25.344, StartEnd::Normal, "Ihre Festplatte hat nur noch 25,34 MB freien Speicherplatz!", false},
      {9.99, 9.99, StartEnd::DiskFull, "Ihre Festplatte hat nur noch 9,99 MB freien Speicherplatz!", true},
      {12.0, 9.5, StartEnd::DiskFull, "Ihre Festplatte hat nur noch 12,00 MB freien Speicherplatz!", true},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    ui.passwords = {"x"};
    auto o = options();
    int calls = 0;
    // The first call returns c.first and every later call returns c.second.
    o.freeMegabytes = [&](const std::string&) { return calls++ == 0 ? c.first : c.second; };
    StartSequence s(ui, o);
    EXPECT_EQ(s.run(), c.end) << c.first;
    std::size_t i = 0;
    if (!c.warning.empty()) {
      ASSERT_GT(ui.boxes.size(), i);
      EXPECT_EQ(ui.boxes[i].kind, "textbox");
      EXPECT_EQ(ui.boxes[i].caption, "WARNUNG");
      EXPECT_EQ(ui.boxes[i].type, 16);
      EXPECT_EQ(ui.boxes[i].text,
                c.warning +
                    "\r\n\r\nBei weniger als 10 MB freiem Speicher wird das Programm\r\nautomatisch beendet. "
                    "Sorgen Sie dann für freien Platz auf\r\nder Festplatte, bevor Sie QX-Projekt wieder starten!");
      ++i;
    }
    if (c.ends) {
      ASSERT_GT(ui.boxes.size(), i);
      EXPECT_EQ(ui.boxes[i].kind, "infobox");
      EXPECT_EQ(ui.boxes[i].caption, "Hinweis");
      EXPECT_EQ(ui.boxes[i].text, "Programm wird beendet!");
      ++i;
      EXPECT_EQ(ui.loginCalls, 0);
      EXPECT_EQ(ui.mainWindowShown, 0);
    } else {
      EXPECT_EQ(ui.loginCalls, 1);
    }
    // No box may appear beyond the ones checked above.
    EXPECT_EQ(ui.boxes.size(), i);
  }
}

// The settings file names a data folder that does not exist. The start ends with NoDataFolder and
// one alert quoting that path and the Datenverzeichnis entry, with no "Code" in it, and the
// mistyped folder is not created.
TEST_F(StartSequenceTest, AMistypedDataFolderIsToldInPlainWordsAndNothingIsCreated) {
  const fs::path school = schoolFolder();
  const std::string wrong = (top / "Schule" / "Datne").string() + "/";
  writeText(school / "QXProjekt.ini", replaced(kDefaultIni, "@DATA@", wrong));
  FakeUi ui;
  ui.passwords = {"x"};
  StartSequence s(ui, options());
  EXPECT_EQ(s.run(), StartEnd::NoDataFolder);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].kind, "alert");
  EXPECT_NE(ui.boxes[0].text.find(wrong), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("ist nicht vorhanden"), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("Datenverzeichnis"), std::string::npos);
  EXPECT_EQ(ui.boxes[0].text.find("Code"), std::string::npos);
  EXPECT_EQ(ui.loginCalls, 0);
  EXPECT_EQ(ui.mainWindowShown, 0);
  EXPECT_FALSE(fs::exists(wrong));
}

// This only passes when the test machine's current folder has at least 10 MB free; otherwise the
// start would end with DiskFull.
TEST_F(StartSequenceTest, RealFreeSpaceOfTheCurrentFolderIsMeasured) {
  auto o = options();
  o.freeMegabytes = nullptr;  // statvfs of the current folder
  FakeUi ui;
  ui.passwords = {"x"};
  StartSequence s(ui, o);
  EXPECT_EQ(s.run(), StartEnd::Normal);
}

// The test takes the instance lock under top/run itself. The sequence finds the lock held, returns
// OtherInstance before any login or box, and asks the holder to raise itself.
TEST_F(StartSequenceTest, SecondInstanceEndsAndRaisesTheFirst) {
  qx::app::InstanceGuard first((top / "run").string());
  ASSERT_TRUE(first.acquire());
  int raised = 0;
  first.onRaise([&] { ++raised; });

  FakeUi ui;
  ui.passwords = {"x"};
  StartSequence s(ui, options());
  EXPECT_EQ(s.run(), StartEnd::OtherInstance);
  EXPECT_EQ(ui.loginCalls, 0);
  EXPECT_TRUE(ui.boxes.empty());

  // The raise comes through the first instance's socket; the deadline only
  // ends a test that fails.
  EXPECT_TRUE(QTest::qWaitFor([&] { return raised > 0; }, 10000));
  // One refused start sends exactly one raise request.
  EXPECT_EQ(raised, 1);
}

// The lock belongs to the StartSequence object, not to run: a second guard on the same path fails
// while the object lives and succeeds once it is destroyed at the block's end.
TEST_F(StartSequenceTest, TheLockIsFreeAgainAfterTheEnd) {
  {
    FakeUi ui;
    ui.passwords = {"x"};
    StartSequence s(ui, options());
    EXPECT_EQ(s.run(), StartEnd::Normal);
    qx::app::InstanceGuard other((top / "run").string());
    EXPECT_FALSE(other.acquire());  // held while the sequence object lives
  }
  qx::app::InstanceGuard after((top / "run").string());
  EXPECT_TRUE(after.acquire());
}

// A commit journal planted in the shared data folder is refused before the
// login, told in a box, and kept; the files it names stay untouched.
TEST_F(StartSequenceTest, APlantedCommitJournalIsRefusedAndTold) {
  {
    FakeUi first;
    first.passwords = {"x"};
    // The first run creates the data folder where the journal is then planted.
    ASSERT_EQ(StartSequence(first, options()).run(), StartEnd::Normal);
  }
  const fs::path outside = appdata / "fremd";
  fs::create_directories(outside);
  writeText(outside / "opfer.txt", "opfer");
  const fs::path work = schoolFolder() / "Daten" / ".qxcommit";
  fs::create_directories(work / "alt0");
  writeText(work / "alt0" / "opfer.txt", "untergeschoben");
  // The journal has a header line and one tab-separated entry whose first path lies outside the
  // data folder. All three files it names are checked unchanged below.
  const std::string journal = "QXCOMMIT 1\nM\t" + (outside / "opfer.txt").string() + "\t" + (work / "neu0/opfer.txt").string() +
                              "\t" + (work / "alt0/opfer.txt").string() + "\n";
  writeText(work / "journal", journal);
  // A password store makes the login refusable, so the refused start below can show the journal
  // untouched.
  writeText(schoolFolder() / "QXSchule.ini",
            "[Schule]\r\nPasswort=" + qx::app::password::makeRecord("geheim", 1000) + "\r\n");
  // A refused login touches nothing of the data folder.
  {
    FakeUi refused;
    refused.passwords = {"falsch"};
    EXPECT_EQ(StartSequence(refused, options()).run(), StartEnd::LoginRefused);
    EXPECT_EQ(readText(work / "journal"), journal);
  }
  // Once in the data folder's register, before any table is opened.
  FakeUi ui;
  ui.passwords = {"geheim"};
  // Even after a good login the journal is only reported, never applied. The file outside still
  // says "opfer", the planted copy and the journal stay as they were, and the first box is the
  // alert.
  EXPECT_EQ(StartSequence(ui, options()).run(), StartEnd::Normal);
  EXPECT_EQ(readText(outside / "opfer.txt"), "opfer");
  EXPECT_EQ(readText(work / "journal"), journal);
  EXPECT_EQ(readText(work / "alt0" / "opfer.txt"), "untergeschoben");
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes[0].kind, "alert");
  EXPECT_NE(ui.boxes[0].text.find("Es wurde nichts verändert; das Protokoll bleibt zur Prüfung"), std::string::npos)
      << ui.boxes[0].text;
}

// The user's own settings file replaced by a link to another file of the
// user: the start writes through no link.
TEST_F(StartSequenceTest, TheUsersSettingsFileIsNotWrittenThroughALink) {
  {
    FakeUi first;
    first.passwords = {"x"};
    ASSERT_EQ(StartSequence(first, options()).run(), StartEnd::Normal);
  }
  // This is the user's own settings file inside User_pc1_lehrer, created by the first start.
  const fs::path own = schoolFolder() / "User_pc1_lehrer" / "QXProjekt.ini";
  const fs::path victim = appdata / "privat.ini";
  writeText(victim, "[Privat]\r\nSchluessel=1\r\n");
  fs::remove(own);
  // The file is swapped for a link to another file of the same user before the second start.
  fs::create_symlink(victim, own);
  FakeUi ui;
  ui.passwords = {"x"};
  EXPECT_EQ(StartSequence(ui, options()).run(), StartEnd::Normal);
  EXPECT_EQ(readText(victim), "[Privat]\r\nSchluessel=1\r\n");
  EXPECT_TRUE(fs::is_symlink(own));
}

// Without QXSchule.ini any password gets in. A login result of 1 and an empty school name mark
// this path.
TEST_F(StartSequenceTest, NoStoreLetsAFreshInstallationIn) {
  FakeUi ui;
  ui.passwords = {"irgendwas"};
  StartSequence s(ui, options());
  EXPECT_EQ(s.run(), StartEnd::Normal);
  EXPECT_EQ(ui.loginResult, 1);
  EXPECT_EQ(ui.loginSchool, "");
}

// The store holds a school name and a record for "geheim". Three wrong answers end the start with
// LoginRefused and one info box, so the fourth, right answer is never asked for. The login shows
// the name read from the store.
TEST_F(StartSequenceTest, ThreeWrongPasswordsEndTheStart) {
  fs::create_directories(schoolFolder());
  writeText(schoolFolder() / "QXSchule.ini",
            "[Schule]\r\nName=Gesamtschule Nord\r\nOrt=Kassel\r\nPasswort=" +
                qx::app::password::makeRecord("geheim", 1000) + "\r\n");
  FakeUi ui;
  // "Geheim" differs only in case and "geheimX" by one letter at the end; both are refused, as in
  // the record tests.
  ui.passwords = {"falsch1", "Geheim", "geheimX", "geheim"};
  StartSequence s(ui, options());
  EXPECT_EQ(s.run(), StartEnd::LoginRefused);
  EXPECT_EQ(ui.loginSchool, "Gesamtschule Nord");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].kind, "infobox");
  EXPECT_EQ(ui.boxes[0].caption, "Passwort-Eingabe");
  EXPECT_EQ(ui.boxes[0].text, "Abbruch durch Anwender,\r\noder falsches Passwort!\r\n\r\nQX-Projekt wird beendet!");
  EXPECT_EQ(ui.mainWindowShown, 0);
  EXPECT_EQ(ui.execCalls, 0);
  // The refused end clears the named values too, just like the orderly end.
  EXPECT_FALSE(qx::globalStoreExists());
}

TEST_F(StartSequenceTest, TheRightPasswordOpensTheMainWindow) {
  writeText(schoolFolder() / "QXSchule.ini",
            "[Schule]\r\nPasswort=" + qx::app::password::makeRecord("geheim", 1000) + "\r\n");
  FakeUi ui;
  // Trailing blanks on the typed password are ignored, so the second attempt gets in.
  ui.passwords = {"falsch", "geheim    "};
  StartSequence s(ui, options());
  EXPECT_EQ(s.run(), StartEnd::Normal);
  EXPECT_EQ(ui.mainWindowShown, 1);
}

// Every damaged store refuses all three answers: the empty one, the right one and "x". A store
// that exists but cannot be read never falls back to the open login of a missing store.
TEST_F(StartSequenceTest, AStoreThatCannotBeReadRefusesTheLogin) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"folder in its place", [](const fs::path& p) { fs::create_directories(p); }},
      {"broken record", [](const fs::path& p) { writeText(p, "[Schule]\r\nPasswort=geheim\r\n"); }},
      {"no password entry", [](const fs::path& p) { writeText(p, "[Schule]\r\nName=Schule am See\r\nOrt=Bonn\r\n"); }},
      {"damaged key name",
       [](const fs::path& p) {
         writeText(p, "[Schule]\r\nName=Nord\r\nPasswprt=" + qx::app::password::makeRecord("geheim", 1000) + "\r\n");
       }},
      {"damaged section name",
       [](const fs::path& p) {
         writeText(p, "[Schu1e]\r\nPasswort=" + qx::app::password::makeRecord("geheim", 1000) + "\r\n");
       }},
      {"empty file", [](const fs::path& p) { writeText(p, ""); }},
      {"cut right after the password key",
       [](const fs::path& p) { writeText(p, "[Schule]\r\nName=Nord\r\nPasswort="); }},
      {"cut inside the line end after the password key",
       [](const fs::path& p) { writeText(p, "[Schule]\r\nName=Nord\r\nPasswort=\r"); }},
      {"cut after a whole record but before its line end",
       [](const fs::path& p) {
         writeText(p, "[Schule]\r\nPasswort=" + qx::app::password::makeRecord("geheim", 1000));
       }},
      {"cut inside the name after the password",
       [](const fs::path& p) {
         writeText(p, "[Schule]\r\nPasswort=\r\nName=Gesamtsch");
       }},
      {"record cut short",
       [](const fs::path& p) {
         std::string r = qx::app::password::makeRecord("geheim", 1000);
         writeText(p, "[Schule]\r\nPasswort=" + r.substr(0, r.size() - 4) + "\r\n");
       }},
  };
  for (const auto& c : cases) {
    // remove_all is used because one case leaves a folder in the file's place.
    fs::remove_all(schoolFolder() / "QXSchule.ini");
    c.make(schoolFolder() / "QXSchule.ini");
    FakeUi ui;
    ui.passwords = {"", "geheim", "x"};
    StartSequence s(ui, options());
    EXPECT_EQ(s.run(), StartEnd::LoginRefused) << c.name;
    EXPECT_EQ(ui.mainWindowShown, 0) << c.name;
  }
}

// A settings file that exists is damaged when it lost its data folder; the
// start says so and writes nothing, instead of opening an empty default folder.
TEST_F(StartSequenceTest, ASettingsFileWithoutItsDataFolderEndsTheStart) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;  // none: no settings file
    bool damaged;
  };
  // Only a missing file or a blank Datenverzeichnis lead to a normal start. A missing or misspelt
  // key, an empty file, an over-long path or name, or a folder in the file's place all end with
  // SettingsDamaged.
  const std::vector<Case> cases = {
      {"no settings file", nullptr, false},
      {"blank data folder entry", [](const fs::path& p) { writeText(p, "[Setup]\r\nDatenverzeichnis=\r\n"); }, false},
      {"entry missing", [](const fs::path& p) { writeText(p, "[Setup]\r\nIndex=1\r\n"); }, true},
      {"damaged key name", [](const fs::path& p) { writeText(p, "[Setup]\r\nDatenverzeichnjs=/srv/schule/\r\n"); }, true},
      {"empty file", [](const fs::path& p) { writeText(p, ""); }, true},
      {"path longer than the system allows",
       [](const fs::path& p) { writeText(p, "[Setup]\r\nDatenverzeichnis=/srv/" + std::string(5000, 'a') + "/\r\n"); }, true},
      {"folder name longer than the system allows",
       [](const fs::path& p) { writeText(p, "[Setup]\r\nDatenverzeichnis=/srv/" + std::string(300, 'b') + "/x/\r\n"); }, true},
      {"folder in its place", [](const fs::path& p) { fs::create_directories(p); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty appdata, so no Daten folder is left over from earlier cases.
    fs::remove_all(appdata);
    fs::create_directories(schoolFolder());
    const fs::path ini = schoolFolder() / "QXProjekt.ini";
    if (c.make) c.make(ini);
    // The original text is kept to show it unchanged later; for a folder in the file's place it
    // stays empty and that check is skipped.
    const std::string before = fs::is_regular_file(ini) ? readText(ini) : "";
    FakeUi ui;
    ui.passwords = {"x"};
    const StartEnd end = StartSequence(ui, options()).run();
    if (!c.damaged) {
      EXPECT_EQ(end, StartEnd::Normal);
      continue;
    }
    EXPECT_EQ(end, StartEnd::SettingsDamaged);
    EXPECT_EQ(ui.loginCalls, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, "alert");
    EXPECT_NE(ui.boxes[0].text.find(ini.string()), std::string::npos) << ui.boxes[0].text;
    EXPECT_NE(ui.boxes[0].text.find("Es wurde nichts verändert"), std::string::npos);
    EXPECT_FALSE(fs::exists(schoolFolder() / "Daten"));  // no default folder made
    // Only a regular file is compared, because a folder has no text to read.
    if (fs::is_regular_file(ini)) {
      EXPECT_EQ(readText(ini), before);
    }
  }
}

// SAVEPASSWORT runs inside the open main window. The store must then not hold the new password in
// the clear. The old answer "x", "alt" and the prefix "neu12" are refused, and only "neu123" gets
// in.
TEST_F(StartSequenceTest, PasswordChangeSurvivesARestart) {
  struct Changer : FakeUi {
    bool saved = false;
    void showMainWindow() override { saved = qx::app::SAVEPASSWORT("neu123"); }
  } first;
  first.passwords = {"x"};
  StartSequence(first, options()).run();
  ASSERT_TRUE(first.saved);
  std::string store = readText(schoolFolder() / "QXSchule.ini");
  EXPECT_EQ(store.find("neu123"), std::string::npos);  // never in the clear

  FakeUi old;
  // Three wrong answers end this start, as in the three-password test.
  old.passwords = {"x", "alt", "neu12"};
  EXPECT_EQ(StartSequence(old, options()).run(), StartEnd::LoginRefused);

  FakeUi ok;
  ok.passwords = {"neu123"};
  EXPECT_EQ(StartSequence(ok, options()).run(), StartEnd::Normal);
}

// A line appended to [Setup] controls the checks. CheckUpdate=1 runs one update check and
// CheckRSS=1 one feed fetch, with the key matched regardless of case; CheckUpdate=2 and CheckRSS=0
// run nothing. A browser version of 6.0.2900 in the registry store skips the feed and shows one
// Info box instead.
TEST_F(StartSequenceTest, ChecksAfterTheMainWindow) {
  struct Case {
    std::string setup;
    int updates, feeds;
    bool infoBox;
    std::string ieVersion;  // registry value; empty = the store's default
  };
  const std::vector<Case> cases = {
      {"", 0, 0, false, ""},
      {"CheckUpdate=1\r\n", 1, 0, false, ""},
      {"CheckRSS=1\r\n", 0, 1, false, ""},
      {"checkrss=1\r\n", 0, 1, false, ""},
      {"CheckRSS=1\r\n", 0, 0, true, "6.0.2900"},
      {"CheckUpdate=2\r\nCheckRSS=0\r\n", 0, 0, false, ""},
  };
  for (const auto& c : cases) {
    // The registry store is cleared, so cases without a version use the store's default, which an
    // earlier test shows is "11.0".
    fs::remove_all(top / "registry");
    if (!c.ieVersion.empty()) {
      qx::CLASS_HKLM reg;
      reg.WRITESTRING("Software\\Microsoft\\Internet Explorer", "Version", c.ieVersion);
    }
    // A blank Datenverzeichnis is accepted, as the damaged-settings test shows, so only the
    // appended line changes between cases.
    writeText(schoolFolder() / "QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=\r\n" + c.setup);
    FakeUi ui;
    ui.passwords = {"x"};
    StartSequence(ui, options()).run();
    EXPECT_EQ(ui.updateChecks, c.updates) << c.setup;
    EXPECT_EQ(ui.feeds, c.feeds) << c.setup;
    if (c.infoBox) {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].caption, "Info");
      EXPECT_EQ(ui.boxes[0].text,
                "Das Abrufen der QX-Nachrichten kann nur mit\r\ninstalliertem Internet Explorer ab Version 7 erfolgen.");
    } else {
      EXPECT_TRUE(ui.boxes.empty()) << c.setup;
    }
  }
}

// The start stands in the data folder's register from the main window to its
// end, and names a data folder without locks between workstations every time.
TEST_F(StartSequenceTest, RegisteredWhileRunningAndWarnedOfAFolderWithoutLocksAtEveryStart) {
  // The data folder's register is read while the main window is open, to show that the running
  // start is listed there.
  struct Ui : FakeUi {
    std::vector<std::string> registered;
    void showMainWindow() override {
      FakeUi::showMainWindow();
      registered.push_back(qx::data::registeredFolder());
    }
  };
  // The probe reports no locks for every folder and gives a filesystem name that the warning text
  // includes.
  qx::datasafety::setLockSupportProbe([](const std::string&) { return qx::datasafety::LockSupport{false, "fuse.sshfs"}; });
  for (int start = 0; start < 2; ++start) {
    Ui ui;
    ui.passwords = {"irgendwas"};
    EXPECT_EQ(StartSequence(ui, options()).run(), StartEnd::Normal);
    const std::string data = (schoolFolder() / "Daten").string() + "/";
    ASSERT_EQ(ui.registered.size(), 1u);
    EXPECT_EQ(ui.registered[0], data);
    // Once run has returned, no folder is registered any more.
    EXPECT_EQ(qx::data::registeredFolder(), "");
    // Left at the clean end; the mark that writes there need the lease stays.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(data + qx::data::kRegisterFolder))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{qx::data::kLeaseMark});
    int warned = 0;
    for (const Box& b : ui.boxes)
      if (b.kind == "alert" && b.text.rfind(qx::datasafety::noLocksText(data, "fuse.sshfs"), 0) == 0) ++warned;
    EXPECT_EQ(warned, 1) << "start " << start;
  }
  // The default probe is restored, and with it the real lock support of the test folder.
  qx::datasafety::setLockSupportProbe(nullptr);
  // With locks between workstations nothing is said.
  FakeUi ui;
  ui.passwords = {"irgendwas"};
  EXPECT_EQ(StartSequence(ui, options()).run(), StartEnd::Normal);
  // No box may mention the missing locks when the probe reports support.
  for (const Box& b : ui.boxes) EXPECT_EQ(b.text.find("keine Dateisperren"), std::string::npos) << b.text;
}

// From the start on, a table named without a folder is the data folder's,
// whatever the current folder; after the network setup moved the data
// folder, it is the new one's.
TEST_F(StartSequenceTest, ABareTableNameOpensTheDataFoldersTable) {
  // Each folder gets a Schueler.dbf with count blank records and an empty Projekte.dbf. Data holds
  // 2 and other holds 3, so the record count shows which folder a bare name opened.
  const auto pupils = [](const std::string& folder, int count) {
    ASSERT_TRUE(qx::xbase::Table::create(folder + "Schueler.dbf", {{"ZUNAME_S", 'C', 20, 0}}).ok());
    ASSERT_TRUE(qx::xbase::Table::create(folder + "Projekte.dbf", {{"NR", 'N', 2, 0}}).ok());
    qx::xbase::Table t;
    ASSERT_TRUE(t.open(folder + "Schueler.dbf").ok());
    for (int i = 0; i < count; ++i) ASSERT_TRUE(t.appendBlank().ok());
  };
  const std::string data = (schoolFolder() / "Daten").string() + "/";
  const std::string other = (top / "server").string() + "/";
  fs::create_directories(data);
  fs::create_directories(other);
  pupils(data, 2);
  pupils(other, 3);
  struct Setup : qx::datasafety::NetzUi {
    void info(const std::string&, const std::string&) override {}
    void warning(const std::string&, const std::string&) override {}
    void exclamation(const std::string&, const std::string&) override {}
    bool question(const std::string&, const std::string&) override { return false; }
  };
  struct Ui : FakeUi {
    std::string other;
    std::vector<std::uint32_t> counts;  // of "Schueler.dbf", before and after the move
    // The bare name carries no folder; if it does not open, 0 is recorded.
    void count() {
      qx::xbase::DBSERVER s("Schueler.dbf");
      counts.push_back(s.USED() ? s.RECCOUNT() : 0);
    }
    // The count is taken once inside the running start and again only if netzOk reports that it
    // switched to the other folder. The Setup answers every question with no.
    int exec() override {
      count();
      Setup setup;
      if (qx::datasafety::netzOk(other, "", setup, {}).switched) count();
      return FakeUi::exec();
    }
  } ui;
  ui.other = other;
  ui.passwords = {"x"};
  ASSERT_EQ(StartSequence(ui, options()).run(), StartEnd::Normal);
  // 2 comes from the data folder before the move and 3 from the other folder after it.
  EXPECT_EQ(ui.counts, (std::vector<std::uint32_t>{2, 3}));
}
