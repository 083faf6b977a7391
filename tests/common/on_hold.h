// Acts in the test thread's event loop when the loopback server holds a
// connection: the server has the request and sends nothing more until it is
// released, so the action happens while the request is provably running.
#pragma once

#include <unistd.h>

#include <QSocketNotifier>
#include <functional>
#include <utility>

#include "tests/common/loopback_server.h"

namespace qx::test {

class OnHold {
 public:
  OnHold(LoopbackHttpServer& server, std::function<void()> act)
      : fd_(server.heldFd()), notifier_(fd_, QSocketNotifier::Read), act_(std::move(act)) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
      char b;
      while (::read(fd_, &b, 1) == 1) {
        ++holds_;
        act_();
      }
    });
  }
  OnHold(const OnHold&) = delete;
  OnHold& operator=(const OnHold&) = delete;

  // Holds seen so far.
  int holds() const { return holds_; }

 private:
  int fd_;
  QSocketNotifier notifier_;
  std::function<void()> act_;
  int holds_ = 0;
};

}  // namespace qx::test
