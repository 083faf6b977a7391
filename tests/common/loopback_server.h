// A small HTTP/1.1 server on 127.0.0.1 for tests, in threads of its own so
// that a client blocking the test thread cannot deadlock it.
//
// Routes map a path (without query) to a scripted answer. A request line in
// absolute form ("GET http://host/path HTTP/1.1", as sent to a proxy) is
// routed by its path. Every answer closes the connection. Requests are
// recorded (request line and header lines). Unknown paths answer 404.
//
// A route can hold its connection: the server then has the request, sends
// nothing more and says so through heldFd(), so a test acts on that event
// instead of guessing with a timer. A hold lasts until release(), until the
// client closes the connection (counted by dropped()) or the end of the
// server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/text.h"

namespace qx::test {

struct Route {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer
  bool sendLength = true;        // Content-Length: body size (or declaredLength)
  long declaredLength = -1;      // a Content-Length other than the body's size
  long closeAfter = -1;          // send only this many body bytes, then close
  long stallAfter = -1;          // send this many body bytes, then hold and close
  bool neverAnswer = false;      // read the request, then hold and close without an answer
  long holdAfter = -1;           // send this many body bytes (0: not even the head), hold, then the rest
  int trickleMs = 0;             // send the body in 2,500-byte pieces, this long apart
  std::size_t chunked = 0;       // send the body chunked, in chunks of this many bytes (no Content-Length)

  static Route answer(int status, std::string body) {
    Route r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Route ok(std::string body) { return answer(200, std::move(body)); }
};

struct Request {
  std::string line;                  // "GET /x HTTP/1.1"
  std::string target;                // "/x" or "http://host/x"
  std::vector<std::string> headers;  // "Name: value" as sent
  std::string header(const std::string& name) const {
    for (const auto& h : headers) {
      auto colon = h.find(':');
      if (colon == std::string::npos || colon != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i)
        if (qx::win::asciiLower(h[i]) != qx::win::asciiLower(name[i]))
          same = false;
      if (!same) continue;
      std::string v = h.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      return v;
    }
    return {};
  }
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    if (::pipe2(held_, O_CLOEXEC | O_NONBLOCK) != 0) held_[0] = held_[1] = -1;
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~LoopbackHttpServer() {
    {
      std::lock_guard<std::mutex> l(stopM_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> ts;
    {
      std::lock_guard<std::mutex> l(m_);
      ts.swap(workers_);
    }
    for (auto& t : ts) t.join();
    if (listen_ >= 0) ::close(listen_);
    for (int fd : held_)
      if (fd >= 0) ::close(fd);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void route(const std::string& path, Route r) {
    std::lock_guard<std::mutex> l(m_);
    routes_[path] = std::move(r);
  }
  void remove(const std::string& path) {
    std::lock_guard<std::mutex> l(m_);
    routes_.erase(path);
  }
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
  }
  std::size_t count(const std::string& path) const {
    std::lock_guard<std::mutex> l(m_);
    std::size_t n = 0;
    for (const auto& r : requests_)
      if (pathOf(r.target) == path) ++n;
    return n;
  }
  void clearRequests() {
    std::lock_guard<std::mutex> l(m_);
    requests_.clear();
  }

  // Readable, one byte for each connection that has come to a hold.
  int heldFd() const { return held_[0]; }
  // Lets the holds there are now go on.
  void release() {
    {
      std::lock_guard<std::mutex> l(stopM_);
      ++releases_;
    }
    stopped_.notify_all();
  }
  // Held connections their client has closed so far.
  unsigned long dropped() const {
    std::lock_guard<std::mutex> l(stopM_);
    return dropped_;
  }
  // Waits until dropped() reaches n; false when `guardSeconds` (only a guard
  // against a hang) ran out first.
  bool waitDropped(unsigned long n, int guardSeconds) {
    std::unique_lock<std::mutex> l(stopM_);
    return stopped_.wait_for(l, std::chrono::seconds(guardSeconds), [&] { return dropped_ >= n; });
  }

  static std::string pathOf(std::string target) {
    if (auto s = target.find("://"); s != std::string::npos) {
      auto slash = target.find('/', s + 3);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    if (auto q = target.find('?'); q != std::string::npos) target.resize(q);
    return target;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard<std::mutex> l(m_);
      workers_.emplace_back([this, c] {
        serve(c);
        ::close(c);
      });
    }
  }

  // Waits up to ms, or until the server stops.
  void pause(int ms) {
    std::unique_lock<std::mutex> l(stopM_);
    stopped_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  }

  // Tells heldFd(), then waits for release(), the client's close or the
  // end of the server.
  void hold(int c) {
    std::unique_lock<std::mutex> l(stopM_);
    const unsigned long before = releases_;
    const char b = 'h';
    [[maybe_unused]] ssize_t told = ::write(held_[1], &b, 1);
    while (!stop_ && releases_ == before) {
      pollfd p{c, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        ++dropped_;
        stopped_.notify_all();
        return;
      }
      stopped_.wait_for(l, std::chrono::milliseconds(20));
    }
  }

  bool sendAll(int c, const char* d, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(c, d, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      d += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  // The body as chunks, each sent on its own, then the last chunk.
  void sendChunked(int c, const std::string& body, std::size_t size) {
    char hex[32];
    for (std::size_t at = 0; at < body.size(); at += size) {
      std::size_t piece = std::min(size, body.size() - at);
      std::snprintf(hex, sizeof hex, "%zx\r\n", piece);
      std::string chunk = hex + body.substr(at, piece) + "\r\n";
      if (!sendAll(c, chunk.data(), chunk.size())) return;
    }
    sendAll(c, "0\r\n\r\n", 5);
  }

  void serve(int c) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      if (in.size() > 65536) return;
    }
    if (stop_) return;
    Request req;
    std::size_t pos = 0;
    bool first = true;
    while (true) {
      auto e = in.find("\r\n", pos);
      if (e == std::string::npos || e == pos) break;
      std::string l = in.substr(pos, e - pos);
      if (first) req.line = l; else req.headers.push_back(l);
      first = false;
      pos = e + 2;
    }
    auto s1 = req.line.find(' ');
    auto s2 = req.line.rfind(' ');
    if (s1 != std::string::npos && s2 > s1) req.target = req.line.substr(s1 + 1, s2 - s1 - 1);
    Route r;
    bool found = false;
    {
      std::lock_guard<std::mutex> l(m_);
      requests_.push_back(req);
      auto it = routes_.find(pathOf(req.target));
      if (it != routes_.end()) {
        r = it->second;
        found = true;
      }
    }
    if (!found) {
      r.status = 404;
      r.body = "<html><body><h1>404 Not Found</h1><p>a;b</p></body></html>";
    }
    if (r.neverAnswer) {
      hold(c);
      return;
    }
    if (r.holdAfter == 0) hold(c);
    if (stop_) return;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    for (const auto& h : r.headers) head += h.first + ": " + h.second + "\r\n";
    if (r.chunked > 0)
      head += "Transfer-Encoding: chunked\r\n";
    else if (r.sendLength)
      head += "Content-Length: " + std::to_string(r.declaredLength >= 0 ? r.declaredLength : static_cast<long>(r.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!sendAll(c, head.data(), head.size())) return;
    std::size_t n = r.body.size();
    if (r.closeAfter >= 0) n = std::min(n, static_cast<std::size_t>(r.closeAfter));
    if (r.stallAfter >= 0) n = std::min(n, static_cast<std::size_t>(r.stallAfter));
    const std::size_t holdAt = r.holdAfter > 0 ? static_cast<std::size_t>(r.holdAfter) : 0;
    if (r.chunked > 0) {
      sendChunked(c, r.body.substr(0, n), r.chunked);
      n = 0;
    }
    for (std::size_t sent = 0; sent < n;) {
      std::size_t piece = r.trickleMs > 0 ? std::min<std::size_t>(2500, n - sent) : n - sent;
      if (sent < holdAt) piece = std::min(piece, holdAt - sent);
      if (sent > 0 && r.trickleMs > 0) pause(r.trickleMs);
      if (stop_ || !sendAll(c, r.body.data() + sent, piece)) return;
      sent += piece;
      if (sent == holdAt) hold(c);
    }
    if (r.stallAfter >= 0) hold(c);
    ::shutdown(c, SHUT_WR);
    // Let the client read everything before the socket goes.
    pollfd p{c, POLLIN, 0};
    for (int i = 0; i < 100 && !stop_; ++i) {
      if (::poll(&p, 1, 20) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) break;
    }
  }

  static std::string reason(int s) {
    switch (s) {
      case 200: return "OK";
      case 301: return "Moved Permanently";
      case 302: return "Found";
      case 404: return "Not Found";
      case 407: return "Proxy Authentication Required";
      case 500: return "Internal Server Error";
      case 503: return "Service Unavailable";
      default: return "Status";
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  unsigned long releases_ = 0;  // under stopM_
  unsigned long dropped_ = 0;   // under stopM_
  int held_[2] = {-1, -1};
  mutable std::mutex stopM_;
  std::condition_variable stopped_;
  std::thread acceptor_;
  mutable std::mutex m_;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace qx::test
