// Shared fixture of the start-up tests: a temporary settings root, data
// folder, registry and program folder, and a recording user interface.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/schooldata.h"
#include "app/core/schooldata_testing.h"
#include "app/core/startsequence.h"
#include "app/starthooks.h"
#include "foundation/globals.h"

namespace qxtest {

namespace fs = std::filesystem;

// Reads the whole file as bytes. Binary mode keeps the "\r\n" endings, so tests can compare
// settings text exactly. A file that cannot be opened reads as an empty string.
inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first, so a test can write straight into a folder tree that does not
// exist yet. Binary mode writes "\r\n" unchanged.
inline void writeText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// One box the fake interface recorded. `kind` names the FakeUi method that produced it. `type` is
// set only by textBox and stays 0 for every other kind.
struct Box {
  std::string kind, caption, text;
  int type = 0;
};

// Start-up user interface that shows nothing. It records every box, answers questions from
// `answers`, runs the login against `passwords`, and counts the calls to the window, update, feed
// and exec hooks.
class FakeUi : public qx::app::StartUi {
 public:
  std::vector<Box> boxes;
  std::vector<std::string> passwords;  // entries the login tries, in order
  int loginCalls = 0;
  int loginResult = 0;
  std::string loginCaption, loginSchool, loginUser;
  int mainWindowShown = 0, execCalls = 0, updateChecks = 0, feeds = 0, raised = 0;

  void alert(const std::string& c, const std::string& t) override { boxes.push_back({"alert", c, t, 0}); }
  void info(const std::string& c, const std::string& t) override { boxes.push_back({"info", c, t, 0}); }
  void textBox(const std::string& c, const std::string& t, int type) override {
    boxes.push_back({"textbox", c, t, type});
  }
  void infoBox(const std::string& c, const std::string& t) override { boxes.push_back({"infobox", c, t, 0}); }
  std::vector<bool> answers;  // to the questions, in order; No when none is left
  bool yesNo(const std::string& c, const std::string& t) override {
    boxes.push_back({"yesno", c, t, 0});
    // yesNo and noYes take from the same queue of answers, so the order of the questions decides
    // which answer each one gets.
    if (answers.empty()) return false;
    bool yes = answers.front();
    answers.erase(answers.begin());
    return yes;
  }
  bool noYes(const std::string& c, const std::string& t) override {
    boxes.push_back({"noyes", c, t, 0});
    if (answers.empty()) return false;
    bool yes = answers.front();
    answers.erase(answers.begin());
    return yes;
  }
  void raiseRunningWindow() override { ++raised; }
  // Accepts at the first entry the check accepts; three failures refuse.
  int login(const std::string& caption, const std::string& school, const std::string& user,
            const Check& check) override {
    ++loginCalls;
    loginCaption = caption;
    loginSchool = school;
    loginUser = user;
    // Entries after the third refused one are never tried. With passwords {"a", "b", "c", "d"} and
    // only "d" accepted, the loop breaks after "c" and the login returns 2.
    int failures = 0;
    for (const auto& pw : passwords) {
      // The result is kept in loginResult as well, so a test can read it after the start sequence
      // has returned.
      if (check(user, pw)) return loginResult = 1;
      if (++failures == 3) break;
    }
    return loginResult = 2;
  }
  void showMainWindow() override { ++mainWindowShown; }
  void checkUpdateStart() override { ++updateChecks; }
  void getFeed() override { ++feeds; }
  int exec() override {
    ++execCalls;
    return 0;
  }
};

// Each test gets its own temporary tree. The environment variables point the common application
// data, the registry and the windows folder into that tree, so no test touches the real ones.
class StartFixture : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qxstart.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    appdata = top / "appdata";
    program = top / "program";
    fs::create_directories(appdata);
    fs::create_directories(program);
    fs::create_directories(top / "run");
    // Kept so that TearDown can return to this folder after a test has changed the current folder.
    oldCwd = fs::current_path();
    ::setenv("QX_COMMON_APPDATA", appdata.c_str(), 1);
    ::setenv("QX_REGISTRY_DIR", (top / "registry").c_str(), 1);
    ::setenv("QX_REGISTRY_SYSTEM_DIR", (top / "registry").c_str(), 1);
    ::setenv("QX_WINDOWS_DIR", (top / "windows").c_str(), 1);
    qx::AXITGLOBAL();
    qx::app::setPasswordIterations(1000);
  }
  void TearDown() override {
    fs::current_path(oldCwd);
    qx::AXITGLOBAL();
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  // The free-space callback reads `freeMb` when it is called, not when the options are built. A
  // test can therefore lower `freeMb` after calling options(). addStartHooks runs last, on the
  // filled-in options.
  qx::app::StartOptions options(std::vector<std::string> args = {}) {
    qx::app::StartOptions o;
    o.args = std::move(args);
    o.programFolder = program.string() + "/";
    o.computerName = "pc1";
    o.userName = "lehrer";
    o.instanceFolder = (top / "run").string();
    o.freeMegabytes = [this](const std::string&) { return freeMb; };
    o.changeFolder = false;
    qx::app::addStartHooks(o);
    return o;
  }

  // The settings folder of one school under the common application data. The school defaults to
  // "001".
  fs::path schoolFolder(const std::string& school = "001") const {
    return appdata / "WOX-Soft" / "QXProjekt" / school;
  }

  fs::path top, appdata, program, oldCwd;
  double freeMb = 5000.0;
};

}  // namespace qxtest
