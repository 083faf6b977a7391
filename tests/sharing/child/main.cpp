// One office login in the shared-folder tests.
//
//   qx_share_child <case> prepare <root>   as root: the school of the case
//   qx_share_child <case> act <root>       as the first login: the case's path
//   qx_share_child <case> crash <root>     as the first login: the path,
//                                          the process ending (exit code
//                                          3) after the first file of its
//                                          commit is in place
//   qx_share_child recover <root>          as the second login: the start's
//                                          recovery of a commit cut short
//   qx_share_child lease crash <root>      as the first login: enters the
//                                          register, takes the writer lease
//                                          and ends (exit code 3) without
//                                          leaving either
//   qx_share_child lease take <root>       as the second login: takes the
//                                          lease over and writes under it
//   qx_share_child write <root>            as the second login: writes to
//                                          every shared file
//
// The folders below <root>: "settings/", "daten/" (with "Report/"),
// "registry/" (the system's registry hive), "stick/" (drive E) and "mero/"
// (the card-index program's data). Exit code 0 when every step worked;
// what failed is written to stderr.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/dbcheck.h"
#include "data/filecheck.h"
#include "data/orders.h"
#include "data/reorganisation.h"
#include "data/safecommit.h"
#include "data/schema.h"
#include "data/services.h"
#include "data/tools.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "datasafety/core/backup.h"
#include "datasafety/core/backup_testing.h"
#include "datasafety/core/passwords.h"
#include "datasafety/datafolder/netzwerk.h"
#include "datasafety/import/mediumimport.h"
#include "datasafety/import/takeover.h"
#include "foundation/error.h"
#include "foundation/globals.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam.h"
#include "platform/gui/messagebox.h"
#include "platform/win/failpoint_testing.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"
#include "platform/win/regstore.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "projectdays/print/builtinreports.h"
#include "tests/common/cardindex.h"

namespace {

using namespace qx;
namespace fs = std::filesystem;

// The test folders, each path ending in a slash so file names can be appended directly.
struct Folders {
  std::string root, settings, data, report, stick, mero;
};

// withSlash lets the root be given with or without a trailing slash.
Folders foldersOf(const std::string& root) {
  const std::string r = win::withSlash(root);
  return {r, r + "settings/", r + "daten/", r + "daten/Report/", r + "stick/", r + "mero/"};
}

// Counts failed checks; main's exit code comes from it, and the crash paths end only when it is
// zero.
int failures = 0;

// Reports a failure and carries on rather than stopping. It returns ok so callers can also branch
// on the result.
bool check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "failed: %s\n", what.c_str());
  }
  return ok;
}

// A fixed backup time, computed once in local time. tm_isdst -1 lets mktime decide on daylight
// saving, so every process that reaches this gets the same value.
const std::time_t kBackupTime = [] {
  std::tm tm{};
  tm.tm_year = 2015 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 3;  // a Tuesday
  tm.tm_hour = 14;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}();

// Called by main before any path and again by writeEverything, which may have switched to another
// data folder. win's default folder is set to the data folder as well.
void setGlobals(const Folders& f) {
  SETGLOBAL("CINIPFAD", Value(f.settings));
  SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
  SETGLOBAL("CDATPFAD", Value(f.data));
  SETGLOBAL("CREPPFAD", Value(f.report));
  SETGLOBAL("QXVERSION", Value(std::string(" 4.2.001 ")));
  SETGLOBAL("ISBACKUP", Value(false));
  SETGLOBAL("ZIPPWEXPORT", Value(std::string("Export-Kennwort16")));
  win::setDefaultFolder(f.data);
  // Backups take their time from this clock, so every login sees the same backup time.
  datasafety::setBackupClock([] { return kBackupTime; });
}

// A value of the system's registry hive.
bool setStand(const char* value) {
  namespace reg = win::reg;
  // Writes to the hive under the folder given by QX_REGISTRY_SYSTEM_DIR, which main sets to
  // root/registry. Returns true only on SUCCESS.
  return reg::setValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE/QX", "Stand", reg::RegValue::text(value)) == reg::SUCCESS;
}

// Writes a key in the Setup section, where writeEverything also reads Datenverzeichnis.
bool writeSetting(const std::string& file, const char* key, const std::string& value) {
  return win::writeProfileString(file, "Setup", key, value) == win::ProfileStatus::Ok;
}

// The pupils table in the layout of the structure `defs`, with three pupils (one deleted) and its orders.
void makePupils(const Folders& f, std::vector<xbase::FieldDef> defs) {
  // defs must contain KLASSE, ZUNAME_S and VORNAME_S, since the rows below fill them by name.
  check(xbase::Table::create(f.data + "Schueler.dbf", defs).ok(), "create Schueler.dbf");
  {
    xbase::DBSERVER s(f.data + "Schueler.dbf");
    for (const char* name : {"Müller", "Schmidt", "Weg"}) {
      check(s.APPEND() && s.FIELDPUT("KLASSE", xbase::Value(std::string("5a"))) &&
                s.FIELDPUT("ZUNAME_S", xbase::Value(std::string(name))) &&
                s.FIELDPUT("VORNAME_S", xbase::Value(std::string("Kim"))),
            "a pupil");
    }
    // Marks one of the three pupils as deleted, so packing or reorganising leaves two.
    check(s.DELETE(), "delete a pupil");
  }
  // The orders are built after the DBSERVER scope has closed the table, with the table opened
  // exclusively.
  xbase::Table t;
  check(t.open(f.data + "Schueler.dbf", {.exclusive = true}).ok() && data::CREATEINDEX(t, &data::kDBSCHUELER),
        "orders of the pupils");
}

// Builds the settings files, the pupils and projects with their orders and memos, a report file
// and an error log. Drive E maps to the stick folder.
void makeSchool(const Folders& f) {
  for (const std::string& d : {f.settings, f.report, f.stick}) fs::create_directories(d);
  check(writeSetting(f.settings + "QXProjekt.ini", "Datenverzeichnis", f.data) &&
            win::writeProfileString(f.settings + "QXProjekt.ini", "Laufwerke", "E", f.stick + ",2") ==
                win::ProfileStatus::Ok &&
            win::writeProfileString(f.settings + "QXZip.ini", "Zip", "BackupPasswort", "Test!23") ==
                win::ProfileStatus::Ok,
        "settings");
  makePupils(f, data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(data::kDBSCHUELER)));
  check(data::CREATEDB(f.data + "Projekte.dbf", data::kDBPROJEKTE), "create Projekte.dbf");
  {
    xbase::DBSERVER p(f.data + "Projekte.dbf");
    for (int nr : {1, 2})
      check(p.APPEND() && p.FIELDPUT("NR", xbase::Value(double(nr))) &&
                p.FIELDPUT("TITEL", xbase::Value("Projekt " + std::to_string(nr))) &&
                p.FIELDPUT("BESCHREIB", xbase::Value(std::string(300, 'b'))),
            "a project");
  }
  xbase::Table t;
  check(t.open(f.data + "Projekte.dbf", {.exclusive = true}).ok() && data::CREATEINDEX(t, &data::kDBPROJEKTE),
        "orders of the projects");
  check(t.close().ok(), "projects closed");
  check(win::writeFileAtomically(f.report + "PROJEKTE.RPT", "{\"report\": 1}"), "report file");
  check(win::writeFileAtomically(f.data + "VOERROR.LOG", "log\r\n"), "error log");
}

// The school with a pupils table of an older layout: KLASSE is shorter.
void schoolOfAnOlderLayout(const Folders& f) {
  makeSchool(f);
  check(xbase::eraseTableFiles(f.data + "Schueler.dbf").ok(), "erase the pupils");
  // defs[0] is KLASSE, made 10 long here; the structure-conversion case expects it back at 14.
  auto defs = data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(data::kDBSCHUELER));
  defs[0].len = 10;
  makePupils(f, defs);
}

// Answers every data-safety question without user interaction. File check and reorganisation run
// for real with a silent UI, and the drive is always E.
class SafetyAnswers : public datasafety::SafetyUi {
 public:
  void alert(const std::string& text, const std::string&) override { std::fprintf(stderr, "box: %s\n", text.c_str()); }
  void info(const std::string&, const std::string&) override {}
  void libraryInfo(const std::string&, const std::string&) override {}
  std::string pickDrive() override { return "E"; }
  bool restoreDialog(std::string* drive, int* day) override {
    *drive = "E:\\";
    *day = 2;
    return true;
  }
  std::string chooseFolder() override { return {}; }
  zip::Progress beginStatus(const std::string&, const std::string&) override {
    return [](double) { return true; };
  }
  void endStatus() override {}
  bool closeDataWindows() override { return true; }
  void fileCheck() override {
    data::SilentUi ui;
    data::FILECHECK(ui);
  }
  void reorganisation() override {
    data::SilentUi ui;
    data::REORGANISATION(ui);
  }
};

// Answers every question with yes and prints warnings to stderr.
class NetzAnswers : public datasafety::NetzUi {
 public:
  void info(const std::string&, const std::string&) override {}
  void warning(const std::string& text, const std::string&) override { std::fprintf(stderr, "box: %s\n", text.c_str()); }
  void exclamation(const std::string&, const std::string&) override {}
  bool question(const std::string&, const std::string&) override { return true; }
};

// Every box answered with "Ja" where it has one.
gui::DialogAnswererScope yesToEverything() {
  // Picks IDYES where the box offers it and 0 otherwise. The returned scope must be kept alive for
  // as long as boxes should be answered, as the cases do with "auto answers".
  return gui::DialogAnswererScope(gui::DialogShown::MessageBox, [](const gui::DialogShown& b) -> gui::DialogAnswer {
    for (const auto& [id, text] : b.buttons)
      if (id == gui::IDYES) return gui::IDYES;
    return 0;
  });
}

// Makes the checks that follow an import run silently, with no window.
void silentChecksAfterImport() {
  datasafety::afterImport().fileCheck = [](gui::Window*) {
    data::SilentUi ui;
    data::FILECHECK(ui);
  };
  datasafety::afterImport().reorganisation = [](gui::Window*) {
    data::SilentUi ui;
    data::REORGANISATION(ui);
  };
}

// Counts by walking from GOTOP with SKIP until EOF_.
int pupilCount(const Folders& f) {
  xbase::DBSERVER s(f.data + "Schueler.dbf", true, true);
  int n = 0;
  for (s.GOTOP(); !s.EOF_(); s.SKIP()) ++n;
  return n;
}

// prepare runs as root and sets up the school; act is the first login's path, which "crash" also
// runs with the fail point set.
struct Case {
  std::function<void(const Folders&)> prepare;
  std::function<void(const Folders&)> act;
};

// Built once on first use; main looks up the case by its first argument.
const std::map<std::string, Case>& cases() {
  static const std::map<std::string, Case> table = {
      {"pack",
       {makeSchool,
        [](const Folders& f) {
          // Each table is opened exclusively for the pack and closed when its Table leaves scope.
          for (const char* name : {"Schueler.dbf", "Projekte.dbf"}) {
            xbase::Table t;
            check(t.open(f.data + name, {.exclusive = true}).ok() && t.pack().ok(), std::string("pack ") + name);
          }
        }}},
      {"index rebuild",
       {[](const Folders& f) {
          makeSchool(f);
          // An index file whose order VORNAME has another key.
          xbase::Table t;
          // Deletes the index file and then builds the orders again with VORNAME under a different
          // key, so DBCHECK finds an index that does not match.
          check(t.open(f.data + "Schueler.dbf", {.exclusive = true}).ok() &&
                    xbase::eraseCompanionFiles(t, xbase::kCdx).ok(),
                "erase the index");
          const data::IndexList list = data::schuelerIndexList();
          for (data::OrderEntry o : list[0].orders) {
            if (o.name == "VORNAME") o.key = "vorname_s";
            check(data::createOrder(t, o), "order " + o.name);
          }
        },
        [](const Folders& f) {
          data::SilentUi ui;
          // The index file's bytes before the check; a rebuilt index must differ from them.
          const auto before = win::readFile(f.data + "Schueler.cdx");
          check(data::DBCHECK(f.data + "Schueler.dbf", "DBSCHUELER", ui), "check of the pupils");
          check(win::readFile(f.data + "Schueler.cdx") != before, "index rebuilt");
        }}},
      {"start: check and reorganisation",
       {schoolOfAnOlderLayout,
        [](const Folders& f) {
          data::SilentUi ui;
          const data::FileCheckResult r = data::FILECHECK(ui);
          // Code 0 together with reorganised means the older KLASSE length was found and the
          // tables rebuilt; the rebuild also removes the deleted pupil.
          check(r.checkCode == 0 && r.reorganised, "start's check (code " + std::to_string(r.checkCode) + ")");
          check(pupilCount(f) == 2, "pupils packed");
        }}},
      {"structure conversion",
       {schoolOfAnOlderLayout,
        [](const Folders& f) {
          data::SilentUi ui;
          check(data::DBCHECK(f.data + "Schueler.dbf", "DBSCHUELER", ui), "check of the pupils");
          xbase::Table t;
          // The check must widen KLASSE from 10 back to 14.
          check(t.open(f.data + "Schueler.dbf").ok() && t.fields()[0].len == 14, "converted");
        }}},
      {"restore",
       {[](const Folders& f) {
          makeSchool(f);
          SafetyAnswers ui;
          check(datasafety::BACKUP_ZIP(ui), "backup");
          xbase::DBSERVER s(f.data + "Schueler.dbf");
          // Added after the backup, so after the restore the act must find the backup's count
          // again.
          check(s.APPEND() && s.FIELDPUT("ZUNAME_S", xbase::Value(std::string("Später"))), "a pupil after the backup");
        },
        [](const Folders& f) {
          SafetyAnswers ui;
          check(datasafety::RESTORE_ZIP(ui), "restore");
          check(pupilCount(f) == 2, "pupils of the backup");
        }}},
      {"card-index takeover",
       {[](const Folders& f) {
          makeSchool(f);
          check(test::writeCardIndex("fp", f.mero + "DATEN/Bestand.dbf",
                                     "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); BEMERK M",
                                     "[[\"5a\", \"Neu\", \"Nina\", \"2\", \"B\"], [\"6b\", \"Neu\", \"Nils\", \"2\", \"\"]]"),
                "card index");
          // The card-index program's settings folder, found through the Merovial key in
          // QXProjekt.ini; its LetzterPfad points at the card-index data.
          const std::string appdata = f.mero + "ProgramData/";
          fs::create_directories(appdata + "WOX-Soft/QX/001");
          check(win::writeProfileString(f.settings + "QXProjekt.ini", "Merovial", "Einstellungspfad", appdata) ==
                        win::ProfileStatus::Ok &&
                    win::writeProfileString(appdata + "WOX-Soft/QX/001/QXGlobal.INI", "Pfad", "LetzterPfad",
                                            f.mero + "DATEN/") == win::ProfileStatus::Ok,
                "card-index settings");
        },
        [](const Folders& f) {
          silentChecksAfterImport();
          auto answers = yesToEverything();
          datasafety::EINLESEN_DIREKT(nullptr);
          // The two card-index pupils take the place of the school's pupils.
          check(pupilCount(f) == 2, "pupils taken over");
        }}},
      {"medium import",
       {[](const Folders& f) {
          makeSchool(f);
          const std::string dir = f.root + "paket/";
          check(test::writeCardIndex("db3", dir + "QXTRANS.dbf",
                                     "KLASSE C(10); ZUNAME_S C(25); VORNAME_S C(20); SEX C(1); KLASSENLEH C(20)",
                                     "[[\"7c\", \"Neu\", \"Nora\", \"1\", \"Frau Lehrer\"]]") &&
                    test::writeCardIndex("db3", dir + "Klassen.dbf", "KLASSE C(10)", "[[\"7c\"]]") &&
                    test::writeCardIndex("db3", dir + "Lehrer.dbf", "NAME C(20)", "[[\"Frau Lehrer\"]]"),
                "package tables");
          // Each package table gets a 512-byte companion .cdx file.
          for (const char* cdx : {"QXTRANS.cdx", "Klassen.cdx", "Lehrer.cdx"})
            check(win::writeFileAtomically(dir + cdx, std::string(512, '\x7F')), cdx);
          const std::string to = f.stick + "QX-Export/QXProjekt/";
          fs::create_directories(to);
          // zip's -q runs quietly, -j stores bare file names and -P encrypts with the export
          // password that the import expects.
          std::vector<std::string> zip = {"/usr/bin/zip", "-q", "-j", "-P", datasafety::exportPassword(),
                                          to + "QXExport_QXProjekt.zip"};
          for (const char* n : datasafety::kPackageFiles) zip.push_back(dir + n);
          check(test::runProgram(zip), "package");
        },
        [](const Folders& f) {
          silentChecksAfterImport();
          datasafety::mediumServices().pickDrive = [](gui::Window*) { return std::string("E"); };
          auto answers = yesToEverything();
          datasafety::EINLESENABFRAGE(nullptr);
          // Two pupils plus the package's one.
          check(pupilCount(f) == 3, "pupil appended");
        }}},
      {"data folder copied to the server",
       {[](const Folders& f) {
          makeSchool(f);
          fs::create_directories(f.root + "server");
        },
        [](const Folders& f) {
          NetzAnswers ui;
          // Moves the data folder to server/DATEN; writeEverything later reads the new folder from
          // the settings.
          const datasafety::NetzResult r = datasafety::netzOk(f.data, f.root + "server/DATEN", ui, {});
          check(r.switched, "switched to the server's folder");
        }}},
      {"settings file",
       {makeSchool,
        [](const Folders& f) { check(writeSetting(f.settings + "QXProjekt.ini", "Erster", "ja"), "setting"); }}},
      {"registry file",
       {[](const Folders& f) {
          makeSchool(f);
          // The value is created here so that the act changes a hive file that already exists.
          check(setStand("0"),
                "registry value");
        },
        [](const Folders&) {
          check(setStand("1"),
                "registry value");
        }}},
      // The office has made the two folders; everything else is new.
      {"first start",
       {[](const Folders& f) {
          fs::create_directories(f.settings);
          fs::create_directories(f.data);
        },
        [](const Folders& f) {
          // From an empty data folder, FILECHECK must create the tables with their index and memo
          // files.
          check(writeSetting(f.settings + "QXProjekt.ini", "Datenverzeichnis", f.data), "settings file");
          data::SilentUi ui;
          data::FILECHECK(ui);
          check(win::isRegularFile(f.data + "Schueler.cdx") && win::isRegularFile(f.data + "Projekte.fpt"),
                "new tables");
          projectdays::ensureReportFiles(f.report);
          const int log = OPENERRORLOG();
          // The log is opened, written and closed with the descriptor's close.
          check(log >= 0 && WRITEERRORLOG(log, "Fehler\r\n"), "error log");
          if (log >= 0) ::close(log);
          check(setStand("1"),
                "registry value");
          // The entry stays, as that of a workstation still at work.
          check(data::enterRegister(f.data, std::chrono::seconds(0)), "register entry");
        }}},
  };
  return table;
}

// What the second login does with the shared files, in the data folder its settings name.
void writeEverything(Folders f) {
  // Reads the data folder from the settings, since the first login may have moved it. Falls back
  // to the root's folder when the key is absent.
  f.data = win::withSlash(win::profileString(f.settings + "QXProjekt.ini", "Setup", "Datenverzeichnis").value_or(f.data));
  setGlobals(f);
  {
    // Each table is closed at the end of its scope, before the next one is opened.
    xbase::DBSERVER s(f.data + "Schueler.dbf");
    check(s.USED() && s.APPEND() && s.FIELDPUT("ZUNAME_S", xbase::Value(std::string("Zweite"))),
          "a pupil (table and index)");
  }
  {
    xbase::DBSERVER p(f.data + "Projekte.dbf");
    check(p.USED() && p.APPEND() && p.FIELDPUT("NR", xbase::Value(9.0)) &&
              p.FIELDPUT("BESCHREIB", xbase::Value(std::string(600, 'z'))),
          "a project (table, index and memo)");
  }
  check(writeSetting(f.settings + "QXProjekt.ini", "Zweiter", "ja"), "a setting");
  const int log = OPENERRORLOG();
  check(log >= 0 && WRITEERRORLOG(log, "Fehler\r\n"), "the error log");
  if (log >= 0) ::close(log);
  // Enters with a zero wait and leaves again, so the register file is written too.
  check(data::enterRegister(f.data, std::chrono::seconds(0)), "a register entry");
  data::leaveRegister();
  // Writes the registry only where a hive file already exists.
  if (win::isRegularFile(win::reg::hiveFile(win::reg::HKEY_LOCAL_MACHINE)))
    check(setStand("2"),
          "a registry value");
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(022);
  // The root is always the last argument; the words before it choose the path.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Fewer than two arguments cannot name a path and a root, so the usage text is printed and the
  // program exits with 2.
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: qx_share_child <case> prepare|act|crash <root> | recover <root> | write <root>\n");
    return 2;
  }
  const Folders f = foldersOf(args.back());
  ::setenv("QX_REGISTRY_SYSTEM_DIR", (f.root + "registry").c_str(), 1);
  gui::ensureQtApplication();
  setGlobals(f);
  if (args[0] == "write") {
    writeEverything(f);
  } else if (args[0] == "lease" && args.size() == 3) {
    // A folder without locks between workstations: every write under the lease.
    data::setMarkWait(std::chrono::milliseconds(0));
    if (check(data::enterRegister(f.data, std::chrono::seconds(0)), "register entry")) {
      // The pupil's surname is the mode word ("crash" or "take"), so the file shows which login
      // wrote it.
      data::requireWriterLease(f.data);
      xbase::DBSERVER s(f.data + "Schueler.dbf");
      check(s.USED() && s.APPEND() && s.FIELDPUT("ZUNAME_S", xbase::Value(args[1])), "a pupil under the lease");
      check(data::holdsWriterLease(), "the lease");
      // _exit skips destructors and exit handlers, so the register entry, the lease and the open
      // table are left exactly as they were. It exits only when every step so far worked.
      if (args[1] == "crash" && failures == 0) ::_exit(3);  // the power goes
      data::leaseTick();  // the heartbeat
    }
    // Every table is closed before the lease is given back, so no table is still open once the
    // lease is released.
    xbase::DBSERVER::CLOSEALL();
    check(data::releaseWriterLease(), "the lease given back");
    data::leaveRegister();
  } else if (args[0] == "recover") {
    const data::CommitRecovery r = data::recoverCommit(f.data);
    // Recovery must finish cleanly with no message for the user; detail and message go to stderr
    // on failure.
    check(r.clean && r.message.empty(), "recovery: " + r.detail + " " + r.message);
    check(!win::entryExists(f.data + data::kCommitFolder), "work folder removed");
  } else {
    const auto found = cases().find(args[0]);
    // The named cases need exactly three arguments: case, mode and root.
    if (found == cases().end() || args.size() != 3) {
      std::fprintf(stderr, "unknown case %s\n", args[0].c_str());
      return 2;
    }
    if (args[1] == "prepare") {
      found->second.prepare(f);
    } else {
      // The hook is called at each step; returning false lets the step go ahead. The second time
      // kCommitMoveNew is reached, _exit(3) ends the process with no cleanup.
      int moves = 0;
      if (args[1] == "crash")
        win::setFailPoint([&moves](std::string_view step) {
          if (step == data::failpoint::kCommitMoveNew && ++moves == 2) ::_exit(3);  // the power goes
          return false;
        });
      found->second.act(f);
      // In crash mode, reaching this line means the act finished before the second move, which
      // counts as a failure.
      check(args[1] != "crash", "the commit ended before it was cut short");
    }
  }
  // Closes every table still open before the exit code is decided.
  xbase::DBSERVER::CLOSEALL();
  return failures == 0 ? 0 : 1;
}
