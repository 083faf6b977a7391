// Test knobs stay out of the program's headers: a set... function that only
// the tests (or the tools beside the program) call is declared in a
// *_testing.h beside its header, so that the program cannot reach it by
// including the header. A header whose knobs are not all moved yet is
// pending: it holds the number left, and the test fails when there are more.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gui/sources.h"

namespace {

namespace src = qx::test::sources;

// Headers with knobs left, and how many.
const std::map<std::string, int>& pending()
{
  static const std::map<std::string, int> rows = {
      // Member setters of an object, kept in their class.
      {"foundation/trace.h", 1},
      {"foundation/ui/editcontrols.h", 1},
  };
  return rows;
}

// A declaration or definition of a set... function (free, static or member)
// at the start of a line of code.
const std::regex& declaration()
{
  static const std::regex re(
      R"(^[ \t]*(?:(?:static|virtual|inline|constexpr|explicit|friend)\s+|\[\[nodiscard\]\]\s*)*)"
      R"((?!return\b|else\b|delete\b|new\b)(?:const\s+)?[A-Za-z_][\w:]*(?:<[^;{}()]*>)?[\s\*&]+)"
      R"((?:\w+::)*(set[A-Z]\w*)\s*\()");
  return re;
}

// The set... functions the code declares or defines, with how often each.
std::map<std::string, int> declared(const std::string& code)
{
  std::map<std::string, int> out;
  std::istringstream in(code);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (line.find("set") != std::string::npos && std::regex_search(line, m, declaration()))
      ++out[m[1].str()];
  return out;
}

// How often the code calls `name`: its uses with "(" less the declarations
// and definitions among them (`own`: the code's own, as declared() gives).
int calls(const std::string& code, const std::map<std::string, int>& own, const std::string& name)
{
  if (code.find(name) == std::string::npos)
    return 0;
  const std::regex use("\\b" + name + "\\s*\\(");
  const auto all = std::distance(std::sregex_iterator(code.begin(), code.end(), use), std::sregex_iterator());
  const auto it = own.find(name);
  return static_cast<int>(all) - (it == own.end() ? 0 : it->second);
}

bool mentions(const std::string& code, const std::string& name)
{
  return code.find(name) != std::string::npos && std::regex_search(code, std::regex("\\b" + name + "\\b"));
}

}  // namespace

// What counts as a declaration and what as a call: comments and texts do
// not count, a call inside a member initialiser or a return does.
TEST(TestKnobs, DeclarationsAndCalls)
{
  struct Case {
    std::string text;
    std::set<std::string> declares;
    int callsOfSetX;
  };
  const std::vector<Case> cases = {
      {"void setX(int ms);", {"setX"}, 0},
      {"  static int setX(LockKind kind, int ms);", {"setX"}, 0},
      {"[[nodiscard]] bool setX(int n);", {"setX"}, 0},
      {"  void setX(int line) { line_ = line; }", {"setX"}, 0},
      {"std::optional<std::uint64_t> setX(std::string p);", {"setX"}, 0},
      {"int Clock::setX(int ms) {\n  return g.exchange(ms);\n}", {"setX"}, 0},
      {"void f() {\n  return setX(std::move(h));\n}", {}, 1},
      {"Scope::Scope(Hook h) : previous_(setX(std::move(h))) {}", {}, 1},
      {"  qx::setX([](int) {});\n  x.setX(0);\n  p->setX(1);", {}, 3},
      {"// setX(1) asked elsewhere\nlog(\"setX(2)\");", {}, 0},
      {"  const int old = setX(0);\n  else setX(1);", {}, 2},
  };
  for (const auto& c : cases) {
    const std::string code = src::codeOnly(c.text);
    std::set<std::string> names;
    for (const auto& [n, count] : declared(code))
      names.insert(n);
    EXPECT_EQ(names, c.declares) << c.text;
    EXPECT_EQ(calls(code, declared(code), "setX"), c.callsOfSetX) << c.text;
  }
}

// No program header declares a setter that only tests and tools call.
TEST(TestKnobs, OnlyInTestingHeaders)
{
  const auto program = src::programSources();
  ASSERT_GT(program.size(), 200u) << "sources not read under " << qx::test::layers::root();
  std::map<std::string, std::string> code;
  std::map<std::string, std::map<std::string, int>> own;  // file -> its declarations
  for (const auto& f : program) {
    code[f] = src::codeOnly(src::readSource(f));
    own[f] = declared(code[f]);
  }
  std::vector<std::string> testCode;
  for (const auto& f : src::testAndToolSources())
    testCode.push_back(src::codeOnly(src::readSource(f)));

  std::map<std::string, std::vector<std::string>> knobs;  // header -> its knobs
  for (const auto& [file, text] : code) {
    if (file.size() < 2 || file.compare(file.size() - 2, 2, ".h") != 0 ||
        file.find("_testing.h") != std::string::npos)
      continue;
    for (const auto& [name, count] : own[file]) {
      int used = 0;
      for (const auto& [other, otherText] : code)
        used += calls(otherText, own[other], name);
      if (used > 0)
        continue;
      for (const auto& t : testCode)
        if (mentions(t, name)) {
          knobs[file].push_back(name);
          break;
        }
    }
  }
  std::string wrong, open;
  for (const auto& [header, names] : knobs) {
    std::string list;
    for (const auto& n : names)
      list += " " + n;
    const auto p = pending().find(header);
    const int allowed = p == pending().end() ? 0 : p->second;
    if (static_cast<int>(names.size()) > allowed)
      wrong += header + (allowed ? " (pending, " + std::to_string(allowed) + " left)" : std::string()) + ":" +
               list + "\n";
    else
      open += header + ": " + std::to_string(names.size()) + " of " + std::to_string(allowed) + " left:" + list + "\n";
  }
  EXPECT_TRUE(wrong.empty()) << "test-only setters in program headers (move them into a *_testing.h):\n" << wrong;
  if (!open.empty())
    std::printf("pending headers:\n%s", open.c_str());
}
