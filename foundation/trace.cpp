#include "foundation/trace.h"
#include "foundation/trace_testing.h"

#include <algorithm>

namespace qx {

namespace {

// The frames of one thread, outermost first. Fixed storage that is never
// destroyed: routines may still run while the process ends (the orderly
// end, destructors of static objects). Frames beyond the capacity are
// not listed.
struct Frames {
  static constexpr std::size_t kCapacity = 512;
  TraceScope* at[kCapacity];
  std::size_t size = 0;
  std::size_t unlisted = 0;
};
// Per thread: a helper thread that runs a registered routine keeps its own
// frames and never touches the GUI thread's.
thread_local Frames frames;
thread_local RegistrationObserver observer;

void push(TraceScope* s, bool& listed) {
  if (observer) observer(s->name());
  listed = frames.size < Frames::kCapacity;
  if (listed)
    frames.at[frames.size++] = s;
  else
    ++frames.unlisted;
}

std::string_view methodPart(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

TraceScope::TraceScope(const char* name, int baseLine) : name_(name ? name : ""), base_(baseLine) {
  push(this, listed_);
}

TraceScope::TraceScope(std::string name, int baseLine) : owned_(std::move(name)), name_(owned_), base_(baseLine) {
  push(this, listed_);
}

TraceScope::~TraceScope() {
  if (!listed_) {
    if (frames.unlisted > 0) --frames.unlisted;
    return;
  }
  // Scopes end in reverse order; search anyway so that a scope kept
  // beyond its callee cannot leave a dangling frame.
  TraceScope** begin = frames.at;
  TraceScope** end = frames.at + frames.size;
  for (TraceScope** p = end; p != begin; --p) {
    if (*(p - 1) != this) continue;
    std::copy(p, end, p - 1);
    --frames.size;
    return;
  }
}

TraceScope* TraceScope::command(std::string name) {
  auto* s = new TraceScope(std::move(name), 0);
  s->command_ = true;
  return s;
}

void TraceScope::atSourceLine(int sourceLine) {
  int l = sourceLine - base_ + 1;
  line_ = l > 0 ? l : 1;
}

void setRegistrationObserver(RegistrationObserver o) { observer = std::move(o); }

std::vector<TraceFrame> activeRoutines() {
  std::vector<TraceFrame> out;
  const TraceScope* inner = nullptr;
  for (std::size_t i = frames.size; i-- > 0;) {
    const TraceScope* s = frames.at[i];
    if (inner) {
      if (s->name() == inner->name()) continue;  // one routine split in two
      if (s->isCommand() && !inner->isCommand() && methodPart(s->name()) == methodPart(inner->name())) continue;
    }
    out.push_back({std::string(s->name()), s->line()});
    inner = s;
  }
  return out;
}

std::string innermostRoutine() {
  return frames.size == 0 ? std::string() : std::string(frames.at[frames.size - 1]->name());
}

std::vector<std::string> callStackLines(std::size_t firstLevel) {
  std::vector<std::string> out;
  const std::vector<TraceFrame> all = activeRoutines();
  for (std::size_t i = firstLevel; i < all.size(); ++i) {
    const TraceFrame& fr = all[i];
    if (fr.line <= 0) break;
    out.push_back(fr.name + " (Zeile: " + std::to_string(fr.line) + ")");
  }
  return out;
}

}  // namespace qx
