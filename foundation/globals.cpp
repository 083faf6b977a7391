/*
 * Keeps the named values in a vector of entries behind store(), created on first use. FUNGLOBAL
 * finds each name by a linear scan, and every wrapper goes through it. Objects whose exact class
 * is in ownedClasses() are destroyed when their last entry is killed or the store is cleared. Any
 * call after AXITGLOBAL other than clearing starts a fresh, empty store.
 */
#include "foundation/globals.h"
#include "foundation/trace.h"

#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace qx {

namespace {

struct Entry {
  std::string name;
  Value value;
};

// The optional tells "no store" apart from "empty store"; globalStoreExists and globalNames read
// it without creating it.
std::optional<std::vector<Entry>>& store() {
  static std::optional<std::vector<Entry>> s;
  return s;
}

const std::vector<std::string>& ownedClasses() {
  static const std::vector<std::string> names = {"FONT", "BRUSH", "DRAWOBJECT", "HELPDISPLAY"};
  return names;
}

// Only exact class names count, as checked by ISINSTANCEINLIST.
bool isOwned(const Value& v) { return v.object() && ISINSTANCEINLIST(v, ownedClasses()); }

}  // namespace

bool ISINSTANCEINLIST(const Value& object, const std::vector<std::string>& classNames) {
  QX_TRACE("ISINSTANCEINLIST");
  ObjectRef o = object.object();
  if (!o) return false;
  const std::string own = o->className();
  for (const std::string& n : classNames)
    if (n == own) return true;
  return false;
}

Value FUNGLOBAL(std::string_view name, const Value& value, GlobalMode mode) {
  QX_TRACE("FUNGLOBAL");
  auto& s = store();
  if (mode == GlobalMode::CLEARALL) {
    if (s) {
      // Take the store out first, so that a Destroy() that reaches the
      // store sees a fresh one.
      std::vector<Entry> entries = std::move(*s);
      s.reset();
      // An object stored under two names must get Destroy() only once, so the set records each
      // pointer already destroyed.
      std::set<Object*> destroyed;
      for (const Entry& e : entries)
        if (isOwned(e.value) && destroyed.insert(e.value.object().get()).second)
          e.value.object()->Destroy();
    }
    return {};
  }
  // Every mode but CLEARALL creates the store, GET included, even when the name is then not found.
  if (!s) s.emplace();
  std::vector<Entry>& entries = *s;
  auto it = entries.begin();
  for (; it != entries.end(); ++it)
    if (it->name == name) break;
  if (it == entries.end()) {
    if (mode == GlobalMode::SET || mode == GlobalMode::ADD) {
      entries.push_back({std::string(name), value});
      // For a new name, the new value itself is returned, not an empty one.
      return value;
    }
    return {};
  }
  Value result = it->value;
  switch (mode) {
    case GlobalMode::KILL: {
      entries.erase(it);
      if (isOwned(result)) {
        // Another name may still hold the same object, so it is destroyed only when no entry does.
        bool stillStored = false;
        for (const Entry& e : entries)
          if (e.value.object() == result.object()) stillStored = true;
        if (!stillStored) result.object()->Destroy();
      }
      break;
    }
    case GlobalMode::SET:
    // SET and ADD behave the same here: both overwrite, and the old value is not destroyed.
    case GlobalMode::ADD: it->value = value; break;
    default: break;
  }
  return result;
}

Value GETGLOBAL(std::string_view name) { QX_TRACE("GETGLOBAL"); return FUNGLOBAL(name, Value(), GlobalMode::GET); }
Value SETGLOBAL(std::string_view name, const Value& value) {
  QX_TRACE("SETGLOBAL");
  QX_LINE();
  return FUNGLOBAL(name, value, GlobalMode::SET);
}
Value ADDGLOBAL(std::string_view name, const Value& value) {
  QX_TRACE("ADDGLOBAL");
  QX_LINE();
  return FUNGLOBAL(name, value, GlobalMode::ADD);
}
Value AXITGLOBAL() { QX_TRACE("AXITGLOBAL"); return FUNGLOBAL({}, Value(), GlobalMode::CLEARALL); }

std::string globalText(std::string_view name) { return GETGLOBAL(name).text(); }
std::string globalDataFolder() { return globalText(kDataFolderGlobal); }
std::string globalSettingsFolder() { return globalText(kSettingsFolderGlobal); }

std::vector<std::string> globalNames() {
  std::vector<std::string> out;
  if (store())
    for (const Entry& e : *store()) out.push_back(e.name);
  return out;
}

bool globalStoreExists() { return store().has_value(); }

}  // namespace qx
