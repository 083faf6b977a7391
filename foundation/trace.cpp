#include "foundation/trace.h"

#include <algorithm>

namespace qx {

namespace {

std::vector<TraceScope*>& frames() {
  static std::vector<TraceScope*> f;
  return f;
}

std::string_view methodPart(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

TraceScope::TraceScope(const char* name, int baseLine) : name_(name ? name : ""), base_(baseLine) {
  frames().push_back(this);
}

TraceScope::TraceScope(std::string owned, bool) : owned_(std::move(owned)), name_(owned_) {
  frames().push_back(this);
}

TraceScope::~TraceScope() {
  auto& f = frames();
  // Scopes end in reverse order; search anyway so that a scope kept
  // beyond its callee cannot leave a dangling frame.
  auto it = std::find(f.rbegin(), f.rend(), this);
  if (it != f.rend()) f.erase(std::next(it).base());
}

TraceScope* TraceScope::command(std::string name) {
  if (name.empty()) name = "?";
  return new TraceScope(std::move(name), true);
}

void TraceScope::atSourceLine(int sourceLine) {
  int l = sourceLine - base_ + 1;
  line_ = l > 0 ? l : 1;
}

std::vector<TraceFrame> activeRoutines() {
  std::vector<TraceFrame> out;
  const auto& f = frames();
  const TraceScope* inner = nullptr;
  for (auto it = f.rbegin(); it != f.rend(); ++it) {
    const TraceScope* s = *it;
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
  const auto& f = frames();
  return f.empty() ? std::string() : std::string(f.back()->name());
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
