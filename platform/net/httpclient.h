// HTTP client over Qt Network with the calls of the update and feed code:
// bind a server, keep a remote folder, fetch a file or a bounded document.
//
// Every request carries the client's User-Agent and "Accept: */*", is never
// served from a cache, follows at most 5 redirects and never one from https
// to http. TLS peers are verified (Qt's default, never switched off). With
// no proxy set the client goes direct, whatever the environment says.
//
// A fetch blocks the caller in a local event loop (by default without user
// input) until the reply ends or a time-out strikes: no answer within
// Timeouts::connectMs, no data for Timeouts::stallMs, or the whole fetch
// not done within Timeouts::totalMs (a server that drips a byte now and
// then). The body of a 2xx answer is handed on in blocks of 2,500 bytes
// (the last one shorter); bodies of other answers are dropped. A fetch is
// Ok only for a 2xx status and a complete body (as long as Content-Length
// says, when it is sent). Every fetch has a byte limit: a Content-Length
// above it ends the fetch before the body, and the body ends as TooLarge
// at its first byte past it; nothing past the limit is kept.
//
// fetchToFile writes into "<path>.part", syncs it and renames it to path
// only when the fetch is Ok; on any other result the ".part" file is
// removed and path is left as it was.
//
// Needs a QCoreApplication. Not thread-safe; one fetch at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/address.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace qx::net {

struct Timeouts {
  int connectMs = 15000;
  int stallMs = 30000;
  int totalMs = 60000;
};

inline constexpr std::size_t kBlockSize = 2500;

// Told about every block of the body; returns false to cancel the transfer.
class BlockObserver {
 public:
  virtual ~BlockObserver() = default;
  virtual bool onBlock(std::size_t bytes, std::uint64_t total) = 0;
};

enum class FetchStatus {
  Ok,
  HttpError,     // a status other than 2xx (httpStatus holds it)
  NetError,      // no connection, a refused proxy, a TLS or redirect failure
  Timeout,
  Cancelled,     // by the observer or closeRemote()
  Incomplete,    // the body ended before Content-Length
  TooLarge,      // the body exceeded the limit of the call
  LocalError,    // the local file could not be written
  NotConnected,  // no connectRemote() or a bad address
};

struct FetchResult {
  FetchStatus status = FetchStatus::NotConnected;
  int httpStatus = 0;
  std::uint64_t bytes = 0;
  std::string detail;  // technical text for the log; a time-out names its deadline ("no data for 30000 ms")
  bool ok() const { return status == FetchStatus::Ok; }
};

struct DocResult : FetchResult {
  std::string body;
};

enum class Pump { NoUserInput, All };

class HttpClient;

// Fetches the program starts by itself (the checks at start): while a
// client is attached, its fetches keep the windows usable (Pump::All) and
// cancel() stops the running one and refuses later ones (Cancelled).
class FetchCanceller {
 public:
  FetchCanceller() = default;
  ~FetchCanceller();
  FetchCanceller(const FetchCanceller&) = delete;
  FetchCanceller& operator=(const FetchCanceller&) = delete;
  void cancel();
  bool cancelled() const { return cancelled_; }

 private:
  friend class HttpClient;
  std::vector<HttpClient*> clients_;
  bool cancelled_ = false;
};

class HttpClient {
 public:
  explicit HttpClient(std::string agent, Timeouts timeouts = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The proxy text (see parseProxy); blank = direct. A refused or invalid
  // text makes connectRemote and every fetch fail.
  void setProxy(std::string_view proxyText);
  const std::string& proxy() const { return proxy_; }

  // Binds "scheme://host[:port]" (http or https). No network traffic: the
  // text and the proxy are checked, so a bad one fails here.
  [[nodiscard]] bool connectRemote(std::string_view serverPart);
  bool isConnected() const { return connected_; }
  void setCurDir(std::string_view folder);
  const std::string& curDir() const { return curDir_; }
  // Server part + remote folder + the percent-encoded name.
  std::string urlFor(std::string_view name) const;

  FetchResult fetchToFile(const std::string& url, const std::string& path, std::uint64_t maxBytes,
                          BlockObserver* observer = nullptr, Pump pump = Pump::NoUserInput);
  DocResult getDocument(const std::string& url, std::uint64_t maxBytes, Pump pump = Pump::NoUserInput);

  // Aborts a running request (it ends Cancelled); the client stays bound.
  void abort();
  // Aborts a running request and unbinds. Idempotent.
  void closeRemote();
  bool isRunning() const { return running_ != nullptr; }
  void setTimeouts(Timeouts t) { timeouts_ = t; }
  // Attaches the client to the canceller (null detaches).
  void setCanceller(FetchCanceller* c);
  const Timeouts& timeouts() const { return timeouts_; }

  struct Sink;  // where the body goes

 private:
  friend class FetchCanceller;
  FetchResult transfer(const std::string& url, Sink& sink, BlockObserver* observer, Pump pump,
                       std::uint64_t maxBytes);

  std::string agent_;
  Timeouts timeouts_;
  std::string proxy_;
  std::string server_;
  std::string curDir_ = "/";
  bool connected_ = false;
  std::unique_ptr<QNetworkAccessManager> nam_;
  QNetworkReply* running_ = nullptr;
  bool closing_ = false;
  FetchCanceller* canceller_ = nullptr;
};

const char* fetchStatusName(FetchStatus s);

}  // namespace qx::net
