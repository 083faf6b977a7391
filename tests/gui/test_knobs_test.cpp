// Test knobs stay out of the program's headers: a set... function that only
// the tests (or the tools beside the program) call is declared in a
// *_testing.h beside its header, so that the program cannot reach it by
// including the header. Where a header has such a twin, so is every free
// function that only the tests call, whatever its name (a reader of what a
// knob changed, say), but for the program's routines (named in capitals)
// and those kept below. A header whose knobs are not all moved
// yet is pending: it holds the number left, and the test fails when there
// are more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Free functions of headers with a twin that only tests call so far, kept
// where they are: the error handler's interface (the network-error flag,
// recover points, the orderly end's steps), which no command reaches yet.
const std::set<std::pair<std::string, std::string>>& kept()
{
  static const std::set<std::pair<std::string, std::string>> rows = {
      {"foundation/error.h", "networkError"},     {"foundation/error.h", "resetNetworkError"},
      {"foundation/error.h", "withRecoverPoint"}, {"foundation/error.h", "errorHandlerActive"},
      {"foundation/error.h", "addEndStep"},       {"foundation/error.h", "removeEndStep"},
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

// A declaration or definition of a free function of any name: at the
// start of a line, not indented (members are).
const std::regex& freeDeclaration()
{
  static const std::regex re(
      R"(^(?:(?:static|inline|constexpr|friend)\s+|\[\[nodiscard\]\]\s*)*)"
      R"((?!return\b|else\b|delete\b|new\b|using\b|typedef\b|namespace\b|class\b|struct\b|enum\b)(?:const\s+)?)"
      R"([A-Za-z_][\w:]*(?:<[^;{}()]*>)?[\s\*&]+(?:\w+::)*([A-Za-z_]\w*)\s*\()");
  return re;
}

// The set... functions the code declares or defines (with `anyName`, every
// free function too), with how often each.
std::map<std::string, int> declared(const std::string& code, bool anyName = false)
{
  std::map<std::string, int> out;
  std::istringstream in(code);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.find("set") != std::string::npos && std::regex_search(line, m, declaration()))
      ++out[m[1].str()];
    else if (anyName && !line.empty() && !std::isspace(static_cast<unsigned char>(line[0])) &&
             line.find('(') != std::string::npos && std::regex_search(line, m, freeDeclaration()))
      ++out[m[1].str()];
  }
  return out;
}

// A name as the program's routines have it: no lower-case letter.
bool routineName(const std::string& name)
{
  return std::none_of(name.begin(), name.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

// How often the code uses each name with "(" after it (a call, a declaration
// or a definition).
std::map<std::string, int> usesWithParen(const std::string& code)
{
  std::map<std::string, int> out;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < code.size();) {
    if (!word(code[i]) || (i > 0 && word(code[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && word(code[end]))
      ++end;
    std::size_t next = end;
    while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next])))
      ++next;
    if (next < code.size() && code[next] == '(' && !std::isdigit(static_cast<unsigned char>(code[i])))
      ++out[code.substr(i, end - i)];
    i = end;
  }
  return out;
}

// How often the code calls `name`: its uses with "(" less the declarations
// and definitions among them (`own`: the code's own, as declared() gives).
int calls(const std::string& code, const std::map<std::string, int>& own, const std::string& name)
{
  const auto uses = usesWithParen(code);
  const auto u = uses.find(name);
  const auto o = own.find(name);
  return (u == uses.end() ? 0 : u->second) - (o == own.end() ? 0 : o->second);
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
  // Any name, where free functions count: members (indented), types and calls do not.
  const std::vector<std::pair<std::string, std::set<std::string>>> free = {
      {"bool holdsX();", {"holdsX"}},
      {"std::optional<std::string> refusalOf(const std::string& folder);", {"refusalOf"}},
      {"[[nodiscard]] Status still(const std::string& path);", {"still"}},
      {"inline std::chrono::milliseconds idleTime() { return x; }", {"idleTime"}},
      {"Liveness judge(const std::string& key,\n               const std::string& text);", {"judge"}},
      {"  bool member() const;", {}},
      {"  static bool hasDefault();", {}},
      {"enum class Liveness { Active, Stale, Ended };", {}},
      {"using Gate = std::function<bool()>;", {}},
      {"return judge(key);", {}},
  };
  for (const auto& [text, names] : free) {
    std::set<std::string> found;
    for (const auto& [n, count] : declared(src::codeOnly(text), true))
      found.insert(n);
    EXPECT_EQ(found, names) << text;
  }
}

// No program header declares a setter that only tests and tools call.
TEST(TestKnobs, OnlyInTestingHeaders)
{
  const auto program = src::programSources();
  ASSERT_GT(program.size(), 200u) << "sources not read under " << qx::test::layers::root();
  std::map<std::string, std::string> code;
  std::map<std::string, std::map<std::string, int>> own;  // file -> its declarations
  std::map<std::string, int> called;                       // name -> calls in the program
  for (const auto& f : program) {
    code[f] = src::codeOnly(src::readSource(f));
    own[f] = declared(code[f], true);  // definitions of any name are no calls
    for (const auto& [name, n] : usesWithParen(code[f])) {
      const auto o = own[f].find(name);
      called[name] += n - (o == own[f].end() ? 0 : o->second);
    }
  }
  std::vector<std::string> testCode;
  for (const auto& f : src::testAndToolSources())
    testCode.push_back(src::codeOnly(src::readSource(f)));

  std::map<std::string, std::vector<std::string>> knobs;  // header -> its knobs
  for (const auto& [file, text] : code) {
    if (file.size() < 2 || file.compare(file.size() - 2, 2, ".h") != 0 ||
        file.find("_testing.h") != std::string::npos)
      continue;
    // Beside a twin, free functions of any name count too.
    const bool twin = code.count(file.substr(0, file.size() - 2) + "_testing.h") != 0;
    std::map<std::string, int> candidates;
    for (const auto& [name, count] : own[file])
      if (name.rfind("set", 0) == 0 || (twin && !routineName(name) && kept().count({file, name}) == 0))
        candidates.emplace(name, count);
    for (const auto& [name, count] : candidates) {
      if (called[name] > 0)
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
