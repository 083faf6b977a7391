// The common feed list of the user: every subscribed feed with its items and
// their read marks, in one file shared by QX-Projekt and QXFeed.
//
// The file "feeds.json" lies in defaultFolder(). Every change takes the
// lock file "feeds.lock" beside it, reads the list afresh, applies the
// change and renames a complete new file into place, so two programs
// changing the list at once lose nothing and a reader never sees half a
// file. Feeds are known by their address. A list file that is not ours or
// is damaged is read as empty and, at the next change, kept as
// "feeds.json.damaged" before a new list is written.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "platform/feeds/rss.h"

namespace qx::feeds {

struct Feed {
  std::string name;  // subscription name
  std::string url;
  std::string title;         // the channel's own title
  std::string lastDownload;  // ISO date and time of the last good download
  std::string lastError;     // why the last download failed; empty after a good one
  std::vector<Item> items;
};

class FeedStore {
 public:
  // $QX_FEEDS_DIR, else QX-Feeds/ in xdgFolder("XDG_DATA_HOME", ".local/share");
  // empty without a home folder (the list is then empty and not saved).
  static std::string defaultFolder();

  explicit FeedStore(std::string folder = defaultFolder());

  const std::string& folder() const { return folder_; }
  std::string listPath() const;

  bool isSubscribed(const std::string& url) const;
  // Subscribes the address under the name; true when it is (or already was)
  // in the list. An existing subscription keeps its name and items.
  [[nodiscard]] bool createFeed(const std::string& name, const std::string& url);
  std::optional<Feed> feedByUrl(const std::string& url) const;
  std::vector<Feed> feeds() const;

  // Takes a downloaded document into the subscribed feed: items still in
  // the document keep their read mark, new ones are unread, vanished ones
  // go. A document that is no RSS changes no item, records the error and
  // gives false (as does an address that is not subscribed).
  [[nodiscard]] bool merge(const std::string& url, const QByteArray& document, std::string* error = nullptr);
  // Records a failed download; the items stay as they were.
  [[nodiscard]] bool recordFailure(const std::string& url, const std::string& error);
  // Marks the items with these keys read.
  [[nodiscard]] bool markRead(const std::string& url, const std::vector<std::string>& keys);

  // Items not yet read; 0 when the feed is not subscribed.
  int unreadCount(const std::string& url) const;

  // Why the last change of the list failed, in words for the user (the
  // list is then as it was); empty after a change that worked. Something
  // other than a lock file under the lock's name fails at once.
  const std::string& problem() const { return problem_; }

 private:
  std::string folder_;
  std::string problem_;
};

}  // namespace qx::feeds
