/*
 * Runs each fetch as one Qt reply inside transfer's local event loop, which streams the body
 * through a Sink: FileSink for fetchToFile's ".part" file and TextSink for getDocument's text.
 * connectRemote, setCurDir and urlFor only build and check addresses, and transfer checks the URL
 * and the proxy again on every call. A FetchCanceller and its clients point at each other, so
 * setCanceller and both destructors keep those links in step, and cancel() reaches a running reply
 * through abort(). running_ allows one fetch at a time, and closing_ marks an abort from outside
 * so that the result ends Cancelled.
 */
#include "platform/net/httpclient.h"
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>

namespace qx::net {

struct HttpClient::Sink {
  virtual ~Sink() = default;
  virtual bool write(const char* data, std::size_t n) = 0;
};

namespace {

// The descriptor is opened and closed by fetchToFile; a failed write makes the transfer
// LocalError.
struct FileSink : HttpClient::Sink {
  int fd = -1;
  bool write(const char* data, std::size_t n) override { return win::writeAll(fd, {data, n}); }
};

// Never fails; its size is bounded by the maxBytes check in transfer.
struct TextSink : HttpClient::Sink {
  std::string text;
  bool write(const char* data, std::size_t n) override {
    text.append(data, n);
    return true;
  }
};

bool is2xx(int status) { return status >= 200 && status <= 299; }

}  // namespace

const char* fetchStatusName(FetchStatus s) {
  switch (s) {
    case FetchStatus::Ok: return "Ok";
    case FetchStatus::HttpError: return "HttpError";
    case FetchStatus::NetError: return "NetError";
    case FetchStatus::Timeout: return "Timeout";
    case FetchStatus::Cancelled: return "Cancelled";
    case FetchStatus::Incomplete: return "Incomplete";
    case FetchStatus::TooLarge: return "TooLarge";
    case FetchStatus::LocalError: return "LocalError";
    case FetchStatus::NotConnected: return "NotConnected";
  }
  return "?";
}

HttpClient::HttpClient(std::string agent, Timeouts timeouts)
    : agent_(std::move(agent)), timeouts_(timeouts), nam_(std::make_unique<QNetworkAccessManager>()) {
  // Starts direct so that no environment proxy applies. transfer sets the proxy again before each
  // request.
  nam_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

HttpClient::~HttpClient() {
  // Detaches first so the canceller keeps no pointer to a destroyed client.
  setCanceller(nullptr);
  if (running_) running_->abort();
}

FetchCanceller::~FetchCanceller() {
  // Clears each client's pointer so that a client outliving the canceller won't touch it.
  for (HttpClient* c : clients_) c->canceller_ = nullptr;
}

void FetchCanceller::cancel() {
  // The flag stays set, so every later transfer of an attached client returns Cancelled before
  // sending anything.
  cancelled_ = true;
  for (HttpClient* c : clients_) c->abort();
}

void HttpClient::setCanceller(FetchCanceller* c) {
  // Erasing before pushing means that attaching the same canceller twice leaves a single entry.
  if (canceller_) std::erase(canceller_->clients_, this);
  canceller_ = c;
  if (c) c->clients_.push_back(this);
}

void HttpClient::setProxy(std::string_view proxyText) { proxy_ = std::string(proxyText); }

bool HttpClient::connectRemote(std::string_view serverPart) {
  // Cleared first, so any failed call leaves the client unbound.
  connected_ = false;
  QUrl u(QString::fromStdString(std::string(serverPart)), QUrl::StrictMode);
  QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != "http" && scheme != "https") || u.host().isEmpty() ||
      (!u.path().isEmpty() && u.path() != "/") || u.hasQuery() || !u.userInfo().isEmpty())
    return false;
  ProxyChoice p = parseProxy(proxy_, scheme.toStdString());
  if (p.kind == ProxyChoice::Refused || p.kind == ProxyChoice::Invalid) return false;
  server_ = std::string(serverPart);
  while (!server_.empty() && server_.back() == '/') server_.pop_back();
  connected_ = true;
  return true;
}

void HttpClient::setCurDir(std::string_view folder) {
  curDir_ = std::string(folder);
  // Makes the folder start and end with '/': "" becomes "/" and "a/b" becomes "/a/b/".
  if (curDir_.empty() || curDir_.front() != '/') curDir_.insert(curDir_.begin(), '/');
  if (curDir_.back() != '/') curDir_ += '/';
}

std::string HttpClient::urlFor(std::string_view name) const {
  // Only the name is encoded, '/' included: "a b/c" becomes "a%20b%2Fc".
  QByteArray enc = QUrl::toPercentEncoding(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  return server_ + curDir_ + enc.toStdString();
}

void HttpClient::abort() {
  if (running_) {
    // closing_ is set only when a reply is running, and it makes that transfer end Cancelled.
    closing_ = true;
    running_->abort();
  }
}

void HttpClient::closeRemote() {
  abort();
  connected_ = false;
}

FetchResult HttpClient::transfer(const std::string& url, Sink& sink, BlockObserver* observer, Pump pump,
                                 std::uint64_t maxBytes) {
  // Calls refused before any request keep the default NotConnected status.
  FetchResult r;
  if (running_) {
    r.detail = "another request is running";
    return r;
  }
  if (canceller_) {
    if (canceller_->cancelled()) {
      r.status = FetchStatus::Cancelled;
      return r;
    }
    // An attached canceller forces Pump::All so that the windows stay usable during the fetch.
    pump = Pump::All;
  }
  QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != "http" && scheme != "https") || u.host().isEmpty()) {
    r.detail = "bad address";
    return r;
  }
  ProxyChoice p = parseProxy(proxy_, scheme.toStdString());
  if (p.kind == ProxyChoice::Refused || p.kind == ProxyChoice::Invalid) {
    r.status = FetchStatus::NetError;
    r.detail = "proxy setting refused";
    return r;
  }
  // The proxy is chosen per request from the URL's own scheme; None means a direct connection.
  if (p.kind == ProxyChoice::Use)
    nam_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(p.host), p.port));
  else
    nam_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));

  QNetworkRequest req(u);
  req.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent_));
  req.setRawHeader("Accept", "*/*");
  // Bodies as sent, so Content-Length counts the bytes we store.
  req.setRawHeader("Accept-Encoding", "identity");
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setMaximumRedirectsAllowed(5);

  // Reset so that an abort aimed at an earlier fetch can't mark this one Cancelled.
  closing_ = false;
  QNetworkReply* reply = nam_->get(req);
  running_ = reply;
  // Bounded memory whatever the server sends: Qt reads on only as we drain.
  reply->setReadBufferSize(qint64{16} * static_cast<qint64>(kBlockSize));

  bool timedOut = false, cancelled = false, tooLarge = false, localFail = false, reading = false;
  std::uint64_t total = 0;  // bytes of the body read so far
  QEventLoop loop;
  QTimer connectTimer, stallTimer, totalTimer;
  connectTimer.setSingleShot(true);
  stallTimer.setSingleShot(true);
  totalTimer.setSingleShot(true);
  auto stopped = [&] { return timedOut || cancelled || tooLarge || localFail; };

  // The block being filled; handed on when full, the rest once the reply has ended.
  char block[kBlockSize];
  std::size_t filled = 0;
  std::uint64_t handed = 0;
  auto handOn = [&] {
    // handed counts bytes offered to the sink, so the observer sees the block size and the running
    // total. A false answer from the observer cancels the fetch.
    handed += filled;
    if (!sink.write(block, filled))
      localFail = true;
    else if (observer && !observer->onBlock(filled, handed))
      cancelled = true;
    filled = 0;
  };
  // Reads everything the reply holds, so that Qt reads on from the server
  // whatever the form of the body. An observer that handles events may
  // bring readyRead back here meanwhile: the loop below then reads it.
  auto drain = [&](bool all) {
    // Guards against re-entry when an observer's event handling delivers readyRead during a drain.
    if (reading) return;
    reading = true;
    while (!stopped() && reply->bytesAvailable() > 0) {
      qint64 n = reply->read(block + filled, static_cast<qint64>(kBlockSize - filled));
      if (n <= 0) break;
      // The body of a non-2xx answer is read and dropped so that Qt keeps reading; it is not
      // counted against the limit.
      if (!is2xx(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) continue;
      total += static_cast<std::uint64_t>(n);
      // The check runs before the chunk is kept. With maxBytes 5000, 4000 already read and 2500
      // arriving, the total is 6500, so none of the new 2500 bytes is stored.
      if (total > maxBytes) {
        tooLarge = true;
        break;
      }
      filled += static_cast<std::size_t>(n);
      // filled never exceeds kBlockSize, because each read asks only for the space left in the
      // block.
      if (filled == kBlockSize) handOn();
    }
    // A partial block is handed on only on the final drain, once the reply has ended.
    if (all && filled > 0 && !stopped()) handOn();
    if (stopped()) reply->abort();
    reading = false;
  };

  // Which deadline struck, for the log.
  std::string deadline;
  auto strike = [&](std::string what) {
    // The first cause wins; a timer that fires after the fetch has stopped changes nothing.
    if (stopped()) return;
    timedOut = true;
    deadline = std::move(what);
    reply->abort();
  };
  // With the reply as the context object, these connections are removed when the reply is deleted.
  QObject::connect(&connectTimer, &QTimer::timeout, reply,
                   [&] { strike("no answer within " + std::to_string(timeouts_.connectMs) + " ms"); });
  QObject::connect(&stallTimer, &QTimer::timeout, reply,
                   [&] { strike("no data for " + std::to_string(timeouts_.stallMs) + " ms"); });
  QObject::connect(&totalTimer, &QTimer::timeout, reply,
                   [&] { strike("not done within " + std::to_string(timeouts_.totalMs) + " ms"); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
    // Headers have arrived, so the connect deadline is met and the stall deadline starts.
    connectTimer.stop();
    stallTimer.start(timeouts_.stallMs);
    // A body announced past the limit is refused before it comes.
    QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // Only a 2xx answer is held to the limit, matching drain, which drops other bodies.
    if (!stopped() && is2xx(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) &&
        announced.isValid() && announced.toULongLong() > maxBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, [&] {
    // Each arrival of data restarts the stall deadline.
    if (!stopped()) stallTimer.start(timeouts_.stallMs);
    drain(false);
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  connectTimer.start(timeouts_.connectMs);
  totalTimer.start(timeouts_.totalMs);
  // Skips the loop when the reply has already ended, because finished would not fire again to quit
  // it.
  if (!reply->isFinished())
    loop.exec(pump == Pump::All ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  connectTimer.stop();
  stallTimer.stop();
  totalTimer.stop();
  // Collects bytes still buffered and hands on the last, shorter block.
  if (!stopped() && reply->error() == QNetworkReply::NoError) drain(true);
  running_ = nullptr;

  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
  qint64 length = lengthHeader.isValid() ? lengthHeader.toLongLong() : -1;
  r.httpStatus = status;
  r.bytes = handed;
  r.detail = timedOut ? deadline : reply->errorString().toStdString();
  // Precedence runs from Timeout to LocalError, TooLarge, Cancelled, HttpError, then network
  // faults. A network error after a status and a Content-Length of 10000 with only 7500 bytes
  // handed on gives Incomplete rather than NetError.
  if (timedOut)
    r.status = FetchStatus::Timeout;
  else if (localFail)
    r.status = FetchStatus::LocalError;
  else if (tooLarge)
    r.status = FetchStatus::TooLarge;
  else if (cancelled || closing_)
    r.status = FetchStatus::Cancelled;
  else if (status != 0 && !is2xx(status))
    r.status = FetchStatus::HttpError;
  else if (reply->error() != QNetworkReply::NoError)
    r.status = (status != 0 && length >= 0 && handed < static_cast<std::uint64_t>(length)) ? FetchStatus::Incomplete
                                                                                          : FetchStatus::NetError;
  else if (status == 0)
    r.status = FetchStatus::NetError;
  else if (length >= 0 && handed != static_cast<std::uint64_t>(length))
    r.status = FetchStatus::Incomplete;
  else
    r.status = FetchStatus::Ok;
  if (r.ok()) r.detail.clear();
  closing_ = false;
  // Disconnects before the delete so that no lambda capturing this frame runs afterwards.
  reply->disconnect();
  delete reply;
  return r;
}

FetchResult HttpClient::fetchToFile(const std::string& url, const std::string& path, std::uint64_t maxBytes,
                                    BlockObserver* observer, Pump pump) {
  FetchResult r;
  // Returns with the default NotConnected status.
  if (path.empty()) {
    r.detail = "no local file";
    return r;
  }
  std::string part = path + ".part";
  FileSink sink;
  // A leftover that is no regular file (a FIFO would block the open) goes first.
  struct stat st{};
  // Removes a leftover that is neither a regular file nor a directory. lstat doesn't follow links,
  // so a symlink is removed as well.
  if (::lstat(part.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ::unlink(part.c_str());
  // O_NONBLOCK keeps the open from waiting on a FIFO, and the fstat below refuses anything that is
  // not a regular file.
  sink.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (sink.fd >= 0 && (::fstat(sink.fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(sink.fd);
    sink.fd = -1;
  }
  if (sink.fd < 0) {
    r.status = FetchStatus::LocalError;
    r.detail = "cannot create " + part;
    return r;
  }
  r = transfer(url, sink, observer, pump, maxBytes);
  // Syncs before the close and the rename, so path only ever names a completely written file.
  if (r.ok() && ::fsync(sink.fd) != 0) r.status = FetchStatus::LocalError;
  if (::close(sink.fd) != 0 && r.ok()) r.status = FetchStatus::LocalError;
  if (r.ok() && ::rename(part.c_str(), path.c_str()) != 0) r.status = FetchStatus::LocalError;
  // Any failure, including a failed sync, close or rename, removes the ".part" file.
  if (!r.ok()) ::unlink(part.c_str());
  return r;
}

DocResult HttpClient::getDocument(const std::string& url, std::uint64_t maxBytes, Pump pump) {
  TextSink sink;
  DocResult d;
  // Assigns only the FetchResult part; the body is set only when the fetch is Ok.
  static_cast<FetchResult&>(d) = transfer(url, sink, nullptr, pump, maxBytes);
  if (d.ok()) d.body = std::move(sink.text);
  return d;
}

}  // namespace qx::net
