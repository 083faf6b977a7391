// The direct takeover of the pupils from the card-index program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/safecommit.h"
#include "data/services.h"
#include "datasafety/import/cardindextable.h"
#include "datasafety/import/takeover.h"
#include "fixture.h"
#include "foundation/inifile.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/win/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/files.h"
#include "tests/common/fail_from.h"

namespace qx::datasafety::test {
namespace {

// Field layout of the card-index table used by every case that does not write its own. With these
// rows, a full takeover is expected to yield only the first and third rows (DATEI "2" and "2a");
// the rows with DATEI "1" and "3" do not appear among the pupils.
const char* const kFoxSpec =
    "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); GEBDAT D; BEMERK M; SEX N(1,0); KL_NR N(3,0)";
const char* const kFoxRows =
    "[[\"5a\", \"M\\u00fcller\", \"J\\u00f6rg\", \"2\", \"2010-05-06\", \"B\", 1, 1],"
    " [\"5a\", \"Alt\", \"Abgang\", \"1\", \"2010-05-06\", \"B\", 0, 2],"
    " [\"6b\", \"Stra\\u00dfer\", \"\\u00c4nne\", \"2a\", \"2010-05-06\", \"\", 1, 3],"
    " [\"7c\", \"Neu\", \"Bewerber\", \"3\", \"2010-05-06\", \"\", 0, 4]]";

// Whether a staging folder was left in the data folder.
bool stagingLeft(const std::string& data) {
  // rfind with position 0 is a prefix test, so any entry whose name starts with "~qx", or the
  // exact name ".qxcommit", counts as a leftover.
  for (const auto& e : std::filesystem::directory_iterator(data))
    if (e.path().filename().string().rfind("~qx", 0) == 0 || e.path().filename() == ".qxcommit") return true;
  return false;
}

// Snapshot of every file in the data folder whose name starts, case-sensitively, with "Schueler",
// keyed by name and holding its bytes; two snapshots compare equal only when the same files exist
// with identical contents.
std::map<std::string, std::string> pupilsFiles(const std::string& data) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(data)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("Schueler", 0) == 0) m[n] = readBytes(e.path());
  }
  return m;
}

// The table file `dbf` with the type letter of `field` in its header set to `type`.
std::string withTypeLetter(std::string dbf, const std::string& field, char type) {
  // Field descriptors follow the 32-byte dBASE header in 32-byte steps until the 0x0D terminator.
  // Each starts with the name, NUL-padded to 11 bytes, and byte 11 is the type letter. Comparing
  // size+1 bytes includes the NUL, so "KLASSE" never matches a longer name; the second descriptor
  // sits at 64 and its type letter at 75.
  for (std::size_t at = 32; at + 32 <= dbf.size() && dbf[at] != '\r'; at += 32)
    if (dbf.compare(at, field.size() + 1, field.c_str(), field.size() + 1) == 0) {
      dbf[at + 11] = type;
      return dbf;
    }
  // Only marks the test failed; the table comes back unchanged so the caller still runs.
  ADD_FAILURE() << "no field " << field;
  return dbf;
}

// The pupils as "class|surname|first name", in stored order.
std::vector<std::string> rows(const std::vector<Pupil>& list) {
  std::vector<std::string> out;
  for (const Pupil& p : list) out.push_back(p.klasse + "|" + p.zuname + "|" + p.vorname);
  return out;
}

// Builds a card-index folder holding Bestand.dbf, points the settings at it, adds two existing
// pupils, and swaps the after-import hooks for counting ones.
class Takeover : public School {
 protected:
  void SetUp() override {
    School::SetUp();
    // The folder is found through two ini files: QXProjekt.ini [Merovial] Einstellungspfad names a
    // ProgramData folder, whose WOX-Soft/QX/001/QXGlobal.INI [Pfad] LetzterPfad names this folder.
    mero = path("MEROVIAL/DATEN/");
    std::filesystem::create_directories(mero);
    ASSERT_TRUE(qx::test::writeCardIndex("fp", mero + "Bestand.dbf", kFoxSpec, kFoxRows));
    const std::string appdata = path("wine/ProgramData/");
    INIFILE(settings + "QXProjekt.ini").WRITESTRING("Merovial", "Einstellungspfad", appdata);
    std::filesystem::create_directories(appdata + "WOX-Soft/QX/001");
    INIFILE(appdata + "WOX-Soft/QX/001/QXGlobal.INI").WRITESTRING("Pfad", "LetzterPfad", mero);
    // These two pupils are the state that every refused or failed takeover must leave untouched.
    addPupils({{"4a", "Bisher", "Berta"}, {"4b", "Vorher", "Viktor"}});
    // Kept so TearDown can restore the hooks, which otherwise would keep lambdas capturing this
    // fixture.
    saved = afterImport();
    // Both hooks run the real check silently and bump `checks`, so a finished takeover gives 2 and
    // a refused one 0.
    afterImport().fileCheck = [this](gui::Window*) {
      ++checks;
      data::SilentUi ui;
      data::FILECHECK(ui);
    };
    afterImport().reorganisation = [this](gui::Window*) {
      ++checks;
      data::SilentUi ui;
      data::REORGANISATION(ui);
    };
  }
  void TearDown() override {
    // The fail point is cleared as well, so a hook set by a failed case cannot reach the next
    // test.
    afterImport() = saved;
    win::setFailPoint(nullptr);
    School::TearDown();
  }
  std::string mero;
  int checks = 0;
  AfterImport saved;
};

TEST_F(Takeover, CurrentPupilsReplaceThePupilsTable) {
  const auto before = pupilsFiles(data);
  Boxes boxes;
  // Only the question ending "einlesen?" gets Yes; every other box is answered with 0.
  boxes.answer = [](const gui::DialogShown& b) { return b.text.find("einlesen?") != std::string::npos ? gui::IDYES : 0; };
  EINLESEN_DIREKT(nullptr);
  // At least: folder found, the question, data read in, takeover finished.
  ASSERT_GE(boxes.shown.size(), 4u);
  EXPECT_EQ(boxes.shown[0].text, "Es wurden QX-Daten im Verzeichnis\n" + mero + "\ngefunden.");
  EXPECT_EQ(boxes.shown[1].text, "Wollen Sie die Daten aus dem Verzeichnis\n" + mero + "\neinlesen?");
  EXPECT_EQ(boxes.shown[1].caption, "Abfrage");
  EXPECT_EQ(boxes.shown[1].defaultButton, gui::IDNO);
  EXPECT_TRUE(boxes.any("Die Daten aus MEROVIAL wurden eingelesen."));
  EXPECT_EQ(boxes.shown.back().text, "Die Übernahme der Daten aus MEROVIAL ist beendet.");
  EXPECT_EQ(checks, 2);
  const auto list = pupils();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].zuname, "Müller");
  EXPECT_EQ(list[1].vorname, "Änne");
  {
    xbase::DBSERVER s(data + "Schueler.dbf");
    // Every record of the new pupils table has zero in the three wish fields and PROJEKT, and the
    // table carries 8 index orders.
    for (s.GOTOP(); !s.EOF_(); s.SKIP())
      for (const char* f : {"WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"}) EXPECT_EQ(std::get<double>(s.FIELDGET(f)), 0.0);
    EXPECT_EQ(s.ORDERCOUNT(), 8);
  }
  // The old pupils are kept as a safety copy; nothing of the card-index program stays behind.
  const std::string safety = takeoverSafetyFolder() + "Daten/";
  // The safety copy must be byte-identical to the pupils table and index as they were before the
  // takeover.
  EXPECT_EQ(readBytes(safety + "Schueler.dbf"), before.at("Schueler.dbf"));
  EXPECT_EQ(readBytes(safety + "Schueler.cdx"), before.at("Schueler.cdx"));
  EXPECT_FALSE(stagingLeft(data));
  // Checked case-insensitively, so no spelling of the copied card-index table may remain in the
  // data folder.
  EXPECT_FALSE(win::existsNoCase(data + "Bestand.dbf"));
}

TEST_F(Takeover, FolderChosenByTheUser) {
  // With the settings path empty, the folder is not found and the user is asked for one.
  INIFILE(settings + "QXProjekt.ini").WRITESTRING("Merovial", "Einstellungspfad", "");
  struct Case {
    const char* name;
    std::string chosen;
    const char* lastBox;
    bool replaced;
  };
  const Case cases[] = {
      {"cancelled", "", "Abbruch wegen fehlender Pfadangabe!", false},
      {"a folder without the table", path("leer"), "wurden keine QX-Daten gefunden!", false},
      {"the card-index folder", mero, "Die Übernahme der Daten aus MEROVIAL ist beendet.", true},
  };
  // Exists but holds no Bestand.dbf.
  std::filesystem::create_directories(path("leer"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder dialog returns c.chosen; the empty string stands for a cancelled choice.
    gui::DialogAnswererScope folder(gui::DialogShown::Folder, [&](const gui::DialogShown&) { return c.chosen; });
    Boxes boxes;
    boxes.answer = [](const gui::DialogShown& b) { return b.caption == "Abfrage" ? gui::IDYES : 0; };
    EINLESEN_DIREKT(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Es wurden KEINE Merovial-Daten gefunden."));
    EXPECT_NE(boxes.shown.back().text.find(c.lastBox), std::string::npos) << boxes.shown.back().text;
    // The pupils are replaced only in the third case; the other two keep Bisher and Vorher.
    EXPECT_EQ(pupils().size(), 2u);
    EXPECT_EQ(pupils()[0].zuname, c.replaced ? "Müller" : "Bisher");
  }
}

// State read by failHere. gFailAt names the step, gCalls counts its calls during one run, and
// failing starts at call gFailFrom: with 3, the first two calls pass and the third and later ones
// fail.
const char* gFailAt = nullptr;
int gFailFrom = 1;  // the call of the step that fails first
int gCalls = 0;
bool gCopyFails = false;  // every copy fails at its first block
// Fail-point hook for the whole run; gCopyFails makes every copy write fail, whatever step gFailAt
// names.
bool failHere(std::string_view step) {
  if (gCopyFails && step == win::failpoint::kCopyWrite) return true;
  return gFailAt && step == gFailAt && ++gCalls >= gFailFrom;
}

TEST_F(Takeover, EveryFailureLeavesThePupilsTableAsItWas) {
  const std::string good = readBytes(mero + "Bestand.dbf");
  const std::string memo = readBytes(mero + "Bestand.fpt");
  // A card-index table with no DATEI field, for the "no DATEI field" case.
  ASSERT_TRUE(qx::test::writeCardIndex("fp", path("nodatei/Bestand.dbf"), "KLASSE C(14); ZUNAME_S C(20); NOTIZ M",
                                       "[[\"5a\", \"A\", \"x\"]]"));
  std::string rows;
  // Builds a 40-record JSON array (Name0 to Name39, KL_NR 0 to 39): "[" opens the first record, ",
  // " separates the rest, and the closing "]" is added when the table is written.
  for (int i = 0; i < 40; ++i)
    rows += std::string(rows.empty() ? "[" : ", ") + "[\"5a\", \"Name" + std::to_string(i) + "\", \"V\", \"2\", \"2010-05-06\", \"\", 1, " +
            std::to_string(i) + "]";
  ASSERT_TRUE(qx::test::writeCardIndex("fp", path("vierzig/Bestand.dbf"), kFoxSpec, rows + "]"));
  const std::string forty = readBytes(path("vierzig/Bestand.dbf"));
  struct Case {
    const char* name;
    std::string dbf;
    bool withMemo;
    const char* failAt;
    bool otherProcess;
    const char* says;
    std::uint64_t padTo = 0;   // the card-index table grown (sparse) to this size
    bool protect = false;      // the pupils table write-protected
    int from = 1;              // the call of the fail point that fails first
  };
  const std::string protectedText =
      "Die Datei \u201ESchueler.dbf\u201C im Datenordner \u201E" + data + "\u201C ist schreibgeschützt.";
  const Case cases[] = {
      {"memo file missing", good, false, nullptr, false, "Datei BESTAND.FPT fehlt!"},
      {"no DATEI field", readBytes(path("nodatei/Bestand.dbf")), true, nullptr, false, "kein Feld DATEI"},
      {"garbage header", std::string(700, 'G'), true, nullptr, false, "wurden keine QX-Daten gefunden!"},
      {"pupils table held by another process", good, true, nullptr, true, "wird gerade von einem anderen Programm"},
      {"new table not written", good, true, failpoint::kCardIndexWrite, false,
       "Schülertabelle konnte nicht geschrieben"},
      {"a record of the card index unreadable half-way", good, true, xbase::failpoint::kReadRecord, false,
       "Die Datei BESTAND.DBF konnte nicht vollständig gelesen werden.", 0, false, 3},
      {"commit: locks", good, true, data::failpoint::kCommitLock, false, "nichts verändert"},
      {"commit: safety copy", good, true, data::failpoint::kCommitSafety, false, "Sicherung der bisherigen Daten"},
      {"commit: journal", good, true, data::failpoint::kCommitJournal, false, "nichts verändert"},
      {"commit: moving the old files aside", good, true, data::failpoint::kCommitMoveOld, false,
       "konnte nicht ersetzt werden"},
      {"commit: moving the new files in", good, true, data::failpoint::kCommitMoveNew, false,
       "konnte nicht ersetzt werden"},
      {"40 records padded to 3 GiB: refused before anything is copied", forty,
       true, nullptr, false,
       "Die Datei BESTAND.DBF ist beschädigt: Im Kopf der Datei stehen 40 Datensätze, die Datei enthält aber",
       std::uint64_t{3} << 30},
      {"a record short", forty.substr(0, forty.size() - 50), true, nullptr, false,
       "Die Datei BESTAND.DBF ist unvollständig"},
      {"pupils table write-protected", good, true, nullptr, false, protectedText.c_str(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(mero + "Bestand.dbf", c.dbf);
    // truncate extends the file sparsely to 3 GiB, while the header still states 40 records.
    if (c.padTo) ASSERT_EQ(::truncate((mero + "Bestand.dbf").c_str(), static_cast<off_t>(c.padTo)), 0);
    // A copy would fail at once: a table refused after its copy shows the copy's box.
    gCopyFails = c.padTo != 0;
    // Read-only for everyone; reset to 0644 after every case, whether or not it was set.
    if (c.protect) std::filesystem::permissions(data + "Schueler.dbf", std::filesystem::perms(0444));
    // The memo file is removed first and written back only for cases that want it.
    std::filesystem::remove(mero + "Bestand.fpt");
    if (c.withMemo) writeBytes(mero + "Bestand.fpt", memo);
    const auto before = pupilsFiles(data);
    pid_t child = -1;
    int ready[2];
    // A child process opens Schueler.dbf and holds it until SIGTERM. It reports over the pipe
    // whether the open succeeded, so the takeover starts only once the table is really held. _exit
    // skips the test framework's exit handlers in the child.
    if (c.otherProcess) {
      ASSERT_EQ(::pipe(ready), 0);
      child = ::fork();
      if (child == 0) {
        xbase::Table t;
        const bool opened = t.open(data + "Schueler.dbf").ok();
        const char b = opened ? '1' : '0';
        (void)::write(ready[1], &b, 1);
        ::pause();
        ::_exit(0);
      }
      char b = 0;
      ASSERT_EQ(::read(ready[0], &b, 1), 1);
      ASSERT_EQ(b, '1');
    }
    gFailAt = c.failAt;
    gFailFrom = c.from;
    gCalls = 0;
    win::setFailPoint(failHere);
    Boxes boxes;
    boxes.answer = [](const gui::DialogShown& b) { return b.caption == "Abfrage" ? gui::IDYES : 0; };
    checks = 0;
    EINLESEN_DIREKT(nullptr);
    // Hooks, permissions and fail state are reset before any assertion, so later cases and the
    // snapshot reads run normally.
    win::setFailPoint(nullptr);
    gCopyFails = false;
    std::filesystem::permissions(data + "Schueler.dbf", std::filesystem::perms(0644));
    gFailAt = nullptr;
    if (child > 0) {
      ::kill(child, SIGTERM);
      ::waitpid(child, nullptr, 0);
      ::close(ready[0]);
      ::close(ready[1]);
    }
    // Whatever the failure, the pupils files are byte-identical, no success box or check ran, and
    // no staging files remain.
    EXPECT_EQ(pupilsFiles(data), before);
    EXPECT_TRUE(boxes.any(c.says)) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
    EXPECT_FALSE(boxes.any("Die Übernahme der Daten aus MEROVIAL ist beendet."));
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(stagingLeft(data));
  }
  // Answering No changes nothing either.
  writeBytes(mero + "Bestand.dbf", good);
  const auto before = pupilsFiles(data);
  Boxes boxes;
  // The question is not answered with Yes here, so only the found box and the question appear.
  EINLESEN_DIREKT(nullptr);
  EXPECT_EQ(pupilsFiles(data), before);
  EXPECT_EQ(boxes.shown.size(), 2u);
}

// A field whose type letter is damaged in the card-index table's header is
// read as text, as the medium import reads it: no pupil loses it.
TEST_F(Takeover, FieldWithADamagedTypeLetterIsTakenOver) {
  // Each field gets a fresh fixture through TearDown and SetUp, then its type letter is set to
  // 'X'.
  for (const char* field : {"KLASSE", "ZUNAME_S", "VORNAME_S"}) {
    SCOPED_TRACE(field);
    TearDown();
    SetUp();
    writeBytes(mero + "Bestand.dbf", withTypeLetter(readBytes(mero + "Bestand.dbf"), field, 'X'));
    Boxes boxes;
    boxes.answer = [](const gui::DialogShown& b) { return b.caption == "Abfrage" ? gui::IDYES : 0; };
    EINLESEN_DIREKT(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "Die Übernahme der Daten aus MEROVIAL ist beendet.");
    EXPECT_EQ(rows(pupils()), (std::vector<std::string>{"5a|Müller|Jörg", "6b|Straßer|Änne"}));
  }
}

// A pupils field of another type in the card-index table (here a memo) is
// taken over as well; when its value cannot be read, the takeover is
// refused naming the field, and the pupils stay as they were.
TEST_F(Takeover, FieldOfAnotherTypeIsTakenOverOrTheTakeoverRefused) {
  struct Case {
    const char* name;
    bool pointerBroken;  // the memo pointer of the first record leads past the memo file's end
    std::vector<std::string> pupils;
    const char* lastBox;
  };
  const Case cases[] = {
      {"memo readable", false, {"5a|Müller|Jörg"}, "Die Übernahme der Daten aus MEROVIAL ist beendet."},
      {"memo unreadable",
       true,
       {"4a|Bisher|Berta", "4b|Vorher|Viktor"},
       "Die Datei BESTAND.DBF ist beschädigt: Das Feld \u201EKLASSE\u201C im Datensatz 1 lässt sich nicht lesen.\n"
       "Die Übernahme wurde abgebrochen, die Schülerdaten sind unverändert.\n\n"
       "Bitte lassen Sie die Daten in MEROVIAL prüfen und versuchen Sie es dann erneut."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(qx::test::writeCardIndex("fp", mero + "Bestand.dbf",
                                         "KLASSE M; ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3)",
                                         "[[\"5a\", \"M\\u00fcller\", \"J\\u00f6rg\", \"2\"]]"));
    if (c.pointerBroken) {
      std::string dbf = readBytes(mero + "Bestand.dbf");
      // Header bytes 8 and 9 hold the header length, little-endian, which is the offset of the
      // first record; bytes A1 00 would give 161.
      const std::size_t first = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
      dbf.replace(first + 1, 10, "      9999");  // KLASSE, behind the deletion flag
      writeBytes(mero + "Bestand.dbf", dbf);
    }
    const auto before = pupilsFiles(data);
    Boxes boxes;
    boxes.answer = [](const gui::DialogShown& b) { return b.caption == "Abfrage" ? gui::IDYES : 0; };
    EINLESEN_DIREKT(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, c.lastBox);
    EXPECT_EQ(rows(pupils()), c.pupils);
    // Only the refused case must leave the files byte-identical; the readable case replaces them.
    if (c.pointerBroken) EXPECT_EQ(pupilsFiles(data), before);
    EXPECT_FALSE(stagingLeft(data));
  }
}

// A full disk while the takeover writes into the data folder is told as
// such (not as the card-index program in the way); the pupils table stays
// as it was.
TEST_F(Takeover, FullDiskIsToldAndThePupilsStayAsTheyWere) {
  struct Case {
    const char* name;
    const char* step;
    const char* failed;
  };
  const Case cases[] = {
      {"copying the card-index files", win::failpoint::kCopyWrite,
       "Die Dateien von MEROVIAL konnten nicht ins Datenverzeichnis kopiert werden."},
      {"writing the new pupils table", xbase::failpoint::kWrite,
       "Die neue Schülertabelle konnte nicht geschrieben werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = pupilsFiles(data);
    Boxes boxes;
    boxes.answer = [](const gui::DialogShown& b) { return b.caption == "Abfrage" ? gui::IDYES : 0; };
    {
      // Fails the named step from its first call; failed() above zero shows that the takeover
      // actually reached that step.
      qx::test::FailFrom full(c.step, 1);
      EINLESEN_DIREKT(nullptr);
      EXPECT_GT(full.failed(), 0);
    }
    ASSERT_FALSE(boxes.shown.empty());
    // Each step's own sentence is followed by the same disk-full text.
    EXPECT_EQ(boxes.shown.back().text,
              std::string(c.failed) +
                  " Auf dem Datenträger ist nicht genug Platz.\n"
                  "Die Übernahme wurde abgebrochen, die Schülerdaten sind unverändert.\n\n"
                  "Bitte schaffen Sie Platz auf dem Datenträger und versuchen Sie es dann noch "
                  "einmal.");
    EXPECT_EQ(pupilsFiles(data), before);
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(stagingLeft(data));
  }
}

}  // namespace
}  // namespace qx::datasafety::test
