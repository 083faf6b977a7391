// One running instance per user: a lock file held while the program runs,
// and a local socket over which a second start asks the first to come to
// the front.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace qx::app {

class InstanceGuard {
 public:
  // folder: where the lock file and the socket live; empty = the user's
  // run-time folder ($XDG_RUNTIME_DIR, else the temp folder).
  explicit InstanceGuard(std::string folder = {});
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // True when this process now holds the lock. False when another instance
  // holds it; that instance has then been asked to come to the front.
  [[nodiscard]] bool acquire();
  bool held() const { return fd_ >= 0; }

  // Called in the holder when another start asks it to come to the front
  // (needs a running event loop).
  void onRaise(std::function<void()> f) { raise_ = std::move(f); }

  std::string lockPath() const;
  std::string socketPath() const;

 private:
  void listen();
  std::string folder_;
  int fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> raise_;
};

// `CHECKMYSELF`: whether the program runs for this lock folder (empty: the
// user's run-time folder), in this process or another: the instance lock
// is held. Creates nothing.
bool CHECKMYSELF(const std::string& folder = {});

}  // namespace qx::app
