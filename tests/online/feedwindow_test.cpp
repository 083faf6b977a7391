// The news window: place, bars, content, links.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "online/feedwindow.h"
#include "online/weblinks.h"
#include "platform/gui/app.h"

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
