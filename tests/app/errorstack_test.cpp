// A table error in the running program: the window's command path, the
// engine's failure, the error dialog and "VOERROR.LOG" with the routine in
// which the error arose, the line of the failing call and the routines above.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/tableerrors.h"
#include "app/winshell.h"
#include "foundation/error.h"
#include "foundation/error_testing.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "foundation/ui/commandtrace.h"
#include "foundation/ui/dlgerror.h"
#include "platform/gui/command.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/status.h"
#include "projectdays/dlgstart.h"
#include "projectdays/dtaschueler.h"
#include "tests/projectdays/school.h"

namespace {

namespace fs = std::filesystem;
using qx::projectdays::test::ProjectRow;
using qx::projectdays::test::PupilRow;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The line within a routine (its registration = line 1) of the first line
// after the registration that holds `call`; 0 when the source has none.
int lineInRoutine(const std::string& sourceFile, const std::string& routine, const std::string& call) {
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/" + sourceFile);
  std::string line;
  int n = 0, reg = 0;
  while (std::getline(in, line)) {
    ++n;
    if (reg == 0 && line.find("QX_TRACE(\"" + routine + "\")") != std::string::npos)
      reg = n;
    else if (reg != 0 && line.find(call) != std::string::npos)
      return n - reg + 1;
  }
  return 0;
}

// File attribute flags; the immutable one refuses writes even to root.
bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

bool writable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

struct FakeApp : qx::gui::CommandTarget {};

class ErrorStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qxstack.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    data = top.string() + "/daten/";
    fs::create_directories(data);
    fs::create_directories(top / "ini");
    qx::AXITGLOBAL();
    qx::SETGLOBAL("QXTITEL", std::string("QX-Projekt 4.2.001"));
    qx::SETGLOBAL("QXPRGNAME", std::string("QX-Projekt"));
    qx::SETGLOBAL("QXVERSION", std::string("4.2.001"));
    qx::SETGLOBAL("CDATPFAD", data);
    qx::SETGLOBAL("CINIPFAD", top.string() + "/ini/");
    qx::SETGLOBAL("CPRGPFAD", top.string() + "/");
    qx::SETGLOBAL("QXINIDATEI", std::string("QXProjekt.ini"));
    qx::projectdays::test::makePupils(data, {{"5a", "Adler", "Eva", 1, 1, 2, 0, 0},
                                             {"5a", "Berg", "Tim", 0, 2, 1, 0, 0},
                                             {"6b", "Weiß", "Ben", 0, 1, 2, 0, 0}});
    std::vector<ProjectRow> projects;
    for (int i = 1; i <= 3; ++i) projects.push_back({i, 5});
    qx::projectdays::test::makeProjects(data, projects);

    // What the start of the program puts in place.
    previousTableHandler = qx::xbase::currentErrorHandler();
    qx::INSTALLERRORHANDLER();
    qx::app::installTableErrorHandler();
    qx::ui::traceCommands();
    qx::ui::installFoundationUi();
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& b) -> int {
      boxes.push_back(b.text);
      return qx::gui::IDOK;
    });
    shell = std::make_unique<qx::app::WINSHELL>(&app);
  }

  void TearDown() override {
    guideHook.reset();
    qx::gui::setDialogAnswerer(nullptr);
    if (shell) shell->closeChildren();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell.reset();
    qx::gui::setCommandObserver(nullptr);
    qx::setErrorDialog({});
    qx::xbase::setErrorHandler(previousTableHandler);
    qx::setNetworkError(false);
    qx::AXITGLOBAL();
    for (const std::string& f : readOnly) {
      setImmutable(f, false);
      ::chmod(f.c_str(), 0644);
    }
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  // Makes the file read-only behind the program's back; false when this
  // user cannot be kept from writing it here.
  bool makeReadOnly(const std::string& path) {
    readOnly.push_back(path);
    ::chmod(path.c_str(), 0444);
    if (!writable(path)) return true;
    // Root writes read-only files: the immutable attribute stops it too.
    return setImmutable(path, true) && !writable(path);
  }

  // The error dialog, answered with Ignorieren; what it showed is kept.
  struct Shown {
    std::string message;
    std::vector<std::string> stack, listed;
  };
  void answerErrorsAndGuide(const char* guideChoice) {
    guideHook.emplace([this, guideChoice](qx::gui::Dialog& d) {
      if (auto* guide = dynamic_cast<qx::projectdays::DLGSTART*>(&d)) {
        guide->runCommand(guideChoice);
      } else if (auto* err = dynamic_cast<qx::ui::DLGERROR*>(&d)) {
        Shown s{err->message(), err->callStack(), {}};
        if (auto* list = err->controlAs<QListWidget>("LBCALLSTACK"))
          for (int i = 0; i < list->count(); ++i) s.listed.push_back(list->item(i)->text().toStdString());
        errors.push_back(s);
        err->runCommand("PSHIGNORE");
      }
    });
  }

  template <class W>
  W* child() {
    const auto children = shell->children();
    return children.empty() ? nullptr : dynamic_cast<W*>(children.back());
  }

  fs::path top;
  std::string data;
  FakeApp app;
  std::unique_ptr<qx::app::WINSHELL> shell;
  std::optional<qx::gui::DialogAnswererScope> guideHook;  // set by answerErrorsAndGuide
  qx::xbase::ErrorHandler previousTableHandler;
  std::vector<std::string> boxes, readOnly;
  std::vector<Shown> errors;
};

// The automatic assignment from the guide, with the projects table made
// read-only behind the program's back: its open fails in the assignment.
TEST_F(ErrorStackTest, AReadOnlyTableNamesTheRoutineTheLineAndTheCommandAbove) {
  ASSERT_EQ(qx::gui::routeCommand(*shell, "SCHUELER"), qx::gui::Route::Method);
  auto* w = child<qx::projectdays::DTASCHUELER>();
  ASSERT_NE(w, nullptr);
  const std::string projects = data + "Projekte.dbf";
  if (!makeReadOnly(projects)) GTEST_SKIP() << "this user cannot be kept from writing a file here";
  const std::string before = readAll(projects);
  answerErrorsAndGuide("PSHAUTOMATIK");

  // The button, as the user presses it: Qt's signal, then the command.
  auto* button = qobject_cast<QPushButton*>(w->control("PSHBEARBEITEN"));
  ASSERT_NE(button, nullptr);
  button->click();

  const int failing = lineInRoutine("projectdays/core/assignment.cpp", "DTASCHUELER:PSHZUORDNEN",
                                    "xb::DBSERVER projects(dataFolder + kProjectsFile);");
  const int calling = lineInRoutine("projectdays/dtaschueler.cpp", "DTASCHUELER:PSHBEARBEITEN", "dispatchGuide(choice);");
  ASSERT_GT(failing, 1);
  ASSERT_GT(calling, 1);
  const std::vector<std::string> expected = {
      "DTASCHUELER:PSHZUORDNEN (Zeile: " + std::to_string(failing) + ")",
      "DTASCHUELER:PSHBEARBEITEN (Zeile: " + std::to_string(calling) + ")"};
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].stack, expected);
  EXPECT_EQ(errors[0].listed, expected);
  EXPECT_NE(errors[0].message.find("schreibgeschützt"), std::string::npos) << errors[0].message;

  const std::string log = readAll(data + "VOERROR.LOG");
  for (const char* line : {"Funktion: DTASCHUELER:PSHZUORDNEN\r\n", "Operation: OPEN\r\n", "Datei: Projekte.dbf\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(log.find("Callstack: \r\n" + expected[0] + "\r\n" + expected[1] + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(readAll(projects), before);  // nothing written
  // After the command nothing is left on the trace.
  EXPECT_TRUE(qx::activeRoutines().empty());
}

}  // namespace
