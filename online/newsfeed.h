// The news feed: probe of the feed address, subscription in the common feed
// list, download, count of unread items and the news window.
//
// The operations are those of a host window; QX-Projekt's main window and
// QXFeed's hidden window each hold a NewsFeed. No state is kept between
// calls: every call reads the common feed list afresh.
#pragma once

#include <cstdint>
#include <string>

#include "platform/feeds/feedstore.h"
#include "platform/net/httpclient.h"

namespace qx::gui {
class Window;
}

namespace qx::online {

class FeedWindow;

inline constexpr const char* kSubscriptionName = "QX Nachrichten";
inline constexpr const char* kProbeAgent = "QX-Nachrichten";
inline constexpr std::uint64_t kProbeMaxBytes = 2 * 1024 * 1024;

// The reason why an answer is no usable response, empty when it is: status
// 500 and up "Server-Fehler", 400 and up "Datei nicht gefunden", else a body
// of nothing but blanks, tabs and line breaks (also no answer at all)
// "Unbekannte URL oder keine Internetverbindung!".
std::string probeReason(int httpStatus, const std::string& body);

// Fetches the address with the browser's proxy. On failure a warning box
// "QX-Nachrichten" tells the reason, unless silent (QXFeed).
// A check at start passes its canceller: the window stays usable, and a
// cancelled probe fails without a word.
[[nodiscard]] bool CHECKINTERNETFILE(const std::string& url, bool silent = false,
                                     net::FetchCanceller* background = nullptr);

class NewsFeed {
 public:
  explicit NewsFeed(feeds::FeedStore store = feeds::FeedStore());

  // Subscribes when needed, downloads, and shows the feed when it has
  // unread items.
  void GETQXFEED(const std::string& name, const std::string& url);
  // The same, and shows the feed in any case.
  void GETQXFEED2(const std::string& name, const std::string& url);
  // Shows the subscribed feed of the address in the news window and marks
  // its items read; another http(s) address goes to the desktop's browser.
  // The window, or null when none was opened.
  FeedWindow* SHOWWEB(const std::string& url);

  feeds::FeedStore& store() { return store_; }
  // While set, downloads run as the check at start (see CHECKINTERNETFILE)
  // and nothing is shown once it is cancelled.
  void setBackground(net::FetchCanceller* c) { background_ = c; }
  // Held by QXFeed's hidden window: its routines carry that window's class name.
  void setViewerHost(bool viewer) { viewer_ = viewer; }

 private:
  // False when cancelled or the feed list cannot be changed (then said in
  // a box): nothing is to be shown.
  [[nodiscard]] bool subscribeAndDownload(const std::string& name, const std::string& url);
  void tellStoreProblem();
  feeds::FeedStore store_;
  net::FetchCanceller* background_ = nullptr;
  bool viewer_ = false;
};

// The start check (feed address CRSS): probe, then GETQXFEED, while the
// main window (shell) stays usable and can cancel it.
void GETFEED(NewsFeed& host, gui::Window* shell = nullptr);
// The help menu's "QX-Nachrichten": browser version, question, probe,
// GETQXFEED2.
void GETQXFEEDS(NewsFeed& host);

}  // namespace qx::online
