#include "foundation/trace.h"

#include <algorithm>

namespace qx {

namespace {

std::vector<TraceScope*>& frames() {
  static std::vector<TraceScope*> f;
  return f;
}

}  // namespace

TraceScope::TraceScope(std::string name, int baseLine) : name_(std::move(name)), base_(baseLine) {
  frames().push_back(this);
}

TraceScope::~TraceScope() {
  auto& f = frames();
  // Scopes end in reverse order; search anyway so that a scope kept
  // beyond its callee cannot leave a dangling frame.
  auto it = std::find(f.rbegin(), f.rend(), this);
  if (it != f.rend()) f.erase(std::next(it).base());
}

void TraceScope::atSourceLine(int sourceLine) {
  int l = sourceLine - base_ + 1;
  line_ = l > 0 ? l : 1;
}

std::vector<TraceFrame> activeRoutines() {
  std::vector<TraceFrame> out;
  const auto& f = frames();
  for (auto it = f.rbegin(); it != f.rend(); ++it) out.push_back({(*it)->name(), (*it)->line()});
  return out;
}

std::vector<std::string> callStackLines() {
  std::vector<std::string> out;
  for (const TraceFrame& fr : activeRoutines()) {
    if (fr.line <= 0) break;
    out.push_back(fr.name + " (Zeile: " + std::to_string(fr.line) + ")");
  }
  return out;
}

}  // namespace qx
