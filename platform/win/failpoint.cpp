#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qx::win {

namespace {

// The armed hook. Hooks once armed live to the end of the program, so a
// step asking on another thread (or in a forked child) never meets a hook
// being destroyed and asks without a lock.
std::atomic<const FailPoint*> gArmed{nullptr};

std::mutex& armMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::unique_ptr<const FailPoint>>& hooks() {  // guarded by armMutex()
  static std::vector<std::unique_ptr<const FailPoint>> all;
  return all;
}

}  // namespace

FailPoint setFailPoint(FailPoint hook) {
  const std::lock_guard<std::mutex> lock(armMutex());
  const FailPoint* fresh = nullptr;
  if (hook) {
    hooks().push_back(std::make_unique<const FailPoint>(std::move(hook)));
    fresh = hooks().back().get();
  }
  const FailPoint* old = gArmed.exchange(fresh, std::memory_order_acq_rel);
  return old != nullptr ? *old : FailPoint();
}

bool failAt(std::string_view step) {
  const FailPoint* hook = gArmed.load(std::memory_order_acquire);
  return hook != nullptr && (*hook)(step);
}

void atStep(std::string_view step) { static_cast<void>(failAt(step)); }

FailPointScope::FailPointScope(FailPoint hook) : previous_(setFailPoint(std::move(hook))) {}
FailPointScope::~FailPointScope() { setFailPoint(std::move(previous_)); }

}  // namespace qx::win
