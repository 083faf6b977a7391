// The zip backup and its restore of a data folder of 100,000 pupils, next
// to Info-ZIP's zip and unzip on the same files.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "data/orders.h"
#include "data/schema.h"
#include "data/tools.h"
#include "datasafety/core/backup.h"
#include "datasafety/core/passwords.h"
#include "foundation/globals.h"
#include "platform/xbase/table.h"

namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;
namespace ds = qx::datasafety;
using qx::bench::Outcome;
using Clock = std::chrono::steady_clock;

// Pupils in the school, and the items both workloads report.
constexpr std::uint32_t kPupils = 100000;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Runs a program without a shell; true on exit code 0.
bool runQuiet(std::vector<std::string> args, const std::string& cwd) {
  // In the child, stdout goes to /dev/null and the working directory becomes `cwd`; exit code 126
  // means either step failed. execv does not search PATH, so args[0] must be a full path. If the
  // program is missing, execv returns and the child exits with 127.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "wb", stdout) || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with code 0 counts as success. This is what switches the note to "not
  // available".
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The pupils table with all its orders and a projects table, once.
std::string makeSchool(const std::string& root) {
  // Returns an empty string on success, or when Schueler.cdx already shows the school was made;
  // otherwise it returns the error text.
  const std::string data = root + "/Daten/";
  if (fs::exists(data + "Schueler.cdx")) return {};
  std::error_code ec;
  // `stick` is the folder that useSchool's ini file maps to drive E.
  fs::create_directories(data + "Report", ec);
  fs::create_directories(root + "/ini", ec);
  fs::create_directories(root + "/stick", ec);
  const std::string pupils = data + "Schueler.dbf";
  if (xb::Status s = xb::Table::create(pupils, qx::data::toFieldDefs(qx::data::DBSTRUCTFROMSERVERCLASS(qx::data::kDBSCHUELER))); !s)
    return s.toString();
  xb::Table t;
  if (xb::Status s = t.open(pupils, {.exclusive = true}); !s) return s.toString();
  // A fixed seed, so every run makes the same 100,000 pupils.
  std::mt19937 rng(16);
  for (std::uint32_t i = 0; i < kPupils; ++i) {
    // fieldPut writes positions 0 to 7 of the appended record, so the values follow the first
    // eight fields of the pupils structure.
    if (xb::Status s = t.appendBlank(); !s) return s.toString();
    const xb::Value values[] = {xb::Value(std::to_string(5 + rng() % 8) + static_cast<char>('a' + rng() % 5)),
                                xb::Value("Name" + std::to_string(rng() % 50000)),
                                xb::Value("Vorname" + std::to_string(i % 997)),
                                xb::Value(double(rng() % 2)),
                                xb::Value(double(1 + rng() % 60)),
                                xb::Value(double(1 + rng() % 60)),
                                xb::Value(double(1 + rng() % 60)),
                                xb::Value(double(rng() % 61))};
    for (int f = 0; f < 8; ++f)
      if (xb::Status s = t.fieldPut(f, values[f]); !s) return s.toString();
  }
  for (const qx::data::IndexFileEntry& file : qx::data::kDBSCHUELER.indexList())
    for (const qx::data::OrderEntry& order : file.orders)
      if (!qx::data::createOrder(t, order)) return "order " + order.name;
  if (xb::Status s = t.close(); !s) return s.toString();
  // A small file in Report, so the folder holds a report beside the tables.
  std::FILE* f = std::fopen((data + "Report/PROJEKTE.RPT").c_str(), "wb");
  if (f) {
    std::fputs("{\"bench\": true}", f);
    std::fclose(f);
  }
  return {};
}

class SilentUi : public ds::SafetyUi {
 public:
  int day = 0;
  std::string lastAlert;
  void alert(const std::string& text, const std::string&) override { lastAlert = text; }
  void info(const std::string&, const std::string&) override {}
  void libraryInfo(const std::string&, const std::string&) override {}
  std::string pickDrive() override { return "E"; }
  bool restoreDialog(std::string* drive, int* d) override {
    *drive = "E:\\";
    *d = day;
    return true;
  }
  std::string chooseFolder() override { return {}; }
  qx::zip::Progress beginStatus(const std::string&, const std::string&) override {
    return [](double) { return true; };
  }
  void endStatus() override {}
  bool closeDataWindows() override { return true; }
  void fileCheck() override {}
  void reorganisation() override {}
};

// Must run before BACKUP_ZIP or RESTORE_ZIP: writes the ini that maps drive E to root/stick and
// points the global paths at this school.
void useSchool(const std::string& root) {
  std::FILE* f = std::fopen((root + "/ini/QXProjekt.ini").c_str(), "wb");
  if (f) {
    std::fprintf(f, "[Laufwerke]\r\nE=%s/stick,2\r\n", root.c_str());
    std::fclose(f);
  }
  qx::SETGLOBAL("CINIPFAD", root + "/ini/");
  qx::SETGLOBAL("QXINIDATEI", "QXProjekt.ini");
  qx::SETGLOBAL("CDATPFAD", root + "/Daten/");
  qx::SETGLOBAL("CREPPFAD", root + "/Daten/Report/");
  qx::SETGLOBAL("QXVERSION", "4.2.001");
}

// Sums only the regular files directly in the folder; Report and other subfolders are not counted.
std::uint64_t dataBytes(const std::string& data) {
  std::uint64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(data))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

Outcome backup(const std::string& folder) {
  const std::string root = fs::absolute(folder + "/backup_100000").string();
  if (std::string e = makeSchool(root); !e.empty()) return {0, {}, e};
  useSchool(root);
  const std::uint64_t bytes = dataBytes(root + "/Daten/");
  SilentUi ui;
  auto t0 = Clock::now();
  if (!ds::BACKUP_ZIP(ui)) return {0, {}, "backup failed: " + ui.lastAlert};
  const double ours = msSince(t0);

  // Info-ZIP on the same files, with the same password and deflate.
  std::vector<std::string> cmd = {"/usr/bin/zip", "-q", "-P", ds::backupPassword(), root + "/infozip.zip"};
  for (const auto& e : fs::directory_iterator(root + "/Daten/"))
    if (e.is_regular_file()) cmd.push_back(e.path().filename().string());
  fs::remove(root + "/infozip.zip");
  t0 = Clock::now();
  const bool iz = runQuiet(cmd, root + "/Daten/");
  const double infozip = msSince(t0);
  char note[200];
  // Each temporary string built for the Info-ZIP time lives until the end of the snprintf
  // statement.
  std::snprintf(note, sizeof note, "%.1f MB of tables: backup %.0f ms (with read-back check); Info-ZIP zip %s",
                double(bytes) / 1e6, ours, iz ? (std::to_string(int(infozip)) + " ms").c_str() : "not available");
  return {kPupils, note, {}};
}

Outcome restore(const std::string& folder) {
  const std::string root = fs::absolute(folder + "/backup_100000").string();
  // Reuses the backup workload's folder and runs that workload first when the school is missing.
  if (!fs::exists(root + "/Daten/Schueler.cdx")) {
    Outcome b = backup(folder);
    if (!b.error.empty()) return b;
  }
  useSchool(root);
  SilentUi ui;
  // The restore reads the slot named for today's weekday. A backup is written first if today's
  // slot has no archive.
  ui.day = ds::stampOf(std::time(nullptr)).isoWeekday;
  if (!fs::exists(ds::slotFolder(root + "/stick/", ds::weekdayName(ui.day)) + "Daten/QXProjekt_Daten.zip") &&
      !ds::BACKUP_ZIP(ui))
    return {0, {}, "backup failed: " + ui.lastAlert};
  auto t0 = Clock::now();
  if (!ds::RESTORE_ZIP(ui)) return {0, {}, "restore failed: " + ui.lastAlert};
  const double ours = msSince(t0);

  const std::string out = root + "/unzip";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out, ec);
  t0 = Clock::now();
  const std::string archive = ds::slotFolder(root + "/stick/", ds::weekdayName(ui.day)) + "Daten/QXProjekt_Daten.zip";
  // unzip extracts into a folder of its own, with -o overwriting what an earlier run left.
  const bool iz = runQuiet({"/usr/bin/unzip", "-q", "-o", "-P", ds::backupPassword(), archive, "-d", out}, root);
  const double infozip = msSince(t0);
  char note[200];
  std::snprintf(note, sizeof note,
                "restore %.0f ms (staging, checks, safety copy, commit; structure check not counted); Info-ZIP unzip %s",
                ours, iz ? (std::to_string(int(infozip)) + " ms").c_str() : "not available");
  return {kPupils, note, {}};
}

// Order 900 runs before 910, so the restore usually finds the backup's school and archive.
const qx::bench::Registration r1(900, "backup_100000", "zip backup of a data folder with 100,000 pupils", backup);
const qx::bench::Registration r2(910, "restore_100000", "zip restore of that backup through the safe commit", restore);

}  // namespace
