// The layers' table of the dependency tests. Every source folder has a
// row: the folders it may include (its own always), and whether it may use
// Qt. Floors, from the bottom: platform services, the headless foundation,
// the data logic with its storage primitives, the subsystems' logic, their
// windows, the shell (app) on top; tests stand above all.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qx::test::layers {

// qt: "" none, "*" any module, else the Qt6 modules the folder may link.
struct Row {
  std::string folder;  // "tests/*": every folder below tests/
  std::vector<std::string> may;  // "*": every folder but tests
  std::string qt;
};

inline const std::vector<Row>& table()
{
  static const std::vector<Row> rows = {
      // Platform services: no subsystem.
      {"platform/win", {}, ""},
      {"platform/xbase", {"platform/win"}, ""},
      {"platform/zip", {"platform/win"}, ""},
      {"platform/net", {"platform/win"}, "Core Network"},
      {"platform/gui", {"platform/win"}, "*"},
      {"platform/feeds", {"platform/net", "platform/win"}, "*"},
      {"platform/grid", {"platform/gui", "platform/win", "platform/xbase"}, "*"},
      {"platform/report", {"platform/gui", "platform/win", "platform/xbase"}, "*"},
      // The headless foundation, and its windows.
      {"foundation", {"platform/win"}, ""},
      {"foundation/ui", {"foundation", "platform/gui", "platform/report", "platform/win"}, "*"},
      // The data logic and the storage primitives every subsystem shares
      // (work lock, safe commit), then the data windows and their menu.
      {"data", {"foundation", "platform/win", "platform/xbase", "platform/zip"}, ""},
      {"data/ui", {"data", "foundation", "foundation/ui", "platform/gui", "platform/win", "platform/xbase"}, "*"},
      {"data/access",
       {"data", "foundation", "foundation/ui", "platform/grid", "platform/gui", "platform/win", "platform/xbase"},
       "*"},
      // Subsystems: logic first, windows on it.
      {"projectdays/core", {"data", "foundation", "platform/win", "platform/xbase"}, ""},
      {"projectdays/print",
       {"data", "foundation", "foundation/ui", "platform/gui", "platform/report", "platform/win", "platform/xbase"},
       "*"},
      {"projectdays",
       {"data", "data/ui", "foundation", "foundation/ui", "platform/grid", "platform/gui", "platform/win",
        "platform/xbase", "projectdays/core", "projectdays/print"},
       "*"},
      {"projectdays/projects",
       {"data", "data/ui", "foundation", "foundation/ui", "platform/grid", "platform/gui", "platform/win",
        "platform/xbase", "projectdays/core", "projectdays/print"},
       "*"},
      {"datasafety/core", {"data", "foundation", "platform/win", "platform/xbase", "platform/zip"}, ""},
      {"datasafety/datafolder",
       {"data", "foundation", "foundation/ui", "platform/gui", "platform/win", "platform/xbase"},
       "*"},
      {"datasafety",
       {"data", "datasafety/core", "foundation", "foundation/ui", "platform/gui", "platform/win", "platform/xbase"},
       "*"},
      {"datasafety/import",
       {"data", "data/ui", "datasafety", "datasafety/core", "foundation", "foundation/ui", "platform/gui",
        "platform/win", "platform/xbase", "platform/zip"},
       "*"},
      {"datasafety/vers3",
       {"data", "data/ui", "datasafety", "datasafety/core", "datasafety/import", "foundation", "foundation/ui",
        "platform/gui", "platform/win", "platform/xbase", "platform/zip"},
       "*"},
      {"online/core", {"foundation", "platform/net", "platform/win"}, ""},
      {"online",
       {"foundation", "foundation/ui", "online/core", "platform/feeds", "platform/gui", "platform/net",
        "platform/report", "platform/win"},
       "*"},
      {"feedviewer",
       {"foundation", "foundation/ui", "online", "platform/grid", "platform/gui", "platform/report", "platform/win",
        "platform/xbase"},
       "*"},
      // The start without windows, the main menu, the shell on top.
      {"app/core",
       {"data", "datasafety/core", "datasafety/datafolder", "foundation", "platform/win", "platform/xbase",
        "projectdays/core"},
       "Core"},
      {"app/menus", {"foundation", "platform/gui"}, "*"},
      {"app", {"*"}, "*"},
      {"app/main", {"app"}, "*"},
      // Tools beside the program.
      {"bench",
       {"data", "datasafety/core", "datasafety/datafolder", "datasafety/import", "foundation", "platform/grid",
        "platform/gui", "platform/report", "platform/win", "platform/xbase", "projectdays/core",
        "projectdays/print"},
       "*"},
      {"fuzz", {"platform/xbase"}, ""},
      {"tests/*", {"*", "tests/*"}, "*"},
  };
  return rows;
}

inline const std::filesystem::path& root()
{
  static const std::filesystem::path r = QX_SOURCE_DIR;
  return r;
}

inline const Row* rowFor(const std::string& folder)
{
  for (const auto& r : table())
    if (r.folder == folder)
      return &r;
  if (folder.rfind("tests/", 0) == 0)
    for (const auto& r : table())
      if (r.folder == "tests/*")
        return &r;
  return nullptr;
}

inline bool mayInclude(const std::string& from, const std::string& to)
{
  if (from == to)
    return true;
  const Row* r = rowFor(from);
  if (!r)
    return false;
  const bool test = to == "tests" || to.rfind("tests/", 0) == 0;
  for (const auto& m : r->may)
    if (m == to || (m == "*" && !test) || (m == "tests/*" && test))
      return true;
  return false;
}

inline std::string slashed(const std::filesystem::path& p)
{
  return p.generic_string();
}

// Whether the row's folder may use the Qt module ("Core", "Widgets", ...).
inline bool qtAllowed(const Row& r, const std::string& module)
{
  if (r.qt == "*")
    return true;
  std::istringstream in(r.qt);
  std::string m;
  while (in >> m)
    if (m == module)
      return true;
  return false;
}

// The folder of a file of the tree ("." for one in the root).
inline std::string folderOfFile(const std::string& path)
{
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace qx::test::layers
