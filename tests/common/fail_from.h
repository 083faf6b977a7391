#pragma once
// Fails one named step from its k-th call on, as a full disk does (or only
// that call), for the life of the object; counts the calls and the
// failures. k = 0 fails nothing and only counts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/failpoint.h"

namespace qx::test {

class FailFrom {
 public:
  FailFrom(std::string_view step, int k, bool sticky = true)
      : state_(std::make_shared<State>()),
        scope_([state = state_, step = std::string(step), k, sticky](std::string_view s) {
          if (s != step) return false;
          const std::uint64_t n = ++state->calls;
          const bool fail = k > 0 && (sticky ? n >= static_cast<std::uint64_t>(k) : n == static_cast<std::uint64_t>(k));
          if (fail) ++state->failed;
          return fail;
        }) {}
  FailFrom(const FailFrom&) = delete;
  FailFrom& operator=(const FailFrom&) = delete;

  int failed() const { return state_->failed.load(); }
  std::uint64_t calls() const { return state_->calls.load(); }

 private:
  struct State {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<int> failed{0};
  };
  std::shared_ptr<State> state_;  // shared with the hook, which the registry keeps
  win::FailPointScope scope_;
};

}  // namespace qx::test
