// The update information files and the version rules, as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "online/core/version.h"
#include "online/core/updateinfo.h"
#include "online/dlginetupdate.h"
#include "online/myhttp.h"

namespace fs = std::filesystem;
using qx::online::UPDATEINFO;

namespace {

// A fresh directory under /tmp, made by mkdtemp and removed with everything in it when the object
// goes out of scope, so each table case starts from an empty folder.
struct Temp {
  fs::path dir;
  Temp() {
    char tmpl[] = "/tmp/qxupdinfo.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Temp() { fs::remove_all(dir); }
  // Writes the bytes unchanged and returns the full path, which is what READUPDATEINFO and
  // READFILELIST take.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

}  // namespace

// The cases show that the parts are compared as numbers ("4.10.0" beats "4.9.0"), that leading
// zeros don't count ("4.2.1" equals "4.2.001"), that blanks are ignored, and that a missing part
// ranks like zero: "4.2.1" beats "4.2", but "4.2" does not beat "4.2.001".
TEST(UpdateVersions, ServerVersionAgainstTheRunningOne) {
  struct Case {
    const char *newer, *current;
    bool result;
  } cases[] = {
      {"4.2.002", "4.2.001", true}, {"4.3.000", "4.2.999", true},  {"5.0.0", "4.9.9", true},
      {"4.10.0", "4.9.0", true},    {"4.2.001", "4.2.001", false}, {"4.2.1", "4.2.001", false},
      {"4.2", "4.2.001", false},    {"4.2.1", "4.2", true},        {" 4 . 2 . 2", "4.2.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::online::CHECKVERSION(c.newer, c.current), c.result) << c.newer << " " << c.current;
}

// Unlike the free function, the member also requires the same first part: "5.0.0" and "3.9.9" are
// refused against 4.2.001, as are an equal version and an empty one, while "4.2" beats "4.1.9".
TEST(UpdateVersions, UpdateAcceptedOnlyWithinTheMajorVersion) {
  struct Case {
    const char *update, *current;
    bool result;
  } cases[] = {
      {"5.0.0", "4.2.001", false}, {"4.3.0", "4.2.001", true},  {"4.2.001", "4.2.001", false},
      {"3.9.9", "4.2.001", false}, {"4.2.002", "4.2.001", true}, {" 4.2.002", "4.2.001", true},
      {"", "4.2.001", false},      {"4.2", "4.1.9", true},       {"4.1.99", "4.2.0", false},
  };
  for (const auto& c : cases) {
    // A new object for each case, so no AKTVERSION from an earlier case can remain.
    UPDATEINFO u;
    u.AKTVERSION = c.update;
    EXPECT_EQ(u.CHECKVERSION(c.current), c.result) << c.update << " " << c.current;
  }
}

// The first line must be the header, compared without regard to case or surrounding blanks. A key
// is matched on its first 11 characters, and its value is everything after '=', blanks included,
// or the whole line when there is no '='. A later line overwrites an earlier one. Other lines are
// collected as the readme, converted from Windows-1252 as the expected text shows. Only a wrong or
// blank first line gives false.
TEST(UpdateFiles, VersionInfo) {
  struct Case {
    std::string name, file;
    bool ok;
    std::string akt, need, readme;
    std::vector<std::string> protocol;
  } cases[] = {
      {"CR LF", "[VersionInfo]\r\nThisVersion=4.2.002\r\nMinRequired=4.0.0\r\nNeu: Druck\r\n\r\nEnde\r\n", true,
       "4.2.002", "4.0.0", "Neu: Druck\r\n\r\nEnde\r\n", {}},
      {"LF only", "[VersionInfo]\nThisVersion=4.2.002\n", true, "4.2.002", "", "", {}},
      {"header in lower case with blanks", " [versioninfo] \r\nthisversion=4.3.0\r\n", true, "4.3.0", "", "", {}},
      {"blanks around =", "[VersionInfo]\r\nThisVersion = 4.2.002\r\n", true, " 4.2.002", "", "", {}},
      {"only 11 characters count", "[VersionInfo]\r\nThisVersionNr=7\r\nVersion=4.2\r\n", true, "7", "",
       "Version=4.2\r\n", {}},
      {"no =", "[VersionInfo]\r\nTHISVERSION\r\n", true, "THISVERSION", "", "", {}},
      {"the last line wins", "[VersionInfo]\r\nThisVersion=1\r\nThisVersion=2\r\n", true, "2", "", "", {}},
      {"empty file", "", true, "", "", "", {}},
      {"Windows-1252 notes", "[VersionInfo]\r\nNeue Pr\xfc" "fung f\xfcr Sch\xfcler\r\n", true, "", "",
       "Neue Prüfung für Schüler\r\n", {}},
      {"wrong header", "<html>\r\nThisVersion=9.9.9\r\n", false, "", "", "", {"Keine Versionsinformationen gefunden."}},
      {"blank first line", "\r\n[VersionInfo]\r\n", false, "", "", "", {"Keine Versionsinformationen gefunden."}},
  };
  for (const auto& c : cases) {
    Temp t;
    std::vector<std::string> protocol;
    UPDATEINFO u([&](const std::string& s) { protocol.push_back(s); });
    // The version file is written fresh for each case, and the return value, all three fields and
    // the protocol are checked together.
    EXPECT_EQ(u.READUPDATEINFO(t.write("version.inf", c.file)), c.ok) << c.name;
    EXPECT_EQ(u.AKTVERSION, c.akt) << c.name;
    EXPECT_EQ(u.NEEDVERSION, c.need) << c.name;
    EXPECT_EQ(u.VERSIONREADME, c.readme) << c.name;
    EXPECT_EQ(protocol, c.protocol) << c.name;
  }
  Temp t;
  std::vector<std::string> protocol;
  UPDATEINFO u([&](const std::string& s) { protocol.push_back(s); });
  std::string missing = (t.dir / "version.inf").string();
  // A missing file gives false and exactly one protocol line, which names the full path.
  EXPECT_FALSE(u.READUPDATEINFO(missing));
  EXPECT_EQ(protocol, std::vector<std::string>{"Datei " + missing + " nicht gefunden."});
  // " 4.2.002" still compares as 4, 2, 2.
  u.AKTVERSION = " 4.2.002";
  EXPECT_TRUE(u.CHECKVERSION("4.2.001"));
}

// Only lines with exactly a name and a size separated by one ';' become entries, with blanks
// around both trimmed: "c.dat ; 24" gives "c.dat" and "24". The total adds the leading digits of
// each size, so "12abc" counts as 12. A name with a folder, a drive, "..", no characters, or the
// name of the list or of version.inf fails the whole read and leaves no entries, even ones read
// before it.
TEST(UpdateFiles, FileList) {
  struct Case {
    std::string name, file;
    bool ok;
    std::vector<std::pair<std::string, std::string>> entries;
    std::uint64_t total;
    std::string protocol;
  } cases[] = {
      {"the four lines", "a.exe;1000\nreadme\nb.dll;2000;x\nc.dat ; 24\n", true, {{"a.exe", "1000"}, {"c.dat", "24"}},
       1024, ""},
      {"CR LF", "a.exe;1000\r\nreadme\r\nb.dll;2000;x\r\nc.dat ; 24\r\n", true, {{"a.exe", "1000"}, {"c.dat", "24"}},
       1024, ""},
      {"hash lines are no entries",
       "a.exe;3\r\nSHA256 (a.exe) = " + std::string(64, 'a') + "\r\n", true, {{"a.exe", "3"}}, 3, ""},
      {"no entries", "\r\n# leer\r\n", true, {}, 0, ""},
      {"size text with letters", "a.exe;12abc\r\n", true, {{"a.exe", "12abc"}}, 12, ""},
      {"traversal", "ok.dat;1\r\n../x;1\r\n", false, {}, 0, "Datei ../x konnte nicht gelesen werden"},
      {"folder", "a/b;1\r\n", false, {}, 0, "Datei a/b konnte nicht gelesen werden"},
      {"backslash folder", "a\\b;1\r\n", false, {}, 0, "Datei a\\b konnte nicht gelesen werden"},
      {"drive", "C:x;1\r\n", false, {}, 0, "Datei C:x konnte nicht gelesen werden"},
      {"dot dot", "..;1\r\n", false, {}, 0, "Datei .. konnte nicht gelesen werden"},
      {"empty name", ";5\r\n", false, {}, 0, "Datei  konnte nicht gelesen werden"},
      {"the list itself", "FileList.inf;5\r\n", false, {}, 0, "Datei FileList.inf konnte nicht gelesen werden"},
      {"the marker", "version.inf;5\r\n", false, {}, 0, "Datei version.inf konnte nicht gelesen werden"},
  };
  for (const auto& c : cases) {
    Temp t;
    std::vector<std::string> protocol;
    UPDATEINFO u([&](const std::string& s) { protocol.push_back(s); });
    EXPECT_EQ(u.READFILELIST(t.write("filelist.inf", c.file)), c.ok) << c.name;
    std::vector<std::pair<std::string, std::string>> got;
    // The name and size texts are collected exactly as READFILELIST kept them.
    for (const auto& f : u.FILES()) got.emplace_back(f.name, f.size);
    EXPECT_EQ(got, c.entries) << c.name;
    EXPECT_EQ(u.FILECOUNT, c.entries.size()) << c.name;
    EXPECT_EQ(u.TOTALFILESIZE, c.total) << c.name;
    // Only the last protocol line is compared, since a refused name is reported at the end.
    EXPECT_EQ(protocol.empty() ? "" : protocol.back(), c.protocol) << c.name;
  }
}

TEST(UpdateFiles, CheckFilesBySize) {
  Temp t;
  std::vector<std::string> protocol;
  UPDATEINFO u([&](const std::string& s) { protocol.push_back(s); });
  ASSERT_TRUE(u.READFILELIST(t.write("filelist.inf", "a.dat;3\r\nb.dat;12abc\r\n")));
  fs::create_directories(t.dir / "f");
  std::ofstream(t.dir / "f" / "a.dat") << "abc";
  // Only a.dat exists yet, so the check stops at the missing b.dat.
  EXPECT_FALSE(u.CHECKFILES((t.dir / "f").string()));
  EXPECT_EQ(protocol.back(), "Datei b.dat nicht gefunden.");
  std::ofstream(t.dir / "f" / "b.dat") << "123456789012";
  // A size text that is no whole number never passes.
  EXPECT_FALSE(u.CHECKFILES((t.dir / "f").string()));
  EXPECT_EQ(protocol.back(), "Datei b.dat hat nicht die korrekte Größe.");
  // A list read into the same object adds its entries; a new object sees only them.
  UPDATEINFO v([&](const std::string& s) { protocol.push_back(s); });
  // a.dat holds 3 bytes against the 4 in this list, so the check fails on a.dat.
  ASSERT_TRUE(v.READFILELIST(t.write("filelist.inf", "a.dat;4\r\n")));
  EXPECT_FALSE(v.CHECKFILES((t.dir / "f").string()));
  EXPECT_EQ(protocol.back(), "Datei a.dat hat nicht die korrekte Größe.");
}

// The announced size is whole kByte of 1024, rounded down: 5000 bytes gives 4 (4.88), 1023 gives
// 0, and 10000000000 gives exactly 9765625.
TEST(UpdateFiles, AnnouncedKilobytesAndBarPositions) {
  EXPECT_NE(qx::online::wizardtext::found("4.2.002", "4.2.001", 2, 5000).find("2 Dateien mit einer Gesamtgröße von ca. 4 kByte."),
            std::string::npos);
  EXPECT_NE(qx::online::wizardtext::found("4.2.002", "4.2.001", 1, 1023).find("ca. 0 kByte"), std::string::npos);
  EXPECT_NE(qx::online::wizardtext::found("4.2.002", "4.2.001", 1, 10'000'000'000ull).find("ca. 9765625 kByte"),
            std::string::npos);
  using qx::online::MYHTTP;
  struct Case {
    std::uint64_t total, expected;
    int percent;
  } cases[] = {{2500, 10000, 25}, {5000, 10000, 50}, {7500, 10000, 75}, {10000, 10000, 100},
               {12000, 10000, 100}, {5, 0, 0},       {6'000'000'000ull, 8'000'000'000ull, 75}};
  // The percent is total times 100 divided by expected, capped at 100. An expected size of 0 gives
  // 0, and totals beyond 32 bits still give 75 for 6 of 8 billion.
  for (const auto& c : cases) EXPECT_EQ(MYHTTP::percent(c.total, c.expected), c.percent) << c.total << "/" << c.expected;
}
