// RSS documents: RSS 2.0, 0.91/0.92 (rss/channel/item) and RSS 1.0 (RDF,
// items beside the channel).
//
// The bytes are decoded as the XML declaration says (UTF-8 when it says
// nothing); nothing outside the document is ever fetched: external DTDs and
// entities are not loaded, undeclared entities other than the HTML Latin-1
// names are dropped. Caps keep a hostile document small in memory.
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

namespace qx::feeds {

inline constexpr qsizetype kMaxDocumentBytes = 5 * 1024 * 1024;
inline constexpr std::size_t kMaxItems = 200;
inline constexpr qsizetype kMaxTitleChars = 1024;
inline constexpr qsizetype kMaxTextChars = 16 * 1024;

struct Item {
  std::string key;  // guid, else link, else a hash of title and description
  std::string title;
  std::string link;
  std::string date;  // as the document writes it (pubDate or dc:date)
  std::string description;  // HTML as the feed sends it
  bool read = false;
};

struct Channel {
  bool ok = false;
  std::string error;  // what is wrong, for the log
  std::string title;
  std::string link;
  std::vector<Item> items;  // document order, at most kMaxItems
};

Channel parseRss(const QByteArray& document);

}  // namespace qx::feeds
