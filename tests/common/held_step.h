#pragma once
// Holds each call of one named step (on the thread that asks) until the
// test opens the hold, ten seconds at most, and counts the calls of every
// step, for the life of the object. Shows that nobody waits for a step
// under way: a wait for it outlasts the hold, which then says it ran out.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win/failpoint.h"

namespace qx::test {

class HeldStep {
 public:
  explicit HeldStep(std::string_view held)
      : state_(std::make_shared<State>()), scope_([state = state_, held = std::string(held)](std::string_view s) {
          std::unique_lock lock(state->m);
          ++state->calls[std::string(s)];
          if (s != held) return false;
          ++state->waiting;
          state->changed.notify_all();
          if (!state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->open; }))
            state->ranOut = true;
          --state->waiting;
          return false;
        }) {}
  ~HeldStep() { open(); }
  HeldStep(const HeldStep&) = delete;
  HeldStep& operator=(const HeldStep&) = delete;

  void open() {
    std::lock_guard lock(state_->m);
    state_->open = true;
    state_->changed.notify_all();
  }
  // Waits (ten seconds at most) until `n` calls are held; false if not.
  bool holding(int n) {
    std::unique_lock lock(state_->m);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->waiting == n; });
  }
  int calls(std::string_view step) const {
    std::lock_guard lock(state_->m);
    const auto it = state_->calls.find(std::string(step));
    return it == state_->calls.end() ? 0 : it->second;
  }
  // A call was held for the whole ten seconds.
  bool ranOut() const {
    std::lock_guard lock(state_->m);
    return state_->ranOut;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable changed;
    std::map<std::string, int> calls;
    int waiting = 0;
    bool open = false, ranOut = false;
  };
  std::shared_ptr<State> state_;  // shared with the hook, which the registry keeps
  win::FailPointScope scope_;
};

}  // namespace qx::test
