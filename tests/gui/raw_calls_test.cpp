// Raw calls that have one owning file: the file system's existence tests,
// the write loops, the home folder, the dialogs' static calls and the host
// name. Outside its owners no program source makes such a call, so a change
// cannot bring a copy back. Comments and texts in quotes do not count; a
// name for std::filesystem counts as the name itself.
//
// A row whose copies are not all gone yet is pending: it holds the number
// of places left, and the test fails when there are more. Setting it to 0
// switches the row on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/gui/layers.h"
#include "tests/gui/sources.h"

namespace fs = std::filesystem;
namespace layers = qx::test::layers;
using qx::test::sources::codeOnly;
using qx::test::sources::programSources;

namespace {

struct Rule {
  std::string name;
  std::vector<std::string> patterns;  // ECMAScript; "FS" stands for any name of std::filesystem
  std::vector<std::string> words;     // a source without any of these makes no such call
  std::set<std::string> owners;       // files relative to the root
  int pending;                        // places left outside the owners; 0: none may be
};

const std::vector<Rule>& rules()
{
  static const std::vector<Rule> rows = {
      {"std::filesystem existence tests",
       {R"(\bFS::(exists|is_[a-z_]+)\s*\()", R"(\busing\s+FS::(exists|is_[a-z_]+)\b)",
        R"(\busing\s+namespace\s+std::filesystem\b)"},
       {"exists", "is_", "namespace"},
       {"platform/win/files.cpp"},
       0},
      {"access(F_OK)", {R"(\baccess\s*\([^;]*\bF_OK\b)"}, {"F_OK"}, {"platform/win/files.cpp"}, 0},
      {"QFileInfo::exists, QFile::exists", {R"(\bQ(FileInfo|File)::exists\s*\()"}, {"::exists"}, {}, 0},
      {"write loops", {R"((^|[^\w:>.])::p?write\s*\()"}, {"write"}, {"platform/win/files.cpp"}, 0},
      {"QDir::homePath", {R"(\bQDir::homePath\s*\()"}, {"homePath"}, {}, 0},
      {"QFileDialog static calls",
       {R"(\bQFileDialog::get\w+\s*\()"},
       {"QFileDialog"},
       {"platform/gui/dialogseam.cpp", "platform/gui/messagebox.cpp"},
       0},
      {"QMessageBox static calls",
       {R"(\bQMessageBox::(information|warning|critical|question|about|aboutQt)\s*\()"},
       {"QMessageBox"},
       {"platform/gui/dialogseam.cpp", "platform/gui/messagebox.cpp"},
       0},
      {"gethostname", {R"(\bgethostname\s*\()"}, {"gethostname"}, {"platform/win/process.cpp"}, 0},
  };
  return rows;
}

// The places (line numbers) of a source that make one of the rule's calls.
std::vector<int> places(const Rule& rule, const std::string& text)
{
  if (std::none_of(rule.words.begin(), rule.words.end(),
                   [&](const std::string& w) { return text.find(w) != std::string::npos; }))
    return {};
  const std::string code = codeOnly(text);
  std::string names = R"(std::filesystem|::std::filesystem)";
  static const std::regex alias(R"(\bnamespace\s+(\w+)\s*=\s*(::)?std::filesystem\s*;)");
  for (std::sregex_iterator m(code.begin(), code.end(), alias), end; m != end; ++m)
    names += "|" + (*m)[1].str();
  std::vector<std::regex*> res;
  for (std::string p : rule.patterns) {
    for (std::size_t at; (at = p.find("FS")) != std::string::npos;)
      p.replace(at, 2, "(?:" + names + ")");
    static std::map<std::string, std::regex> compiled;
    auto re = compiled.find(p);
    if (re == compiled.end())
      re = compiled.emplace(p, std::regex(p)).first;
    res.push_back(&re->second);
  }
  // Line by line: only lines with one of the rule's words are searched.
  std::set<int> lines;
  std::istringstream in(code);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (std::none_of(rule.words.begin(), rule.words.end(),
                     [&](const std::string& w) { return line.find(w) != std::string::npos; }))
      continue;
    for (const auto* re : res)
      if (std::regex_search(line, *re))
        lines.insert(n);
  }
  return {lines.begin(), lines.end()};
}

const Rule& rule(const std::string& name)
{
  for (const auto& r : rules())
    if (r.name == name)
      return r;
  throw std::logic_error("no rule " + name);
}

}  // namespace

// What each row finds in a line, and what it leaves: member functions of the
// same name, enum values, comments, texts.
TEST(RawCalls, WhatEachRowFinds)
{
  struct Case {
    const char* rule;
    std::string text;
    std::vector<int> lines;
  };
  const std::vector<Case> cases = {
      {"std::filesystem existence tests", "if (std::filesystem::exists(p)) return;", {1}},
      {"std::filesystem existence tests", "namespace fs = std::filesystem;\nbool b = fs::is_regular_file(p, ec);", {2}},
      {"std::filesystem existence tests", "namespace stdfs = std::filesystem;\nstdfs::is_directory (p);", {2}},
      {"std::filesystem existence tests", "x = std::filesystem::is_symlink(p);\ny = ::std::filesystem::is_empty(p);",
       {1, 2}},
      {"std::filesystem existence tests", "using std::filesystem::exists;", {1}},
      {"std::filesystem existence tests", "using namespace std::filesystem;", {1}},
      {"std::filesystem existence tests", "for (auto& e : it) if (e.is_regular_file()) n++;", {}},
      {"std::filesystem existence tests", "fs::path p; // fs::exists(p) is asked elsewhere", {}},
      {"std::filesystem existence tests", "log(\"std::filesystem::exists(p)\");\n/* fs::is_directory(p) */", {}},
      {"std::filesystem existence tests", "bool a = fs::exists(p);", {}},  // no such name here
      {"std::filesystem existence tests", "auto x = R\"(std::filesystem::exists(p))\";", {}},
      {"std::filesystem existence tests", "std::filesystem::\\\nexists(p);", {1}},
      {"access(F_OK)", "if (::access(p.c_str(), F_OK) == 0) {}", {1}},
      {"access(F_OK)", "if (::access(p.c_str(), W_OK) != 0) {}", {}},
      {"QFileInfo::exists, QFile::exists", "QFileInfo::exists(f);\nQFile::exists(f);\nQFileInfo(f).exists();", {1, 2}},
      {"write loops", "ssize_t w = ::write(fd, p, n);\nr = ::pwrite(fd, p, n, at);", {1, 2}},
      {"write loops", "char q = '\"'; int n = 1'000; ::write(fd, &q, 1);", {1}},
      {"write loops", "Status MemoFile::write(int a) {}\nini.write(s);\nptr->write(x);\nwrite(fd, p, n);", {}},
      {"QDir::homePath", "QString h = QDir::homePath();\nQDir::home();", {1}},
      {"QFileDialog static calls", "auto f = QFileDialog::getOpenFileName(w, c);", {1}},
      {"QFileDialog static calls", "QFileDialog::getExistingDirectory(p, t, s, QFileDialog::ShowDirsOnly);", {1}},
      {"QFileDialog static calls", "QFileDialog d(p); d.setOption(QFileDialog::ShowDirsOnly);", {}},
      {"QMessageBox static calls", "QMessageBox::warning(w, t, m);\nQMessageBox::question (w, t, m);", {1, 2}},
      {"QMessageBox static calls", "box.setIcon(QMessageBox::Critical);\nusing QMessageBox::QMessageBox;", {}},
      {"gethostname", "if (::gethostname(buf, sizeof buf - 1) != 0) return {};", {1}},
      {"gethostname", "std::string h = win::workstationName(); // not gethostname(buf)", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(places(rule(c.rule), c.text), c.lines) << c.rule << ": " << c.text;
}

// The program's sources make each raw call in its owning files only; a
// pending row holds how many places are left, and no more may come.
TEST(RawCalls, OnlyTheOwnersMakeThem)
{
  const auto sources = programSources();
  ASSERT_GT(sources.size(), 200u) << "sources not read under " << layers::root();
  std::string wrong, open;
  for (const auto& r : rules()) {
    for (const auto& o : r.owners)
      EXPECT_TRUE(fs::is_regular_file(layers::root() / o)) << r.name << ": no owner " << o;
    std::string where;
    int count = 0;
    for (const auto& file : sources) {
      if (r.owners.count(file))
        continue;
      std::ifstream in(layers::root() / file, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      for (int line : places(r, ss.str())) {
        where += "  " + file + ":" + std::to_string(line) + "\n";
        ++count;
      }
    }
    if (count > r.pending)
      wrong += r.name + (r.pending ? " (pending, " + std::to_string(r.pending) + " places left)" : std::string()) +
               " outside its owners:\n" + where;
    else if (r.pending > 0)
      open += r.name + ": " + std::to_string(count) + " of " + std::to_string(r.pending) + " places left\n" + where;
  }
  EXPECT_TRUE(wrong.empty()) << wrong;
  if (!open.empty())
    std::printf("pending rows:\n%s", open.c_str());
}
