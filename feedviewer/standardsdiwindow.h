// QXFeed's hidden window: it carries the news-feed operations and is never
// shown.
#pragma once

#include <string>

#include "online/newsfeed.h"
#include "platform/gui/command.h"

namespace qx::feedviewer {

class STANDARDSDIWINDOW : public gui::CommandTarget {
 public:
  explicit STANDARDSDIWINDOW(feeds::FeedStore store = feeds::FeedStore());

  // Asks, probes without a word and shows the feed (read or not).
  void GETFEED(const std::string& url);
  void GETQXFEED2(const std::string& name, const std::string& url) { feed_.GETQXFEED2(name, url); }
  online::FeedWindow* SHOWWEB(const std::string& url) { return feed_.SHOWWEB(url); }

 private:
  online::NewsFeed feed_;
};

// APP:START: the feed address from the program-level settings beside the
// program, the question, and the event loop for as long as the news window
// is open. Returns the exit code.
int START(const std::string& programFolder, feeds::FeedStore store = feeds::FeedStore());

}  // namespace qx::feedviewer
