// Routines of the start, the menus, the painting, the edit controls and
// the update download: each registers in the call stack under its own name
// while it runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dlgmsi.h"
#include "app/dlgsysinfo.h"
#include "app/menus/menshell.h"
#include "data/ui/mendata.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "foundation/trace_testing.h"
#include "foundation/ui/editcontrols.h"
#include "foundation/ui/winpaint.h"
#include "online/myhttp.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "tests/common/loopback_server.h"

namespace {

namespace fs = std::filesystem;

// A window that menus can be made for.
struct Target : qx::gui::Window {
  // The target owns its frame, so the widget it hands out lives exactly as long as the Target.
  QWidget frame;
  QWidget* widget() override { return &frame; }
};

// Every routine that registers while `run` runs, in order.
std::vector<std::string> registered(const std::function<void()>& run) {
  std::vector<std::string> names;
  // The observer appends each name as it registers. It is removed right after the run, so later
  // registrations never reach this local vector once it has gone out of scope.
  qx::setRegistrationObserver([&](std::string_view n) { names.emplace_back(n); });
  run();
  qx::setRegistrationObserver(nullptr);
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every test gets a Qt application for its widgets and sockets. TearDown removes an observer that
// a failed case may have left behind, then calls qx::AXITGLOBAL.
class RoutineNames : public ::testing::Test {
 protected:
  void SetUp() override { qx::gui::ensureQtApplication(); }
  void TearDown() override {
    qx::setRegistrationObserver(nullptr);
    qx::AXITGLOBAL();
  }
};

// Each case runs one routine and requires its name among the registrations; notAs lists bare names
// it must no longer use. The loopback server serves a 12-byte file under /updates/ for the two
// download cases.
TEST_F(RoutineNames, EachRegistersUnderItsName) {
  qx::test::LoopbackHttpServer server;
  server.route("/updates/patch.txt", qx::test::Route::ok("neue Version"));
  QTemporaryDir dir;
  const std::string local = dir.filePath("patch.txt").toStdString();

  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<const char*> notAs;  // names it must no longer register as
  };
  // MENDATA and MENSHELL register more than one name per construction, so the same call appears in
  // several cases, each checking one expected name.
  const std::vector<Case> cases = {
      {"SYSTEMINFORMATION:INIT", [] { qx::app::SYSTEMINFORMATION info; }, {}},
      {"DLGSYSINFO:GETADSVERSION",
       [] {
         qx::app::DLGSYSINFO dlg(nullptr);
         EXPECT_EQ(dlg.GETADSVERSION("egal"), "");
       },
       {}},
      {"MENDATA_VO:INIT", [] { Target t; qx::data::MENDATA(&t); }, {}},
      {"MENDATA_VO_ACCELERATOR:INIT", [] { Target t; qx::data::MENDATA(&t); }, {}},
      {"MLESTANDARD:FOCUSCHANGE",
       [] {
         QWidget form;
         auto* edit = new qx::ui::MLESTANDARD(&form, 101);
         QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
         QApplication::sendEvent(edit, &in);
       },
       {}},
      {"DLGWINDOW:INIT", [] { qx::app::DLGMSI dlg(nullptr); }, {}},
      {"WINRECT:INIT", [] { qx::ui::WINRECT rect({}, {}, -10, -10); }, {}},
      {"MENSHELL_VO:INIT", [] { Target t; qx::app::MENSHELL(&t); }, {"MENSHELL_VO"}},
      {"MENSHELL_VO_ACCELERATOR:INIT", [] { Target t; qx::app::MENSHELL(&t); }, {"MENSHELL_VO_ACCELERATOR"}},
      {"MENSHELL:INIT", [] { Target t; qx::app::MENSHELL(&t); }, {"MENSHELL"}},
      {"MYRIBBON:INIT", [] { EXPECT_EQ(qx::app::MYRIBBON().width(), 608); }, {"MYRIBBON"}},
      {"WINDOW:SETPAINT",
       [] {
         QWidget w;
         EXPECT_NE(qx::ui::SETPAINT(&w, qx::ui::kPaintTiled, QStringLiteral("Water"), std::string("QX")), nullptr);
       },
       {"SETPAINT"}},
      {"MYHTTP:GETDOCUMENTBYURL",
       [&] {
         qx::online::MYHTTP http("Internetupdate", nullptr, nullptr, dir.path().toStdString());
         ASSERT_TRUE(http.connectRemote(server.base()));
         http.setCurDir("/updates/");
         // 12 is the byte length of "neue Version". GETFILE is listed under GETDOCUMENTBYURL
         // because it runs that stage inside itself, as the next test's call stack shows.
         EXPECT_TRUE(http.GETFILE("patch.txt", local, false, 12, 1000));
       },
       {}},
      {"MYHTTP:GETRESPONSE",
       [&] {
         qx::online::MYHTTP http("Internetupdate", nullptr, nullptr, dir.path().toStdString());
         ASSERT_TRUE(http.connectRemote(server.base()));
         // Fetching by address likewise runs GETRESPONSE inside GETDOCUMENTBYURL, so this case
         // expects the inner stage.
         EXPECT_TRUE(http.GETDOCUMENTBYURL(server.base() + "/updates/patch.txt", local, 1000));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = registered(c.run);
    EXPECT_TRUE(has(names, c.name)) << ::testing::PrintToString(names);
    for (const char* old : c.notAs) EXPECT_FALSE(has(names, old)) << old;
  }
  // Once every case has returned, including those cut short by a failed ASSERT, no routine may be
  // left in the active list.
  EXPECT_TRUE(qx::activeRoutines().empty());
}

// The download's stages run inside one another and the call stack lists
// them from the innermost out; the file arrives whole.
TEST_F(RoutineNames, TheDownloadsStagesStandInTheCallStack) {
  qx::test::LoopbackHttpServer server;
  const std::string body(6000, 'x');
  server.route("/updates/patch.exe", qx::test::Route::ok(body));
  QTemporaryDir dir;
  const std::string local = dir.filePath("patch.exe").toStdString();
  qx::online::MYHTTP http("Internetupdate", nullptr, nullptr, dir.path().toStdString());
  ASSERT_TRUE(http.connectRemote(server.base()));
  http.setCurDir("/updates/");
  std::vector<std::string> stack;
  // The stack is copied at the moment the innermost stage registers. At that point the copy holds
  // only the two stages around it, innermost first.
  qx::setRegistrationObserver([&](std::string_view n) {
    if (n == "MYHTTP:GETRESPONSE") stack = qx::callStackLines();
  });
  EXPECT_TRUE(http.GETFILE("patch.exe", local, false, body.size(), 100000));
  qx::setRegistrationObserver(nullptr);
  ASSERT_EQ(stack.size(), 2u) << ::testing::PrintToString(stack);
  // A stack line starts with the routine name and " (Zeile: ", so only that prefix is compared.
  EXPECT_EQ(stack[0].rfind("MYHTTP:GETDOCUMENTBYURL (Zeile: ", 0), 0u) << stack[0];
  EXPECT_EQ(stack[1].rfind("MYHTTP:GETFILE (Zeile: ", 0), 0u) << stack[1];
  std::ifstream in(local, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), body);
  // Without an address nothing is asked for.
  EXPECT_FALSE(http.GETDOCUMENTBYURL("", local + ".2", 1000));
  // A failed request must also leave no empty file behind.
  EXPECT_FALSE(fs::exists(local + ".2"));
}

}  // namespace
