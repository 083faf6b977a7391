#include "platform/win/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <optional>

#include "platform/win/cp1252.h"
#include "tempdir.h"

using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;
using qx::win::profileInt;
using qx::win::profileKeys;
using qx::win::profileSections;
using qx::win::profileString;
using qx::win::ProfileStatus;
using qx::win::writeProfileString;

namespace {

// Windows-1252 bytes of a UTF-8 text.
std::string ansi(const std::string& utf8) { return qx::cp1252::fromUtf8(utf8); }

// A file as Windows tools leave it: CR LF, umlauts in 1252, a comment,
// text before the first section, blanks, quotes, a duplicate key and
// malformed lines.
const std::string kFixture = ansi(
    "; Kopfkommentar\r\n"
    "lose=vor der ersten Sektion\r\n"
    "[Setup]\r\n"
    "Datenverzeichnis=/srv/Daten/\r\n"
    "  Leer =\r\n"
    "Blank =  mit Blanks  \r\n"
    "Quoted=\"  in Anführung  \"\r\n"
    "Single='x'\r\n"
    "Halb=\"offen\r\n"
    "Doppelt=erster\r\n"
    "doppelt=zweiter\r\n"
    "Gleich=a=b\r\n"
    "Tab=\twert\t\r\n"
    "; kommentar=kein Eintrag\r\n"
    "ohne Gleichheitszeichen\r\n"
    "=ohne Namen\r\n"
    "[Kaputt\r\n"
    "NachKaputt=gehört zu Setup\r\n"
    "[Fächer]\r\n"
    "Größe=Über 100 €\r\n"
    "[setup]\r\n"
    "Datenverzeichnis=zweite Sektion\r\n");

struct ReadCase {
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(Profile, ReadsTheFixtureAsWindowsDoes) {
  TempDir dir;
  const std::string file = dir / "QXProjekt.ini";
  writeBytes(file, kFixture);
  const ReadCase cases[] = {
      {"Setup", "Datenverzeichnis", "/srv/Daten/"},
      {"SETUP", "DATENVERZEICHNIS", "/srv/Daten/"},   // first section wins over [setup]
      {" Setup ", " datenverzeichnis ", "/srv/Daten/"},
      {"Setup", "Leer", ""},
      {"Setup", "Blank", "mit Blanks"},
      {"Setup", "Quoted", "  in Anführung  "},
      {"Setup", "Single", "x"},
      {"Setup", "Halb", "\"offen"},
      {"Setup", "Doppelt", "erster"},
      {"Setup", "Gleich", "a=b"},
      {"Setup", "Tab", "wert"},
      {"Setup", "NachKaputt", "gehört zu Setup"},
      {"Setup", "; kommentar", std::nullopt},
      {"Setup", "ohne Gleichheitszeichen", std::nullopt},
      {"Setup", "", std::nullopt},
      {"Setup", "lose", std::nullopt},
      {"Setup", "fehlt", std::nullopt},
      {"Fehlt", "Datenverzeichnis", std::nullopt},
      {"Fächer", "Größe", "Über 100 €"},
      {"FÄCHER", "GRÖSSE", std::nullopt},  // ß has no single upper case
      {"fächer", "grÖße", "Über 100 €"},
      {"Kaputt", "NachKaputt", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(profileString(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST(Profile, ListsKeysAndSectionsInFileOrder) {
  TempDir dir;
  const std::string file = dir / "a.ini";
  writeBytes(file, kFixture);
  EXPECT_EQ(profileKeys(file, "setup"),
            (std::vector<std::string>{"Datenverzeichnis", "Leer", "Blank", "Quoted", "Single", "Halb",
                                      "Doppelt", "doppelt", "Gleich", "Tab", "NachKaputt"}));
  EXPECT_EQ(profileKeys(file, "FÄCHER"), (std::vector<std::string>{"Größe"}));
  EXPECT_TRUE(profileKeys(file, "fehlt").empty());
  EXPECT_EQ(profileSections(file), (std::vector<std::string>{"Setup", "Fächer", "setup"}));
}

TEST(Profile, IntegerReading) {
  TempDir dir;
  const std::string file = dir / "n.ini";
  writeBytes(file,
             "[N]\r\nneg=-5\r\nplus= +7\r\nmixed=12abc\r\ntext=abc\r\nempty=\r\nbig=99999999999\r\n"
             "small=-99999999999\r\nmax=2147483647\r\n");
  const std::pair<const char*, std::int32_t> cases[] = {
      {"neg", -5}, {"plus", 7}, {"mixed", 12}, {"text", 0}, {"empty", 0},
      {"big", INT_MAX}, {"small", INT_MIN}, {"max", 2147483647}, {"missing", 42},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(profileInt(file, "n", key, 42), want) << key;
  EXPECT_EQ(profileInt(dir / "nofile.ini", "n", "neg", 0), 0);
}

TEST(Profile, RoundTripWithUmlautsWritesCp1252AndCrLf) {
  TempDir dir;
  const std::string file = dir / "neu.ini";
  EXPECT_EQ(writeProfileString(file, "Fächer", "Größe", "Äpfel, Öl & Übermaß für 5 €"), ProfileStatus::Ok);
  EXPECT_EQ(writeProfileString(file, "Fächer", "Zweite", ""), ProfileStatus::Ok);
  EXPECT_EQ(writeProfileString(file, "Setup", "Pfad", "/home/schule/"), ProfileStatus::Ok);
  EXPECT_EQ(readBytes(file),
            "[F\xE4" "cher]\r\nGr\xF6\xDF" "e=\xC4pfel, \xD6l & \xDC" "berma\xDF f\xFCr 5 \x80\r\n"
            "Zweite=\r\n[Setup]\r\nPfad=/home/schule/\r\n");
  EXPECT_EQ(profileString(file, "FÄCHER", "größe"), "Äpfel, Öl & Übermaß für 5 €");
  EXPECT_EQ(profileString(file, "Fächer", "Zweite"), "");
}

TEST(Profile, RewriteKeepsCommentsUnknownLinesAndOrder) {
  TempDir dir;
  const std::string file = dir / "k.ini";
  writeBytes(file,
             "; Kopf\n"
             "lose Zeile\n"
             "[A]\n"
             "eins=1\n"
             "; mitten\n"
             "zwei=2\n"
             "\n"
             "; Kommentar am Ende von A\n"
             "[B]\n"
             "x=y\n");
  EXPECT_EQ(writeProfileString(file, "a", "EINS", "neu"), ProfileStatus::Ok);  // replaced in place
  EXPECT_EQ(writeProfileString(file, "A", "drei", "3"), ProfileStatus::Ok);    // after the last entry
  EXPECT_EQ(writeProfileString(file, "C", "z", "26"), ProfileStatus::Ok);      // new section at the end
  EXPECT_EQ(writeProfileString(file, "b", "X", std::nullopt), ProfileStatus::Ok);
  EXPECT_EQ(readBytes(file),
            "; Kopf\r\n"
            "lose Zeile\r\n"
            "[A]\r\n"
            "eins=neu\r\n"
            "; mitten\r\n"
            "zwei=2\r\n"
            "drei=3\r\n"
            "\r\n"
            "; Kommentar am Ende von A\r\n"
            "[B]\r\n"
            "[C]\r\n"
            "z=26\r\n");
}

TEST(Profile, DeletingASectionTakesOnlyItsLines) {
  TempDir dir;
  const std::string file = dir / "d.ini";
  writeBytes(file, "[Schueler]\r\nPosition=1,2\r\n; c\r\n[Projekte]\r\nPosition=3\r\n[schueler]\r\nz=1\r\n");
  EXPECT_EQ(writeProfileString(file, "SCHUELER", std::nullopt, std::nullopt), ProfileStatus::Ok);
  EXPECT_EQ(readBytes(file), "[Projekte]\r\nPosition=3\r\n[schueler]\r\nz=1\r\n");
  EXPECT_EQ(writeProfileString(file, "Fehlt", std::nullopt, std::nullopt), ProfileStatus::Ok);
  EXPECT_EQ(writeProfileString(file, "Projekte", "fehlt", std::nullopt), ProfileStatus::Ok);
  EXPECT_EQ(readBytes(file), "[Projekte]\r\nPosition=3\r\n[schueler]\r\nz=1\r\n");
}

TEST(Profile, DeletesOnAMissingFileCreateNothing) {
  TempDir dir;
  const std::string file = dir / "nichts.ini";
  EXPECT_EQ(writeProfileString(file, "A", "b", std::nullopt), ProfileStatus::Ok);
  EXPECT_EQ(writeProfileString(file, "A", std::nullopt, std::nullopt), ProfileStatus::Ok);
  EXPECT_EQ(writeProfileString(file, std::nullopt, std::nullopt, std::nullopt), ProfileStatus::Ok);
  EXPECT_TRUE(dir.names().empty());
}

TEST(Profile, ReadOnlyFileIsAFailedWriteAndStaysUnchanged) {
  TempDir dir;
  const std::string file = dir / "ro.ini";
  writeBytes(file, "[A]\r\nb=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(writeProfileString(file, "A", "b", "2"), ProfileStatus::Failed);
  EXPECT_EQ(writeProfileString(file, "A", std::nullopt, std::nullopt), ProfileStatus::Failed);
  EXPECT_EQ(readBytes(file), "[A]\r\nb=1\r\n");
  EXPECT_EQ(profileString(file, "A", "b"), "1");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"ro.ini"}));
}

TEST(Profile, ReadOnlyOrMissingFolderIsAFailedWrite) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0555), 0);
  EXPECT_EQ(writeProfileString(dir / "ro/x.ini", "A", "b", "1"), ProfileStatus::Failed);
  EXPECT_TRUE(dir.names("ro").empty());
  EXPECT_EQ(writeProfileString(dir / "fehlt/x.ini", "A", "b", "1"), ProfileStatus::Failed);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"ro"}));
}

TEST(Profile, UnreadableFileReadsAsMissingAndIsNeverOverwritten) {
  TempDir dir;
  // A folder where the file should be cannot be read by anybody.
  ASSERT_EQ(::mkdir((dir / "ordner.ini").c_str(), 0755), 0);
  EXPECT_EQ(profileString(dir / "ordner.ini", "A", "b"), std::nullopt);
  EXPECT_EQ(writeProfileString(dir / "ordner.ini", "A", "b", "1"), ProfileStatus::Failed);
  if (::geteuid() != 0) {
    const std::string file = dir / "geheim.ini";
    writeBytes(file, "[A]\r\nb=1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    EXPECT_EQ(profileString(file, "A", "b"), std::nullopt);
    EXPECT_EQ(writeProfileString(file, "A", "c", "2"), ProfileStatus::Failed);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(readBytes(file), "[A]\r\nb=1\r\n");
  }
}

TEST(Profile, BadInputIsRefusedAndLeavesTheFileAlone) {
  TempDir dir;
  const std::string file = dir / "bad.ini";
  writeBytes(file, "[A]\r\nb=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"A", "b", "zwei\r\n[Injected]\r\nx=1"},
      {"A", "b", "nur LF\n"},
      {"A", "k=v", "1"},
      {"A", "", "1"},
      {"A", "   ", "1"},
      {"A", "[x", "1"},
      {"A", ";x", "1"},
      {"A]", "b", "1"},
      {"A\nB", "b", "1"},
      {"A", "Ω", "1"},
      {"Ω", "b", "1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(writeProfileString(file, c.section, c.key, c.value), ProfileStatus::Invalid)
        << c.section << "/" << c.key;
  EXPECT_EQ(readBytes(file), "[A]\r\nb=1\r\n");
}

TEST(Profile, TextOutsideCp1252IsWrittenWithReplacementsAndSaysSo) {
  TempDir dir;
  const std::string file = dir / "u.ini";
  EXPECT_EQ(writeProfileString(file, "A", "b", "Grüße Ω 😀"), ProfileStatus::Replaced);
  EXPECT_EQ(readBytes(file), "[A]\r\nb=Gr\xFC\xDF" "e ? ?\r\n");
  EXPECT_EQ(profileString(file, "A", "b"), "Grüße ? ?");
}

TEST(Profile, OverLongValuesAreNotCut) {
  TempDir dir;
  const std::string file = dir / "lang.ini";
  const std::string value = std::string(100000, 'x') + "Ende mit ü";
  EXPECT_EQ(writeProfileString(file, "A", "lang", value), ProfileStatus::Ok);
  EXPECT_EQ(writeProfileString(file, "A", "danach", "1"), ProfileStatus::Ok);
  EXPECT_EQ(profileString(file, "A", "lang"), value);
  EXPECT_EQ(profileString(file, "A", "danach"), "1");
}

TEST(Profile, FileNameIsFoundWithoutRegardToCase) {
  TempDir dir;
  writeBytes(dir / "QXPROJEKT.INI", "[Setup]\r\nCheckRSS=1\r\n");
  EXPECT_EQ(profileString(dir / "QXProjekt.ini", "Setup", "CheckRSS"), "1");
  EXPECT_EQ(writeProfileString(dir / "qxprojekt.ini", "Setup", "CheckUpdate", "0"), ProfileStatus::Ok);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"QXPROJEKT.INI"}));
  EXPECT_EQ(readBytes(dir / "QXPROJEKT.INI"), "[Setup]\r\nCheckRSS=1\r\nCheckUpdate=0\r\n");
  // A new file gets the spelling given.
  EXPECT_EQ(writeProfileString(dir / "LANBOX_PC.INI", "Proxy", "Server", "p:8080"), ProfileStatus::Ok);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"QXPROJEKT.INI", "LANBOX_PC.INI"}));
}

TEST(Profile, RewriteKeepsPermissionsAndLeavesNoTemporaryFiles) {
  TempDir dir;
  const std::string file = dir / "p.ini";
  writeBytes(file, "[A]\n");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(writeProfileString(file, "A", "k" + std::to_string(i), "v"), ProfileStatus::Ok);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"p.ini"}));
  EXPECT_EQ(profileKeys(file, "A").size(), 20u);
}

}  // namespace

namespace {

TEST(Profile, TwoProcessesWritingOneFileLoseNothing) {
  TempDir dir;
  const std::string file = dir / "QXProjekt.ini";
  writeBytes(file, "; gemeinsam\r\n[Setup]\r\n");
  constexpr int kKeys = 40;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kKeys; ++i)
        if (writeProfileString(file, p ? "Setup" : "Zweite", "k" + std::to_string(i), std::to_string(p)) !=
            ProfileStatus::Ok)
          ++failures;
      ::_exit(failures);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(profileKeys(file, "Setup").size(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(profileKeys(file, "Zweite").size(), static_cast<std::size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(profileString(file, "Setup", "k" + std::to_string(i)), "1");
    EXPECT_EQ(profileString(file, "Zweite", "k" + std::to_string(i)), "0");
  }
  EXPECT_EQ(readBytes(file).rfind("; gemeinsam\r\n[Setup]\r\n", 0), 0u);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"QXProjekt.ini"}));
}

// A settings file is written only as a plain file in its own place: a link
// there (planted by whoever can write the shared folder) is never followed,
// so no other file of the user is changed; a plain file is replaced whole.
TEST(Profile, ALinkInTheSettingsFilesPlaceIsNeverFollowed) {
  struct Case {
    std::string name;
    std::function<void(const std::string& file, const std::string& victim)> make;
    bool written;  // a plain file: written as usual
  };
  const std::vector<Case> cases = {
      {"link to another file of the user",
       [](const std::string& f, const std::string& v) { std::filesystem::create_symlink(v, f); }, false},
      {"link to a file that is not there",
       [](const std::string& f, const std::string& v) {
         std::filesystem::remove(v);
         std::filesystem::create_symlink(v, f);
       },
       false},
      {"link to a link to another file",
       [](const std::string& f, const std::string& v) {
         std::filesystem::create_symlink(v, f + ".zwischen");
         std::filesystem::create_symlink(f + ".zwischen", f);
       },
       false},
      {"link to a folder", [](const std::string& f, const std::string& v) {
         std::filesystem::create_directory_symlink(std::filesystem::path(v).parent_path(), f);
       }, false},
      {"plain file", [](const std::string& f, const std::string&) { writeBytes(f, "[A]\r\n"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "privat");
    std::filesystem::create_directories(dir / "gemeinsam");
    const std::string victim = dir / "privat/eigene.ini";
    writeBytes(victim, "[A]\r\nb=alt\r\n");
    const std::string file = dir / "gemeinsam/QXProjekt.ini";
    c.make(file, victim);
    const bool victimThere = std::filesystem::exists(victim);
    const ProfileStatus st = writeProfileString(file, "A", "b", "neu");
    if (c.written) {
      EXPECT_EQ(st, ProfileStatus::Ok);
      EXPECT_EQ(readBytes(file), "[A]\r\nb=neu\r\n");
    } else {
      EXPECT_EQ(st, ProfileStatus::Failed);
      EXPECT_TRUE(std::filesystem::is_symlink(file));
      EXPECT_EQ(writeProfileString(file, "A", std::nullopt, std::nullopt), ProfileStatus::Failed);  // nor deleted through it
    }
    EXPECT_EQ(std::filesystem::exists(victim), victimThere);
    if (victimThere) {
      EXPECT_EQ(readBytes(victim), "[A]\r\nb=alt\r\n");
    }
    // Nothing else appeared beside the victim or in the shared folder.
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "privat")) files += e.path() != victim;
    EXPECT_EQ(files, 0u);
  }
}

}  // namespace

namespace {

// Another program reads what we write: Python's INI reader, given the code page.
TEST(Profile, IndependentReaderSeesTheSameEntries) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  TempDir dir;
  const std::string file = dir / "QXProjekt.ini";
  ASSERT_EQ(writeProfileString(file, "Setup", "Datenverzeichnis", "/srv/Schüler/"), ProfileStatus::Ok);
  ASSERT_EQ(writeProfileString(file, "Fächer", "Größe", "Maß €"), ProfileStatus::Ok);
  const std::string out = dir / "out.txt";
  const std::string cmd =
      "/usr/bin/python3 -c \"import configparser,sys;c=configparser.ConfigParser();c.optionxform=str;"
      "c.read(sys.argv[1],encoding='cp1252');"
      "open(sys.argv[2],'w',encoding='utf-8').write(c['Setup']['Datenverzeichnis']+'|'+c['Fächer']['Größe'])\" " +
      file + " " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(readBytes(out), "/srv/Schüler/|Maß €");
}

}  // namespace
