// The news feed against a local HTTP server: probe, subscription, download,
// read marks, the start check, the menu command and QXFeed.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "feedviewer/standardsdiwindow.h"
#include "foundation/globals.h"
#include "foundation/registry.h"
#include "online/feedwindow.h"
#include "online/newsfeed.h"
#include "platform/feeds/download.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "tests/common/log_capture.h"
#include "tests/common/loopback_server.h"
#include "tests/common/on_hold.h"

namespace qx::online {
namespace {

// Path part of the feed address; url() joins it to the server base, and SetUp stores that address
// as CRSS.
const char* kPath = "/RSS/QX_RSS.xml";

// Builds an RSS 2.0 document with a fixed channel title and one item per pair, guid first, in the
// given order. The encoding only goes into the XML declaration and the bytes are not converted, so
// callers convert them. For example, rss({{"a", "A"}}) gives one item with guid a and title A.
std::string rss(std::initializer_list<std::pair<const char*, const char*>> items, const char* encoding = "UTF-8") {
  std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                    "\"?><rss version=\"2.0\"><channel><title>QX-Nachrichten</title>";
  // Guids and titles are pasted in unescaped, so a "&" in a title must already be "&amp;" for the
  // document to be well formed.
  for (const auto& [guid, title] : items)
    doc += std::string("<item><guid>") + guid + "</guid><title>" + title + "</title></item>";
  return doc + "</channel></rss>";
}

// Lists only visible top-level FeedWindow widgets, so a window counts as gone once it is closed,
// even if it still exists.
std::vector<FeedWindow*> feedWindows() {
  std::vector<FeedWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<FeedWindow*>(w); f && f->isVisible()) out.push_back(f);
  return out;
}

void closeFeedWindows() {
  for (FeedWindow* w : feedWindows()) w->close();
  // Runs pending events so the closes are handled before the caller counts windows again.
  QApplication::processEvents();
}

// Each test gets its own temporary folder holding the registry, the feed folder and the ini, plus
// a loopback HTTP server. Every dialog shown is recorded in boxes and answered with answer.
class NewsFeedTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  test::LoopbackHttpServer server;
  std::vector<gui::DialogShown> boxes;
  // The reply every dialog gets; Yes unless a test sets IDNO.
  int answer = gui::IDYES;

  std::string url() const { return server.base() + kPath; }
  std::string feedFolder() const { return dir.path().toStdString() + "/feeds/"; }
  // True once a feed list file has been written; tests use false to show that nothing touched the
  // feed list.
  bool storeExists() const { return QFile::exists(QString::fromStdString(feedFolder() + "feeds.json")); }

  void SetUp() override {
    gui::ensureQtApplication();
    // The registry and the feed folder point into this test's temporary folder, so no test sees
    // another's subscriptions or settings.
    qputenv("QX_REGISTRY_DIR", dir.filePath("registry").toUtf8());
    qputenv("QX_FEEDS_DIR", QByteArray::fromStdString(feedFolder()));
    // Without http_proxy set, probes go straight to the loopback server unless the registry proxy
    // is switched on.
    qunsetenv("http_proxy");
    gui::setDialogAnswerer([this](const gui::DialogShown& b) {
      boxes.push_back(b);
      return answer;
    });
    // CRSS is the address the start check and the menu command fetch. IEVERSION 11 passes the
    // browser check that MenuCommand fails with 6. CINIPFAD and QXINIDATEI name the ini that
    // settings() writes.
    SETGLOBAL("CRSS", url());
    SETGLOBAL("IEVERSION", 11L);
    SETGLOBAL("CINIPFAD", dir.path().toStdString() + "/");
    SETGLOBAL("QXINIDATEI", std::string("QXProjekt.ini"));
  }
  // Closes leftover windows, drops the answerer, clears the environment and then the globals, so
  // the next test starts bare.
  void TearDown() override {
    closeFeedWindows();
    gui::setDialogAnswerer(nullptr);
    qunsetenv("QX_REGISTRY_DIR");
    qunsetenv("QX_FEEDS_DIR");
    AXITGLOBAL();
  }
  // Replaces the ini with a [Setup] section followed by the given lines, which use CRLF line ends.
  // An empty string leaves only the section header.
  void settings(const char* lines) {
    QFile f(dir.filePath("QXProjekt.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Setup]\r\n") + lines);
  }
};

// Each route is probed twice, first with boxes and then silently. A usable answer and a silent
// probe show no box. A failed probe with boxes shows exactly one exclamation box that gives the
// reason.
TEST_F(NewsFeedTest, ProbeTable) {
  struct Case {
    const char* what;
    test::Route route;
    bool usable;
    const char* reason;
  };
  // Counts as usable: for this status the probe goes by the body, not by the status being 200.
  test::Route moved = test::Route::answer(301, "<html>verschoben</html>");
  const Case cases[] = {
      {"200 with a body", test::Route::ok(rss({})), true, ""},
      {"200 with blanks only", test::Route::ok("  \r\n\t"), false, "Unbekannte URL oder keine Internetverbindung!"},
      {"200 empty", test::Route::ok(""), false, "Unbekannte URL oder keine Internetverbindung!"},
      {"404", test::Route::answer(404, "<html>Not Found</html>"), false, "Datei nicht gefunden"},
      {"403", test::Route::answer(403, "nein"), false, "Datei nicht gefunden"},
      {"503", test::Route::answer(503, "busy"), false, "Server-Fehler"},
      {"500", test::Route::answer(500, ""), false, "Server-Fehler"},
      {"301 with a body", moved, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.route(kPath, c.route);
    for (bool silent : {false, true}) {
      boxes.clear();
      EXPECT_EQ(CHECKINTERNETFILE(url(), silent), c.usable);
      if (c.usable || silent) {
        EXPECT_TRUE(boxes.empty());
        continue;
      }
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "QX-Nachrichten");
      EXPECT_EQ(boxes[0].text, std::string("Problem beim Zugriff auf das Internet:\n\n") + c.reason);
      EXPECT_EQ(boxes[0].icon, static_cast<unsigned>(gui::MB_ICONEXCLAMATION));
    }
  }
  // Nothing listens: no answer at all.
  std::string closed;
  {
    test::LoopbackHttpServer gone;
    closed = gone.base() + kPath;
  }
  boxes.clear();
  // With the default second argument the probe shows a box, as with silent false.
  EXPECT_FALSE(CHECKINTERNETFILE(closed));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Problem beim Zugriff auf das Internet:\n\nUnbekannte URL oder keine Internetverbindung!");
  // A probe never touches the feed list.
  EXPECT_FALSE(storeExists());
}

// The proxy setting is written where the browser keeps it and points at the loopback server. The
// far host ends in .invalid, so it can only be reached through that proxy. Of ProxyEnable 0, 1 and
// 2, only 1 sends the probe through the proxy.
TEST_F(NewsFeedTest, ProbeUsesTheBrowserProxyOnlyWhenEnabled) {
  server.route(kPath, test::Route::ok(rss({{"a", "A"}})));
  const std::string far = "http://news.wox-soft.invalid/RSS/QX_RSS.xml";
  CLASS_HKCU reg;
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  reg.WRITESTRING(key, "ProxyServer", "127.0.0.1:" + std::to_string(server.port()));
  struct Case {
    int enable;
    bool viaProxy;
  };
  for (Case c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.enable);
    reg.WRITEINT(key, "ProxyEnable", c.enable);
    server.clearRequests();
    EXPECT_EQ(CHECKINTERNETFILE(far, true), c.viaProxy);
    std::vector<test::Request> seen = server.requests();
    // With the proxy off no request reaches the server at all, and the probe fails silently.
    ASSERT_EQ(seen.size(), c.viaProxy ? 1u : 0u);
    if (c.viaProxy) {
      // A request through a proxy carries the full URL as its target, not just the path.
      EXPECT_EQ(seen[0].target, far);
    }
  }
}

// The first start check opens one window at 10,10, sized 800x600 and kept on top. It subscribes
// the feed under kSubscriptionName and marks the items it showed as read, so the unread count
// becomes 0.
TEST_F(NewsFeedTest, StartCheckShowsUnreadItemsOnce) {
  server.route(kPath, test::Route::ok(rss({{"a", "Erste Nachricht"}, {"b", "Zweite Nachricht"}})));
  NewsFeed feed;
  GETFEED(feed);
  ASSERT_EQ(feedWindows().size(), 1u);
  FeedWindow* w = feedWindows()[0];
  EXPECT_EQ(w->pos(), QPoint(10, 10));
  EXPECT_EQ(w->size(), QSize(800, 600));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w->browser()->toPlainText().contains("Zweite Nachricht"));
  EXPECT_TRUE(boxes.empty());
  feeds::FeedStore store;
  EXPECT_EQ(store.feedByUrl(url())->name, kSubscriptionName);
  EXPECT_EQ(store.unreadCount(url()), 0);
  closeFeedWindows();

  // The next start: the same items, all read: nothing shown.
  NewsFeed nextStart;
  // Same items and all of them read: no window opens.
  GETFEED(nextStart);
  EXPECT_TRUE(feedWindows().empty());

  // A new item makes it show again.
  server.route(kPath, test::Route::ok(rss({{"c", "Dritte"}, {"a", "Erste Nachricht"}, {"b", "Zweite Nachricht"}})));
  GETFEED(nextStart);
  EXPECT_EQ(feedWindows().size(), 1u);
  EXPECT_EQ(store.feeds().size(), 1u);
}

// A feed with no items opens no window and shows no box.
TEST_F(NewsFeedTest, StartCheckWithoutItemsOrServer) {
  server.route(kPath, test::Route::ok(rss({})));
  NewsFeed feed;
  GETFEED(feed);
  EXPECT_TRUE(feedWindows().empty());
  EXPECT_TRUE(boxes.empty());

  // An unreachable feed: the probe's box only, the list as it was.
  QFile::remove(QString::fromStdString(feedFolder() + "feeds.json"));
  server.route(kPath, test::Route::answer(404, "weg"));
  GETFEED(feed);
  EXPECT_TRUE(feedWindows().empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "QX-Nachrichten");
  EXPECT_FALSE(storeExists());
}

// The expected title is written in UTF-8 in the source. The Latin-1 body is the same text
// re-encoded with toLatin1(), so both encodings must parse to identical titles.
TEST_F(NewsFeedTest, UmlautsInBothEncodings) {
  struct Case {
    const char* encoding;
    QByteArray body;
  };
  std::string utf8 = rss({{"u", "Schüler-Tag: Größe & Übersicht"}});
  std::string latin = rss({{"u", "Schüler-Tag: Größe &amp; Übersicht"}}, "ISO-8859-1");
  // Only "& " followed by a space is replaced, so the markup built by rss() stays as it is and the
  // title's ampersand becomes well-formed "&amp;".
  const Case cases[] = {{"UTF-8", QByteArray::fromStdString(utf8).replace("& ", "&amp; ")},
                        {"ISO-8859-1", QString::fromStdString(latin).toLatin1()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    server.route(kPath, test::Route::ok(c.body.toStdString()));
    feeds::FeedStore store;
    ASSERT_TRUE(store.createFeed(kSubscriptionName, url()));
    std::string error;
    ASSERT_TRUE(feeds::downloadFeed(store, url(), {}, &error)) << error;
    EXPECT_EQ(store.feedByUrl(url())->items.at(0).title, "Schüler-Tag: Größe & Übersicht");
  }
}

// After "a" is marked read, the next download reorders the items and adds "n". Only "a" keeps its
// mark, which leaves 2 unread (b and n).
TEST_F(NewsFeedTest, ReadMarksSurviveAndBadDownloadsKeepTheItems) {
  feeds::FeedStore store;
  ASSERT_TRUE(store.createFeed(kSubscriptionName, url()));
  server.route(kPath, test::Route::ok(rss({{"a", "A"}, {"b", "B"}})));
  ASSERT_TRUE(feeds::downloadFeed(store, url()));
  ASSERT_TRUE(store.markRead(url(), {"a"}));
  server.route(kPath, test::Route::ok(rss({{"b", "B"}, {"a", "A"}, {"n", "Neu"}})));
  ASSERT_TRUE(feeds::downloadFeed(store, url()));
  EXPECT_EQ(store.unreadCount(url()), 2);

  struct Case {
    const char* what;
    test::Route route;
  };
  test::Route cut = test::Route::ok(rss({{"x", "X"}}));
  // The server stops sending early, so the document arrives incomplete.
  cut.closeAfter = 40;
  const Case bad[] = {
      {"malformed", test::Route::ok("<rss><channel><item><title>kaputt</channel>")},
      {"an error page", test::Route::answer(500, "<html>Fehler</html>")},
      {"cut off", cut},
      {"not RSS", test::Route::ok("<html><body>Wartung</body></html>")},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    server.route(kPath, c.route);
    std::string error;
    EXPECT_FALSE(feeds::downloadFeed(store, url(), {}, &error));
    EXPECT_FALSE(error.empty());
    std::optional<feeds::Feed> f = store.feedByUrl(url());
    // The last good download listed b, a, n, so index 1 is "a", whose read mark must survive every
    // failed download.
    ASSERT_EQ(f->items.size(), 3u);
    EXPECT_TRUE(f->items[1].read);
    EXPECT_EQ(store.unreadCount(url()), 2);
  }
  // The window still shows the items kept.
  NewsFeed feed;
  // Shows the kept items even though the latest downloads failed; "Neu" is among them.
  feed.GETQXFEED2(kSubscriptionName, url());
  ASSERT_EQ(feedWindows().size(), 1u);
  EXPECT_TRUE(feedWindows()[0]->browser()->toPlainText().contains("Neu"));
}

TEST_F(NewsFeedTest, MenuCommand) {
  server.route(kPath, test::Route::ok(rss({{"a", "A"}})));
  const std::string recommendation =
      "Im Menü Setup können Sie einstellen, dass Sie jeweils bei neuen\nNachrichten automatisch informiert werden."
      "\n\nDiese Einstellung ist empfehlenswert!\n\n";
  const std::string core =
      "Hiermit können Sie sich alle bisherigen Nachrichten zu den\nQX-Programmen im Internet aufrufen und anzeigen "
      "lassen.\n\nSoll dies geschehen?";
  struct Case {
    const char* ini;
    bool recommend;
  };
  // The recommendation is left out only for CheckRSS=1. The lower-case key still counts, while 0,
  // 2 or a missing key all bring the recommendation back.
  for (Case c : {Case{"", true}, Case{"CheckRSS=0\r\n", true}, Case{"CheckRSS=2\r\n", true},
                 Case{"checkrss=1\r\n", false}}) {
    SCOPED_TRACE(c.ini);
    settings(c.ini);
    boxes.clear();
    // Answering No stops before any network request, subscription or window.
    answer = gui::IDNO;
    server.clearRequests();
    NewsFeed feed;
    GETQXFEEDS(feed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Abfrage");
    // The question's default button is No.
    EXPECT_EQ(boxes[0].defaultButton, gui::IDNO);
    EXPECT_EQ(boxes[0].text, (c.recommend ? recommendation : std::string()) + core);
    // No: no probe, no subscription.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(storeExists());
    EXPECT_TRUE(feedWindows().empty());
  }

  // Yes: shown even when everything is read.
  answer = gui::IDYES;
  NewsFeed feed;
  GETQXFEEDS(feed);
  ASSERT_EQ(feedWindows().size(), 1u);
  closeFeedWindows();
  GETQXFEEDS(feed);
  EXPECT_EQ(feedWindows().size(), 1u);
  closeFeedWindows();

  // Unreachable: the probe's box, then the command's own.
  server.route(kPath, test::Route::answer(503, ""));
  boxes.clear();
  GETQXFEEDS(feed);
  // Three boxes, in this order: the question, the probe's reason, and then the command's own hint.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].text, "Problem beim Zugriff auf das Internet:\n\nServer-Fehler");
  EXPECT_EQ(boxes[2].caption, "Hinweis");
  EXPECT_EQ(boxes[2].text, "Nachrichten können nicht abgerufen werden!");
  EXPECT_EQ(boxes[2].icon, static_cast<unsigned>(gui::MB_ICONEXCLAMATION));
  EXPECT_TRUE(feedWindows().empty());

  // An old browser: the information only.
  SETGLOBAL("IEVERSION", 6L);
  boxes.clear();
  server.clearRequests();
  GETQXFEEDS(feed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Info");
  EXPECT_EQ(boxes[0].text,
            "Das Abrufen der QX-Nachrichten kann nur mit\ninstalliertem Internet Explorer ab Version 7 erfolgen.");
  EXPECT_TRUE(server.requests().empty());
}

// QXFeed asks the same question as the menu command but without the recommendation. Its probe is
// silent, and a Yes subscribes to the same feed list that QX-Projekt's start check reads.
TEST_F(NewsFeedTest, QXFeedAsksProbesSilentlyAndSharesTheSubscription) {
  server.route(kPath, test::Route::ok(rss({{"a", "A"}})));
  // No: neither network nor feed list.
  answer = gui::IDNO;
  feedviewer::STANDARDSDIWINDOW viewer;
  viewer.GETFEED(url());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Abfrage");
  EXPECT_EQ(boxes[0].defaultButton, gui::IDNO);
  EXPECT_EQ(boxes[0].text,
            "Hiermit können Sie sich alle bisherigen Nachrichten zu den\nQX-Programmen im Internet aufrufen und "
            "anzeigen lassen.\n\nSoll dies geschehen?");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(storeExists());

  // Unreachable: not a word.
  answer = gui::IDYES;
  boxes.clear();
  server.route(kPath, test::Route::answer(404, ""));
  viewer.GETFEED(url());
  // Only the question box appears, because the probe failed silently; no window opens and no list
  // is written.
  EXPECT_EQ(boxes.size(), 1u);  // the question only
  EXPECT_TRUE(feedWindows().empty());
  EXPECT_FALSE(storeExists());

  // Yes: subscribed; QX-Projekt's start check finds the subscription and
  // the items QXFeed has shown are read there too.
  server.route(kPath, test::Route::ok(rss({{"a", "A"}})));
  viewer.GETFEED(url());
  ASSERT_EQ(feedWindows().size(), 1u);
  closeFeedWindows();
  feeds::FeedStore qxprojekt;
  EXPECT_TRUE(qxprojekt.isSubscribed(url()));
  boxes.clear();
  NewsFeed start;
  // The start check finds the shared subscription with everything already read, so no window opens
  // and no second subscription is added.
  GETFEED(start);
  EXPECT_TRUE(feedWindows().empty());
  EXPECT_EQ(qxprojekt.feeds().size(), 1u);

  // Shown again by QXFeed though everything is read.
  viewer.GETFEED(url());
  EXPECT_EQ(feedWindows().size(), 1u);
}

// START reads RSSAdresse from QXStart.ini and returns only after the feed window has closed. The
// timer, run inside START's event loop every 100 ms, closes the window once it appears and records
// that it was open.
TEST_F(NewsFeedTest, QXFeedStaysUntilItsWindowCloses) {
  server.route(kPath, test::Route::ok(rss({{"a", "A"}})));
  QFile ini(dir.filePath("QXStart.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write(("[Setup]\r\nRSSAdresse=" + url() + "\r\n").c_str());
  ini.close();
  bool wasOpen = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (feedWindows().empty()) return;
    wasOpen = true;
    closeFeedWindows();
  });
  closer.start(100);
  EXPECT_EQ(feedviewer::START(dir.path().toStdString() + "/"), 0);
  EXPECT_TRUE(wasOpen);
  EXPECT_TRUE(feedWindows().empty());
  EXPECT_TRUE(feeds::FeedStore().isSubscribed(url()));

  // No: ends at once.
  answer = gui::IDNO;
  wasOpen = false;
  // With No, START returns 0 without ever opening a window, so the timer never sees one.
  EXPECT_EQ(feedviewer::START(dir.path().toStdString() + "/"), 0);
  EXPECT_FALSE(wasOpen);
}

}  // namespace
}  // namespace qx::online

namespace qx::online {
namespace {

// Atom, malformed and entity-bomb feeds: the news window says the feed
// could not be read, instead of "no news".
TEST_F(NewsFeedTest, UnreadableFeedsSaySo) {
  // Each entity expands to ten copies of the one before it: a is 10 characters, b 100, c 1,000 and
  // d 10,000. The title, six copies of d, would come to 60,000 characters.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
      "<rss version=\"2.0\"><channel><title>&d;&d;&d;&d;&d;&d;</title></channel></rss>";
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"Atom", "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
               "<entry><title>E</title></entry></feed>"},
      {"malformed", "<rss><channel><item><title>kaputt</channel>"},
      {"entity bomb", bomb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the feed folder first means no items kept from an earlier case can fill the window.
    QDir(QString::fromStdString(feedFolder())).removeRecursively();
    server.route(kPath, test::Route::ok(c.body));
    NewsFeed feed;
    feed.GETQXFEED2(kSubscriptionName, url());
    ASSERT_EQ(feedWindows().size(), 1u);
    const std::string text = feedWindows()[0]->browser()->toPlainText().toStdString();
    EXPECT_NE(text.find("Die Nachrichten konnten nicht gelesen werden"), std::string::npos) << text;
    EXPECT_EQ(text.find("Keine Nachrichten vorhanden."), std::string::npos) << text;
    // Screenshots are saved only when QX_SCREENSHOT_DIR is set, one file per case named after it.
    if (const char* shots = std::getenv("QX_SCREENSHOT_DIR"))
      feedWindows()[0]->grab().save(QString(shots) + "/feed-unreadable-" + QString(c.what).replace(' ', '-') + ".png");
    closeFeedWindows();
  }
}

// Something other than a lock file under the lock's name: QXFeed says why
// at once, instead of ending without a word after waiting.
TEST_F(NewsFeedTest, AFolderInPlaceOfTheLockIsNamed) {
  server.route(kPath, test::Route::ok(rss({{"a", "A"}})));
  // A folder in the lock file's place makes QXFeed explain why after the question. The box names
  // the feed folder, says nothing was changed, and the folder is left where it is.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(feedFolder() + "feeds.lock")));
  feedviewer::STANDARDSDIWINDOW viewer;
  viewer.GETFEED(url());
  ASSERT_EQ(boxes.size(), 2u);  // the question, then why
  EXPECT_EQ(boxes[1].caption, "QX-Nachrichten");
  EXPECT_NE(boxes[1].text.find("\"feeds.lock\" steht ein Ordner"), std::string::npos) << boxes[1].text;
  EXPECT_NE(boxes[1].text.find(feedFolder()), std::string::npos) << boxes[1].text;
  EXPECT_NE(boxes[1].text.find("Es wurde nichts verändert."), std::string::npos);
  EXPECT_TRUE(feedWindows().empty());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(feedFolder() + "feeds.lock")).isDir());
}

// The news check at start keeps the main window usable and stops, without
// a word or a window, when cancelled from the status bar. The cancel comes
// while the server holds the probe unanswered; the probe's own time-out
// would end it otherwise, and the log says which it was.
TEST_F(NewsFeedTest, TheStartCheckCanBeCancelled) {
  // The server holds the probe without ever answering. OnHold runs its callback once the request
  // is held, and the callback clicks the cancel button in the status bar.
  test::Route silent;
  silent.neverAnswer = true;
  server.route(kPath, silent);
  gui::ShellWindow shell;
  shell.enableStatusBar();
  shell.show();
  test::LogCapture log;
  test::OnHold onHold(server, [&] {
    auto* b = shell.findChild<QPushButton*>("startCheckCancel");
    ASSERT_NE(b, nullptr);
    b->click();
  });
  NewsFeed feed;
  // Passing the shell runs the check with the shell's status bar, where the cancel button appears
  // while the check runs.
  GETFEED(feed, &shell);
  EXPECT_EQ(onHold.holds(), 1);
  const auto ends = log.startingWith("feed probe:");
  ASSERT_EQ(ends.size(), 1u);
  // There is exactly one "feed probe:" log line, and it must report a cancel, not a time-out.
  EXPECT_EQ(ends[0].rfind("feed probe: Cancelled ", 0), 0u) << ends[0];
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(feedWindows().empty());
  // The cancel button is removed from the status bar once the check has ended.
  EXPECT_EQ(shell.findChild<QPushButton*>("startCheckCancel"), nullptr);
}

}  // namespace
}  // namespace qx::online
