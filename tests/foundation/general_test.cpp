/*
 * Tests the general helpers: number and date formatting, input checks that report through message
 * boxes, fixed lists, driver detection from a file's first byte, file removal and copying,
 * diskette checks, and readers of another program's INI file and of startup folders kept in the
 * registry. GeneralTest resets the globals with AXITGLOBAL and installs a box handler that records
 * each box instead of showing it. TearDown restores the old handler and the globals. texts()
 * flattens the record to "caption|text" for comparison. The diskette folder is cleared on both
 * sides of each test so no setting carries over.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "foundation/boxes.h"
#include "foundation/diskette.h"
#include "foundation/general.h"
#include "foundation/globals.h"
#include "tests/foundation/error_support.h"

using qx::Date;
using qx::Value;

namespace {

// One recorded message box; the handler's last argument is not kept.
struct Box {
  qx::BoxKind kind;
  std::string caption, text;
};

class GeneralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::AXITGLOBAL();
    // setBoxHandler returns the handler it replaces, kept in previous so TearDown can put it back.
    previous = qx::setBoxHandler(
        [this](qx::BoxKind k, const std::string& c, const std::string& t, unsigned) {
          boxes.push_back({k, c, t});
          // Every box is answered with 1, so the code under test sees the same choice each time.
          return 1;
        });
    // An empty diskette folder leaves no folder standing for drive A:, the state
    // DiskOkPromptsTwiceThenGivesUp relies on.
    qx::setDisketteFolder("");
  }
  void TearDown() override {
    qx::setBoxHandler(previous);
    qx::setDisketteFolder("");
    qx::AXITGLOBAL();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes) out.push_back(b.caption + "|" + b.text);
    return out;
  }
  qx::BoxHandler previous;
  std::vector<Box> boxes;
  // Tests append names to dir.path() directly, so the path ends in a separator.
  qxtest::TempDir dir;
};

TEST(General, KorrektCutsToOneDecimal) {
  struct Case {
    double in, out;
  } cases[] = {
      {5, 5.0},      {0.25, 0.2},  {2.37, 2.3},    {1.96, 1.9},   {0, 0},
      {9.9996, 10.0},  // rounds up to 10.000 first
      {9.95, 9.9},   {12.345, 12.3}, {123.45, 123.4}, {-1.25, -1.2}, {-0.05, 0.0},
  };
  // The cases show one decimal kept by cutting toward zero, not by rounding: 1.96 gives 1.9, -1.25
  // gives -1.2 and -0.05 gives 0.0. NaN passes through.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(qx::KORREKT(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(qx::KORREKT(NAN)));
}

TEST(General, DateAsAgeCountsWholeYears) {
  const Date today(2026, 12, 14);
  struct Case {
    Date born;
    const char* age;
  } cases[] = {
      {Date(2016, 12, 15), " 9"},  // birthday tomorrow, ten years back
      {Date(2016, 12, 14), "10"},  // birthday today
      {Date(2016, 11, 30), "10"},
      {Date(2017, 1, 1), " 9"},
      {Date(2026, 1, 1), " 0"},    // this year
      {Date(2027, 5, 5), " 0"},    // in the future
      {Date(1950, 12, 14), "76"},
      {Date(), " 0"},
  };
  // Only full years before the reference day count, so the day before the birthday still gives the
  // lower number. The result is two characters, right-aligned with a space; an empty Date and a
  // birth after the reference day both give " 0".
  for (const Case& c : cases) EXPECT_EQ(qx::DATEASAGE(c.born, today), c.age) << c.born.toText();
  // Born on 29 February.
  EXPECT_EQ(qx::DATEASAGE(Date(2000, 2, 29), Date(2010, 2, 28)), " 9");
  // A leap-day birthday counts as reached on 1 March in a non-leap year, not on 28 February.
  EXPECT_EQ(qx::DATEASAGE(Date(2000, 2, 29), Date(2010, 3, 1)), "10");
  EXPECT_EQ(qx::DATEASAGE(Date(2000, 2, 29), Date(2012, 2, 29)), "12");
}

TEST_F(GeneralTest, DatumOkAcceptsEmptyAndRealDatesAndComplainsOnce) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},          {"   ", true},         {"31.12.2024", true}, {" 1.2.2024", true},
      {"32.01.2024", false}, {"29.02.2023", false}, {"  .  .    ", false}, {"heute", false},
  };
  for (const Case& c : cases) {
    boxes.clear();
    // Blank or all-space text counts as no date and passes silently. Each invalid text, including
    // the empty date mask and a leap day in a non-leap year, raises exactly one box with this
    // fixed caption and text.
    EXPECT_EQ(qx::DATUM_OK(c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(boxes.empty()) << c.text;
    } else {
      EXPECT_EQ(texts(), std::vector<std::string>{"Datumseingabe|Bitte korrektes Datum eingeben !"});
    }
  }
}

TEST(General, BarcodesArePaddedWithZeros) {
  // Numbers and strings alike are left-padded with zeros to seven characters; longer input comes
  // back unchanged and an empty string gives seven zeros.
  EXPECT_EQ(qx::MAKEBARCODES(Value(42)), "0000042");
  EXPECT_EQ(qx::MAKEBARCODES(Value("123")), "0000123");
  EXPECT_EQ(qx::MAKEBARCODES(Value("1234567")), "1234567");
  EXPECT_EQ(qx::MAKEBARCODES(Value("12345678")), "12345678");
  EXPECT_EQ(qx::MAKEBARCODES(Value("")), "0000000");
}

TEST(General, ArrayComparisonIsNonExact) {
  using qx::Array;
  // Strings compare non-exactly: a left string that starts with the right one matches, not the
  // reverse, and arrays of different lengths do not match here.
  EXPECT_TRUE(qx::ARRAYVERGLEICH(Array{Value("ABC")}, Array{Value("AB")}));
  EXPECT_FALSE(qx::ARRAYVERGLEICH(Array{Value("AB")}, Array{Value("ABC")}));
  EXPECT_FALSE(qx::ARRAYVERGLEICH(Array{Value("A")}, Array{Value("A"), Value("B")}));
  EXPECT_TRUE(qx::ARRAYVERGLEICH(Array{}, Array{}));
  EXPECT_TRUE(qx::ARRAYVERGLEICH(Array{Value(1), Value("xy")}, Array{Value(1), Value("x")}));
  EXPECT_FALSE(qx::ARRAYVERGLEICH(Array{Value(1)}, Array{Value(2)}));
}

TEST(General, FixedLists) {
  auto subjects = qx::FACHARRAY();
  auto fields = qx::FELDANMELDUNG();
  ASSERT_EQ(subjects.size(), 16u);
  ASSERT_EQ(fields.size(), 16u);
  EXPECT_EQ(subjects[0], "Religionslehre");
  // Subject names keep their trailing spaces, so comparisons must include the padding.
  EXPECT_EQ(subjects[2], "Deutsch" + std::string(16, ' '));
  EXPECT_EQ(subjects[4], "Geschichte / Gemeinschaftskunde ");
  EXPECT_EQ(subjects[13], "Technik      ");
  EXPECT_EQ(subjects[15], "Pflichtfach aus Klasse 8");
  EXPECT_EQ(fields[4], "GesJ");
  EXPECT_EQ(fields[15], "Note_Kl8");
  EXPECT_EQ(qx::BUCHSORTIERUNG(), (std::vector<std::string>{"Titel", "Fach", "Buch-Barcode", "Zustand"}));
  EXPECT_EQ(qx::GETDBARRAY().size(), 6u);
  EXPECT_EQ(qx::GETDBARRAY()[0], "Schueler.dbf");
}

TEST_F(GeneralTest, LogAnlShowsItsBox) {
  EXPECT_TRUE(qx::LOG_ANL());
  ASSERT_EQ(boxes.size(), 1u);
  // LOG_ANL returns true after showing exactly one Info box.
  EXPECT_EQ(boxes[0].kind, qx::BoxKind::Info);
  EXPECT_EQ(boxes[0].text, "log_Anl");
}

TEST_F(GeneralTest, GetRddReadsTheFirstByte) {
  struct Case {
    std::string name, bytes, driver;
  } cases[] = {
      {"a.dbf", std::string("\xF5\x7A\x01", 3), "DBFCDX"},
      {"b.dbf", std::string("\x03\x7A", 2), "DBFCDX"},
      {"c.dbf", std::string("\x07", 1), "DBFNTX"},
      {"d.dbf", std::string("\x83", 1), "DBFNTX"},
      {"e.dbf", std::string("\x8B", 1), "DBFMDX"},
      {"f.txt", "Hallo", ""},
      {"g.dbf", "", ""},
      {"h.dbf", std::string("\x30", 1), ""},
  };
  for (const Case& c : cases) {
    qxtest::writeAll(dir.path() + c.name, c.bytes);
    // The listed first bytes map to the three driver names. A non-.dbf name, an empty file, an
    // unlisted byte, a missing file, an empty path and a folder all give an empty string.
    EXPECT_EQ(qx::GETRDD(dir.path() + c.name), c.driver) << c.name;
  }
  // A.DBF is found as a.dbf, so the lookup ignores case.
  EXPECT_EQ(qx::GETRDD(dir.path() + "A.DBF"), "DBFCDX");  // any case
  EXPECT_EQ(qx::GETRDD(dir.path() + "fehlt.dbf"), "");
  EXPECT_EQ(qx::GETRDD(""), "");
  EXPECT_EQ(qx::GETRDD(dir.path()), "");  // a folder
}

TEST_F(GeneralTest, KillTempsErasesTheThreeTableFilesOnly) {
  for (const char* n : {"Neu_Schueler.DBF", "neu_schueler.fpt", "Neu_Schueler.TMP", "Neu_Schueler.CDX",
                        "Anders.DBF"})
    qxtest::writeAll(dir.path() + n, "x");
  // The argument is trimmed and its extension swapped for DBF, FPT and TMP, each matched without
  // regard to case; the CDX index and other tables remain.
  qx::KILLTEMPS("  " + dir.path() + "Neu_Schueler.DBF ");
  EXPECT_FALSE(qx::win::pathExists(dir.path() + "Neu_Schueler.DBF"));
  EXPECT_FALSE(qx::win::pathExists(dir.path() + "neu_schueler.fpt"));
  EXPECT_FALSE(qx::win::pathExists(dir.path() + "Neu_Schueler.TMP"));
  EXPECT_TRUE(qx::win::pathExists(dir.path() + "Neu_Schueler.CDX"));
  EXPECT_TRUE(qx::win::pathExists(dir.path() + "Anders.DBF"));
  // Missing files and folders in their place are skipped.
  std::filesystem::create_directory(dir.path() + "Ordner.DBF");
  // Only Ordner.DBF exists and, being a folder, is left in place; an empty name is accepted as
  // well.
  qx::KILLTEMPS(dir.path() + "Ordner.xyz");
  EXPECT_TRUE(qx::win::pathExists(dir.path() + "Ordner.DBF"));
  qx::KILLTEMPS("");
}

TEST_F(GeneralTest, ShellCopyCopiesExactlyOneRegularFile) {
  const std::string src = dir.path() + "quelle.txt";
  qxtest::writeAll(src, "neu");
  qxtest::writeAll(dir.path() + "ziel.txt", "alt und länger");
  // The shorter source fully replaces the longer target, leaving no tail of the old content.
  EXPECT_TRUE(qx::_SHCOPY(src, dir.path() + "ziel.txt"));
  EXPECT_EQ(qxtest::readAll(dir.path() + "ziel.txt"), "neu");

  const std::string folder = dir.sub("ordner");
  struct Case {
    std::string from, to;
  } refused[] = {
      {dir.path() + "*.txt", dir.path() + "stern.txt"},  // no wildcards
      {folder, dir.path() + "ordnerkopie"},              // no folders
      {src, folder},                                     // not onto a folder
      {src, src},                                        // not onto itself
      {dir.path() + "fehlt.txt", dir.path() + "x.txt"},
      {"", dir.path() + "y.txt"},
      {src, dir.path() + "gibtsnicht/z.txt"},
  };
  for (const Case& c : refused) EXPECT_FALSE(qx::_SHCOPY(c.from, c.to)) << c.from << " -> " << c.to;
  EXPECT_FALSE(qx::win::pathExists(dir.path() + "stern.txt"));
  EXPECT_FALSE(qx::win::pathExists(dir.path() + "ordnerkopie"));
  EXPECT_EQ(qxtest::readAll(src), "neu");
  // The three remaining entries show that no refused case left a partial copy behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 3u);  // quelle, ziel, ordner: no copy left behind
}

TEST_F(GeneralTest, DirProgrammChangesToTheProgramFolder) {
  const auto before = std::filesystem::current_path();
  qx::SETGLOBAL("CPRGPFAD", dir.path());
  // DIRPROGRAMM switches the working directory to the CPRGPFAD global. canonical matches the
  // resolved current path, and the old directory is restored for later tests.
  qx::DIRPROGRAMM();
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
  std::filesystem::current_path(before);
}

// --- diskette ---------------------------------------------------------------

TEST_F(GeneralTest, DiskOkPromptsTwiceThenGivesUp) {
  // The insert prompt is shown twice, then a final failure box: three boxes in all.
  EXPECT_FALSE(qx::DISK_OK("A:", "read"));  // no folder stands for A:
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Diskettenprüfung|Bitte Diskette in Laufwerk A einlegen",
                         "Diskettenprüfung|Bitte Diskette in Laufwerk A einlegen",
                         "Diskettenprüfung|Zugriff auf Diskette NICHT möglich !"}));
}

TEST_F(GeneralTest, DiskOkCases) {
  const std::string medium = dir.sub("medium");
  const std::string locked = dir.sub("gesperrt");
  // Mode 0555 makes the folder read-only, so the write check fails there.
  std::filesystem::permissions(locked, std::filesystem::perms(0555));
  struct Case {
    std::string folder, drive, mode;
    bool ok;
    std::vector<std::string> boxes;
  } cases[] = {
      {medium, "A:", "read", true, {}},
      {medium, " a ", "READ", true, {}},
      {medium, "A:", "write", true, {"Information|Disk bereit?"}},
      {locked, "A:", "write", false,
       {"Information|Disk bereit?", "Diskettenprüfung|Bitte Schreibschutz entfernen",
        "Information|Disk bereit?", "Diskettenprüfung|Bitte Schreibschutz entfernen",
        "Information|Disk bereit?", "Diskettenprüfung|Schreiben auf Diskette NICHT möglich !"}},
      {"", medium, "read", true, {}},  // a drive given as a folder
      {medium, "C:", "read", false,
       {"Diskettenprüfung|Bitte Diskette in Laufwerk C einlegen",
        "Diskettenprüfung|Bitte Diskette in Laufwerk C einlegen",
        "Diskettenprüfung|Zugriff auf Diskette NICHT möglich !"}},
  };
  // Drive and mode are trimmed and case-insensitive. A write check first asks "Disk bereit?", and
  // a write-protected medium repeats ask and warn before the final failure box. With an empty
  // folder, a folder given as the drive is read directly; C: gets the insert prompts.
  for (const Case& c : cases) {
    boxes.clear();
    qx::setDisketteFolder(c.folder);
    EXPECT_EQ(qx::DISK_OK(c.drive, c.mode), c.ok) << c.drive << " " << c.mode << " " << c.folder;
    EXPECT_EQ(texts(), c.boxes) << c.drive << " " << c.mode << " " << c.folder;
  }
  // The write test leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(medium));
}

TEST_F(GeneralTest, DisketteChecksFilesAndSpace) {
  const std::string medium = dir.sub("medium");
  const std::string data = dir.sub("Daten");
  qx::SETGLOBAL("CDATPFAD", data);
  qxtest::writeAll(data + "Schueler.dbf", std::string(1000, 'x'));
  qxtest::writeAll(medium + "SCHUELER.DBF", "x");
  qxtest::writeAll(medium + "Projekte.dbf", "x");
  qx::setDisketteFolder(medium);

  qx::DISKETTE d("read");
  // Constructing DISKETTE runs the check for the given mode; ERFOLG is false right after it.
  EXPECT_TRUE(d.DISKETTE_OK());
  EXPECT_EQ(d.drive(), "A:");
  EXPECT_FALSE(d.ERFOLG());
  // VORHANDEN matches names on the medium without regard to case and returns the object, so
  // DATEIENDA reads its result. One missing name fails the whole list, and a path leaving and
  // re-entering the medium is rejected.
  EXPECT_TRUE(d.VORHANDEN({"Schueler.dbf", "Projekte.dbf"}).DATEIENDA());
  EXPECT_FALSE(d.VORHANDEN({"Schueler.dbf", "Fehlt.dbf", "Projekte.dbf"}).DATEIENDA());
  EXPECT_FALSE(d.VORHANDEN({"../medium/Projekte.dbf"}).DATEIENDA());
  // A list that includes a missing file still passes PLATZ; Schueler.dbf exists in the CDATPFAD
  // folder set above.
  EXPECT_TRUE(d.PLATZ({"Schueler.dbf", "fehlt.dbf"}).PLATZ_OK());
  boxes.clear();
  d.SPEICHERN();
  EXPECT_EQ(texts(), std::vector<std::string>{"Information|Speichern"});

  qx::setDisketteFolder(dir.path() + "weg");
  boxes.clear();
  // With the diskette folder pointing at a missing path, the check fails after three boxes, and
  // PLATZ and VORHANDEN then report failure too.
  qx::DISKETTE none("read");
  EXPECT_FALSE(none.DISKETTE_OK());
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_FALSE(none.PLATZ({"Schueler.dbf"}).PLATZ_OK());
  EXPECT_FALSE(none.VORHANDEN({"Schueler.dbf"}).DATEIENDA());
}

}  // namespace

#include "foundation/registry.h"
#include "platform/win/cp1252.h"

namespace {

TEST_F(GeneralTest, ReadersOfTheOtherProgramsSettings) {
  const std::string ini = dir.path() + "Andere.ini";
  // The INI is stored as cp1252 bytes with CRLF line ends.
  qxtest::writeAll(ini, qx::cp1252::fromUtf8("[FÄCHER]\r\n"
                                             "Fach1=Deutsch\r\nKurz1=DEU\r\n"
                                             "Fach2=Mathematik\r\nKurz2=MA\r\n"
                                             "Fach3=Leer\r\nKurz3=\r\n"
                                             "Fach5=Englisch\r\nKurz5= EN \r\n"
                                             "[Klassen]\r\nKlasse1=5a\r\nKlasse3=5c\r\nKlasse16=10b\r\n"
                                             "Klasse2=\r\nKlasse17=zu viel\r\n"));
  struct Case {
    const char* name;
    const char* subject;
  } cases[] = {
      {"Note_deu", "Deutsch"},    {"X_mat", "Mathematik"}, {"a_ENx", "Englisch"},
      {"Note_Phy", "Phy"},        {"deutsch", "Deutsch"},  // no "_": from the start
      {"Note_", ""},              {"X_zz", "zz"},
  };
  // The part after "_", or the whole name, is compared without regard to case against the trimmed
  // Kurz entries, each taken as a prefix: "ENx" matches " EN " and gives Englisch. With no match
  // or no INI file the part itself is returned, and an empty part gives an empty result.
  for (const Case& c : cases) EXPECT_EQ(qx::GETFACH(c.name, ini), c.subject) << c.name;
  // Empty Klasse and Kurz entries and missing numbers are skipped, Klasse17 lies beyond the range
  // read, and values keep index order.
  EXPECT_EQ(qx::GETKLASSEN(ini), (std::vector<std::string>{"5a", "5c", "10b"}));
  EXPECT_EQ(qx::GETFAECHER(ini), (std::vector<std::string>{"DEU", "MA", "EN"}));
  EXPECT_TRUE(qx::GETKLASSEN(dir.path() + "fehlt.ini").empty());
  EXPECT_EQ(qx::GETFACH("Note_Bio", dir.path() + "fehlt.ini"), "Bio");
}

// Both registry roots point at a temporary folder. CHECKAUTOSTART reads the per-user Startup value
// and CHECKAUTOSTART2 the machine-wide Common Startup value; an unset value gives an empty string.
TEST_F(GeneralTest, StartupFoldersComeFromTheRegistry) {
  const std::string reg = dir.sub("registry");
  ::setenv("QX_REGISTRY_DIR", reg.c_str(), 1);
  ::setenv("QX_REGISTRY_SYSTEM_DIR", reg.c_str(), 1);
  EXPECT_EQ(qx::CHECKAUTOSTART(), "");
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  qx::CLASS_HKCU().WRITESTRING(key, "Startup", "/home/lehrer/.config/autostart");
  qx::CLASS_HKLM().WRITESTRING(key, "Common Startup", "/etc/xdg/autostart");
  EXPECT_EQ(qx::CHECKAUTOSTART(), "/home/lehrer/.config/autostart");
  EXPECT_EQ(qx::CHECKAUTOSTART2(), "/etc/xdg/autostart");
  ::unsetenv("QX_REGISTRY_DIR");
  ::unsetenv("QX_REGISTRY_SYSTEM_DIR");
}

}  // namespace
