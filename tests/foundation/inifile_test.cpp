/*
 * Tests the INI file classes against real files in temporary folders. INIFILE reads and writes
 * sections and keys with case-insensitive names, CRLF line ends and one-byte text, and its typed
 * readers and writers (numbers, logicals, paths, upper and proper case, OEM and crypted texts) are
 * checked through the same files. LANBOXINIFILE and WININIFILE read the same format, WININIFILE
 * finding its file through environment variables. The free functions USUAL2LOGIC, IVOCRYPT,
 * DECRYPT and PSZ2ARRAY are tested on their own.
 */
#include "foundation/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/cp1252.h"
#include "tests/win/tempdir.h"

using qx::test::EnvVar;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;

namespace {

using qx::DECRYPT;
using qx::INIFILE;
using qx::IVOCRYPT;
using qx::LANBOXINIFILE;
using qx::USUAL2LOGIC;
using qx::Value;
using qx::WININIFILE;

// Restores the current folder.
class CwdGuard {
 public:
  // Saves the current folder at construction and returns to it at destruction, so a test that
  // changes folders does not affect the others.
  CwdGuard() { old_ = std::filesystem::current_path(); }
  ~CwdGuard() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(INIFILE, MissingTextsReadAsOneBlankPresentEmptyAsNothing) {
  TempDir dir;
  // The value of Name has blanks on both sides, which reading trims.
  writeBytes(dir / "QXProjekt.ini", "[Setup]\r\nLeer=\r\nName= Schule am See \r\n");
  INIFILE ini(dir / "QXProjekt.ini");
  // A missing section or key reads as one blank, an existing empty key as an empty text; section
  // and key names match regardless of case.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Setup", "Leer", ""},
      {"Setup", "Name", "Schule am See"},
      {"SETUP", "name", "Schule am See"},
      {"Setup", "Fehlt", " "},
      {"Fehlt", "Name", " "},
  };
  for (const auto& [s, k, want] : cases) EXPECT_EQ(ini.GETSTRING(s, k), want) << s << "/" << k;
  // A file that does not exist reads like a missing key.
  EXPECT_EQ(INIFILE(dir / "gibtsnicht.ini").GETSTRING("Setup", "Name"), " ");
  EXPECT_EQ(LANBOXINIFILE(dir / "QXProjekt.ini").GETSTRING("setup", "NAME"), "Schule am See");
  EXPECT_EQ(LANBOXINIFILE(dir / "LANBOX_PC.INI").GETSTRING("Proxy", "Server"), " ");
}

TEST(INIFILE, MissingReadsOfEveryKind) {
  TempDir dir;
  INIFILE ini(dir / "fehlt.ini");
  EXPECT_EQ(ini.GETINT("A", "b"), 0);
  EXPECT_FALSE(ini.GETLOGIC("A", "b"));
  // A missing path reads as the one blank of a missing text plus the added slash.
  EXPECT_EQ(ini.GETPATH("A", "b"), " /");
  EXPECT_TRUE(ini.GETSECTION("A").empty());
  // No read creates the file, so the temporary folder stays empty.
  EXPECT_TRUE(dir.names().empty());
}

TEST(INIFILE, NumbersAndLogicals) {
  TempDir dir;
  INIFILE ini(dir / "n.ini");
  // Write calls return the object so they can be chained; the file is created on the first write.
  ini.WRITEINT("Setup", "CheckUpdate", 1).WRITEINT("Setup", "Minus", -17).WRITELOGIC("Setup", "Ja", true);
  ini.WRITELOGIC("Setup", "Nein", false);
  EXPECT_TRUE(ini.LASTWRITEOK());
  // Numbers are written in decimal and logicals as TRUE or FALSE, in the order written, each line
  // ending in CRLF.
  EXPECT_EQ(readBytes(dir / "n.ini"), "[Setup]\r\nCheckUpdate=1\r\nMinus=-17\r\nJa=TRUE\r\nNein=FALSE\r\n");
  EXPECT_EQ(ini.GETINT("setup", "checkupdate"), 1);
  EXPECT_EQ(ini.GETINT("Setup", "Minus"), -17);
  EXPECT_TRUE(ini.GETLOGIC("Setup", "Ja"));
  EXPECT_FALSE(ini.GETLOGIC("Setup", "Nein"));
}

TEST(INIFILE, GetLogicAcceptsTheYesWords) {
  TempDir dir;
  // Yes words are matched whole and regardless of case; a leading blank, extra characters or a
  // second word make the value false, as does any number other than 1.
  const std::pair<const char*, bool> cases[] = {
      {"Ja", true},     {"YES", true},  {"y", true},     {"1", true},     {"true", true},
      {"on", true},     {"EIN", true},  {"j", true},     {" yes", false}, {"nein", false},
      {"0", false},     {"", false},    {"yes!", false}, {"2", false},    {"ja ja", false},
  };
  std::string text = "[L]\r\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text += "k" + std::to_string(i) + "=\"" + cases[i].first + "\"\r\n";  // quotes keep the blank
  writeBytes(dir / "l.ini", text);
  INIFILE ini(dir / "l.ini");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.GETLOGIC("L", "k" + std::to_string(i)), cases[i].second) << "'" << cases[i].first << "'";
  // A missing key reads as false.
  EXPECT_FALSE(ini.GETLOGIC("L", "fehlt"));
}

TEST(INIFILE, Usual2LogicByKind) {
  EXPECT_TRUE(USUAL2LOGIC(Value(true)));
  EXPECT_FALSE(USUAL2LOGIC(Value(false)));
  // A number counts as true only when it equals 1, so 2 and 0.5 are false; texts go by the same
  // yes words as GETLOGIC, and nil and dates are false.
  EXPECT_TRUE(USUAL2LOGIC(Value(1)));
  EXPECT_FALSE(USUAL2LOGIC(Value(2)));
  EXPECT_FALSE(USUAL2LOGIC(Value(0.5)));
  EXPECT_TRUE(USUAL2LOGIC(Value("Ja")));
  EXPECT_TRUE(USUAL2LOGIC(Value("EIN")));
  EXPECT_FALSE(USUAL2LOGIC(Value()));
  EXPECT_FALSE(USUAL2LOGIC(Value(qx::Date(2024, 1, 1))));
}

TEST(INIFILE, GetPathKeepsTheCaseAndAddsOneSlash) {
  TempDir dir;
  // C and W use backslashes: W already ends in one, so nothing is added, while C gets a slash
  // appended.
  writeBytes(dir / "p.ini", "[Setup]\r\nA=/srv/Daten\r\nB=/srv/Daten/\r\nC=c:\\daten\r\nD=\r\nW=C:\\Daten\\\r\n");
  INIFILE ini(dir / "p.ini");
  // GETPATH appends a slash unless the value already ends in a slash or backslash, and keeps the
  // case of the value.
  EXPECT_EQ(ini.GETPATH("Setup", "A"), "/srv/Daten/");
  EXPECT_EQ(ini.GETPATH("Setup", "B"), "/srv/Daten/");
  EXPECT_EQ(ini.GETPATH("Setup", "C"), "c:\\daten/");
  // An empty value becomes just the slash.
  EXPECT_EQ(ini.GETPATH("Setup", "D"), "/");
  EXPECT_EQ(ini.GETPATH("Setup", "W"), "C:\\Daten\\");
  EXPECT_EQ(ini.GETPATH("Setup", "E"), " /");
}

TEST(INIFILE, InitAddsIniAndBindsBareNamesToTheCurrentFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Data.dir");
  std::filesystem::create_directories(dir / "anders");
  CwdGuard guard;
  std::filesystem::current_path(dir.path());
  // A bare name without a dot gets .INI appended; a name with a dot keeps it as given.
  INIFILE bare("Setup");
  INIFILE withDot("Setup.cfg");
  // A name with a folder part stays as given, and the dot in the folder name is not taken as an
  // extension.
  INIFILE dottedFolder(dir / "Data.dir/Setup");
  // Changing folder afterwards does not move the files: relative names were resolved against the
  // folder current when each object was made.
  std::filesystem::current_path(dir / "anders");
  const std::string cwd = std::filesystem::canonical(dir.path()).string() + "/";
  EXPECT_EQ(bare.FullPath(), cwd + "Setup.INI");
  EXPECT_EQ(withDot.FullPath(), cwd + "Setup.cfg");
  EXPECT_EQ(dottedFolder.FullPath(), dir / "Data.dir/Setup");
  // The write lands in the first folder, and nothing is created in anders.
  bare.WRITESTRING("A", "b", "c");
  EXPECT_TRUE(std::filesystem::exists(dir / "Setup.INI"));
  EXPECT_TRUE(dir.names("anders").empty());
}

TEST(INIFILE, WritesCreateFileAndSectionAndDeletesRemove) {
  TempDir dir;
  INIFILE ini(dir / "QXProjekt.ini");
  ini.WRITESTRING("Schueler", "Position", "0,1,-1,-1,-1,-1,22,22,822,622")
      .WRITESTRING("Projekte", "Position", "1")
      .WRITESTRING("Setup", "Leer", "");
  EXPECT_EQ(ini.GETSECTION("SCHUELER"), (std::vector<std::string>{"Position"}));
  EXPECT_EQ(ini.GETSTRING("Setup", "Leer"), "");
  // Section names match regardless of case, so this removes Schueler and leaves the other
  // sections.
  ini.DELETESECTION("schueler");
  EXPECT_EQ(ini.GETSTRING("Schueler", "Position"), " ");
  EXPECT_EQ(ini.GETSTRING("Projekte", "Position"), "1");
  // Deleting the last key keeps its section header in the file, as the bytes below show.
  ini.DELETEENTRY("PROJEKTE", "POSITION");
  EXPECT_TRUE(ini.LASTWRITEOK());
  EXPECT_EQ(readBytes(dir / "QXProjekt.ini"), "[Projekte]\r\n[Setup]\r\nLeer=\r\n");
}

TEST(INIFILE, ARefusedWriteIsReported) {
  TempDir dir;
  writeBytes(dir / "ro.ini", "[A]\r\nb=1\r\n");
  // The file is made read-only so that writes to it fail.
  ASSERT_EQ(::chmod((dir / "ro.ini").c_str(), 0444), 0);
  INIFILE ini(dir / "ro.ini");
  EXPECT_FALSE(ini.WRITESTRING("A", "b", "2").LASTWRITEOK());
  EXPECT_EQ(ini.LASTWRITESTATUS(), qx::win::ProfileStatus::Failed);
  // A failed write leaves the old value readable.
  EXPECT_EQ(ini.GETSTRING("A", "b"), "1");
  EXPECT_FALSE(ini.DELETESECTION("A").LASTWRITEOK());
  INIFILE ok(dir / "ok.ini");
  EXPECT_TRUE(ok.WRITESTRING("A", "b", "Ω").LASTWRITEOK());  // written, as "?"
  EXPECT_EQ(ok.LASTWRITESTATUS(), qx::win::ProfileStatus::Replaced);
  // A value with a line break is not stored; the status is Invalid and the earlier ? stays.
  EXPECT_FALSE(ok.WRITESTRING("A", "b", "a\r\nb").LASTWRITEOK());
  EXPECT_EQ(ok.LASTWRITESTATUS(), qx::win::ProfileStatus::Invalid);
  EXPECT_EQ(ok.GETSTRING("A", "b"), "?");
}

TEST(INIFILE, UpperProperAndOem) {
  TempDir dir;
  INIFILE ini(dir / "t.ini");
  // Upper and proper case handle umlauts; proper case starts a new word after a blank, a hyphen or
  // an apostrophe, and ß keeps its form in upper case.
  ini.WRITESTRINGUPPER("A", "u", "müller-lüdenscheidt");
  ini.WRITESTRINGPROPER("A", "p", "hans-peter ÜBEL o'neil");
  ini.WRITESTRING("A", "raw", "äußerst GROß");
  EXPECT_EQ(ini.GETSTRING("A", "u"), "MÜLLER-LÜDENSCHEIDT");
  EXPECT_EQ(ini.GETSTRING("A", "p"), "Hans-Peter Übel O'Neil");
  // The GET variants convert on reading and leave the stored text as written.
  EXPECT_EQ(ini.GETSTRINGUPPER("A", "raw"), "ÄUßERST GROß");
  EXPECT_EQ(ini.GETSTRINGPROPER("A", "raw"), "Äußerst Groß");
  // OEM texts are stored in code page 850: ü is 0x81, ß is 0xE1.
  ini.WRITESTRINGOEM("A", "oem", "Grüße");
  // The literal is split so that the e is not read as part of the hex escape.
  EXPECT_NE(readBytes(dir / "t.ini").find("oem=Gr\x81\xE1" "e\r\n"), std::string::npos);
  EXPECT_EQ(ini.GETSTRINGOEM("A", "oem"), "Grüße");
}

TEST(INIFILE, CryptRoundTripsEveryCodeAndLongTexts) {
  // Every byte 1..255 at every position up to 300.
  std::string bytes;
  // i % 255 + 1 cycles through 1 to 255 and never gives 0, so the text has no NUL byte.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 255 + 1);
  // IVOCRYPT works on UTF-8 text, so the bytes are converted from code page 1252 before and after.
  const std::string text = qx::cp1252::toUtf8(bytes);
  EXPECT_EQ(DECRYPT(IVOCRYPT(text)), text);
  std::string rev(bytes.rbegin(), bytes.rend());
  EXPECT_EQ(DECRYPT(IVOCRYPT(qx::cp1252::toUtf8(rev))), qx::cp1252::toUtf8(rev));
  // The classic shift: code + position, 255 subtracted above 255.
  for (int c = 1; c <= 254; ++c) {
    for (int pos : {1, 2, 100, 255}) {
      // Padding with pos - 1 letters puts the tested code at position pos.
      std::string in(static_cast<std::size_t>(pos - 1), 'a');
      in += static_cast<char>(c);
      std::string out = qx::cp1252::fromUtf8(IVOCRYPT(qx::cp1252::toUtf8(in)));
      // For example code 254 at position 2 gives 256, above 255, so 1 is expected.
      int want = c + pos > 255 ? c + pos - 255 : c + pos;
      ASSERT_EQ(static_cast<unsigned char>(out.back()), want) << c << "@" << pos;
    }
  }
  // a+1, b+2 and c+3 give bdf.
  EXPECT_EQ(IVOCRYPT("abc"), "bdf");
  EXPECT_EQ(DECRYPT("bdf"), "abc");
  EXPECT_EQ(IVOCRYPT(""), "");
}

TEST(INIFILE, CryptThroughTheFile) {
  TempDir dir;
  INIFILE ini(dir / "c.ini");
  const std::string secret = "Kennwort für Förderverein";
  ini.WRITESTRINGCRYPT("Netz", "Wort", secret);
  EXPECT_TRUE(ini.LASTWRITEOK());
  // The clear text does not appear anywhere in the file.
  EXPECT_EQ(readBytes(dir / "c.ini").find("Kennwort"), std::string::npos);
  EXPECT_EQ(ini.GETSTRINGCRYPT("NETZ", "wort"), secret);
}

TEST(INIFILE, WinIniLivesInTheWindowsFolder) {
  TempDir dir;
  {
    // Trailing blanks in the variable are trimmed, and the file name is win.ini.
    EnvVar windows("QX_WINDOWS_DIR", dir / "Windows  ");
    std::filesystem::create_directories(dir / "Windows");
    WININIFILE win;
    EXPECT_EQ(win.FullPath(), dir / "Windows/win.ini");
    EXPECT_EQ(win.GETSTRING("MEROVIAL", "Datenpfad"), " ");
    // The file is written as WIN.INI, yet the object finds it, and the section name matches
    // regardless of case.
    writeBytes(dir / "Windows/WIN.INI", "[Merovial]\r\ndatenpfad=/srv/kartei\r\n");
    EXPECT_EQ(WININIFILE().GETSTRING("MEROVIAL", "Datenpfad"), "/srv/kartei");
  }
  // Without QX_WINDOWS_DIR the file sits in a fixed subfolder of QX_COMMON_APPDATA.
  EnvVar windows("QX_WINDOWS_DIR", nullptr);
  EnvVar common("QX_COMMON_APPDATA", dir.path());
  EXPECT_EQ(WININIFILE().FullPath(), dir / "WOX-Soft/QXProjekt/win.ini");
}

TEST(INIFILE, Psz2Array) {
  using qx::PSZ2ARRAY;
  // The list ends at the first empty string, so drei after the double NUL is dropped.
  EXPECT_EQ(PSZ2ARRAY(std::string_view("eins\0zwei\0\0drei\0", 16)), (std::vector<std::string>{"eins", "zwei"}));
  EXPECT_EQ(PSZ2ARRAY(std::string_view("\0", 1)), std::vector<std::string>{});
  // A text without a terminating NUL still gives one element.
  EXPECT_EQ(PSZ2ARRAY(std::string_view("ohne Ende")), (std::vector<std::string>{"ohne Ende"}));
  EXPECT_EQ(PSZ2ARRAY(""), std::vector<std::string>{});
}

}  // namespace
