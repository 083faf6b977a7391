// The update check from the menu and at start, against a local server.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <random>

#include <zlib.h>

#include "fixture.h"
#include "platform/gui/shell.h"
#include "online/inetupdate.h"
#include "online/newsfeed.h"
#include "online/startcheck.h"
#include "platform/gui/dialog.h"
#include "tests/common/fifo_guard.h"
#include "tests/common/log_capture.h"
#include "tests/common/on_hold.h"

using namespace onlinetest;

namespace {
class CheckTest : public OnlineFixture {};

// `text` as a gzip stream, as a server sends it compressed.
std::string gzipped(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}
}  // namespace

TEST_F(CheckTest, MenuAndStartChecks) {
  struct Case {
    std::string name;
    std::function<void(CheckTest&)> serve;
    bool silent;
    std::vector<std::string> boxes;
    bool checkFile;
  };
  auto version = [](const std::string& v) {
    return [v](CheckTest& t) { t.server.route("/updates/qxproj/version.inf", Route::ok("[VersionInfo]\r\nThisVersion=" + v + "\r\n")); };
  };
  auto body = [](const std::string& b) {
    return [b](CheckTest& t) { t.server.route("/updates/qxproj/version.inf", Route::ok(b)); };
  };
  const std::string newerFile = "[VersionInfo]\r\nThisVersion=4.2.002\r\nMinRequired=4.0.0\r\n";
  const std::string notFound = "Info: Es wurden keine Versionsangaben gefunden!";
  auto longNotes = [](std::size_t chunked) {
    return [chunked](CheckTest& t) {
      std::string notes;
      while (notes.size() < 150000) notes += "Neu: eine Zeile der Programmaenderungen.\r\n";
      Route r = Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n" + notes);
      r.sendLength = false;
      r.chunked = chunked;
      t.server.route("/updates/qxproj/version.inf", r);
    };
  };
  const std::string newer = "Abfrage: Es wurde eine neuere Version 4.2.002 im Internet gefunden!\r\n\r\nWollen Sie jetzt gleich das Update starten?";
  const std::vector<Case> cases = {
      {"newer, menu", version("4.2.002"), false, {newer}, true},
      {"newer, start", version("4.2.002"), true, {newer}, true},
      {"newer major, menu", version("5.0.0"),
       false, {"Abfrage: Es wurde eine neuere Version 5.0.0 im Internet gefunden!\r\n\r\nWollen Sie jetzt gleich das Update starten?"}, true},
      {"equal, menu", version("4.2.001"), false, {"Information: Ihr Programm ist aktuell."}, true},
      {"equal, start", version("4.2.001"), true, {}, true},
      {"404, menu", [](CheckTest& t) { t.server.remove("/updates/qxproj/version.inf"); }, false,
       {"Info: Es wurden keine Versionsangaben gefunden!"}, false},
      {"404, start", [](CheckTest& t) { t.server.remove("/updates/qxproj/version.inf"); }, true, {}, false},
      {"error page, menu",
       [](CheckTest& t) { t.server.route("/updates/qxproj/version.inf", Route::answer(503, "[VersionInfo]\r\nThisVersion=4.2.001\r\n")); },
       false, {"Info: Es wurden keine Versionsangaben gefunden!"}, false},
      // A newer version followed by more than the check takes: nothing kept.
      {"larger than allowed, menu",
       [](CheckTest& t) {
         t.server.route("/updates/qxproj/version.inf",
                        Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n" + std::string(300 << 10, 'x')));
       },
       false, {"Info: Es wurden keine Versionsangaben gefunden!"}, false},
      // A version line of 238 KB: its digits and dots.
      {"long version line, menu",
       [](CheckTest& t) {
         t.server.route("/updates/qxproj/version.inf",
                        Route::ok("[VersionInfo]\r\nThisVersion= 4.2.002" + std::string(238000, 'x') + "\r\n"));
       },
       false, {newer}, true},
      // Release notes of 150 KB, sent in each form without a length.
      {"long notes chunked, menu", longNotes(4093), false, {newer}, true},
      {"long notes without length, menu", longNotes(0), false, {newer}, true},
      {"larger than allowed, start",
       [](CheckTest& t) {
         t.server.route("/updates/qxproj/version.inf",
                        Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n" + std::string(300 << 10, 'x')));
       },
       true, {}, false},
      // Bodies that hold no version, sent with 200: none found, never "aktuell".
      {"random bytes, menu", body(randomBytes(4096, 7)), false, {notFound}, true},
      {"random bytes, start", body(randomBytes(4096, 7)), true, {}, true},
      {"gzip without Content-Encoding, menu", body(gzipped(newerFile)), false, {notFound}, true},
      {"empty, menu", body(""), false, {notFound}, true},
      {"HTML error page, menu",
       body("<!DOCTYPE html>\r\n<html><head><title>404 Not Found</title></head>\r\n"
            "<body><h1>Not Found</h1><p>ThisVersion=4.2.002</p></body></html>\r\n"),
       false, {notFound}, true},
      {"no version line, menu", body("[VersionInfo]\r\nMinRequired=4.0.0\r\n"), false, {notFound}, true},
      {"version without digits, menu", body("[VersionInfo]\r\nThisVersion=unbekannt\r\n"), false, {notFound}, true},
      {"real file with release notes, menu", body(newerFile + "Neu: Druck der Klassenlisten\r\n"), false, {newer}, true},
  };
  for (const auto& c : cases) {
    boxes.clear();
    qxtest::writeText(update / "CheckUpdate.inf", "[VersionInfo]\r\nThisVersion=9.9.9\r\n");  // of an earlier check
    c.serve(*this);
    hookBoxes();
    answers["Abfrage"] = qx::gui::IDNO;
    qx::online::checkUpdate(nullptr, c.silent);
    EXPECT_EQ(boxTexts(), lf(c.boxes)) << c.name;
    if (!boxes.empty() && boxes[0].caption == "Abfrage") {
      EXPECT_EQ(boxes[0].defaultButton, qx::gui::IDYES) << c.name;
    }
    EXPECT_EQ(fs::exists(update / "CheckUpdate.inf"), c.checkFile) << c.name;
    EXPECT_FALSE(fs::exists(update / "CheckUpdate.inf.part")) << c.name;
    EXPECT_FALSE(fs::exists(update / "version.inf")) << c.name;
  }
  auto r = server.requests().back();
  EXPECT_EQ(r.line, "GET /updates/qxproj/version.inf HTTP/1.1");
  EXPECT_EQ(r.header("User-Agent"), "Internetupdate");
}

TEST_F(CheckTest, YesStartsTheDownloadAndTheProxyFileIsUsed) {
  server.route("/updates/qxproj/version.inf", Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n"));
  // The proxy of the settings folder: the request goes to it in absolute form.
  qxtest::writeText(settings / "LANBOX_PC.INI", "[Lanbox_PC]\r\nProxy=127.0.0.1:" + std::to_string(server.port()) + "\r\n");
  qxtest::writeText(program / "QXStart.ini", "[Setup]\r\nUpdateAdresse=http://updates.invalid/updates/qxproj/\r\n");
  hookBoxes();
  answers["Abfrage"] = qx::gui::IDYES;
  int wizards = 0;
  qx::gui::DialogAnswererScope scope([&](qx::gui::Dialog& d) {
    ++wizards;
    d.runCommand("PSHCANCEL");
  });
  qx::online::WINSHELL_CHECKUPDATE(nullptr);
  EXPECT_EQ(wizards, 1);
  ASSERT_EQ(boxes.size(), 2u);  // the question, then the backup question
  EXPECT_EQ(boxes[1].text, lf("Wollen Sie eine Sicherheitskopie vor\r\ndem Updaten anlegen?\r\nTipp: empfehlenswert!"));
  EXPECT_EQ(server.requests().front().line, "GET http://updates.invalid/updates/qxproj/version.inf HTTP/1.1");
}

// FIFOs named like the check's own file (and its download name) neither
// block the check nor stop it.
TEST_F(CheckTest, AFifoNamedLikeTheCheckFileDoesNotHoldUpTheCheck) {
  server.route("/updates/qxproj/version.inf", Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n"));
  const std::vector<std::string> fifos = {(update / "CheckUpdate.inf").string(),
                                          (update / "CheckUpdate.inf.part").string()};
  for (const auto& f : fifos) ASSERT_TRUE(qx::test::makeFifo(f));
  hookBoxes();
  answers["Abfrage"] = qx::gui::IDNO;
  EXPECT_TRUE(qx::test::endsWithin(60, fifos, [] { qx::online::checkUpdate(nullptr, true); }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Abfrage");
  EXPECT_TRUE(fs::is_regular_file(update / "CheckUpdate.inf"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(update / "CheckUpdate.inf.part")));
}

// A link in place of the update folder: the check neither removes nor
// writes a file through it.
TEST_F(CheckTest, ALinkedUpdateFolderIsNotWrittenThrough) {
  server.route("/updates/qxproj/version.inf", Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n"));
  const fs::path elsewhere = top / "elsewhere";
  qxtest::writeText(elsewhere / "CheckUpdate.inf", "alt");
  fs::remove_all(update);
  fs::create_directory_symlink(elsewhere, update);
  hookBoxes();
  qx::online::checkUpdate(nullptr, false);
  EXPECT_EQ(boxTexts(), lf(std::vector<std::string>{"Info: Es wurden keine Versionsangaben gefunden!"}));
  EXPECT_EQ(qxtest::readText(elsewhere / "CheckUpdate.inf"), "alt");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// The check at start keeps the main window usable: its status bar offers
// "Abbrechen", which ends the check at once and without a word; closing
// the window does the same. The cancel comes while the server holds the
// request unanswered; the check's own time-out would end it otherwise, and
// the log says which it was.
TEST_F(CheckTest, TheStartCheckCanBeCancelledFromTheMainWindow) {
  Route silent;
  silent.neverAnswer = true;
  server.route("/updates/qxproj/version.inf", silent);
  struct Case {
    std::string name;
    std::function<void(qx::gui::ShellWindow&)> cancel;
  };
  const std::vector<Case> cases = {
      {"Abbrechen in the status bar",
       [](qx::gui::ShellWindow& w) {
         auto* b = w.findChild<QPushButton*>("startCheckCancel");
         ASSERT_NE(b, nullptr);
         EXPECT_TRUE(b->isVisible());
         shoot(w, "startcheck-statusbar");
         b->click();
       }},
      {"window closed", [](qx::gui::ShellWindow& w) { w.close(); }},
  };
  for (const auto& c : cases) {
    boxes.clear();
    hookBoxes();
    qx::gui::ShellWindow shell;
    shell.enableStatusBar();
    shell.resize(600, 300);
    shell.show();
    qx::test::LogCapture log;
    qx::test::OnHold onHold(server, [&] { c.cancel(shell); });
    qx::online::checkUpdate(&shell, true);
    EXPECT_EQ(onHold.holds(), 1) << c.name;
    const auto ends = log.startingWith("update check:");
    ASSERT_EQ(ends.size(), 1u) << c.name;
    EXPECT_EQ(ends[0].rfind("update check: Cancelled ", 0), 0u) << c.name << ": " << ends[0];
    EXPECT_TRUE(boxes.empty()) << c.name;
    EXPECT_EQ(shell.findChild<QPushButton*>("startCheckCancel"), nullptr) << c.name;
    EXPECT_FALSE(fs::exists(update / "CheckUpdate.inf")) << c.name;
  }
}

// "Nein" to the question before the main window closes: the check at start
// goes on and asks about the update it found.
TEST_F(CheckTest, AStartCheckGoesOnWhenTheWindowStaysOpen) {
  Route held = Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n");
  held.holdAfter = 0;
  server.route("/updates/qxproj/version.inf", held);
  struct StaysOpen : qx::gui::ShellWindow {
    bool queryClose() override { return false; }
  };
  hookBoxes();
  answers["Abfrage"] = qx::gui::IDNO;
  StaysOpen shell;
  shell.enableStatusBar();
  shell.show();
  qx::test::OnHold onHold(server, [&] {
    shell.close();
    server.release();
  });
  qx::online::checkUpdate(&shell, true);
  EXPECT_EQ(onHold.holds(), 1);
  EXPECT_TRUE(shell.isVisible());
  EXPECT_EQ(boxTexts(), lf(std::vector<std::string>{"Abfrage: Es wurde eine neuere Version 4.2.002 im Internet gefunden!\r\n\r\n"
                            "Wollen Sie jetzt gleich das Update starten?"}));
  EXPECT_TRUE(qx::online::StartCheck::mayRun(&shell));
}

// Once the main window is closed during the update check at start, or that
// check is cancelled, the news check that follows it at start does not run:
// no request, no box, no window, and nothing keeps the program open.
TEST_F(CheckTest, AStartCheckStoppedEndsTheChecksStillToCome) {
  Route silent;
  silent.neverAnswer = true;
  server.route("/updates/qxproj/version.inf", silent);
  server.route("/RSS/QX_RSS.xml", silent);
  qx::SETGLOBAL("CRSS", server.base() + "/RSS/QX_RSS.xml");
  struct Case {
    std::string name;
    std::function<void(qx::gui::ShellWindow&)> stop;
    bool windowLeft;
  };
  const std::vector<Case> cases = {
      {"window closed", [](qx::gui::ShellWindow& w) { w.close(); }, false},
      {"Abbrechen in the status bar",
       [](qx::gui::ShellWindow& w) {
         auto* b = w.findChild<QPushButton*>("startCheckCancel");
         ASSERT_NE(b, nullptr);
         b->click();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    hookBoxes();
    const std::size_t before = server.requests().size();
    qx::gui::ShellWindow shell;
    shell.enableStatusBar();
    shell.show();
    qx::test::OnHold onHold(server, [&] { c.stop(shell); });
    // What the start sends the main window, in order.
    qx::online::checkUpdate(&shell, true);
    qx::online::NewsFeed feed;
    qx::online::GETFEED(feed, &shell);
    EXPECT_EQ(onHold.holds(), 1);
    EXPECT_TRUE(boxes.empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/updates/qxproj/version.inf");
    EXPECT_EQ(shell.findChild<QPushButton*>("startCheckCancel"), nullptr);
    std::vector<std::string> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) shown.push_back(w->metaObject()->className());
    EXPECT_EQ(shown.size(), c.windowLeft ? 1u : 0u);
  }
}

// The menu's check shows a box while it waits; its "Abbruch" or Esc ends
// the check at once, and nothing more is said. The cancel comes while the
// server holds a dripping answer.
TEST_F(CheckTest, TheMenuCheckCanBeCancelledFromItsBox) {
  Route drip = Route::ok("[VersionInfo]\r\nThisVersion=4.2.002\r\n");
  drip.holdAfter = 5;
  server.route("/updates/qxproj/version.inf", drip);
  struct Case {
    std::string name;
    std::function<void(qx::gui::Dialog&)> cancel;
  };
  const std::vector<Case> cases = {
      {"Abbruch",
       [](qx::gui::Dialog& box) {
         auto* b = qobject_cast<QPushButton*>(box.control("PSHCANCEL"));
         ASSERT_NE(b, nullptr);
         EXPECT_TRUE(b->isVisible());
         EXPECT_TRUE(b->isEnabled());
         shoot(box, "update-search-box");
         b->click();
       }},
      {"Esc", [](qx::gui::Dialog& box) { box.cancelCommand(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    hookBoxes();
    qx::gui::ShellWindow shell;
    shell.show();
    qx::test::LogCapture log;
    std::string caption, text;
    bool modal = false;
    qx::test::OnHold onHold(server, [&] {
      qx::gui::Dialog* box = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "updateSearch") box = dynamic_cast<qx::gui::Dialog*>(w);
      ASSERT_NE(box, nullptr);
      caption = box->caption();
      modal = box->windowModality() == Qt::ApplicationModal;
      if (auto* l = qobject_cast<QLabel*>(box->control("TXTFEEDBACK"))) text = l->text().toStdString();
      c.cancel(*box);
    });
    qx::online::checkUpdate(&shell, false);
    EXPECT_EQ(onHold.holds(), 1);
    EXPECT_EQ(caption, "Auf Update prüfen");
    EXPECT_EQ(text, "Suche nach einem Update ...");
    EXPECT_TRUE(modal);
    const auto ends = log.startingWith("update check:");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].rfind("update check: Cancelled ", 0), 0u) << ends[0];
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(w->isVisible() && w->objectName() == "updateSearch");
    EXPECT_FALSE(fs::exists(update / "CheckUpdate.inf"));
  }
}
