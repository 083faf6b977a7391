// The layers' include rules. Every source folder has a row: the folders it
// may include (its own always), and whether it may use Qt. Floors, from the
// bottom: platform services, the headless foundation, the data logic with
// its storage primitives, the subsystems' logic, their windows, the shell
// (app) on top; tests stand above all. The CMake link lines are held to the
// same table, every include across folders has a link line behind it, and
// a library made without Qt stays so in a folder that also holds windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// qt: "" none, "*" any module, else the Qt6 modules the folder may link.
struct Row {
  std::string folder;  // "tests/*": every folder below tests/
  std::vector<std::string> may;  // "*": every folder but tests
  std::string qt;
};

const std::vector<Row>& table()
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
       {"data", "datasafety/core", "datasafety/datafolder", "foundation", "platform/win", "platform/xbase"},
       "Core"},
      {"app/menus", {"foundation", "platform/gui"}, "*"},
      {"app", {"*"}, "*"},
      {"app/main", {"app"}, "*"},
      // Tools beside the program.
      {"bench",
       {"data", "datasafety/core", "datasafety/import", "foundation", "platform/grid", "platform/gui",
        "platform/report", "platform/win", "platform/xbase", "projectdays/core", "projectdays/print"},
       "*"},
      {"fuzz", {"platform/xbase"}, ""},
      {"tests/*", {"*", "tests/*"}, "*"},
  };
  return rows;
}

const fs::path& root()
{
  static const fs::path r = QX_SOURCE_DIR;
  return r;
}

const Row* rowFor(const std::string& folder)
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

bool mayInclude(const std::string& from, const std::string& to)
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

std::string slashed(const fs::path& p)
{
  return p.generic_string();
}

// Folders of the tree that hold sources, relative to the root.
std::set<std::string> sourceFolders()
{
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind(".", 0) == 0 || name.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file())
      continue;
    const auto ext = it->path().extension().string();
    if (ext == ".h" || ext == ".cpp") {
      const std::string folder = slashed(fs::relative(it->path().parent_path(), root()));
      if (folder != ".")
        out.insert(folder);
    }
  }
  return out;
}

struct Include {
  std::string file;  // relative to the root
  int line = 0;
  std::string target;  // as written
  bool qt = false;
};

// The include line's target: `"name"` gives name, `<Q...>` is Qt; false
// for any other line.
bool parseInclude(const std::string& line, std::string& target, bool& qt)
{
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#')
    return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0)
    return false;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<'))
    return false;
  const char close = line[i] == '"' ? '"' : '>';
  const std::size_t end = line.find(close, i + 1);
  if (end == std::string::npos)
    return false;
  target = line.substr(i + 1, end - i - 1);
  qt = target.size() > 1 && target[0] == 'Q' && std::isalpha(static_cast<unsigned char>(target[1]));
  return qt || close == '"';
}

std::vector<Include> scanFolder(const std::string& folder)
{
  std::vector<Include> out;
  for (const auto& e : fs::directory_iterator(root() / folder)) {
    const auto ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp"))
      continue;
    const std::string file = folder + "/" + e.path().filename().string();
    std::ifstream in(e.path());
    std::string line, target;
    bool qt = false;
    for (int n = 1; std::getline(in, line); ++n)
      if (parseInclude(line, target, qt))
        out.push_back({file, n, qt ? line : target, qt});
  }
  return out;
}

const std::vector<Include>& includesOf(const std::string& folder)
{
  static std::map<std::string, std::vector<Include>> cache;
  auto it = cache.find(folder);
  if (it == cache.end())
    it = cache.emplace(folder, scanFolder(folder)).first;
  return it->second;
}

// The folder an include names ("" for a file of the includer's own folder).
std::string folderOf(const std::string& target)
{
  const auto slash = target.rfind('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash);
}

// The folder-to-folder edges of every include, with a file that shows each.
std::map<std::pair<std::string, std::string>, std::string> includeEdges()
{
  std::map<std::pair<std::string, std::string>, std::string> edges;
  for (const auto& folder : sourceFolders())
    for (const auto& inc : includesOf(folder)) {
      if (inc.qt)
        continue;
      std::string to = folderOf(inc.target);
      if (to.empty() || to == folder || !fs::exists(root() / inc.target))
        continue;  // own folder, or a system or generated header
      edges.emplace(std::make_pair(folder, to), inc.file + ":" + std::to_string(inc.line));
    }
  return edges;
}

// --- CMake ---------------------------------------------------------------

struct Target {
  std::string folder;
  std::set<std::string> links;  // every target and Qt6:: module it links
  bool windows = true;          // false: a qx_library without QT
  std::vector<std::string> sources;  // named SOURCES; empty: the whole folder
};

std::string withoutComments(const std::string& text)
{
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto hash = line.find('#');
    out += (hash == std::string::npos ? line : line.substr(0, hash)) + "\n";
  }
  return out;
}

std::vector<std::string> words(const std::string& args)
{
  std::vector<std::string> out;
  std::istringstream in(args);
  std::string w;
  while (in >> w)
    out.push_back(w);
  return out;
}

// The program's own targets (libraries and programs) with their link lines,
// read from every CMakeLists.txt outside tests/.
std::map<std::string, Target> targets()
{
  std::map<std::string, Target> out;
  std::vector<std::pair<std::string, std::vector<std::string>>> linkLines;
  const std::regex command(R"(\b(qx_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\))");
  for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind(".", 0) == 0 || name.rfind("build", 0) == 0 || name == "tests")) {
      it.disable_recursion_pending();
      continue;
    }
    if (name != "CMakeLists.txt")
      continue;
    std::string folder = slashed(fs::relative(it->path().parent_path(), root()));
    std::ifstream in(it->path());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = withoutComments(ss.str());
    for (std::sregex_iterator m(text.begin(), text.end(), command), end; m != end; ++m) {
      const std::string cmd = (*m)[1].str();
      auto w = words((*m)[2].str());
      if (w.empty() || w[0].find("${") != std::string::npos)
        continue;
      if (cmd == "target_link_libraries") {
        linkLines.push_back({w[0], {w.begin() + 1, w.end()}});
        continue;
      }
      Target& t = out[w[0]];
      t.folder = folder;
      if (cmd == "qx_library") {
        auto deps = std::find(w.begin(), w.end(), "DEPS");
        if (deps != w.end())
          t.links.insert(deps + 1, w.end());
        t.windows = std::find(w.begin(), deps, "QT") != deps;
        auto src = std::find(w.begin(), deps, "SOURCES");
        if (src != deps)
          t.sources.assign(src + 1, deps);
      }
    }
  }
  for (const auto& [name, links] : linkLines)
    if (auto t = out.find(name); t != out.end())
      t->second.links.insert(links.begin(), links.end());
  return out;
}

std::set<std::string> closure(const std::map<std::string, Target>& all, const std::string& start)
{
  std::set<std::string> seen;
  std::function<void(const std::string&)> walk = [&](const std::string& n) {
    auto t = all.find(n);
    if (t == all.end())
      return;
    for (const auto& l : t->second.links)
      if (seen.insert(l).second)
        walk(l);
  };
  walk(start);
  return seen;
}

bool qtAllowed(const Row& r, const std::string& module)
{
  if (r.qt == "*")
    return true;
  for (const auto& m : words(r.qt))
    if (m == module)
      return true;
  return false;
}

}  // namespace

TEST(Dependencies, EverySourceFolderHasARow)
{
    const auto folders = sourceFolders();
    ASSERT_TRUE(folders.count("platform/gui")) << "no sources found under " << root();
    std::string missing;
    for (const auto& f : folders)
      if (!rowFor(f))
        missing += "  " + f + "\n";
    EXPECT_TRUE(missing.empty()) << "folders without a row in the layer table:\n" << missing;
    std::string stale;
    for (const auto& r : table())
      if (r.folder != "tests/*" && !folders.count(r.folder))
        stale += "  " + r.folder + "\n";
    EXPECT_TRUE(stale.empty()) << "rows for folders without sources:\n" << stale;
}

TEST(Dependencies, LayersIncludeOnlyDownwards)
{
    std::string wrong;
    for (const auto& folder : sourceFolders()) {
      const Row* r = rowFor(folder);
      if (!r)
        continue;  // told by EverySourceFolderHasARow
      for (const auto& inc : includesOf(folder)) {
        if (inc.qt) {
          if (r->qt.empty())
            wrong += inc.file + ":" + std::to_string(inc.line) + ": Qt in a folder without Qt: " + inc.target + "\n";
          continue;
        }
        const std::string to = folderOf(inc.target);
        if (to.empty() || !fs::exists(root() / inc.target))
          continue;
        if (!mayInclude(folder, to))
          wrong += inc.file + ":" + std::to_string(inc.line) + ": " + folder + " may not include " + inc.target + "\n";
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

TEST(Dependencies, FolderIncludeGraphHasNoCycle)
{
    std::map<std::string, std::set<std::string>> next;
    for (const auto& [edge, where] : includeEdges())
      if (edge.first.rfind("tests", 0) != 0)
        next[edge.first].insert(edge.second);
    std::map<std::string, int> state;  // 1: on the path, 2: done
    std::vector<std::string> path;
    std::string cycle;
    std::function<void(const std::string&)> visit = [&](const std::string& f) {
      if (!cycle.empty() || state[f] == 2)
        return;
      if (state[f] == 1) {
        auto from = std::find(path.begin(), path.end(), f);
        for (; from != path.end(); ++from)
          cycle += *from + " -> ";
        cycle += f;
        return;
      }
      state[f] = 1;
      path.push_back(f);
      for (const auto& n : next[f])
        visit(n);
      path.pop_back();
      state[f] = 2;
    };
    for (const auto& f : sourceFolders())
      visit(f);
    EXPECT_TRUE(cycle.empty()) << "include cycle: " << cycle;
}

TEST(Dependencies, LinkLinesFollowTheTable)
{
    const auto all = targets();
    ASSERT_TRUE(all.count("qx_xbase") && all.count("qx_app")) << "CMake files not read";
    std::string wrong;
    for (const auto& [name, t] : all) {
      const Row* r = rowFor(t.folder);
      if (!r) {
        wrong += name + " (" + t.folder + "): folder without a row\n";
        continue;
      }
      for (const auto& l : t.links) {
        if (l.rfind("Qt6::", 0) == 0) {
          if (!qtAllowed(*r, l.substr(5)))
            wrong += name + " (" + t.folder + ") may not link " + l + "\n";
        } else if (auto d = all.find(l); d != all.end() && !mayInclude(t.folder, d->second.folder)) {
          wrong += name + " (" + t.folder + ") may not link " + l + " (" + d->second.folder + ")\n";
        }
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

TEST(Dependencies, EveryIncludeAcrossFoldersIsLinked)
{
    const auto all = targets();
    std::map<std::string, std::set<std::string>> reach;  // folder -> targets its own targets link
    std::map<std::string, std::set<std::string>> own;    // folder -> its targets
    for (const auto& [name, t] : all) {
      own[t.folder].insert(name);
      auto c = closure(all, name);
      reach[t.folder].insert(c.begin(), c.end());
    }
    std::string missing;
    for (const auto& [edge, where] : includeEdges()) {
      const auto& [from, to] = edge;
      if (!own.count(from) || !own.count(to))
        continue;  // tests, or a folder of headers only
      const auto& r = reach[from];
      const bool linked = std::any_of(own[to].begin(), own[to].end(), [&](const std::string& n) { return r.count(n); });
      if (!linked)
        missing += where + ": " + from + " includes " + to + " but links none of its libraries\n";
    }
    EXPECT_TRUE(missing.empty()) << missing;
}

// A library made without QT stays without windows even where its folder
// holds a window library too: it includes no header of a library made with
// QT, links none, and includes Qt headers only when it links Qt.
TEST(Dependencies, LibrariesWithoutQtStayWithoutWindows)
{
    const auto all = targets();
    ASSERT_TRUE(all.count("qx_datafolder") && !all.at("qx_datafolder").windows) << "CMake files not read";
    auto stem = [](const std::string& path) {
      const std::string name = path.substr(path.rfind('/') + 1);
      return name.substr(0, name.rfind('.'));
    };
    // The library a file of the tree belongs to: the one that names it, else
    // the one of its folder made of the whole folder.
    auto owner = [&](const std::string& path) -> const std::pair<const std::string, Target>* {
      const std::string folder = folderOf(path);
      const std::pair<const std::string, Target>* whole = nullptr;
      for (const auto& entry : all) {
        if (entry.second.folder != folder)
          continue;
        if (entry.second.sources.empty())
          whole = &entry;
        for (const auto& src : entry.second.sources)
          if (stem(src) == stem(path))
            return &entry;
      }
      return whole;
    };
    std::string wrong;
    for (const auto& [name, t] : all) {
      if (t.windows)
        continue;
      const bool linksQt = std::any_of(t.links.begin(), t.links.end(),
                                       [](const std::string& l) { return l.rfind("Qt6::", 0) == 0; });
      for (const auto& inc : includesOf(t.folder)) {
        const auto* mine = owner(inc.file);
        if (!mine || mine->first != name)
          continue;  // a file of the folder's other library
        const auto* theirs = inc.qt ? nullptr : owner(inc.target.find('/') == std::string::npos
                                                          ? t.folder + "/" + inc.target
                                                          : inc.target);
        if (inc.qt && !linksQt)
          wrong += inc.file + ":" + std::to_string(inc.line) + ": " + name + " links no Qt but has " + inc.target + "\n";
        else if (theirs && theirs->second.windows)
          wrong += inc.file + ":" + std::to_string(inc.line) + ": " + name + " is made without Qt but includes " +
                   inc.target + " of " + theirs->first + "\n";
      }
      for (const auto& l : t.links)
        if (auto d = all.find(l); d != all.end() && d->second.windows)
          wrong += name + " is made without Qt but links " + l + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}
