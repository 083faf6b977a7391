// The news window: place, bars, content, links.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QScrollBar>
#include <fstream>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextFrame>
#include <QTextTable>
#include <QToolBar>

#include "online/feedwindow.h"
#include "online/newsmarkup.h"
#include "online/weblinks.h"
#include "platform/gui/app.h"
#include "tests/common/fifo_guard.h"

namespace qx::online {
namespace {

feeds::Feed sampleFeed() {
  feeds::Feed f;
  f.name = "QX Nachrichten";
  f.url = "http://127.0.0.1/RSS/QX_RSS.xml";
  f.title = "QX-Nachrichten der WOX-Soft";
  feeds::Item a;
  a.key = "a";
  a.title = "Neue Version 4.2.002 für Schulen";
  a.link = "https://www.wox-soft.invalid/news/1";
  a.date = "Mon, 14 Dec 2026 10:00:00 +0100";
  a.description = "<p>Mehr <b>Übersicht</b> <img src=\"http://tracker.invalid/p.gif\"/></p>";
  feeds::Item b;
  b.key = "b";
  b.title = "<script>alert(1)</script>";
  b.link = "javascript:alert(1)";
  f.items = {a, b};
  return f;
}

TEST(FeedWindow, StandsInForTheBrowserWindow) {
  gui::ensureQtApplication();
  auto* w = new FeedWindow(sampleFeed());
  w->show();
  EXPECT_EQ(w->pos(), QPoint(10, 10));
  EXPECT_EQ(w->size(), QSize(800, 600));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(w->parentWidget(), nullptr);
  EXPECT_TRUE(w->findChildren<QMenuBar*>().isEmpty());
  EXPECT_TRUE(w->findChildren<QToolBar*>().isEmpty());
  EXPECT_TRUE(w->findChildren<QStatusBar*>().isEmpty());
  EXPECT_EQ(w->windowTitle(), "QX-Nachrichten der WOX-Soft");
  QString text = w->browser()->toPlainText();
  EXPECT_TRUE(text.contains("Neue Version 4.2.002 für Schulen"));
  EXPECT_TRUE(text.contains("14.12.2026"));
  EXPECT_TRUE(text.contains("Mehr Übersicht"));
  EXPECT_TRUE(text.contains("<script>alert(1)</script>"));  // shown as text, never run
  EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
  w->close();
}

TEST(FeedWindow, LoadsNothingAndLinksOnlyTheWeb) {
  gui::ensureQtApplication();
  QString page = FeedWindow::pageFor(sampleFeed());
  EXPECT_TRUE(page.contains("href=\"https://www.wox-soft.invalid/news/1\""));
  EXPECT_FALSE(page.contains("href=\"javascript"));
  EXPECT_FALSE(page.contains("<script>"));
  FeedBrowser b;
  EXPECT_FALSE(b.loadResource(QTextDocument::ImageResource, QUrl("http://tracker.invalid/p.gif")).isValid());
  EXPECT_FALSE(b.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());
  EXPECT_FALSE(b.loadResource(QTextDocument::StyleSheetResource, QUrl("https://x.invalid/a.css")).isValid());

  std::vector<std::string> opened;
  UrlOpener old = urlOpener();
  urlOpener() = [&](const QUrl& u) { opened.push_back(u.toString().toStdString()); };
  struct Case {
    const char* url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"http://www.wox-soft.invalid/a", true}, {"https://www.wox-soft.invalid/b?x=1", true},
      {"javascript:alert(1)", false},          {"file:///etc/passwd", false},
      {"mailto:info@wox-soft.invalid", false}, {"ftp://www.wox-soft.invalid/", false},
      {"/relative/path", false},               {"http:///nohost", false},
      {"http://lehrer:geheim@www.wox-soft.invalid/a", false}, {"https://lehrer@www.wox-soft.invalid/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    EXPECT_EQ(FeedWindow::openLink(QUrl(c.url)), c.opens);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
  }
  urlOpener() = old;
}

// A feed whose last download could not be read says so, above the items
// kept from the download before (or instead of "no news").
TEST(FeedWindow, AFeedThatCouldNotBeReadSaysSo) {
  gui::ensureQtApplication();
  const std::string notRead = "Die Nachrichten konnten nicht gelesen werden";
  struct Case {
    std::string name;
    bool items;
    std::string error;
    std::vector<std::string> shown, notShown;
  };
  const std::vector<Case> cases = {
      {"read, with items", true, "", {"Neu"}, {notRead, "Keine Nachrichten vorhanden."}},
      {"read, no items", false, "", {"Keine Nachrichten vorhanden."}, {notRead}},
      {"unreadable, no items", false, "no RSS document", {notRead}, {"Keine Nachrichten vorhanden.", "no RSS"}},
      {"unreadable, items kept", true, "entity expansion", {notRead, "letzten erfolgreichen Abrufs", "Neu"},
       {"Keine Nachrichten vorhanden.", "entity"}},
  };
  for (const auto& c : cases) {
    feeds::Feed f;
    f.name = "QX Nachrichten";
    f.lastError = c.error;
    if (c.items) f.items.push_back({"n", "Neu", "", "", "", false});
    FeedWindow w(f);
    const std::string text = w.browser()->toPlainText().toStdString();
    for (const auto& t : c.shown) EXPECT_NE(text.find(t), std::string::npos) << c.name << ": " << t;
    for (const auto& t : c.notShown) EXPECT_EQ(text.find(t), std::string::npos) << c.name << ": " << t;
  }
}

// A news item names local files as pictures, backgrounds and a style
// sheet: the window reads none of them. A FIFO would hold it up, a picture
// would show (in a colour nothing else in the window has).
TEST(FeedWindow, ANewsItemReadsNoLocalFile) {
  gui::ensureQtApplication();
  char tmpl[] = "/tmp/qxfeedwin.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, fifo = dir + "/pipe", picture = dir + "/bild.png";
  ASSERT_TRUE(test::makeFifo(fifo));
  QImage magenta(120, 120, QImage::Format_RGB32);
  magenta.fill(QColor(255, 0, 255));
  ASSERT_TRUE(magenta.save(QString::fromStdString(picture)));
  const std::string pic = "file://" + picture, pipe = "file://" + fifo;
  const std::vector<std::string> descriptions = {
      "<p>Vorher <img src=\"" + pipe + "\"> <img src=\"" + pic + "\"> Nachher</p>",
      "<table background=\"" + pic + "\" width=\"300\" height=\"200\"><tr><td>Zelle</td></tr></table>",
      "<div style=\"background-image: url(" + pic + "); height: 200px\">Hintergrund</div>",
      "<p><img src=\"" + dir + "/bild.png\"><img src=\"bild.png\"></p>",
  };
  for (const auto& d : descriptions) {
    SCOPED_TRACE(d);
    feeds::Feed f = sampleFeed();
    f.items[0].description = d;
    QImage shown;
    EXPECT_TRUE(test::endsWithin(20, {fifo}, [&] {
      FeedWindow w(f);
      w.browser()->document()->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(dir + "/")));
      w.browser()->setHtml(FeedWindow::pageFor(f));
      w.show();
      shown = w.grab().toImage();
    }));
    bool pictureShown = false;
    for (int y = 0; y < shown.height() && !pictureShown; ++y)
      for (int x = 0; x < shown.width() && !pictureShown; ++x) pictureShown = shown.pixelColor(x, y) == QColor(255, 0, 255);
    EXPECT_FALSE(pictureShown);
  }
  // Asked by name, the window's document reads none of them either.
  FeedWindow w(sampleFeed());
  for (const std::string& name : {pic, pipe}) {
    QVariant r;
    EXPECT_TRUE(test::endsWithin(20, {fifo}, [&] {
      r = w.browser()->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(name)));
    })) << name;
    EXPECT_TRUE(r.toByteArray().isEmpty() && r.value<QImage>().isNull()) << name;
  }
  ::unlink(fifo.c_str());
  ::unlink(picture.c_str());
  ::rmdir(dir.c_str());
}

// An item with /dev/zero as its picture: shown in a process that may grow
// by 1 GiB at most, which the reading of /dev/zero would pass.
TEST(FeedWindow, ANewsItemWithAnEndlessFileAsPictureShows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gui::ensureQtApplication();
        rlimit limit{};
        ::getrlimit(RLIMIT_DATA, &limit);
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
          if (line.rfind("VmData:", 0) == 0) limit.rlim_cur = (std::stoull(line.substr(7)) << 10) + (rlim_t{1} << 30);
        if (::setrlimit(RLIMIT_DATA, &limit) != 0) std::_Exit(3);
        feeds::Feed f = sampleFeed();
        f.items[0].description = "<p>Null <img src=\"file:///dev/zero\"> Ende</p>";
        FeedWindow w(f);
        w.show();
        const bool drawn = !w.grab().toImage().isNull() && w.browser()->toPlainText().contains("Null");
        std::_Exit(drawn ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NewsMarkup, SimpleTagsStayEverythingElseIsText) {
  struct Case {
    std::string in, out;
  };
  const std::string deep = [] {
    std::string d;
    for (int i = 0; i < 20; ++i) d += "<ul><li>";
    return d + "tief";
  }();
  // kMaxNesting elements in all.
  std::string capped = "tief";
  for (int i = kMaxNesting - 1; i >= 0; --i) {
    const std::string tag = i % 2 == 0 ? "ul" : "li";
    capped = "<" + tag + ">" + capped + "</" + tag + ">";
  }
  const std::vector<Case> cases = {
      {"<p>Mehr <b>Übersicht</b> <img src=\"http://tracker.invalid/p.gif\"/></p>", "<p>Mehr <b>Übersicht</b> </p>"},
      {"<P CLASS=x>Groß <EM>und</EM> <i>klein</i> <u>u</u> <strong>s</strong></P>",
       "<p>Groß <em>und</em> <i>klein</i> <u>u</u> <strong>s</strong></p>"},
      {"<ul><li>eins<li>zwei</ul><ol><li>drei</li></ol>", "<ul><li>eins</li><li>zwei</li></ul><ol><li>drei</li></ol>"},
      {"<a href=\"https://www.wox-soft.invalid/a?x=1&amp;y=2\" onclick=\"x()\">Link</a>",
       "<a href=\"https://www.wox-soft.invalid/a?x=1&amp;y=2\">Link</a>"},
      {"<a href=http://h.invalid/x>ohne</a>", "<a href=\"http://h.invalid/x\">ohne</a>"},
      {"<a href=\"javascript:alert(1)\">Skript</a> <a href=\"file:///etc/passwd\">Datei</a> "
       "<a href=\"http://u:p@h.invalid/\">Name</a>",
       "Skript Datei Name"},
      {"<script>alert('<b>1</b>')</script>Hallo<style>p{background:url(file:///dev/zero)}</style>",
       "Hallo"},
      {"<div style=\"background:url(file:///dev/zero)\">Text</div><img src=\"/dev/zero\">", "Text"},
      {"<table background=\"file:///x.png\"><tr><td>A</td><td>B</td></tr></table><h1>Titel</h1>Text",
       "A<br/>B<br/>Titel<br/>Text"},
      {"<span>zu</span><font color=red>sammen</font>", "zusammen"},
      {"a < b &amp; c &auml; & d > e &#228;&#xE4; &#; &bogus", "a &lt; b &amp; c &auml; &amp; d &gt; e &#228;&#xE4; &amp;#; &amp;bogus"},
      {"<br><br>Zeile<br><br><br><br>Ende", "Zeile<br/><br/>Ende"},
      {"<p></p><p></p><b></b><ul><li></li></ul>Nur", "Nur"},
      {"<!-- <img src=x> -->Sichtbar<!DOCTYPE html><?xml x?>", "Sichtbar"},
      {"Vorher <a href=\"x>Rest", "Vorher "},
      {"Vorher <b", "Vorher "},
      {"<script>alert(1)", ""},
      {deep, capped},
  };
  for (const auto& c : cases) EXPECT_EQ(newsMarkup(c.in).toStdString(), c.out) << c.in;
}

// 200 items, each a description of 1,000 nested tables (15 KB, under the
// caps of the feed): the window lays them out as text. Shown in another
// process that the deadline ends when the layout hangs.
TEST(FeedWindow, NestedTablesLayOutAsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(120);
        gui::ensureQtApplication();
        feeds::Feed f = sampleFeed();
        std::string nested;
        for (int i = 0; i < 1000; ++i) nested += "<table><tr><td>";
        f.items.resize(200, f.items[0]);
        for (std::size_t i = 0; i < f.items.size(); ++i) {
          f.items[i].key = std::to_string(i);
          f.items[i].description = nested + "Zelle " + std::to_string(i);
        }
        FeedWindow w(f);
        w.show();
        w.browser()->verticalScrollBar()->setValue(w.browser()->verticalScrollBar()->maximum());
        const bool drawn = !w.grab().toImage().isNull();
        int tables = 0;
        for (QTextFrame* frame : w.browser()->document()->rootFrame()->childFrames())
          tables += qobject_cast<QTextTable*>(frame) != nullptr;
        const bool shown = w.browser()->toPlainText().contains("Zelle 199");
        std::_Exit(drawn && tables == 0 && shown ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FeedWindow, EmptyFeed) {
  gui::ensureQtApplication();
  feeds::Feed f;
  f.name = "QX Nachrichten";
  FeedWindow w(f);
  EXPECT_EQ(w.windowTitle(), "QX Nachrichten");
  EXPECT_TRUE(w.browser()->toPlainText().contains("Keine Nachrichten vorhanden."));
}

}  // namespace
}  // namespace qx::online
