/*
 * Keeps the user's feed subscriptions, with their items and read marks, in one JSON list file
 * inside a folder. load and save translate between that file and Feed vectors, and load checks a
 * format marker and version on the way in. change runs every modification in the same order: take
 * the lock, load afresh, apply a callback, write atomically. When change fails it leaves a reason
 * for the user in FeedStore::problem_. The readers feedByUrl, feeds and unreadCount load without
 * the lock and see either the old or the new complete list.
 */
#include "platform/feeds/feedstore.h"

#include "platform/win/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QtGlobal>

#include <sys/stat.h>

#include <functional>
#include <set>

namespace qx::feeds {
namespace {

constexpr const char* kListName = "feeds.json";
constexpr const char* kLockName = "feeds.lock";
constexpr const char* kFormat = "qx-feeds";
constexpr int kVersion = 1;
// Largest list file read: 64 << 20 is 67,108,864 bytes. It is passed to win::readFile, and a read
// that gives nothing makes load report the list as damaged.
constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QJsonValue& v) { return v.toString().toStdString(); }

QJsonObject toJson(const Feed& f) {
  QJsonArray items;
  for (const Item& i : f.items)
    items.append(QJsonObject{{"key", q(i.key)},
                             {"title", q(i.title)},
                             {"link", q(i.link)},
                             {"date", q(i.date)},
                             {"description", q(i.description)},
                             {"read", i.read}});
  return QJsonObject{{"name", q(f.name)},         {"url", q(f.url)},
                     {"title", q(f.title)},       {"lastDownload", q(f.lastDownload)},
                     {"lastError", q(f.lastError)}, {"items", items}};
}

// Missing or wrongly typed members become empty strings or false instead of failing the load.
Feed fromJson(const QJsonObject& o) {
  Feed f;
  f.name = s(o["name"]);
  f.url = s(o["url"]);
  f.title = s(o["title"]);
  f.lastDownload = s(o["lastDownload"]);
  f.lastError = s(o["lastError"]);
  for (const QJsonValue& v : o["items"].toArray()) {
    QJsonObject io = v.toObject();
    Item i;
    i.key = s(io["key"]);
    i.title = s(io["title"]);
    i.link = s(io["link"]);
    i.date = s(io["date"]);
    i.description = s(io["description"]);
    i.read = io["read"].toBool();
    // Items without a key are dropped because merge and markRead find items by key. Past kMaxItems
    // (200) later items are dropped, so a hand-edited file cannot grow the list in memory.
    if (!i.key.empty() && f.items.size() < kMaxItems) f.items.push_back(std::move(i));
  }
  return f;
}

// The list in the file; empty when there is none, nullopt when it is damaged.
std::optional<std::vector<Feed>> load(const QString& path) {
  const std::string file = path.toStdString();
  // A missing file is a normal first start: it gives an empty list, not damage, so change never
  // sets it aside.
  if (!win::pathExists(file)) return std::vector<Feed>{};
  const std::optional<std::string> bytes = win::readFile(file, kMaxListBytes);
  if (!bytes) return std::nullopt;
  QJsonParseError err;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())), &err);
  // Unparseable JSON, or a top level that is not an object, counts as damage (nullopt), and change
  // then renames the file aside.
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  QJsonObject root = doc.object();
  // Marker and version must both match exactly; a file with any other version is treated as
  // damaged rather than read in part.
  if (root["format"].toString() != QLatin1String(kFormat) || root["version"].toInt() != kVersion) return std::nullopt;
  std::vector<Feed> feeds;
  for (const QJsonValue& v : root["feeds"].toArray()) {
    Feed f = fromJson(v.toObject());
    // Feeds without an address are dropped, since every lookup goes through find by url.
    if (!f.url.empty()) feeds.push_back(std::move(f));
  }
  return feeds;
}

bool save(const QString& path, const std::vector<Feed>& feeds) {
  QJsonArray list;
  for (const Feed& f : feeds) list.append(toJson(f));
  QJsonObject root{{"format", kFormat}, {"version", kVersion}, {"feeds", list}};
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  // Mode 0600 keeps the list to its owner. Writing through writeFileAtomically is what lets
  // unlocked readers see either the old or the new file.
  return win::writeFileAtomically(path.toStdString(), {bytes.constData(), static_cast<std::size_t>(bytes.size())},
                                  0600);
}

// Returns the first feed with exactly this address. The pointer points into the vector and must
// not be kept across a push_back.
Feed* find(std::vector<Feed>& feeds, const std::string& url) {
  for (Feed& f : feeds)
    if (f.url == url) return &f;
  return nullptr;
}

std::string now() { return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(); }

}  // namespace

// The environment variable wins over the XDG data folder. An empty xdgFolder result gives an empty
// folder, which change refuses with a message.
std::string FeedStore::defaultFolder() {
  const QString dir = qEnvironmentVariable("QX_FEEDS_DIR");
  if (!dir.isEmpty()) return win::withSlash(dir.toStdString());
  const std::string data = win::xdgFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? std::string() : data + "/QX-Feeds/";
}

// The folder is stored with a trailing slash, so listPath and change can append file names
// directly.
FeedStore::FeedStore(std::string folder) : folder_(win::withSlash(folder)) {}

std::string FeedStore::listPath() const { return folder_.empty() ? std::string() : folder_ + kListName; }

namespace {

// Runs one change of the list under its lock; false when the lock, the
// folder or the write fails (the list then stays as it was).
bool change(const std::string& folder, const std::function<bool(std::vector<Feed>&)>& apply, std::string& problem) {
  // Cleared first, so a change that succeeds, or whose callback declines, leaves problem() empty.
  problem.clear();
  if (folder.empty()) {
    qWarning("feeds: no home folder, so no folder for the feed list");
    problem = "Es ist nicht bekannt, wo die Liste liegen soll, weil kein Benutzerordner bekannt ist. Es wurde "
              "nichts gespeichert. Bitte setzen Sie HOME (oder QX_FEEDS_DIR) und starten Sie das Programm neu.";
    return false;
  }
  if (!QDir().mkpath(q(folder))) {
    qWarning("feeds: cannot create the folder %s", folder.c_str());
    problem = "Der Ordner kann nicht angelegt werden. Bitte prüfen Sie die Zugriffsrechte.";
    return false;
  }
  QFile::setPermissions(q(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Something other than a lock file under the lock's name never frees.
  struct stat st{};
  const std::string lockPath = folder + kLockName;
  // lstat does not follow a symbolic link. A link, a folder or any other non-regular entry under
  // the lock's name is refused at once, before the ten-second wait below.
  if (::lstat(lockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    qWarning("feeds: %s is no lock file", lockPath.c_str());
    problem = std::string("An der Stelle der Sperrdatei \"") + kLockName +
              "\" steht ein Ordner oder eine andere Datei. Bitte entfernen Sie diesen Eintrag und versuchen Sie es "
              "dann noch einmal.";
    return false;
  }
  QLockFile lock(q(lockPath));
  // A lock older than 30 seconds may be taken over as left behind. tryLock waits up to 10 seconds
  // for a live holder.
  lock.setStaleLockTime(30000);
  if (!lock.tryLock(10000)) {
    qWarning("feeds: the feed list is locked by another program");
    // LockFailedError means another process holds the lock. Any other error means the lock file
    // cannot be created, and the user is told to check permissions.
    problem = lock.error() == QLockFile::LockFailedError
                  ? "Ein anderes Programm (QX-Projekt oder QXFeed) ändert die Liste gerade. Bitte versuchen Sie es "
                    "gleich noch einmal."
                  : std::string("Die Sperrdatei \"") + kLockName +
                        "\" kann nicht angelegt werden. Bitte prüfen Sie die Zugriffsrechte.";
    return false;
  }
  const QString path = q(folder + kListName);
  // Read afresh under the lock, so a change another program made since this process last read the
  // list is kept and built upon.
  std::optional<std::vector<Feed>> feeds = load(path);
  if (!feeds) {
    // Not ours or damaged: keep it for inspection, begin a new list.
    const QString aside = path + ".damaged";
    // An older damaged copy is removed first, because QFile::rename does not overwrite an existing
    // target; only the latest damaged list is kept.
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) {
      qWarning("feeds: %s is damaged and cannot be set aside", qPrintable(path));
      problem = std::string("Die Datei \"") + kListName + "\" ist beschädigt und kann nicht beiseitegelegt werden.";
      return false;
    }
    qWarning("feeds: %s was damaged and is kept as %s", qPrintable(path), qPrintable(aside));
    // The damaged file is already renamed here. Even if the callback then declines, the next load
    // finds no file and starts empty.
    feeds.emplace();
  }
  // A callback that returns false writes nothing and leaves problem empty. merge, recordFailure
  // and markRead decline this way for an address that is not subscribed.
  if (!apply(*feeds)) return false;
  if (!save(path, *feeds)) {
    qWarning("feeds: cannot write %s", qPrintable(path));
    problem = std::string("Die Datei \"") + kListName +
              "\" kann nicht geschrieben werden. Bitte prüfen Sie die Zugriffsrechte und den freien Speicherplatz.";
    return false;
  }
  return true;
}

}  // namespace

bool FeedStore::isSubscribed(const std::string& url) const { return feedByUrl(url).has_value(); }

bool FeedStore::createFeed(const std::string& name, const std::string& url) {
  // An empty address is refused before the lock is taken and leaves problem_ as it was.
  if (url.empty()) return false;
  return change(folder_, [&](std::vector<Feed>& feeds) {
    // Subscribing twice keeps the first entry untouched and still counts as success.
    if (!find(feeds, url)) {
      Feed f;
      f.name = name;
      f.url = url;
      feeds.push_back(std::move(f));
    }
    return true;
  }, problem_);
}

std::optional<Feed> FeedStore::feedByUrl(const std::string& url) const {
  // Reads without the lock; the atomic write in save means a whole list is seen. The found feed is
  // moved out of the local vector.
  std::optional<std::vector<Feed>> feeds = load(q(listPath()));
  if (!feeds) return std::nullopt;
  if (Feed* f = find(*feeds, url)) return std::move(*f);
  return std::nullopt;
}

std::vector<Feed> FeedStore::feeds() const { return load(q(listPath())).value_or(std::vector<Feed>{}); }

bool FeedStore::merge(const std::string& url, const QByteArray& document, std::string* error) {
  // Parsed before any lock is taken, so a large document does not hold other programs off the
  // list.
  Channel c = parseRss(document);
  // recordFailure runs its own change, so afterwards problem_ describes that write. Its result
  // does not alter what merge returns.
  if (!c.ok) {
    if (error) *error = c.error;
    (void)recordFailure(url, c.error);  // the document's failure is what is returned
    return false;
  }
  return change(folder_, [&](std::vector<Feed>& feeds) {
    Feed* f = find(feeds, url);
    if (!f) {
      if (error) *error = "not subscribed";
      return false;
    }
    // readBefore carries read marks over by key, and seen drops repeats. Example: stored A (read)
    // and B, document A, C, A. Result: A read, C unread, B gone, the second A skipped.
    std::set<std::string> readBefore, seen;
    for (const Item& i : f->items)
      if (i.read) readBefore.insert(i.key);
    std::vector<Item> items;
    for (Item& i : c.items) {
      if (!seen.insert(i.key).second) continue;  // the same item twice in one document
      i.read = readBefore.count(i.key) > 0;
      items.push_back(std::move(i));
    }
    // Items are replaced wholesale, in document order, so the stored list follows the feed and
    // stays within parseRss's kMaxItems.
    f->items = std::move(items);
    f->title = c.title;
    f->lastDownload = now();
    // Clearing the error on a good download is what makes an empty lastError mean the last
    // download worked.
    f->lastError.clear();
    return true;
  }, problem_);
}

bool FeedStore::recordFailure(const std::string& url, const std::string& error) {
  return change(folder_, [&](std::vector<Feed>& feeds) {
    Feed* f = find(feeds, url);
    if (!f) return false;
    // An empty message is replaced, so a non-empty lastError always marks a failed last download.
    f->lastError = error.empty() ? "download failed" : error;
    return true;
  }, problem_);
}

bool FeedStore::markRead(const std::string& url, const std::vector<std::string>& keys) {
  // The keys go into a set for lookup. Keys that match no item are ignored, and an item already
  // read stays read.
  std::set<std::string> wanted(keys.begin(), keys.end());
  return change(folder_, [&](std::vector<Feed>& feeds) {
    Feed* f = find(feeds, url);
    if (!f) return false;
    for (Item& i : f->items)
      if (wanted.count(i.key)) i.read = true;
    return true;
  }, problem_);
}

// Reads the list on each call; an unsubscribed address or a damaged list gives 0.
int FeedStore::unreadCount(const std::string& url) const {
  std::optional<Feed> f = feedByUrl(url);
  if (!f) return 0;
  int n = 0;
  for (const Item& i : f->items)
    if (!i.read) ++n;
  return n;
}

}  // namespace qx::feeds
