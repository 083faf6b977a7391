// A table error raised inside a routine of the data and import layers names
// that routine, the line of the failing call within it, and the command
// that ran it, in the call stack the error handler lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/dbcheck.h"
#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/services.h"
#include "data/tableclasses.h"
#include "datasafety/import/mydbserver.h"
#include "fixture.h"
#include "foundation/trace.h"
#include "foundation/ui/commandtrace.h"
#include "platform/gui/command.h"
#include "platform/xbase/status.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

// The main window as far as the command layer sees it.
class WINSHELL : public gui::CommandTarget {};

// Line of the first line holding `text` at or after line `from` (1-based), 0 when none.
int lineOf(const std::vector<std::string>& lines, const std::string& text, int from = 1) {
  for (int i = from; i <= static_cast<int>(lines.size()); ++i)
    if (lines[static_cast<std::size_t>(i - 1)].find(text) != std::string::npos) return i;
  return 0;
}

std::vector<std::string> sourceLines(const std::string& file) {
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/" + file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Puts a copy of the file in its place: handles open on it now hold a file
// the name no longer names, and their writes are refused.
void replaceBehindItsBack(const std::string& file) {
  const std::string copy = file + ".neu";
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  fs::rename(copy, file);
}

struct Case {
  const char* routine;   // as the call stack names it
  const char* source;    // where it is written
  const char* failing;   // the failing call, after the routine's registration
  const char* command;   // the command that runs it
  std::function<void(const std::string& data, const std::string& settings)> run;
};

class RoutineTrace : public School {};

TEST_F(RoutineTrace, ATableErrorNamesTheRoutineTheLineOfTheFailingCallAndTheCommand) {
  data::SilentUi quiet;
  const Case cases[] = {
      {"MYDBSERVER:MYAPPENDDB", "datasafety/import/mydbserver.cpp", "appendAll(source, *this, last_", "EINLESENABFRAGE",
       [](const std::string& folder, const std::string&) {
         ASSERT_TRUE(data::CREATEDB(folder + "Quelle.dbf", data::kDBSCHUELER));
         xbase::DBSERVER source(folder + "Quelle.dbf");
         ASSERT_TRUE(source.APPEND());
         MYDBSERVER pupils(folder + "Schueler.dbf");
         replaceBehindItsBack(folder + "Schueler.dbf");
         pupils.MYAPPENDDB(source);
       }},
      {"APPFROM", "datasafety/import/mydbserver.cpp", "if (!appendOne(old, target, links, cp, result))", "EINLESEN",
       [](const std::string& folder, const std::string&) {
         ASSERT_TRUE(data::CREATEDB(folder + "Quelle.dbf", data::kDBSCHUELER));
         {
           xbase::DBSERVER source(folder + "Quelle.dbf");
           ASSERT_TRUE(source.APPEND());
         }
         MYDBSERVER pupils(folder + "Schueler.dbf");
         replaceBehindItsBack(folder + "Schueler.dbf");
         (void)APPFROM(folder + "Quelle.dbf", pupils);  // the trace of its error is what is checked
       }},
      {"WINSHELL:REORGANISATION_ALT", "data/reorganisation.cpp", "xbase::DBSERVER table(data + steps[n].second",
       "REORGANISATION",
       [&quiet](const std::string& folder, const std::string& work) {
         fs::remove(folder + "Projekte.dbf");
         data::reorganisationAlt({folder, work}, quiet);
       }},
      {"DBCHECK", "data/dbcheck.cpp", "xbase::raiseError(s, \"DBCHECK\");", "EINLESEN_DIREKT",
       [&quiet](const std::string& folder, const std::string&) {
         fs::remove(folder + "Projekte.fpt");
         EXPECT_FALSE(data::DBCHECK(folder + "Projekte.dbf", "DBPROJEKTE", quiet, nullptr));
       }},
  };
  ui::traceCommands();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    TearDown();
    SetUp();
    const std::vector<std::string> lines = sourceLines(c.source);
    // Registered by name, or as one of two names chosen by the caller's variant.
    int registered = lineOf(lines, "QX_TRACE(\"" + std::string(c.routine) + "\")");
    if (registered == 0) registered = lineOf(lines, "\"" + std::string(c.routine) + "\");");
    ASSERT_GT(registered, 0) << c.source;
    const int failing = lineOf(lines, c.failing, registered);
    ASSERT_GT(failing, registered);

    std::vector<std::vector<std::string>> stacks;
    xbase::ScopedErrorHandler seen([&](xbase::ErrorRecord&) {
      stacks.push_back(callStackLines());
      return xbase::ErrorAnswer::Default;
    });
    WINSHELL shell;
    shell.addCommand(c.command, [&] { c.run(data, settings); });
    ASSERT_TRUE(shell.runCommand(c.command));

    ASSERT_FALSE(stacks.empty()) << "no table error was raised";
    const std::vector<std::string>& stack = stacks.front();
    ASSERT_EQ(stack.size(), 2u) << ::testing::PrintToString(stack);
    EXPECT_EQ(stack[0], std::string(c.routine) + " (Zeile: " + std::to_string(failing - registered + 1) + ")");
    EXPECT_EQ(stack[1], "WINSHELL:" + std::string(c.command) + " (Zeile: 1)");
    EXPECT_TRUE(callStackLines().empty());
  }
}

// A field property is a routine of its own: the write that fails is its first line.
TEST_F(RoutineTrace, AFieldAssignThatFailsNamesTheProperty) {
  addPupils({{"9A", "Berg", "Anna"}});
  std::vector<std::string> stack;
  xbase::ScopedErrorHandler seen([&](xbase::ErrorRecord&) {
    if (stack.empty()) stack = callStackLines();
    return xbase::ErrorAnswer::Default;
  });
  ui::traceCommands();
  WINSHELL shell;
  shell.addCommand("SCHUELER", [&] {
    data::DBSCHUELER pupils;
    ASSERT_TRUE(pupils.USED());
    replaceBehindItsBack(data + "Schueler.dbf");
    EXPECT_FALSE(pupils.KLASSE(xbase::Value(std::string("9B"))));
  });
  ASSERT_TRUE(shell.runCommand("SCHUELER"));
  EXPECT_EQ(stack, (std::vector<std::string>{"DBSCHUELER_VO:KLASSE:ASSIGN (Zeile: 1)", "WINSHELL:SCHUELER (Zeile: 1)"}));
}

}  // namespace
}  // namespace qx::datasafety::test
