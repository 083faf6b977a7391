// The layers' include rules (the table in layers.h), read from the
// sources: each include line names its file. The CMake link lines are held
// to the same table, every include across folders has a link line behind
// it, and a library made without Qt stays so in a folder that also holds
// windows. An include counts by the file it leads to, quoted or angled,
// from the root or relative; no CMakeLists.txt configures a target of a
// folder above it, and only cmake/qx.cmake sets include folders and forced
// includes. What the compiler really read: build_deps_test.cpp.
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

#include <stdlib.h>

#include "tests/gui/layers.h"

namespace fs = std::filesystem;
using namespace qx::test::layers;

namespace {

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
  bool angled = false;
  bool qt = false;     // a Qt header: <Q...> that is no file of the tree
  std::string path;    // the file of the tree it names, relative to the root; "" outside
};

// The include line's name and its brackets; false for any other line.
bool parseInclude(const std::string& line, std::string& target, bool& angled)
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
  angled = line[i] == '<';
  const std::size_t end = line.find(angled ? '>' : '"', i + 1);
  if (end == std::string::npos)
    return false;
  target = line.substr(i + 1, end - i - 1);
  return !target.empty();
}

// The file of the tree below top that an include of `file` (relative to
// top) names, as the compiler finds it: a quoted name beside the including
// file first, then, like an angled one, in the include directories (the
// project gives only the root). "" for a header outside the tree: system,
// Qt, GoogleTest, or generated in the build folder.
std::string resolveInclude(const fs::path& top, const std::string& file, const std::string& target, bool angled)
{
  std::vector<fs::path> dirs;
  if (!angled)
    dirs.push_back(top / fs::path(file).parent_path());
  dirs.push_back(top);
  for (const auto& d : dirs) {
    const fs::path p = (d / target).lexically_normal();
    const fs::path rel = p.lexically_relative(top);
    if (rel.empty() || *rel.begin() == "..")
      continue;  // leads out of the tree
    std::error_code ec;
    if (fs::is_regular_file(p, ec))
      return slashed(rel);
  }
  return {};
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
    bool angled = false;
    for (int n = 1; std::getline(in, line); ++n) {
      if (!parseInclude(line, target, angled))
        continue;
      Include inc{file, n, target, angled, false, resolveInclude(root(), file, target, angled)};
      inc.qt = angled && inc.path.empty() && target.size() > 1 && target[0] == 'Q' &&
               std::isalpha(static_cast<unsigned char>(target[1]));
      if (inc.qt || !inc.path.empty())
        out.push_back(inc);
    }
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

std::string where(const Include& inc)
{
  return inc.file + ":" + std::to_string(inc.line);
}

// The folder-to-folder edges of every include, with a file that shows each.
std::map<std::pair<std::string, std::string>, std::string> includeEdges()
{
  std::map<std::pair<std::string, std::string>, std::string> edges;
  for (const auto& folder : sourceFolders())
    for (const auto& inc : includesOf(folder)) {
      if (inc.qt)
        continue;
      const std::string to = folderOfFile(inc.path);
      if (to != folder)
        edges.emplace(std::make_pair(folder, to), where(inc));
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

// Every CMakeLists.txt of the tree (those below tests/ only when asked), by
// folder relative to the root, without comments.
std::vector<std::pair<std::string, std::string>> cmakeFiles(bool withTests)
{
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name.rfind(".", 0) == 0 || name.rfind("build", 0) == 0 || (name == "tests" && !withTests))) {
      it.disable_recursion_pending();
      continue;
    }
    if (name != "CMakeLists.txt")
      continue;
    std::ifstream in(it->path());
    std::stringstream ss;
    ss << in.rdbuf();
    out.emplace_back(slashed(fs::relative(it->path().parent_path(), root())), withoutComments(ss.str()));
  }
  return out;
}

// The program's own targets (libraries and programs) with their link lines,
// read from every CMakeLists.txt outside tests/.
std::map<std::string, Target> targets()
{
  std::map<std::string, Target> out;
  std::vector<std::pair<std::string, std::vector<std::string>>> linkLines;
  const std::regex command(R"(\b(qx_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\))");
  for (const auto& [folder, text] : cmakeFiles(false)) {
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

// The targets each CMakeLists.txt of the tree, tests included, changes after
// they are made (link lines, sources, definitions, properties,
// dependencies), with the folder that does it; and the folder defining each.
struct Configures {
  std::map<std::string, std::string> definedIn;
  std::vector<std::pair<std::string, std::string>> changes;  // folder, target
};

Configures configures()
{
  Configures out;
  const std::regex command(
      R"(\b(qx_library|qx_test|add_library|add_executable|add_custom_target|target_[a-z_]+|)"
      R"(set_target_properties|set_property|add_dependencies)\s*\(([^)]*)\))");
  for (const auto& [folder, text] : cmakeFiles(true)) {
    for (std::sregex_iterator m(text.begin(), text.end(), command), end; m != end; ++m) {
      const std::string cmd = (*m)[1].str();
      const auto w = words((*m)[2].str());
      std::vector<std::string> names;
      if (cmd == "set_target_properties") {
        names.assign(w.begin(), std::find(w.begin(), w.end(), "PROPERTIES"));
      } else if (cmd == "set_property") {
        if (!w.empty() && w[0] == "TARGET")
          for (auto n = w.begin() + 1; n != w.end() && *n != "PROPERTY" && *n != "APPEND" && *n != "APPEND_STRING";
               ++n)
            names.push_back(*n);
      } else if (!w.empty()) {
        names.push_back(w[0]);
      }
      for (const auto& n : names) {
        if (n.find("${") != std::string::npos)
          continue;  // a function's parameter
        if (cmd == "qx_library" || cmd == "qx_test" || cmd == "add_library" || cmd == "add_executable" ||
            cmd == "add_custom_target")
          out.definedIn[n] = folder;
        else
          out.changes.emplace_back(folder, n);
      }
    }
  }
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

}  // namespace

// Include lines of platform/xbase/dbf.cpp in a small tree, and the file of
// the tree each one leads to ("" for none).
TEST(Dependencies, IncludesResolveAsTheCompilerFindsThem)
{
    char tmpl[] = "/tmp/qx_includes_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path top = tmpl;
    for (const char* f : {"data/worklock.h", "platform/xbase/dbf.cpp", "platform/xbase/cdx.h", "platform/win/win.h",
                          "top.h"}) {
      fs::create_directories((top / f).parent_path());
      std::ofstream(top / f) << "\n";
    }
    fs::create_directories(top / "platform/xbase/sub");
    fs::create_directories(top.parent_path() / (top.filename().string() + "_beside"));
    std::ofstream(top.parent_path() / (top.filename().string() + "_beside") / "out.h") << "\n";

    struct Case {
      std::string line;
      std::string path;
    };
    const std::string beside = "../../../" + top.filename().string() + "_beside/out.h";
    const std::vector<Case> cases = {
        {"#include \"cdx.h\"", "platform/xbase/cdx.h"},
        {"#include \"platform/win/win.h\"", "platform/win/win.h"},
        {"#include <data/worklock.h>", "data/worklock.h"},
        {"  #  include   <data/worklock.h>  // angled", "data/worklock.h"},
        {"#include \"../../data/worklock.h\"", "data/worklock.h"},
        {"#include \"sub/../../../data/worklock.h\"", "data/worklock.h"},
        {"#include \"./cdx.h\"", "platform/xbase/cdx.h"},
        {"#include \"../win/win.h\"", "platform/win/win.h"},
        {"#include \"top.h\"", "top.h"},
        {"#include <top.h>", "top.h"},
        {"#include <cdx.h>", ""},  // angled: not beside the includer
        {"#include \"worklock.h\"", ""},
        {"#include <gtest/gtest.h>", ""},
        {"#include <QWidget>", ""},
        {"#include <string>", ""},
        {"#include \"platform/xbase/generated.h\"", ""},
        {"#include \"" + beside + "\"", ""},  // out of the tree
        {"#include \"../../../data/worklock.h\"", ""},
        {"#include \"sub\"", ""},  // a folder
    };
    for (const auto& c : cases) {
      std::string target;
      bool angled = false;
      ASSERT_TRUE(parseInclude(c.line, target, angled)) << c.line;
      EXPECT_EQ(resolveInclude(top, "platform/xbase/dbf.cpp", target, angled), c.path) << c.line;
    }
    std::string target;
    bool angled = false;
    for (const char* line : {"// #include <data/worklock.h>", "#define include", "#include MACRO", "#include <>",
                             "#import \"x.h\""})
      EXPECT_FALSE(parseInclude(line, target, angled)) << line;
    fs::remove_all(top.parent_path() / (top.filename().string() + "_beside"));
    fs::remove_all(top);
}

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
            wrong += where(inc) + ": Qt in a folder without Qt: " + inc.target + "\n";
          continue;
        }
        const std::string to = folderOfFile(inc.path);
        if (!mayInclude(folder, to))
          wrong += where(inc) + ": " + folder + " may not include " + inc.target + " (" + inc.path + ")\n";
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
      const std::string folder = folderOfFile(path);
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
        const auto* theirs = inc.qt ? nullptr : owner(inc.path);
        if (inc.qt && !linksQt)
          wrong += where(inc) + ": " + name + " links no Qt but has <" + inc.target + ">\n";
        else if (theirs && theirs->second.windows)
          wrong += where(inc) + ": " + name + " is made without Qt but includes " + inc.target + " of " +
                   theirs->first + "\n";
      }
      for (const auto& l : t.links)
        if (auto d = all.find(l); d != all.end() && d->second.windows)
          wrong += name + " is made without Qt but links " + l + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

// A folder's CMakeLists.txt configures its own targets and those of folders
// below it, never one of a folder above: a library reaching up into a
// program that is made later.
TEST(Dependencies, NoFolderConfiguresATargetAboveIt)
{
    const auto c = configures();
    ASSERT_TRUE(c.definedIn.count("qxbench") && c.definedIn.count("xbase_tests")) << "CMake files not read";
    std::string wrong;
    for (const auto& [folder, name] : c.changes) {
      const auto d = c.definedIn.find(name);
      if (d != c.definedIn.end() && d->second != folder && !mayInclude(folder, d->second))
        wrong += folder + "/CMakeLists.txt configures " + name + " of " + d->second + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

namespace {

// The commands and flags of a CMake text that set include folders or
// forced includes (comments left out).
std::vector<std::string> includeSettings(const std::string& text)
{
  static const std::regex command(R"(\b(target_include_directories|include_directories|target_precompile_headers)\s*\()");
  static const std::regex flag(R"((^|[\s"(;])(-I|-isystem|-iquote|-idirafter|-include|-imacros|--include)[^\s");]*)");
  std::vector<std::string> out;
  const std::string code = withoutComments(text);
  for (std::sregex_iterator m(code.begin(), code.end(), command), end; m != end; ++m)
    out.push_back((*m)[1].str());
  for (std::sregex_iterator m(code.begin(), code.end(), flag), end; m != end; ++m)
    out.push_back((*m)[0].str().substr((*m)[1].length()));
  return out;
}

}  // namespace

TEST(Dependencies, IncludeSettingsInCMakeText)
{
  struct Case {
    std::string text;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"target_include_directories(x PRIVATE ${PROJECT_SOURCE_DIR}/app)", {"target_include_directories"}},
      {"include_directories(${PROJECT_SOURCE_DIR}/app)", {"include_directories"}},
      {"target_precompile_headers(x REUSE_FROM y)", {"target_precompile_headers"}},
      {"target_compile_options(x PRIVATE -include ${PROJECT_SOURCE_DIR}/app/a.h)", {"-include"}},
      {"add_compile_options(-I${PROJECT_SOURCE_DIR}/app)", {"-I${PROJECT_SOURCE_DIR}/app"}},
      {"set(CMAKE_CXX_FLAGS \"${CMAKE_CXX_FLAGS} -isystem /x\")", {"-isystem"}},
      {"target_compile_options(x PRIVATE -iquote;${D})", {"-iquote"}},
      {"set(f -imacros m.h)", {"-imacros"}},
      {"target_compile_options(x PRIVATE -fPIC -Wall -DINCLUDE_ALL=1)", {}},
      {"# target_include_directories(x PRIVATE app) -include a.h", {}},
      {"target_link_libraries(x PRIVATE my_include_dirs)", {}},
      {"qx_library(qx_win SOURCES files.cpp)", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(includeSettings(c.text), c.found) << c.text;
}

// Include folders and forced includes are set in one place, the helpers of
// cmake/qx.cmake (the root for every library, the tests' precompiled
// headers); what the compiler then got is held to the table by the build
// dependency test.
TEST(Dependencies, OnlyTheHelpersSetIncludeFoldersAndForcedIncludes)
{
  std::string wrong;
  int read = 0;
  for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind(".", 0) == 0 || name.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = slashed(fs::relative(it->path(), root()));
    if (!it->is_regular_file() || (name != "CMakeLists.txt" && it->path().extension() != ".cmake"))
      continue;
    ++read;
    if (rel == "cmake/qx.cmake")
      continue;
    std::ifstream in(it->path());
    std::stringstream ss;
    ss << in.rdbuf();
    for (const auto& s : includeSettings(ss.str()))
      wrong += rel + ": " + s + "\n";
  }
  EXPECT_GT(read, 20) << "CMake files not read";
  EXPECT_TRUE(wrong.empty()) << "include folders and forced includes are set in cmake/qx.cmake only:\n" << wrong;
}
