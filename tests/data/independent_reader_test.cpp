// A converted projects table read back by an independent reader (dbfread).
#include <gtest/gtest.h>

#include <cstdio>

#include "data/filecheck.h"
#include "data/schema.h"
#include "data/tools.h"
#include "fixture.h"

namespace qx::data::test {
namespace {

// Runs the command through the shell and collects its standard output until fread returns 0; if
// popen fails the result is empty, which no expected output matches.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

class IndependentReader : public TempFolders {};

TEST_F(IndependentReader, ReadsTheConvertedProjectsWithMemosAndUmlauts) {
  // When the import fails, python prints an error and the && keeps echo from running, so "ok" is
  // missing and the test is skipped.
  if (run("/usr/bin/python3 -c 'import dbfread' 2>&1 && echo ok").find("ok") == std::string::npos)
    GTEST_SKIP() << "python3-dbfread is not installed";
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBPROJEKTE));
  // The expected field list names ZIELGRUPPE again as the thirteenth field, with value '', so the
  // check by dbCheck2 puts the removed field back.
  defs.erase(defs.begin() + 12);  // without ZIELGRUPPE
  makeTable(data("Projekte.dbf"), defs,
            {{{"NR", xbase::Value(1.0)},
              {"TITEL", xbase::Value(std::string("Töpfern"))},
              {"BESCHREIB", xbase::Value(std::string("Größere Stücke\r\nbrennen"))},
              {"KOSTEN", xbase::Value(12.5)}},
             {{"NR", xbase::Value(2.0)}, {"*", xbase::Value(true)}}});
  RecordingUi ui;
  ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  // The path is our own temporary folder; no outside text reaches the command.
  const std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('" + data("Projekte.dbf") + "', encoding='cp1252')\n"
      "print([f.name for f in t.fields])\n"
      "for r in t: print(repr(r['TITEL']), repr(r['BESCHREIB']), r['KOSTEN'], repr(r['ZIELGRUPPE']))\n";
  {
    std::ofstream(root + "/read.py") << script;
  }
  const std::string out = run("/usr/bin/python3 " + root + "/read.py 2>&1");
  // Only the first record appears because dbfread skips deleted records by default; the memo keeps
  // its CRLF, shown escaped by repr.
  EXPECT_EQ(out,
            "['NR', 'TITEL', 'LEITER', 'MAXIMUM', 'TEILNEHMER', 'ERSTWAHL', 'ZWEITWAHL', 'DRITTWAHL', 'PLUS', "
            "'MINUS', 'BESCHREIB', 'BESONDERES', 'ZIELGRUPPE', 'KOSTEN', 'RAUM']\n"
            "'Töpfern' 'Größere Stücke\\r\\nbrennen' 12.5 ''\n");
}

}  // namespace
}  // namespace qx::data::test
