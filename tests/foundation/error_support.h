// Shared helpers of the foundation tests: a temporary folder, a recording
// error dialog and a clean process state per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/error_testing.h"
#include "foundation/globals.h"
#include "platform/win/files.h"

namespace qxtest {

// Creates a unique folder under the system temp folder with mkdtemp. If mkdtemp fails, path_ stays
// empty. The destructor gives the owner full rights on the top folder before removing the whole
// tree, and it ignores errors.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxcoreXXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    if (p) path_ = std::string(p) + "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Ends with "/".
  const std::string& path() const { return path_; }
  // Creates the subfolder, and any missing parents, and returns its path with a trailing slash.
  std::string sub(const std::string& name) const {
    std::string p = path_ + name + "/";
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

// Reads the file as raw bytes; a file that cannot be opened gives an empty text.
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with exactly these bytes.
inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Records every request and answers with a fixed choice.
struct FakeDialog {
  std::vector<qx::ErrorDialogRequest> requests;
  unsigned answer = qx::choice::IGNORE;
  // The returned dialog captures this, so the FakeDialog must outlive its installation; TearDown
  // uninstalls it.
  qx::ErrorDialog fn() {
    return [this](const qx::ErrorDialogRequest& r) {
      requests.push_back(r);
      return answer;
    };
  }
};

// Fresh named values, handler, flags and dialog for each test.
class CoreTest : public ::testing::Test {
 protected:
  // AXITGLOBAL runs first so no named value from an earlier test survives. The data folder inside
  // the temp folder becomes CDATPFAD, which is why logPath finds the log there.
  void SetUp() override {
    qx::AXITGLOBAL();
    qx::INSTALLERRORHANDLER();
    qx::resetNetworkError();
    qx::setErrorLog(true);
    qx::setErrorBell(true);
    qx::setErrorBeep({});
    dataFolder = dir.sub("Daten");
    qx::SETGLOBAL("CDATPFAD", dataFolder);
    qx::SETGLOBAL("QXPRGNAME", "QX-Projekt");
    qx::SETGLOBAL("QXVERSION", "4.2.001");
    qx::SETGLOBAL("ERSTELLUNGSDATUM", "01.09.2026");
    qx::SETGLOBAL("QXEXE", "QXProjekt");
    qx::SETGLOBAL("CPRGPFAD", "/opt/qxprojekt/");
    qx::setErrorDialog(dialog.fn());
  }
  // Uninstalls the dialog and beep before dir and dialog are destroyed, and clears the named
  // values again.
  void TearDown() override {
    qx::setErrorDialog({});
    qx::setErrorBeep({});
    qx::AXITGLOBAL();
  }
  std::string logPath() const { return dataFolder + "VOERROR.LOG"; }
  std::string logText() const { return readAll(logPath()); }

  TempDir dir;
  std::string dataFolder;
  FakeDialog dialog;
};

// Returns a shared record with only the general code, the OS code and CANDEFAULT set.
inline qx::ErrorRef makeError(unsigned gencode, unsigned oscode = 0, bool canDefault = false) {
  auto e = std::make_shared<qx::ERROR>();
  e->GENCODE = gencode;
  e->OSCODE = oscode;
  e->CANDEFAULT = canDefault;
  return e;
}

// Number of reports in a log text (lines that start with the separator).
inline size_t reportCount(const std::string& log) {
  const std::string sep(60, '*');
  size_t n = 0;
  for (size_t pos = 0; (pos = log.find(sep, pos)) != std::string::npos; pos += sep.size())
    if (pos == 0 || log.compare(pos - 2, 2, "\r\n") == 0) ++n;
  return n;
}

}  // namespace qxtest
