#include "platform/xbase/writegate.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

namespace qx::xbase {

namespace {

std::mutex gMutex;
std::atomic<bool> gAny{false};

std::map<std::string, WriteGate>& gates() {
  static auto* map = new std::map<std::string, WriteGate>;  // outlives static destructors
  return *map;
}

// A folder as a key: lexically normal, without a trailing slash.
std::string folderKey(const std::string& folder) {
  std::string key = std::filesystem::path(folder).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

void setWriteGate(const std::string& folder, WriteGate gate) {
  std::lock_guard lock(gMutex);
  if (gate)
    gates()[folderKey(folder)] = std::move(gate);
  else
    gates().erase(folderKey(folder));
  gAny = !gates().empty();
}

bool writeGateOpen(const std::string& path) {
  if (!gAny.load()) return true;
  WriteGate gate;
  {
    std::lock_guard lock(gMutex);
    const auto it = gates().find(folderKey(std::filesystem::path(path).parent_path().string()));
    if (it == gates().end()) return true;
    gate = it->second;
  }
  return gate();
}

}  // namespace qx::xbase
