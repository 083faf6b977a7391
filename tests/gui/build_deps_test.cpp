// The layers' table held to what the compiler read: the build's own
// dependency records (ninja -t deps) and compile commands
// (compile_commands.json). Every file read for an object counts by where
// it really lies, links resolved, however the source named it. Include
// folders inside the tree other than its root, and forced includes other
// than the precompiled headers CMake makes in the build folder, are
// refused.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "tests/common/command_output.h"
#include "tests/gui/layers.h"

namespace fs = std::filesystem;
namespace layers = qx::test::layers;

namespace {

struct Compile {
  std::string source;  // absolute
  std::string object;  // relative to the build folder, as ninja names it
  fs::path directory;
  std::vector<std::string> args;
};

struct Finding {
  std::string object;
  std::string text;
};

std::string quoted(const std::string& s)
{
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The words of a command line as a POSIX shell splits it.
std::vector<std::string> shellWords(const std::string& line)
{
  std::vector<std::string> out;
  std::string w;
  bool in = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in)
        out.push_back(w);
      w.clear();
      in = false;
    } else if (c == '\'') {
      in = true;
      const std::size_t end = line.find('\'', i + 1);
      w += line.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? line.size() : end;
    } else if (c == '"') {
      in = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && std::string("\"\\$`").find(line[i + 1]) != std::string::npos)
          ++i;
        w += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      in = true;
      w += line[++i];
    } else {
      in = true;
      w += c;
    }
  }
  if (in)
    out.push_back(w);
  return out;
}

std::vector<Compile> readCompileCommands(const fs::path& build)
{
  QFile f(QString::fromStdString((build / "compile_commands.json").string()));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  std::vector<Compile> out;
  const fs::path top = fs::weakly_canonical(build);
  for (const auto& v : QJsonDocument::fromJson(f.readAll()).array()) {
    const QJsonObject o = v.toObject();
    Compile c;
    c.directory = o.value("directory").toString().toStdString();
    if (o.contains("arguments"))
      for (const auto& a : o.value("arguments").toArray())
        c.args.push_back(a.toString().toStdString());
    else
      c.args = shellWords(o.value("command").toString().toStdString());
    c.source = (c.directory / o.value("file").toString().toStdString()).lexically_normal().string();
    for (std::size_t i = 0; i + 1 < c.args.size(); ++i)
      if (c.args[i] == "-o")
        c.object = layers::slashed(
            fs::weakly_canonical(c.directory / c.args[i + 1]).lexically_relative(top));
    out.push_back(c);
  }
  return out;
}

// The records of `ninja -t deps`: object -> every file read for it, as
// recorded (relative to the build folder or absolute).
std::map<std::string, std::vector<std::string>> readDeps(const fs::path& build)
{
  const std::string text = qx::test::commandOutput(quoted(QX_NINJA) + " -C " + quoted(build.string()) + " -t deps");
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string>* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("    ", 0) == 0 && current) {
      current->push_back(line.substr(4));
    } else if (const auto p = line.find(": #deps "); p != std::string::npos) {
      current = &out[line.substr(0, p)];
    } else {
      current = nullptr;
    }
  }
  return out;
}

bool within(const fs::path& p, const fs::path& dir)
{
  const fs::path rel = p.lexically_relative(dir);
  return !rel.empty() && *rel.begin() != "..";
}

// The Qt module of a header below the Qt include folder ("Core" for
// QtCore/qstring.h); "" for any other file.
std::string qtModule(const fs::path& path)
{
  static const fs::path headers = fs::weakly_canonical(QX_QT_HEADERS);
  if (!within(path, headers))
    return {};
  const std::string first = path.lexically_relative(headers).begin()->string();
  return first.rfind("Qt", 0) == 0 ? first.substr(2) : std::string("?");
}

// Whether an object of `from` may read a file of `to`: a folder its row
// names, or one that a folder reachable so may include. The records do not
// say which file included which; the direct includes are held to the
// table by the source reading of the dependency test.
bool mayRead(const std::string& from, const std::string& to)
{
  static std::map<std::pair<std::string, std::string>, bool> cache;
  const auto key = std::make_pair(from, to);
  if (const auto known = cache.find(key); known != cache.end())
    return known->second;
  std::set<std::string> reach = {from};
  std::vector<std::string> todo = {from};
  while (!todo.empty()) {
    const std::string f = todo.back();
    todo.pop_back();
    for (const auto& r : layers::table())
      if (r.folder != "tests/*" && layers::mayInclude(f, r.folder) && reach.insert(r.folder).second)
        todo.push_back(r.folder);
  }
  const bool may = std::any_of(reach.begin(), reach.end(), [&](const std::string& f) { return layers::mayInclude(f, to); });
  cache.emplace(key, may);
  return may;
}

// Where a file of the build lies once its links are resolved: in the build
// folder, in the tree (with its path there), or outside both.
class Places {
 public:
  Places(const fs::path& top, const fs::path& build)
      : top_(fs::weakly_canonical(top)), build_(fs::weakly_canonical(build))
  {
  }
  enum Kind { Build, Tree, Outside };
  struct Place {
    Kind kind;
    std::string path;  // in the tree: relative to its root ("" for the root); else absolute
    std::string folder;  // in the tree: the folder of the file
    std::string qt;      // outside: the Qt module of a Qt header
  };
  const Place& of(const fs::path& base, const std::string& recorded)
  {
    const std::string key = recorded[0] == '/' ? recorded : base.string() + "/" + recorded;
    auto it = cache_.find(key);
    if (it == cache_.end())
      it = cache_.emplace(key, find(base / recorded)).first;
    return it->second;
  }
  const fs::path& build() const { return build_; }

 private:
  Place find(const fs::path& recorded) const
  {
    const fs::path real = fs::weakly_canonical(recorded);
    if (within(real, build_) || real == build_)
      return {Build, real.string(), "", ""};
    if (real == top_)
      return {Tree, "", ".", ""};
    if (within(real, top_)) {
      const std::string rel = layers::slashed(real.lexically_relative(top_));
      return {Tree, rel, layers::folderOfFile(rel), ""};
    }
    return {Outside, real.string(), "", qtModule(real)};
  }
  fs::path top_, build_;
  std::map<std::string, Place> cache_;
};

// The folders whose rows govern an object: that of its source, when the
// source lies in the tree, and that of the CMakeLists.txt making its target.
std::set<std::string> governing(const Compile& c, const fs::path& top, const fs::path& build)
{
  std::set<std::string> out;
  const fs::path src = c.source;
  if (within(src, top) && !within(src, build))
    out.insert(layers::folderOfFile(layers::slashed(src.lexically_relative(top))));
  const auto cm = ("/" + c.object).find("/CMakeFiles/");
  if (cm != std::string::npos)
    out.insert(cm == 0 ? std::string(".") : c.object.substr(0, cm - 1));
  return out;
}

// Every file read for an object lies in a folder its rows may reach, and
// a folder without Qt (or with some modules only) reads no other Qt header.
std::vector<Finding> checkDeps(const fs::path& top, const fs::path& build, const std::vector<Compile>& compiles,
                               const std::map<std::string, std::vector<std::string>>& deps)
{
  std::vector<Finding> out;
  Places places(top, build);
  for (const auto& c : compiles) {
    const auto d = deps.find(c.object);
    if (d == deps.end()) {
      out.push_back({c.object, "no dependency record (build everything first)"});
      continue;
    }
    for (const auto& g : governing(c, fs::path(top).lexically_normal(), fs::path(build).lexically_normal())) {
      const layers::Row* row = layers::rowFor(g);
      if (!row) {
        out.push_back({c.object, g + ": folder without a row"});
        continue;
      }
      std::set<std::string> told;
      for (const auto& recorded : d->second) {
        const auto& p = places.of(places.build(), recorded);
        std::string wrong;
        if (p.kind == Places::Tree && !mayRead(g, p.folder))
          wrong = g + " may not read " + p.path;
        if (!p.qt.empty() && !layers::qtAllowed(*row, p.qt))
          wrong = g + " may not use Qt" + p.qt + ": " + p.path;
        if (wrong.empty() || !told.insert(wrong).second)
          continue;
        const fs::path lexical = (fs::path(build) / recorded).lexically_normal();
        const std::string shown =
            within(lexical, fs::path(top).lexically_normal())
                ? layers::slashed(lexical.lexically_relative(fs::path(top).lexically_normal()))
                : recorded;
        out.push_back({c.object, wrong + (shown == p.path ? "" : " (read as " + shown + ")")});
      }
    }
  }
  return out;
}

// Include folders and forced includes of the compile commands: include
// folders in the tree only its root, forced includes only the precompiled
// headers CMake makes ("cmake_pch" in a target's folder below CMakeFiles).
std::vector<Finding> checkFlags(const fs::path& top, const fs::path& build, const std::vector<Compile>& compiles)
{
  static const std::vector<std::string> folderOptions = {"-I", "-isystem", "-iquote", "-idirafter", "-cxx-isystem",
                                                         "--include-directory"};
  static const std::vector<std::string> forcedOptions = {"-include-pch", "-include", "-imacros", "--include"};
  std::vector<Finding> out;
  Places places(top, build);
  for (const auto& c : compiles) {
    std::vector<std::string> args;  // without -Xclang: its word stands for itself
    for (const auto& a : c.args)
      if (a != "-Xclang")
        args.push_back(a);
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string value;
      auto take = [&](const std::vector<std::string>& options) {
        for (const auto& o : options) {
          if (args[i] == o && i + 1 < args.size()) {
            value = args[++i];
            return true;
          }
          if (args[i].rfind(o, 0) == 0 && args[i].size() > o.size()) {
            value = args[i].substr(o.size() + (args[i][o.size()] == '=' ? 1 : 0));
            return true;
          }
        }
        return false;
      };
      if (args[i].rfind("-include-pch", 0) != 0 && take(folderOptions)) {
        const auto p = places.of(c.directory, value);
        if (p.kind == Places::Tree && !p.path.empty())
          out.push_back({c.object, "include folder " + p.path});
      } else if (take(forcedOptions)) {
        const auto p = places.of(c.directory, value);
        const std::string name = fs::path(p.path).filename().string();
        const bool pch = p.kind == Places::Build && p.path.find("/CMakeFiles/") != std::string::npos &&
                         name.rfind("cmake_pch", 0) == 0;
        if (!pch)
          out.push_back({c.object, "forced include " + (p.kind == Places::Tree ? p.path : value)});
      }
    }
  }
  return out;
}

std::string told(const std::vector<Finding>& findings)
{
  std::string out;
  for (const auto& f : findings)
    out += "  " + f.object + ": " + f.text + "\n";
  return out;
}

void write(const fs::path& p, const std::string& text)
{
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

// The command lines' include folders and forced includes, each alone on a
// line of the engine's compile.
TEST(BuildDependencies, IncludeFoldersAndForcedIncludes)
{
  char tmpl[] = "/tmp/qx_flags_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path top = tmpl;
  const fs::path build = top / "build";
  for (const char* d : {"app", "platform/xbase", "build/platform/xbase/CMakeFiles/pch.dir", "build/gen"})
    fs::create_directories(top / d);
  fs::create_directory_symlink(top / "app", top.parent_path() / (top.filename().string() + "_up"));
  const std::string up = (top.parent_path() / (top.filename().string() + "_up")).string();
  const std::string t = top.string();
  const std::string pch = (build / "platform/xbase/CMakeFiles/pch.dir/cmake_pch.hxx").string();
  struct Case {
    std::vector<std::string> args;
    std::string finding;  // "" for none
  };
  const std::vector<Case> cases = {
      {{"-I" + t}, ""},
      {{"-I", t + "/"}, ""},
      {{"-I" + t + "/platform/.."}, ""},
      {{"-I/usr/include"}, ""},
      {{"-isystem", "/usr/include/x86_64-linux-gnu/qt6"}, ""},
      {{"-I" + (build / "platform/xbase/engine_autogen/include").string()}, ""},
      {{"-I../gen"}, ""},  // relative to the command's folder: build/gen
      {{"-Xclang", "-include-pch", "-Xclang", pch + ".pch", "-Xclang", "-include", "-Xclang", pch}, ""},
      {{"-include", pch}, ""},
      {{"-Wall", "-fPIC", "-DINCLUDE=\"app/x.h\"", "-std=c++20"}, ""},
      {{"-I" + t + "/app"}, "include folder app"},
      {{"-I", t + "/platform"}, "include folder platform"},
      {{"-isystem", t + "/app"}, "include folder app"},
      {{"-iquote" + t + "/app"}, "include folder app"},
      {{"-idirafter", t + "/app"}, "include folder app"},
      {{"--include-directory=" + t + "/app"}, "include folder app"},
      {{"-I" + up}, "include folder app"},  // a link outside the tree into it
      {{"-I../../app"}, "include folder app"},
      {{"-include", t + "/app/secret.h"}, "forced include app/secret.h"},
      {{"-include" + t + "/app/secret.h"}, "forced include app/secret.h"},
      {{"--include=" + t + "/app/secret.h"}, "forced include app/secret.h"},
      {{"-Xclang", "-include", "-Xclang", t + "/app/secret.h"}, "forced include app/secret.h"},
      {{"-imacros", t + "/app/secret.h"}, "forced include app/secret.h"},
      {{"-include", (build / "gen/cmake_pch.hxx").string()}, "forced include " + (build / "gen/cmake_pch.hxx").string()},
      {{"-include", "/usr/include/stdio.h"}, "forced include /usr/include/stdio.h"},
  };
  for (const auto& c : cases) {
    Compile compile{t + "/platform/xbase/dbf.cpp", "platform/xbase/CMakeFiles/engine.dir/dbf.cpp.o",
                    build / "sub", c.args};
    fs::create_directories(build / "sub");
    const auto found = checkFlags(top, build, {compile});
    std::string line;
    for (const auto& a : c.args)
      line += a + " ";
    if (c.finding.empty()) {
      EXPECT_TRUE(found.empty()) << line << "\n" << told(found);
    } else {
      ASSERT_EQ(found.size(), 1u) << line << "\n" << told(found);
      EXPECT_EQ(found[0].text, c.finding) << line;
    }
  }
  fs::remove(top.parent_path() / (top.filename().string() + "_up"));
  fs::remove_all(top);
}

// A small tree built with the build's own CMake, ninja and compiler: the
// engine includes the upper floor in every form that a reading of the
// source lines misses. Each is found in the records; a clean file is not.
TEST(BuildDependencies, RecordsShowEveryWayTheEngineReachesUp)
{
  char tmpl[] = "/tmp/qx_builddeps_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path top = tmpl;
  const fs::path build = top / "build";
  write(top / "CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.20)\nproject(scratch CXX)\nset(CMAKE_EXPORT_COMPILE_COMMANDS ON)\n"
        "add_subdirectory(platform/xbase)\n");
  write(top / "platform/xbase/CMakeLists.txt",
        "add_library(engine OBJECT clean.cpp macro.cpp splice.cpp comment.cpp digraph.cpp inc.cpp filelink.cpp\n"
        "  folderlink.cpp bom.cpp)\n"
        "target_include_directories(engine PRIVATE ${PROJECT_SOURCE_DIR})\n"
        "add_library(engine_dirs OBJECT dirs.cpp)\n"
        "target_include_directories(engine_dirs PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/app)\n"
        "add_library(engine_forced OBJECT forced.cpp)\n"
        "target_compile_options(engine_forced PRIVATE -include ${PROJECT_SOURCE_DIR}/app/secret.h)\n");
  write(top / "app/secret.h", "#pragma once\ninline int secret() { return 1; }\n");
  write(top / "platform/win/plain.h", "#pragma once\ninline int plain() { return 2; }\n");
  write(top / "platform/xbase/engine.inc", "#include \"app/secret.h\"\n");
  fs::create_symlink("../../app/secret.h", top / "platform/xbase/secret_here.h");
  fs::create_directory_symlink("../../app", top / "platform/xbase/up");

  struct Case {
    const char* form;
    const char* file;
    std::string text;
    std::vector<std::string> findings;
  };
  const std::string upper = "platform/xbase may not read app/secret.h";
  const std::vector<Case> cases = {
      {"none", "clean.cpp", "#include \"platform/win/plain.h\"\n#include <vector>\nint a() { return plain(); }\n", {}},
      {"macro", "macro.cpp", "#define UPPER \"app/secret.h\"\n#include UPPER\nint b() { return secret(); }\n",
       {upper}},
      {"line splice", "splice.cpp", "#include \\\n\"app/secret.h\"\nint c() { return secret(); }\n", {upper}},
      {"comment before #", "comment.cpp", "/* engine */ #include \"app/secret.h\"\nint d() { return secret(); }\n",
       {upper}},
      {"digraph", "digraph.cpp", "%:include \"app/secret.h\"\nint e() { return secret(); }\n", {upper}},
      {".inc file", "inc.cpp", "#include \"engine.inc\"\nint f() { return secret(); }\n", {upper}},
      {"link to a file", "filelink.cpp", "#include \"secret_here.h\"\nint g() { return secret(); }\n",
       {upper + " (read as platform/xbase/secret_here.h)"}},
      {"link to a folder", "folderlink.cpp", "#include \"up/secret.h\"\nint h() { return secret(); }\n",
       {upper + " (read as platform/xbase/up/secret.h)"}},
      {"byte-order mark", "bom.cpp", "\xEF\xBB\xBF#include \"app/secret.h\"\nint i() { return secret(); }\n",
       {upper}},
      {"include folder", "dirs.cpp", "#include \"secret.h\"\nint j() { return secret(); }\n",
       {upper, "include folder app"}},
      {"forced include", "forced.cpp", "int k() { return secret(); }\n", {upper, "forced include app/secret.h"}},
  };
  for (const auto& c : cases)
    write(top / "platform/xbase" / c.file, c.text);

  const std::string made = qx::test::commandOutput(
      "cd " + quoted(top.string()) + " && " + quoted(QX_CMAKE) + " -S . -B build -G Ninja -DCMAKE_MAKE_PROGRAM=" +
      quoted(QX_NINJA) + " -DCMAKE_CXX_COMPILER=" + quoted(QX_CXX) + " >/dev/null 2>&1 && " + quoted(QX_CMAKE) +
      " --build build 2>&1 && echo built");
  ASSERT_NE(made.find("built"), std::string::npos) << made;

  const auto compiles = readCompileCommands(build);
  ASSERT_EQ(compiles.size(), cases.size());
  auto findings = checkDeps(top, build, compiles, readDeps(build));
  const auto flags = checkFlags(top, build, compiles);
  findings.insert(findings.end(), flags.begin(), flags.end());
  for (const auto& c : cases) {
    std::multiset<std::string> found;
    for (const auto& f : findings)
      if (fs::path(f.object).filename() == std::string(c.file) + ".o")
        found.insert(f.text);
    const std::multiset<std::string> want(c.findings.begin(), c.findings.end());
    EXPECT_EQ(found, want) << c.form << "\n" << told(findings);
  }
  fs::remove_all(top);
}

// The real build: every object's records and command line keep the table.
TEST(BuildDependencies, TheBuildReadsOnlyDownwards)
{
  ASSERT_STREQ(QX_GENERATOR, "Ninja") << "the dependency records are read from a Ninja build";
  const fs::path top = QX_SOURCE_DIR, build = QX_BINARY_DIR;
  const auto compiles = readCompileCommands(build);
  ASSERT_GT(compiles.size(), 100u) << "compile_commands.json of " << build << " not read";
  const auto deps = readDeps(build);
  ASSERT_GT(deps.size(), 100u) << "no records from ninja -t deps in " << build;
  const auto findings = checkDeps(top, build, compiles, deps);
  EXPECT_TRUE(findings.empty()) << told(findings);
  const auto flags = checkFlags(top, build, compiles);
  EXPECT_TRUE(flags.empty()) << told(flags);
}
