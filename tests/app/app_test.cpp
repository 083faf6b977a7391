// The program object end to end on the offscreen platform: splash screen,
// login, main-window frame and the orderly end.
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/dlgpasswort.h"
#include "app/myapp.h"
#include "app/splashscreen.h"
#include "app/splashscreen_testing.h"
#include "app/winshell.h"
#include "fixture.h"
#include "online/feedwindow.h"
#include "platform/feeds/feedstore.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/report/language.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "foundation/error.h"
#include "tests/common/log_capture.h"
#include "tests/common/loopback_server.h"

using namespace qxtest;
using qx::app::MYAPP;
using qx::app::StartEnd;

namespace {

// Saves a picture of the widget when QX_SCREENSHOT_DIR names a folder.
void screenshot(QWidget* w, const char* name) {
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  if (dir && *dir && w) w->grab().save(QString(dir) + "/" + name + ".png");
}

// The program object with a hook at the moment its event loop starts, when
// everything of the start sequence has run.
class LoopApp : public MYAPP {
 public:
  using MYAPP::MYAPP;
  std::function<void()> atLoop;
  int exec() override {
    if (atLoop) QTimer::singleShot(0, atLoop);
    return MYAPP::exec();
  }
};

// A program that ended posts a quit event; the next program object in the
// same test process must not receive it.
void forgetTheEndedProgram() {
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
}

std::vector<qx::online::FeedWindow*> newsWindows() {
  std::vector<qx::online::FeedWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<qx::online::FeedWindow*>(w); f && f->isVisible()) out.push_back(f);
  return out;
}

}  // namespace

class ProgramTest : public StartFixture {
 protected:
  void SetUp() override {
    StartFixture::SetUp();
    qx::app::setSplashPause(0);
    qx::app::setSplashTimer(0);
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& b) {
      boxes.push_back(b);
      // The main window's closing question is answered Yes.
      return b.text == "Programm wirklich beenden?" ? qx::gui::IDYES : qx::gui::IDOK;
    });
  }
  void TearDown() override {
    qx::gui::setDialogAnswerer(nullptr);
    qx::app::setSplashPause(2000);
    qx::app::setSplashTimer(qx::app::SPLASHSCREEN::kTimerMilliseconds);
    StartFixture::TearDown();
  }
  void prepare(MYAPP& app) {
    auto o = options();
    app.options().programFolder = o.programFolder;
    app.options().computerName = o.computerName;
    app.options().userName = o.userName;
    app.options().instanceFolder = o.instanceFolder;
    app.options().freeMegabytes = o.freeMegabytes;
    app.options().changeFolder = false;
  }
  std::vector<qx::gui::DialogShown> boxes;
  int argc = 1;
  char arg0[16] = "qxprojekt";
  char* argv[2] = {arg0, nullptr};
};

TEST_F(ProgramTest, SplashScreenShowsOnTopAndClosesByItsTimer) {
  qx::app::setSplashTimer(qx::app::SPLASHSCREEN::kTimerMilliseconds);
  QPointer<qx::app::SPLASHSCREEN> s = new qx::app::SPLASHSCREEN(nullptr);
  s->SHOW(1);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isVisible());
  EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(s->resourceName(), "SplashScreen");
  EXPECT_EQ(s->caption(), "QX starten");
  auto* text = s->controlAs<QLabel>("SPLASHTEXT");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text().toStdString(), "Projekttage verwalten in der Schule");
  EXPECT_TRUE(text->font().bold());
  screenshot(s, "splash");
  // Its own 3-second timer runs; brought forward here, it ends the window
  // as soon as a message loop runs.
  auto* timer = s->findChild<QTimer*>("splashTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 3000);
  timer->start(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.isNull(); }, 10000));
}

TEST_F(ProgramTest, SplashBitmap) {
  QImage img = qx::app::SPLASHSCREEN::drawBitmap();
  EXPECT_EQ(img.size(), QSize(440, 100));
  EXPECT_EQ(img.depth(), 24);
  QColor top = img.pixelColor(2, 1), bottom = img.pixelColor(2, 98);
  EXPECT_LT(top.red(), bottom.red());  // light blue fading to white
  EXPECT_GT(bottom.lightness(), 240);
}

TEST_F(ProgramTest, LoginThenAnEmptyMainWindowThenTheOrderlyEnd) {
  MYAPP app(argc, argv);
  prepare(app);
  std::string loginCaption;
  qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
    auto* d = dynamic_cast<qx::app::DLGPASSWORT*>(&dlg);
    ASSERT_NE(d, nullptr);
    loginCaption = d->caption();
    screenshot(d, "login");
    d->controlAs<QLineEdit>("SLEPASSWORT")->setText("start");
    QTest::mouseClick(d->controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
  });
  std::string caption;
  bool mdi = false;
  int children = -1;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* w = app.mainWindow();
    if (!w || !w->isVisible()) return;
    closer.stop();
    caption = w->windowTitle().toStdString();
    mdi = w->mdiArea() != nullptr;
    children = static_cast<int>(w->children().size());
    screenshot(w, "mainwindow");
    w->close();
  });
  closer.start(50);
  EXPECT_EQ(app.START(), StartEnd::Normal);
  EXPECT_EQ(loginCaption, "QX-Projekt starten");
  EXPECT_EQ(caption, "QX-Projekt 4.2.001");
  EXPECT_TRUE(mdi);
  EXPECT_EQ(children, 0);
  EXPECT_FALSE(qx::globalStoreExists());
  // The table check at start has made the tables.
  EXPECT_TRUE(fs::exists(schoolFolder() / "Daten" / "Schueler.dbf"));
  EXPECT_TRUE(fs::exists(schoolFolder() / "Daten" / "Projekte.dbf"));
}

// After the start a table or the error log named without a folder is the
// data folder's, wherever the process stands; the report windows speak German.
TEST_F(ProgramTest, BareNamesMeanTheDataFolderAndTheReportWindowsSpeakGerman) {
  const fs::path elsewhere = top / "elsewhere";
  fs::create_directories(elsewhere);
  fs::current_path(elsewhere);
  ASSERT_TRUE(qx::xbase::Table::create((elsewhere / "Schueler.dbf").string(), {{"DECOY", 'C', 10, 0}}).ok());
  LoopApp app(argc, argv);
  prepare(app);
  qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
    if (auto* d = dynamic_cast<qx::app::DLGPASSWORT*>(&dlg)) {
      d->controlAs<QLineEdit>("SLEPASSWORT")->setText("start");
      QTest::mouseClick(d->controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
    }
  });
  bool opened = false;
  int pupilsField = -1, decoyField = -1;
  std::string logFolder, language;
  // When the loop starts, the start sequence with its table check is done.
  app.atLoop = [&] {
    auto* w = app.mainWindow();
    ASSERT_NE(w, nullptr);
    {
      qx::xbase::DBSERVER bare("Schueler.dbf", true, true);
      opened = bare.USED();
      pupilsField = bare.FIELDPOS("ZUNAME_S");
      decoyField = bare.FIELDPOS("DECOY");
    }
    logFolder = qx::errorLogFolder();
    language = qx::report::runLanguageFile();
    w->close();
  };
  EXPECT_EQ(app.START(), StartEnd::Normal);
  EXPECT_TRUE(opened);
  EXPECT_GT(pupilsField, 0);
  EXPECT_EQ(decoyField, 0);
  EXPECT_EQ(logFolder, (schoolFolder() / "Daten").string() + "/");
  EXPECT_EQ(fs::path(language).filename(), qx::report::kGermanLanguageFile);
}

// The report language file: an empty name changes nothing, a file that
// cannot be used leaves the texts and says why in the log.
TEST_F(ProgramTest, ReportLanguageFileAndItsFailure) {
  qx::app::SETRPLANGDLL(qx::report::kGermanLanguageFile);
  const std::string inForce = qx::report::runLanguageFile();
  ASSERT_EQ(fs::path(inForce).filename(), qx::report::kGermanLanguageFile);
  qx::test::LogCapture log;
  qx::app::SETRPLANGDLL("");
  EXPECT_EQ(qx::report::runLanguageFile(), inForce);
  EXPECT_TRUE(log.startingWith("report language file").empty());
  qx::app::SETRPLANGDLL("RP2GER32.dll");
  EXPECT_EQ(qx::report::runLanguageFile(), inForce);
  EXPECT_EQ(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Druckvorschau"));
  EXPECT_EQ(log.startingWith("report language file left as it was: not found: RP2GER32.dll").size(), 1u);
}

TEST_F(ProgramTest, CancelledLoginEndsBeforeTheMainWindow) {
  MYAPP app(argc, argv);
  prepare(app);
  qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
    QTest::mouseClick(dlg.controlAs<QPushButton>("PSHCANCEL"), Qt::LeftButton);
  });
  EXPECT_EQ(app.START(), StartEnd::LoginRefused);
  EXPECT_EQ(app.mainWindow(), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Passwort-Eingabe");
  EXPECT_EQ(boxes[0].icon, qx::gui::MB_ICONINFORMATION);
}

TEST_F(ProgramTest, BadParameterShowsTheAlertBox) {
  char bad[] = "/S:ABC";
  char* args[3] = {arg0, bad, nullptr};
  int n = 2;
  MYAPP app(n, args);
  prepare(app);
  freeMb = 9.0;  // and end at the disk rule, before the login
  EXPECT_EQ(app.START(), StartEnd::DiskFull);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "Hinweis");
  EXPECT_EQ(boxes[0].icon, qx::gui::MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[1].caption, "WARNUNG");
  EXPECT_EQ(boxes[1].icon, qx::gui::MB_ICONSTOP);
  EXPECT_EQ(boxes[2].text, "Programm wird beendet!");
}

// Two real processes: the second start ends at once while the first waits
// at its login.
TEST_F(ProgramTest, SecondProgramEndsWhileTheFirstWaitsAtItsLogin) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QX_COMMON_APPDATA", QString::fromStdString(appdata.string()));
  env.insert("QX_REGISTRY_DIR", QString::fromStdString((top / "registry").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((top / "run").string()));
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  QProcess first, second;
  for (QProcess* p : {&first, &second}) {
    p->setProcessEnvironment(env);
    p->setProgram(QX_PROGRAM);
  }
  first.start();
  ASSERT_TRUE(first.waitForStarted(10000));
  // The first instance holds the lock once its socket exists.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(top / "run" / "qxprojekt.sock"); }, 60000));
  second.start();
  ASSERT_TRUE(second.waitForStarted(10000));
  EXPECT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished(10000);
}

TEST_F(ProgramTest, AnotherStartBringsTheLoginBack) {
  MYAPP app(argc, argv);
  prepare(app);
  bool restored = false;
  qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
    dlg.showMinimized();
    // What the socket message of a second start triggers.
    app.raiseRunningWindow();
    restored = !dlg.isMinimized() && dlg.isVisible();
    QTest::mouseClick(dlg.controlAs<QPushButton>("PSHCANCEL"), Qt::LeftButton);
  });
  EXPECT_EQ(app.START(), StartEnd::LoginRefused);
  EXPECT_TRUE(restored);
}

// The splash screen has no close box, but it must not keep the program
// running when the main window is closed while it still shows.
TEST_F(ProgramTest, ClosingTheMainWindowWhileTheSplashShowsEndsTheProgram) {
  qx::app::setSplashTimer(qx::app::SPLASHSCREEN::kTimerMilliseconds);
  LoopApp app(argc, argv);
  prepare(app);
  qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
    dlg.controlAs<QLineEdit>("SLEPASSWORT")->setText("start");
    QTest::mouseClick(dlg.controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
  });
  bool splashShown = false;
  app.atLoop = [&] {
    app.INITIALIZE();  // a splash screen that has not yet gone by its timer
    splashShown = app.splash() && app.splash()->isVisible();
    app.mainWindow()->close();
  };
  bool hung = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    hung = true;
    QCoreApplication::exit(1);
  });
  watchdog.start(20000);
  EXPECT_EQ(app.START(), StartEnd::Normal);
  watchdog.stop();
  forgetTheEndedProgram();
  EXPECT_TRUE(splashShown);
  EXPECT_FALSE(hung) << "the event loop kept running after the main window was closed";
  EXPECT_EQ(app.splash(), nullptr);
}

// With [Setup] CheckRSS=1 each start probes and downloads the feed and shows
// the news window only when the feed holds items not shown before.
TEST_F(ProgramTest, StartCheckOfTheNewsShowsTheWindowOnlyForNewItems) {
  qx::test::LoopbackHttpServer server;
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss version=\"2.0\"><channel><title>QX-Nachrichten</title>";
  const std::string first = "<item><guid>1</guid><title>Gr\xfc\xdf" "e</title><description>Alt</description></item>";
  const std::string second = "<item><guid>2</guid><title>Neue Version</title><description>Neu</description></item>";
  const std::string url = server.base() + "/RSS/QX_RSS.xml";
  writeText(program / "QXStart.ini", "[Setup]\r\nRSSAdresse=" + url + "\r\n");
  writeText(schoolFolder() / "QXProjekt.ini",
            "[Setup]\r\nDatenverzeichnis=" + (schoolFolder() / "Daten").string() + "/\r\nCheckRSS=1\r\n");
  const fs::path feeds = top / "feeds";
  ::setenv("QX_FEEDS_DIR", feeds.c_str(), 1);
  qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
    dlg.controlAs<QLineEdit>("SLEPASSWORT")->setText("start");
    QTest::mouseClick(dlg.controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
  });
  struct Start {
    std::string feed;
    bool window;
    std::vector<std::string> shownTitles, notShown;
  } starts[] = {
      {head + first + "</channel></rss>", true, {"Grüße"}, {"Neue Version"}},
      {head + first + "</channel></rss>", false, {}, {}},                   // everything read
      {head + second + first + "</channel></rss>", true, {"Neue Version", "Grüße"}, {}},  // one new item
      {head + second + first + "</channel></rss>", false, {}, {}},
  };
  std::size_t requests = 0;
  for (std::size_t n = 0; n < std::size(starts); ++n) {
    SCOPED_TRACE(n + 1);
    const Start& s = starts[n];
    server.route("/RSS/QX_RSS.xml", qx::test::Route::ok(s.feed));
    LoopApp app(argc, argv);
    prepare(app);
    std::vector<std::string> shown;
    QPoint pos;
    QSize size;
    bool onTop = false;
    app.atLoop = [&] {
      for (qx::online::FeedWindow* f : newsWindows()) {
        shown.push_back(f->browser()->toPlainText().toStdString());
        pos = f->pos();
        size = f->size();
        onTop = f->windowFlags() & Qt::WindowStaysOnTopHint;
        screenshot(f, ("newswindow" + std::to_string(n + 1)).c_str());
        f->close();
      }
      app.mainWindow()->close();
    };
    EXPECT_EQ(app.START(), StartEnd::Normal);
    forgetTheEndedProgram();
    requests += 2;  // the probe and the download
    EXPECT_EQ(server.count("/RSS/QX_RSS.xml"), requests);
    ASSERT_EQ(shown.size(), s.window ? 1u : 0u);
    if (s.window) {
      for (const std::string& t : s.shownTitles) EXPECT_NE(shown[0].find(t), std::string::npos) << t;
      for (const std::string& t : s.notShown) EXPECT_EQ(shown[0].find(t), std::string::npos) << t;
      EXPECT_EQ(pos, QPoint(10, 10));
      EXPECT_EQ(size, QSize(800, 600));
      EXPECT_TRUE(onTop);
    }
    // What was shown is marked read in the common feed list.
    EXPECT_EQ(qx::feeds::FeedStore(feeds.string()).unreadCount(url), 0);
  }
  // No probe warning or other box besides the closing questions.
  for (const auto& b : boxes)
    EXPECT_TRUE(b.text == "Programm wirklich beenden?" || b.caption == "Abfrage") << b.caption << ": " << b.text;
  ::unsetenv("QX_FEEDS_DIR");
}
