// A school for the backup, restore and safe-commit tests: settings folder,
// data folder with the pupils and projects tables (every order built) and
// reports, a stick mapped to drive E, a fixed clock, a recording SafetyUi,
// every file of a folder with its bytes, and a table held open by another
// workstation.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "datasafety/core/backup.h"
#include "datasafety/core/backup_testing.h"
#include "foundation/globals.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/server.h"
#include "tests/common/other_process.h"
#include "tests/common/school_fixture.h"
#include "tests/win/tempdir.h"

namespace qx::datasafety::test {

namespace fs = std::filesystem;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;

// One row of the pupils table as makeSchool writes it; deleted sets the record's deleted flag.
struct PupilRow {
  std::string klasse, zuname, vorname;
  int sex = 0;
  long w1 = 0, w2 = 0, w3 = 0, projekt = 0;
  bool deleted = false;
};

// Maps each path below folder, taken relative to it, to the file's bytes or to "<dir>" for a
// folder. The error_code overload turns a missing folder into an empty map instead of an
// exception.
inline std::map<std::string, std::string> folderBytes(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(folder, ec))
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readBytes(e.path().string()) : "<dir>";
  return out;
}

// Another workstation that has `table` open (shared) until the object ends.
inline std::unique_ptr<qx::test::OtherProcess> tableOpenElsewhere(const std::string& table) {
  // The lambda opens the table read-write and takes a read lock on the open byte, and returns
  // whether both succeeded. The descriptor is never closed, so the lock stays held.
  return std::make_unique<qx::test::OtherProcess>([table] {
    int fd = ::open(table.c_str(), O_RDWR);
    return fd >= 0 &&
           xbase::lockbytes::tryLock(fd, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Read);
  });
}

// Runs a program without a shell; its exit code (output to outFile or nowhere).
inline int run(std::vector<std::string> args, const std::string& outFile = "", const std::string& cwd = "") {
  pid_t pid = ::fork();
  if (pid == 0) {
    // stdout goes to outFile, or to /dev/null when none is given; stderr is left as it is.
    FILE* f = std::freopen(outFile.empty() ? "/dev/null" : outFile.c_str(), "wb", stdout);
    (void)f;
    // 126 marks a failed chdir and 127 a failed exec. execv does no PATH search, so args[0] must
    // be a full path.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Returns -1 when the child ended by a signal instead of exiting.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Local time of a date and time.
inline std::time_t at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // tm_isdst = -1 lets mktime decide daylight saving, so the fields are read as local wall-clock
  // time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A SafetyUi that records every box and status text and answers each question from its public
// fields. A test sets the answers before the call and inspects the record afterwards.
class RecordingUi : public SafetyUi {
 public:
  struct Box {
    std::string kind, caption, text;
  };
  std::vector<Box> boxes;
  // The picker's answer; backup tests use "" for a cancelled picker.
  std::string drive = "E";
  bool dialogOk = true;
  std::string dialogDrive = "E:\\";
  // The restore dialog's day. Tests use 2 for the Tuesday slot and 8 to take the folder from
  // chooseFolder.
  int dialogDay = 0;
  std::string folder;
  bool cancelStatus = false;
  bool windowsClose = true;
  // statusOpen rises in beginStatus and falls in endStatus, so 0 after a run means every status
  // was closed.
  int fileChecks = 0, reorganisations = 0, statusOpen = 0;
  std::vector<std::string> statusTexts;

  void alert(const std::string& text, const std::string& caption) override { boxes.push_back({"alert", caption, text}); }
  void info(const std::string& text, const std::string& caption) override { boxes.push_back({"info", caption, text}); }
  void libraryInfo(const std::string& caption, const std::string& text) override {
    boxes.push_back({"libinfo", caption, text});
  }
  std::string pickDrive() override { return drive; }
  bool restoreDialog(std::string* d, int* day) override {
    *d = dialogDrive;
    *day = dialogDay;
    return dialogOk;
  }
  std::string chooseFolder() override { return folder; }
  zip::Progress beginStatus(const std::string& caption, const std::string& text) override {
    ++statusOpen;
    statusTexts.push_back(caption + "|" + text);
    // The progress callback returns false once cancelStatus is set, which cancels the running zip
    // step.
    return [this](double) { return !cancelStatus; };
  }
  void endStatus() override { --statusOpen; }
  bool closeDataWindows() override { return windowsClose; }
  // fileCheck and reorganisation count their calls and also run the real routines, so restore
  // tests see their effects on the tables.
  void fileCheck() override {
    ++fileChecks;
    data::FILECHECK();
  }
  void reorganisation() override {
    ++reorganisations;
    data::REORGANISATION();
  }
  std::string lastText() const { return boxes.empty() ? std::string() : boxes.back().text; }
};

class SchoolTest : public ::testing::Test {
 protected:
  // Builds the settings, data, report and stick folders in a fresh TempDir. QXProjekt.ini maps E
  // to the stick and F to a folder that is never created, QXZip.ini holds the backup password, and
  // the globals point at all of these.
  void SetUp() override {
    settings = dir / "ini/";
    data = dir / "daten/";
    stick = dir / "stick/";
    for (const auto& f : {settings, data, data + "Report/", stick}) fs::create_directories(f);
    writeBytes(settings + "QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=" + data + "\r\n[Laufwerke]\r\nE=" + stick +
                                               ",2\r\nF=" + dir / "fehlt" + "\r\n");
    writeBytes(settings + "QXZip.ini", "[Zip]\r\nBackupPasswort=" + password + "\r\n");
    SETGLOBAL("CINIPFAD", settings);
    SETGLOBAL("QXINIDATEI", "QXProjekt.ini");
    SETGLOBAL("CDATPFAD", data);
    SETGLOBAL("CREPPFAD", data + "Report/");
    SETGLOBAL("QXVERSION", " 4.2.001 ");
    SETGLOBAL("ISBACKUP", false);
    makeSchool(data, pupils);
    writeBytes(data + "Report/PROJEKTE.RPT", "{\"report\": 1}");
    writeBytes(data + "VOERROR.LOG", "log");
    // The backup clock reads the member clock on each call, so a test moves time by assigning to
    // it.
    setBackupClock([this] { return clock; });
  }
  void TearDown() override {
    // The clock hook is removed before the globals are cleared, so no later test reads this
    // fixture's clock.
    setBackupClock(nullptr);
    AXITGLOBAL();
  }

  // Writes both tables into folder, replacing any that exist. Tests also call it to change the
  // school after a backup.
  static void makeSchool(const std::string& folder, const std::vector<PupilRow>& rows) {
    fixture::writeTable(folder + "Schueler.dbf", data::kDBSCHUELER, rows, fixture::pupilRecord<PupilRow>);
    struct ProjectRow {
      long nr;
      std::string titel;
      bool deleted = false;
    };
    std::vector<ProjectRow> projects = {{1, "Theater"}, {2, "Fußball"}};
    fixture::writeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, projects, [](const ProjectRow& p) {
      return fixture::Record{{"NR", double(p.nr)}, {"TITEL", p.titel}, {"MAXIMUM", 20.0}};
    });
  }

  // Every record of a table as text, and the count each order walks.
  static std::vector<std::string> records(const std::string& file, std::vector<int>* orderCounts = nullptr) {
    // Each record becomes its text and number fields, each followed by "|". With orderCounts
    // given, it also walks every order and stores how many records each one yields.
    std::vector<std::string> out;
    xbase::DBSERVER t(file, true, true);
    EXPECT_TRUE(t.USED()) << file;
    if (!t.USED()) return out;
    for (t.GOTOP(); !t.EOF_(); t.SKIP()) {
      std::string r;
      for (int i = 1; i <= t.FCOUNT(); ++i) {
        xbase::Value v = t.FIELDGET(i);
        if (xbase::isText(v)) r += std::get<std::string>(v);
        else if (xbase::isNumber(v)) r += std::to_string(std::get<double>(v));
        r += "|";
      }
      out.push_back(r);
    }
    if (orderCounts)
      for (int o = 1; o <= t.ORDERCOUNT(); ++o) {
        EXPECT_TRUE(t.SETORDER(o));
        int n = 0;
        for (t.GOTOP(); !t.EOF_(); t.SKIP()) ++n;
        orderCounts->push_back(n);
      }
    return out;
  }

  TempDir dir;
  std::string settings, data, stick;
  std::string password = "Test!23";
  std::time_t clock = at(2015, 3, 3, 14, 5, 9);  // a Tuesday
  // The fourth pupil is written with its deleted flag set.
  std::vector<PupilRow> pupils = {
      {"5a", "Müller", "Anna", 1, 1, 2, 0, 1}, {"5a", "Schmidt", "Ben", 0, 2, 1, 0, 2},
      {"6b", "Özdemir", "Cem", 0, 1, 0, 0, 0}, {"6b", "Weg", "Gelöscht", 1, 0, 0, 0, 0, true}};
};


}  // namespace qx::datasafety::test
