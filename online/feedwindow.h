// The news window: the items of a subscribed feed with title, date and
// description, in a top-level window that stays above the others.
//
// It stands in for the browser window: placed at 10,10 with 800 by 600
// pixels, without menu, tool, status or address bar. It runs no script and
// loads nothing: its document asks for no picture, style sheet or other
// resource, from a file, the network or anywhere else. A description shows
// in the simple markup of newsmarkup.h. A click on a
// link hands http and https addresses to the desktop's browser (urlOpener()
// of weblinks.h); every other scheme, and an address with a user name or
// password in it, is ignored. A feed whose last download could not be read
// says so above its items.
#pragma once

#include <QTextBrowser>
#include <QWidget>
#include <string>

#include "platform/feeds/feedstore.h"

namespace qx::online {

class FeedBrowser : public QTextBrowser {
 public:
  explicit FeedBrowser(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
};

class FeedWindow : public QWidget {
 public:
  explicit FeedWindow(const feeds::Feed& feed);
  FeedBrowser* browser() const { return browser_; }
  const std::string& url() const { return url_; }

  // The page shown for the feed (also for the tests).
  static QString pageFor(const feeds::Feed& feed);
  // Opens the address when it is http or https without user information;
  // false otherwise.
  static bool openLink(const QUrl& url);

 private:
  FeedBrowser* browser_;
  std::string url_;
};

}  // namespace qx::online
