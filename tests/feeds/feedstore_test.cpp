// The common feed list: subscriptions, merges that keep read marks, damage.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/feeds/feedstore.h"

namespace qx::feeds {
namespace {

// A loopback URL on port 1. It only serves as the feed's key, and no test here downloads anything.
const std::string kUrl = "http://127.0.0.1:1/RSS/QX_RSS.xml";

// Builds an RSS 2.0 document with one item per guid, titled "Titel " plus the guid, in the given
// order.
QByteArray feedOf(std::initializer_list<const char*> guids) {
  QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>QX</title>";
  for (const char* g : guids)
    doc += QByteArray("<item><title>Titel ") + g + "</title><guid>" + g + "</guid></item>";
  return doc + "</channel></rss>";
}

// Returns the item keys and read flags in stored order. It dereferences the lookup, so the feed
// must already be subscribed.
std::vector<std::pair<std::string, bool>> marks(const FeedStore& s) {
  std::vector<std::pair<std::string, bool>> out;
  std::optional<Feed> f = s.feedByUrl(kUrl);
  for (const Item& i : f->items) out.emplace_back(i.key, i.read);
  return out;
}

class FeedStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string folder() const { return dir.path().toStdString() + "/feeds"; }
};

// Two stores on one folder see each other's changes without reloading. Subscribing again under
// another name keeps one entry with the first name.
TEST_F(FeedStoreTest, OneSubscriptionSeenByBothPrograms) {
  FeedStore qxfeed(folder()), qxprojekt(folder());
  EXPECT_FALSE(qxprojekt.isSubscribed(kUrl));
  ASSERT_TRUE(qxfeed.createFeed("QX Nachrichten", kUrl));
  EXPECT_TRUE(qxprojekt.isSubscribed(kUrl));
  ASSERT_TRUE(qxprojekt.createFeed("anderer Name", kUrl));
  ASSERT_EQ(qxprojekt.feeds().size(), 1u);
  EXPECT_EQ(qxfeed.feedByUrl(kUrl)->name, "QX Nachrichten");
  // The list is the user's own.
  EXPECT_EQ(QFile(QString::fromStdString(qxfeed.listPath())).permissions() & 0x0077, 0);
}

TEST_F(FeedStoreTest, MergeKeepsReadMarks) {
  FeedStore s(folder());
  ASSERT_TRUE(s.createFeed("QX Nachrichten", kUrl));
  ASSERT_TRUE(s.merge(kUrl, feedOf({"a", "b", "c"})));
  EXPECT_EQ(s.unreadCount(kUrl), 3);
  ASSERT_TRUE(s.markRead(kUrl, {"a", "c"}));
  EXPECT_EQ(s.unreadCount(kUrl), 1);

  // A new download: "c" vanished, "d" is new, "a" and "b" stay as they were.
  ASSERT_TRUE(FeedStore(folder()).merge(kUrl, feedOf({"d", "a", "b", "b"})));
  std::vector<std::pair<std::string, bool>> want = {{"d", false}, {"a", true}, {"b", false}};
  EXPECT_EQ(marks(s), want);
  EXPECT_EQ(s.unreadCount(kUrl), 2);
}

TEST_F(FeedStoreTest, MalformedDownloadKeepsTheOldItems) {
  FeedStore s(folder());
  ASSERT_TRUE(s.createFeed("QX Nachrichten", kUrl));
  ASSERT_TRUE(s.merge(kUrl, feedOf({"a", "b"})));
  ASSERT_TRUE(s.markRead(kUrl, {"a"}));
  std::string error;
  // An HTML page, a truncated document and empty bytes must each fail without touching the stored
  // items or their marks.
  for (QByteArray bad : {QByteArray("<html>Fehlerseite</html>"), QByteArray("<rss><channel><item>"),
                         QByteArray()}) {
    EXPECT_FALSE(s.merge(kUrl, bad, &error));
    EXPECT_FALSE(error.empty());
    std::vector<std::pair<std::string, bool>> want = {{"a", true}, {"b", false}};
    EXPECT_EQ(marks(s), want);
    EXPECT_FALSE(s.feedByUrl(kUrl)->lastError.empty());
  }
  // A later good merge clears the recorded error.
  ASSERT_TRUE(s.merge(kUrl, feedOf({"a", "b"})));
  EXPECT_TRUE(s.feedByUrl(kUrl)->lastError.empty());
}

// Without a subscription, merge and markRead return false and create no feed.
TEST_F(FeedStoreTest, NotSubscribedChangesNothing) {
  FeedStore s(folder());
  EXPECT_FALSE(s.merge(kUrl, feedOf({"a"})));
  EXPECT_FALSE(s.markRead(kUrl, {"a"}));
  EXPECT_EQ(s.unreadCount(kUrl), 0);
  EXPECT_TRUE(s.feeds().empty());
}

// A truncated list reads as no subscriptions at all. The next write starts a fresh list and keeps
// the damaged bytes unchanged next to it under ".damaged".
TEST_F(FeedStoreTest, DamagedListIsKeptAside) {
  FeedStore s(folder());
  ASSERT_TRUE(s.createFeed("QX Nachrichten", kUrl));
  QFile list(QString::fromStdString(s.listPath()));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
  list.write("{ \"format\": \"qx-feeds\", \"vers");
  list.close();
  EXPECT_FALSE(s.isSubscribed(kUrl));
  EXPECT_EQ(s.unreadCount(kUrl), 0);
  ASSERT_TRUE(s.createFeed("QX Nachrichten", kUrl));
  EXPECT_TRUE(s.isSubscribed(kUrl));
  QFile aside(QString::fromStdString(s.listPath() + ".damaged"));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), QByteArray("{ \"format\": \"qx-feeds\", \"vers"));
}

}  // namespace
}  // namespace qx::feeds
