// The report layer on its own: definitions from outside, data binding in
// any call order, page layout with repeated headers and split memos, the
// code-drawn device, and the default printer redirected to a PDF file.
#include <gtest/gtest.h>

#include "platform/gui/app.h"
#include "platform/gui/printer.h"
#include "platform/gui/printer_testing.h"
#include "platform/report/definition.h"
#include "platform/report/output_testing.h"
#include "platform/report/rpprinter.h"
#include "platform/report/rpreport.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

#include <QApplication>
#include <QPrinter>
#include <QAction>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace qx::report {
namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

// One row of the list table; the four members go into KLASSE, NAME, NR and TEXT, which are fields
// 0 to 3 in the order makeTable creates them.
struct Rec {
  std::string klasse, name;
  double nr;
  std::string text;
};

// Gives each test its own empty folder under the system temp directory, plus helpers that write
// the list table and a report definition into it.
class ReportLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep concurrent test processes, and the tests
    // within one process, out of each other's folders.
    root = fs::temp_directory_path() / ("qx_report_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears a folder left behind by an earlier run with the same process id and test name, so
    // every test starts with no files.
    fs::remove_all(root);
    fs::create_directories(root);
    // Keeps the trailing slash because callers append bare file names, as in folder + "Liste.dbf".
    folder = root.string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing out of TearDown.
    fs::remove_all(root, ec);
  }
  // Creates Liste.dbf with a 14-character KLASSE, a 20-character NAME, a 3-digit NR and a memo
  // TEXT, appends the rows and then builds the orders KLNAME and NR through DBSERVER.
  void makeTable(const std::vector<Rec>& rows) {
    const std::string path = folder + "Liste.dbf";
    ASSERT_TRUE(xb::Table::create(path, {{"KLASSE", 'C', 14, 0}, {"NAME", 'C', 20, 0}, {"NR", 'N', 3, 0},
                                         {"TEXT", 'M', 10, 0}})
                    .ok());
    {
      xb::Table t;
      ASSERT_TRUE(t.open(path, {.exclusive = true}).ok());
      for (const Rec& r : rows) {
        // append fills recno with the new record's number; putField then addresses that record by
        // field index.
        std::uint32_t recno = 0;
        ASSERT_TRUE(t.append(&recno).ok());
        ASSERT_TRUE(t.putField(recno, 0, xb::Value(r.klasse)).ok());
        ASSERT_TRUE(t.putField(recno, 1, xb::Value(r.name)).ok());
        ASSERT_TRUE(t.putField(recno, 2, xb::Value(r.nr)).ok());
        ASSERT_TRUE(t.putField(recno, 3, xb::Value(r.text)).ok());
      }
    }
    xb::DBSERVER s(path, false);
    ASSERT_TRUE(s.USED());
    // The key KLASSE+NAME sorts by class first and by name within a class; the list tests select
    // it by the name KLNAME, in either letter case.
    ASSERT_TRUE(s.CREATEORDER("KLNAME", "", "KLASSE+NAME"));
    ASSERT_TRUE(s.CREATEORDER("NR", "", "NR"));
    EXPECT_TRUE(s.CLOSE());
  }
  // Writes in binary mode so the JSON reaches the file byte for byte, replacing any earlier file
  // of that name, and returns the full path.
  std::string writeDefinition(const std::string& json, const std::string& name = "TEST.RPT") {
    std::ofstream(folder + name, std::ios::binary) << json;
    return folder + name;
  }

  fs::path root;
  std::string folder;
};

// A list definition: page header with a variable, detail with name and
// number, group by class with a count, footer with page numbers.
std::string listDefinition(const std::string& extra = "", double detailHeight = 6) {
  // extra is appended after the report footer and before the two closing braces, so it must start
  // with a comma and add keys to "bands". detailHeight goes through std::to_string, so 6 becomes
  // "6.000000".
  return R"({"format": "qxrep", "version": 1, "name": "Test",
    "page": {"size": [210, 297], "margins": {"top": 10, "bottom": 10, "left": 20, "right": 10}},
    "data": {"table": "liste.DBF"},
    "variables": {"Titel": "ohne"},
    "aggregates": [{"name": "n", "kind": "count"}, {"name": "g", "kind": "count", "scope": "group", "group": 0},
                   {"name": "summe", "kind": "sum", "expr": "NR"}],
    "groups": [{"expr": "KLASSE", "header": {"height": 8, "items": [{"type": "text", "x": 0, "y": 1, "text": "Gruppe {KLASSE}"}]},
                "footer": {"height": 6, "items": [{"type": "text", "x": 0, "y": 0, "text": "in {KLASSE}: {g}"}]}}],
    "bands": {
      "pageHeader": {"height": 12, "items": [{"type": "text", "x": 0, "y": 0, "text": "Kopf {Titel}"}]},
      "detail": {"height": )" +
         std::to_string(detailHeight) + R"(, "items": [{"type": "text", "x": 0, "y": 0, "text": "{n}."},
                                          {"type": "field", "x": 10, "y": 0, "expr": "NAME"},
                                          {"type": "field", "x": 60, "y": 0, "w": 20, "align": "right", "expr": "NR*2", "decimals": 1}]},
      "pageFooter": {"height": 8, "items": [{"type": "text", "x": 0, "y": 2, "text": "Seite {page} von {pages}"}]},
      "reportFooter": {"height": 8, "items": [{"type": "text", "x": 0, "y": 2, "text": "Summe {summe}"}]})" +
         extra + "}}";
}

// Prefixes each text with its page index and a colon ("0:Anna" is on the first page), so comparing
// lists also compares page placement.
std::vector<std::string> allTexts(const Document& d) {
  std::vector<std::string> out;
  for (int p = 0; p < static_cast<int>(d.pages.size()); ++p)
    for (const std::string& t : d.texts(p)) out.push_back(std::to_string(p) + ":" + t);
  return out;
}

// The untouched definition must parse, with one group and three aggregates. Each case below must
// then be refused, and each refusal must carry a reason.
TEST(Definitions, BrokenOrForeignTextsAreRefused) {
  const std::string good = listDefinition();
  Definition d;
  std::string why;
  ASSERT_TRUE(parseDefinition(good, &d, &why)) << why;
  EXPECT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.aggregates.size(), 3u);
  // Replaces the first occurrence of from. If from is not found, the check fails and the
  // unchanged, valid text is returned, so that case's refusal check fails as well.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  // The negative-height case matches on the report footer's text so that only that band's height
  // changes, because the group header also has height 8. The first "height": 12 is the page
  // header's; 400 mm is more than the 297 mm page. Only group 0 exists, so group 3 refers to
  // nothing.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"binary", std::string("\0\x01\x02RPT", 6)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"no signature", with("\"qxrep\"", "\"other\"")},
      {"other version", with("\"version\": 1", "\"version\": 2")},
      {"unknown item", with("\"type\": \"field\"", "\"type\": \"script\"")},
      {"table outside the folder", with("\"liste.DBF\"", "\"../liste.DBF\"")},
      {"negative height", with("\"height\": 8, \"items\": [{\"type\": \"text\", \"x\": 0, \"y\": 2, \"text\": \"Summe",
                               "\"height\": -8, \"items\": [{\"type\": \"text\", \"x\": 0, \"y\": 2, \"text\": \"Summe")},
      {"band higher than a page", with("\"height\": 12", "\"height\": 400")},
      {"absurd font", with("\"expr\": \"NAME\"}", "\"expr\": \"NAME\", \"font\": {\"size\": 5000}}")},
      {"group aggregate without group", with("\"group\": 0}", "\"group\": 3}")},
      {"not an object", "[1, 2, 3]"},
  };
  // Each case gets a fresh Definition, so nothing left over from an earlier parse can make a case
  // pass.
  for (const auto& c : cases) {
    Definition out;
    std::string reason;
    EXPECT_FALSE(parseDefinition(c.text, &out, &reason)) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
  }
}

// Resolution of a report name to a file on disk or to a registered built-in definition, and the
// checks of expressions, fields, orders and tables that a report must pass before it can be laid
// out.
TEST_F(ReportLayer, ValidityOfReports) {
  makeTable({{"5a", "Anna", 1, ""}});
  // The case with the lower-case name "fallback.rpt" expects this registration to be found even
  // though the letter case differs.
  registerBuiltInDefinition("FALLBACK.RPT", listDefinition());
  const struct {
    const char* what;
    std::string file;  // written as TEST.RPT unless empty
    const char* name;
    bool valid;
    bool builtIn;
  } cases[] = {
      {"our file", listDefinition(), "TEST.RPT", true, false},
      {"missing file, no stand-in", "", "NOTHERE.RPT", false, false},
      {"missing file with stand-in", "", "fallback.rpt", true, true},
      {"foreign file with stand-in", "\x01\x02 binary", "FALLBACK.RPT", true, true},
      {"expression syntax error", [] {
         std::string s = listDefinition();
         // An unbalanced parenthesis in the detail's expression.
         return s.replace(s.find("NR*2"), 4, "NR*(2");
       }(), "TEST.RPT", false, false},
      {"function outside the evaluator", [] {
         std::string s = listDefinition();
         // A function call the expression evaluator must refuse.
         return s.replace(s.find("NR*2"), 4, "GETENV('HOME')");
       }(), "TEST.RPT", false, false},
      {"unknown field", [] {
         std::string s = listDefinition();
         // The six characters are the quoted "NAME" of the detail field, so the field becomes
         // NAMEX, which the table does not have.
         return s.replace(s.find("\"NAME\""), 6, "\"NAMEX\"");
       }(), "TEST.RPT", false, false},
      {"unknown order", [] {
         std::string s = listDefinition();
         // The eleven characters are the quoted table name. The added order NIX is not among those
         // makeTable creates.
         return s.replace(s.find("\"liste.DBF\""), 11, "\"liste.DBF\", \"order\": \"NIX\"");
       }(), "TEST.RPT", false, false},
      {"missing table", [] {
         std::string s = listDefinition();
         // Only Liste.dbf exists in the folder.
         return s.replace(s.find("\"liste.DBF\""), 11, "\"fehlt.dbf\"");
       }(), "TEST.RPT", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes any file from the previous case first; the missing-file cases rely on no file of
    // that name existing.
    fs::remove(folder + c.name);
    if (!c.file.empty()) writeDefinition(c.file, c.name);
    // The definition names liste.DBF while makeTable writes Liste.dbf, and the valid cases expect
    // the table to be found regardless of that case difference.
    RpReport r(nullptr, folder + c.name, folder);
    EXPECT_EQ(r.IsValid(), c.valid) << r.errorText();
    EXPECT_EQ(r.builtIn(), c.builtIn);
    if (!c.valid) {
      EXPECT_FALSE(r.errorText().empty());
    }
    Document doc;
    // layout must succeed exactly for the reports that are valid, including the built-in ones.
    EXPECT_EQ(r.layout(&doc), c.valid);
    r.Close();
    fs::remove(folder + c.name);
  }
}

// Index, filter and variable calls made in every possible order must all produce the same pages.
TEST_F(ReportLayer, FilterOrderAndVariablesInAnyCallOrder) {
  makeTable({{"6b", "Zora", 5, ""}, {"5a", "Önder", 2, ""}, {"5ab", "Ben", 3, ""}, {"5a", "Anna", 1, ""},
             {"5a", "Ulf", 4, ""}});
  const std::string file = writeDefinition(listDefinition());
  // Order, field and variable names are given here in letter cases that differ from the definition
  // and the table, so the lookups are expected to ignore case.
  std::vector<std::function<void(RpReport&)>> calls = {
      [&](RpReport& r) { r.SetIndex(folder + "LISTE.CDX", "klname"); },
      [](RpReport& r) { r.FilterEquals("klasse", xb::Value(std::string("5a"))); },
      [](RpReport& r) { r.SetVariableValue("TITEL", "Klassenliste"); },
      [](RpReport& r) { r.FilterIn("NR", {xb::Value(1.0), xb::Value(2.0), xb::Value(3.0), xb::Value(5.0)}); },
  };
  // perm starts sorted, so next_permutation visits all 4! = 24 orders before it returns false.
  std::vector<int> perm = {0, 1, 2, 3};
  std::vector<std::string> first;
  int runs = 0;
  do {
    RpReport r(nullptr, file, folder);
    ASSERT_TRUE(r.IsValid()) << r.errorText();
    for (int i : perm) calls[static_cast<std::size_t>(i)](r);
    Document doc;
    ASSERT_TRUE(r.layout(&doc)) << r.errorText();
    const std::vector<std::string> texts = allTexts(doc);
    // The first run's texts become the reference that every later order must match.
    if (first.empty())
      first = texts;
    else
      EXPECT_EQ(texts, first);
    ++runs;
  } while (std::next_permutation(perm.begin(), perm.end()));
  // Confirms the loop really ran through every order.
  EXPECT_EQ(runs, 24);
  // Class 5a only (not 5ab), numbers 1, 2 (4 is filtered out), in the order KLASSE+NAME.
  const std::vector<std::string> want = {"0:Kopf Klassenliste", "0:Gruppe 5a", "0:1.", "0:Anna", "0:2,0", "0:2.",
                                         "0:Önder", "0:4,0", "0:in 5a: 2", "0:Summe 3", "0:Seite 1 von 1"};
  // Trace: class 5a holds Önder 2, Anna 1 and Ulf 4; the equality filter drops 5ab, and FilterIn
  // drops Ulf. KLNAME puts Anna before Önder. The detail shows NR*2 with one decimal and a comma:
  // 1 gives "2,0" and 2 gives "4,0". The sum is 1+2 = 3. The report footer comes before the page
  // footer.
  EXPECT_EQ(first, want);
}

// With no index set, rows come in record order. Zora is record 1 and Önder record 2, and "NR > 1"
// drops Anna.
TEST_F(ReportLayer, ExpressionFilterAndStoredOrder) {
  makeTable({{"6b", "Zora", 5, ""}, {"5a", "Önder", 2, ""}, {"5a", "Anna", 1, ""}});
  RpReport r(nullptr, writeDefinition(listDefinition()), folder);
  r.FilterExpression("NR > 1");
  Document doc;
  ASSERT_TRUE(r.layout(&doc)) << r.errorText();
  // Three short rows fit on the first page, so page 0 holds every text.
  const std::vector<std::string> texts = doc.texts(0);
  // Stored order: Zora before Önder; Anna filtered out.
  const auto zora = std::find(texts.begin(), texts.end(), "Zora");
  const auto onder = std::find(texts.begin(), texts.end(), "Önder");
  ASSERT_NE(zora, texts.end());
  ASSERT_NE(onder, texts.end());
  // Iterators into the same vector compare by position, so this checks that Zora comes first.
  EXPECT_LT(zora, onder);
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Anna"), texts.end());

  // A separate file keeps the first report's definition as it is. "NAME" gives text, not a logical
  // value, so layout must refuse it.
  RpReport bad(nullptr, writeDefinition(listDefinition(), "B.RPT"), folder);
  bad.FilterExpression("NAME");  // not a condition
  EXPECT_FALSE(bad.layout(&doc));
}

TEST_F(ReportLayer, LongListsBreakPagesAndRepeatTheHeader) {
  std::vector<Rec> rows;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    // Zero-padded names N000 to N099 sort in number order under KLNAME, and they are the only
    // texts on the pages that start with "N".
    std::snprintf(name, sizeof name, "N%03d", i);
    // NR runs 0 to 9 ten times, so the report sum is 10 × 45 = 450.
    rows.push_back({"7c", name, double(i % 10), ""});
  }
  makeTable(rows);
  RpReport r(nullptr, writeDefinition(listDefinition()), folder);
  r.SetIndex("", "KLNAME");
  Document doc;
  // 100 rows at 6 mm need 600 mm, which is more than two bodies of 257 mm (514 mm), so the list
  // runs onto a third page.
  ASSERT_TRUE(r.layout(&doc)) << r.errorText();
  // 297 - 10 - 10 - 12 - 8 = 257 mm per page; 6 mm rows.
  ASSERT_EQ(doc.pages.size(), 3u);
  int rowsSeen = 0;
  for (int p = 0; p < 3; ++p) {
    const std::vector<std::string> t = doc.texts(p);
    // The page header is the first text and the page footer the last on every page. The footer
    // already names the final total of 3, so the page count is filled in after all pages are laid
    // out.
    EXPECT_EQ(t.front(), "Kopf ohne");
    EXPECT_EQ(t.back(), "Seite " + std::to_string(p + 1) + " von 3");
    for (const Op& op : doc.pages[static_cast<std::size_t>(p)].ops) {
      if (op.kind != Op::Text || op.text.rfind("N", 0) != 0) continue;
      ++rowsSeen;
      // Each row starts no higher than the top margin plus the page header (10 + 12 = 22 mm) and
      // ends by 297 - 10 - 8 = 279 mm, above the page footer. The 1e-6 allows for rounding.
      EXPECT_GE(op.y, 10 + 12 - 1e-6);
      EXPECT_LE(op.y + 6, 297 - 10 - 8 + 1e-6);
    }
  }
  EXPECT_EQ(rowsSeen, 100);
  // The last page ends with the group footer, then the report footer, then the page footer. There
  // is a single group, so g counts all 100 rows.
  EXPECT_EQ(doc.texts(2)[doc.texts(2).size() - 3], "in 7c: 100");
  EXPECT_EQ(doc.texts(2)[doc.texts(2).size() - 2], "Summe 450");
}

TEST_F(ReportLayer, MemoLongerThanAPageContinuesOnTheNext) {
  std::string memo;
  // A CR LF after every 97th word (i % 97 == 96) gives the memo hard breaks as well as breaks from
  // wrapping.
  for (int i = 0; i < 900; ++i) memo += "Wort" + std::to_string(i) + (i % 97 == 96 ? "\r\n" : " ");
  makeTable({{"5a", "Anna", 1, memo}, {"5a", "Ben", 2, "kurz"}});
  std::string def = listDefinition();
  // Swaps the "{n}." text for a memo 80 mm wide at y 6, followed by the text "Ende {NAME}" at y
  // 12, which must appear only after the memo has been printed in full.
  def.replace(def.find("{\"type\": \"text\", \"x\": 0, \"y\": 0, \"text\": \"{n}.\"}"),
              std::string("{\"type\": \"text\", \"x\": 0, \"y\": 0, \"text\": \"{n}.\"}").size(),
              "{\"type\": \"memo\", \"x\": 0, \"y\": 6, \"w\": 80, \"h\": 5, \"expr\": \"TEXT\"},"
              "{\"type\": \"text\", \"x\": 0, \"y\": 12, \"text\": \"Ende {NAME}\"}");
  // The 22 characters end at the 6, so to_string's ".000000" stays behind and the detail becomes
  // 14.000000 mm high.
  def.replace(def.find("\"detail\": {\"height\": 6"), 22, "\"detail\": {\"height\": 14");
  RpReport r(nullptr, writeDefinition(def), folder);
  ASSERT_TRUE(r.IsValid()) << r.errorText();
  Document doc;
  ASSERT_TRUE(r.layout(&doc)) << r.errorText();
  ASSERT_GE(doc.pages.size(), 2u);
  // Every word once, in order, on the pages' bodies; the text below the memo follows it.
  std::string all;
  for (std::size_t p = 0; p < doc.pages.size(); ++p)
    for (const Op& op : doc.pages[p].ops) {
      if (op.kind != Op::Text) continue;
      all += op.text + "\n";
      const bool footer = op.text.rfind("Seite", 0) == 0;
      // Every text except the page footer must end above 279 mm (297 - 10 - 8), so a split memo
      // never runs into the footer.
      EXPECT_TRUE(footer || op.y + lineHeightMm(op.font) <= 297 - 10 - 8 + 1e-6) << op.text;
      if (op.text.rfind("Wort", 0) == 0) {
        // Wrapped memo lines must fit the memo's 80 mm width.
        EXPECT_LE(textWidthMm(op.font, op.text), 80 + 1e-6) << op.text;
      }
    }
  std::size_t at = 0;
  // Checks that every word appears once and in order. The inner loop skips matches that are only
  // prefixes, such as Wort1 inside Wort10, by requiring a space or newline after the match. Each
  // text ends in "\n", so the character after a match always exists.
  for (int i = 0; i < 900; ++i) {
    const std::string w = "Wort" + std::to_string(i);
    std::size_t p = all.find(w, at);
    while (p != std::string::npos && all[p + w.size()] != ' ' && all[p + w.size()] != '\n') p = all.find(w, p + 1);
    ASSERT_NE(p, std::string::npos) << w;
    at = p + w.size();
  }
  // The text below the memo follows its last word, and Ben's memo "kurz" comes after that.
  const std::size_t endAnna = all.find("Ende Anna", at);
  EXPECT_NE(endAnna, std::string::npos);
  EXPECT_NE(all.find("kurz", endAnna), std::string::npos);
}

// A drawing job written in code. Start sets the margins once, the header records PRow and draws a
// title, and the body draws a page number, a filled band and a line. It ends the run after pages_
// pages; a negative pages_ never ends it.
class CountingJob : public RpPrinterJob {
 public:
  explicit CountingJob(int pages) : pages_(pages) {}
  int PRINTSTART(RpPrinter& d) override {
    ++starts;
    d.UnitOfMeasure = 3;
    d.TopMargin = 10;
    d.BottomMargin = 10;
    d.LeftMargin = 20;
    d.RightMargin = 10;
    return -1;
  }
  int PRINTPAGEHEADER(RpPrinter& d) override {
    // The test expects 0 here on every page, so the device resets the row before each header.
    rowsAtHeader.push_back(d.PRow);
    d.SetFont("Arial", 24, true);
    d.TextOut(0, 0, "Titel");
    // Moves the row down by two character heights of the 24-point bold font, so the body starts
    // below the title.
    d.PRow += 2 * d.AvgCharHeight();
    return -1;
  }
  int PRINTPAGEBODY(RpPrinter& d) override {
    d.SetFont("Arial", 10, false);
    // No row is given, so the current row is used. The column is the full print width with right
    // alignment (the test expects Align::Right at x 20 + 180).
    d.TextOut(std::nullopt, d.PrintAreaWidth(), "Seite " + std::to_string(d.CurrentPageNumber()), 2);
    // The test expects a band 5 mm high (rows 30 to 35), filled light grey.
    d.DrawRectangle(30, 0, 35, d.PrintAreaWidth(), 1, 0, Qt::white, -1, QColor(230, 230, 230));
    d.DrawLine(std::nullopt, 1, std::nullopt, d.PrintAreaWidth());
    // Returns -2 once CurrentPageNumber reaches pages_ and -1 otherwise. With pages_ negative, the
    // first condition is always true, so -2 never comes.
    return pages_ < 0 || d.CurrentPageNumber() < pages_ ? -1 : -2;
  }
  int starts = 0;
  std::vector<double> rowsAtHeader;

 private:
  int pages_;
};

// PRINTSTART is called once, and the job ends after three pages. On page 2 the ops are, in drawing
// order, the title, the page number and the band.
TEST(CodeDrawnDevice, PagesUntilTheJobEnds) {
  CountingJob job(3);
  RpPrinter device(nullptr, &job);
  ASSERT_TRUE(device.IsValid());
  Document doc;
  ASSERT_TRUE(device.run(&doc));
  EXPECT_EQ(job.starts, 1);
  EXPECT_EQ(doc.pages.size(), 3u);
  EXPECT_EQ(job.rowsAtHeader, (std::vector<double>{0, 0, 0}));
  const Op& title = doc.pages[1].ops[0];
  EXPECT_EQ(title.text, "Titel");
  // The title at column 0, row 0 lands on the left and top margins.
  EXPECT_DOUBLE_EQ(title.x, 20);
  EXPECT_DOUBLE_EQ(title.y, 10);
  EXPECT_TRUE(title.font.bold);
  const Op& number = doc.pages[1].ops[1];
  EXPECT_EQ(number.text, "Seite 2");
  EXPECT_EQ(number.align, Align::Right);
  // The print width is 210 - 20 - 10 = 180 mm, so right-aligned text is anchored at x 200.
  EXPECT_DOUBLE_EQ(number.x, 20 + 180);
  EXPECT_GT(number.y, 10 + 2 * lineHeightMm({"Arial", 24, true, false}) - 1e-9);
  const Op& band = doc.pages[1].ops[2];
  EXPECT_TRUE(band.fill);
  EXPECT_EQ(band.fillColor, QColor(230, 230, 230));
  EXPECT_DOUBLE_EQ(band.h, 5);
}

// A job that never returns -2 is stopped after kMaxPages pages. run reports failure with a reason,
// and the header counts show exactly that many pages were started.
TEST(CodeDrawnDevice, AJobThatNeverEndsStops) {
  CountingJob job(-1);
  RpPrinter device(nullptr, &job);
  Document doc;
  EXPECT_FALSE(device.run(&doc));
  EXPECT_FALSE(device.errorText().empty());
  EXPECT_EQ(job.rowsAtHeader.size(), static_cast<std::size_t>(RpPrinter::kMaxPages));
}

// Another page from the preview's set-up: the list is laid out for it (more
// rows a page in portrait with smaller margins, fewer in landscape, the
// page count in every footer, the margins where asked), or refused with the
// reason where it does not fit between the margins.
TEST_F(ReportLayer, AnotherPageLaysTheListOutAgainOrIsRefused) {
  std::vector<Rec> rows;
  // NR runs 0 to 119, so the sum is 119 × 120 / 2 = 7140.
  for (int i = 0; i < 120; ++i) rows.push_back({"5a", "Name" + std::to_string(i), static_cast<double>(i), ""});
  makeTable(rows);
  RpReport r(nullptr, writeDefinition(listDefinition()), folder);
  ASSERT_TRUE(r.IsValid()) << r.errorText();
  Document portrait;
  // The layout on the definition's own portrait page, used below to compare rows per page.
  ASSERT_TRUE(r.layout(&portrait));
  const struct {
    const char* name;
    PageSetup setup;
    bool fits;
  } cases[] = {
      {"landscape", {210, 297, true, 20, 10, 10, 10}, true},
      {"small margins", {210, 297, false, 12, 5, 10, 5}, true},
      {"A5", {148, 210, false, 20, 10, 10, 10}, true},
      {"too narrow", {148, 210, false, 40, 10, 40, 10}, false},
      {"too low", {210, 297, true, 20, 100, 10, 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    std::string why;
    ASSERT_EQ(r.layoutFor(c.setup, &doc, &why), c.fits) << why;
    if (!c.fits) {
      // A refusal must ask the user, in the reason text, to choose another page.
      EXPECT_NE(why.find("Bitte wählen Sie"), std::string::npos) << why;
      continue;
    }
    // The new document carries the setup it was laid out for.
    EXPECT_TRUE(pageSetupOf(doc).sameAs(c.setup));
    const std::vector<std::string> texts = allTexts(doc);
    // Each name appears exactly once across all pages, so the new layout drops and duplicates no
    // rows. The page prefix is removed before comparing.
    for (int i = 0; i < 120; ++i)
      EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                              [&](const std::string& t) { return t.substr(t.find(':') + 1) == "Name" + std::to_string(i); }),
                1)
          << i;
    const std::string pages = std::to_string(doc.pages.size());
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
      const std::vector<std::string> t = doc.texts(static_cast<int>(p));
      // Every page's footer names the new page count.
      EXPECT_NE(std::find(t.begin(), t.end(), "Seite " + std::to_string(p + 1) + " von " + pages), t.end()) << p;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::to_string(doc.pages.size() - 1) + ":Summe 7140"), texts.end());
    // The leftmost content, which sits at x 0, lands on the chosen left margin, and no content
    // rises above the top margin.
    const Extent e = contentExtent(doc);
    EXPECT_NEAR(e.left, c.setup.left, 0.01);
    EXPECT_GE(e.top, c.setup.top - 0.01);
  }
  // Landscape has a shorter page than portrait, so it fits fewer rows per page and needs more
  // pages. Smaller margins leave room for more rows.
  Document landscape, small;
  std::string why;
  ASSERT_TRUE(r.layoutFor(cases[0].setup, &landscape, &why));
  ASSERT_TRUE(r.layoutFor(cases[1].setup, &small, &why));
  auto firstPageRows = [](const Document& d) {
    const std::vector<std::string> t = d.texts(0);
    return std::count_if(t.begin(), t.end(), [](const std::string& x) { return x.rfind("Name", 0) == 0; });
  };
  EXPECT_LT(firstPageRows(landscape), firstPageRows(portrait));
  EXPECT_GT(firstPageRows(small), firstPageRows(portrait));
  EXPECT_GT(landscape.pages.size(), portrait.pages.size());
}

// A page change the list cannot follow puts the list's page back on the
// printer and says why; one it can follow replaces the pages.
TEST(PrinterPages, AChangeIsFollowedOrThePageGoesBack) {
  // A printer whose page layout is compared with the document's. follow asks the callback for a
  // new layout only when the page has changed.
  gui::ensureQtApplication();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  Document doc;
  doc.marginLeft = 20;
  doc.pages.resize(1);
  bool refuse = true;
  int asked = 0;
  // Refuses with a reason while refuse is set. Otherwise it returns a fresh three-page document in
  // the new orientation.
  PrinterPage page(printer, doc, [&](const PageSetup& s, Document* out, std::string* why) {
    ++asked;
    if (refuse) {
      *why = "Passt nicht.";
      return false;
    }
    *out = Document{};
    out->landscape = s.landscape;
    out->marginLeft = s.left;
    out->pages.resize(3);
    return true;
  });
  std::string why;
  // The printer still has the document's page, so follow succeeds without asking.
  EXPECT_TRUE(page.follow(&why));  // nothing changed
  EXPECT_EQ(asked, 0);
  printer.setPageOrientation(QPageLayout::Landscape);
  EXPECT_FALSE(page.follow(&why));
  EXPECT_EQ(why, "Passt nicht.");
  // After a refusal, the printer's orientation is put back and the document keeps its single page.
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
  EXPECT_EQ(doc.pages.size(), 1u);
  refuse = false;
  // Set again, because the refusal turned the printer back to portrait.
  printer.setPageOrientation(QPageLayout::Landscape);
  EXPECT_TRUE(page.follow(&why));
  EXPECT_TRUE(doc.landscape);
  EXPECT_EQ(doc.pages.size(), 3u);
  // Asked once for the refusal and once for the accepted change.
  EXPECT_EQ(asked, 2);
}

// Content nearer the edges than a printer prints is moved inside, and
// scaled down only where it is larger than what the printer can print;
// content inside stays where it is.
TEST(PrintableArea, ContentMovesInsideAndShrinksOnlyWhereItMust) {
  gui::ensureQtApplication();
  // A one-page document holding a single line, whose extent is the line's end points.
  auto page = [](double x, double y, double x2, double y2) {
    Document d;
    d.pages.resize(1);
    Op line;
    line.kind = Op::Line;
    line.pen = 0;
    line.x = x;
    line.y = y;
    line.x2 = x2;
    line.y2 = y2;
    d.pages[0].ops.push_back(line);
    return d;
  };
  const struct {
    const char* name;
    Document doc;
    Extent want;
  } cases[] = {
      {"inside", page(20, 15, 190, 280), {20, 15, 190, 280, false}},
      {"at the left edge", page(3, 15, 100, 280), {6.35, 15, 103.35, 280, false}},
      {"at the bottom", page(20, 15, 190, 294), {20, 5.3, 190, 284.3, false}},
      {"larger than the area", page(3, 3, 207, 294),
       {6.35, 4.2, 6.35 + 204 * (280.1 / 291), 284.3, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The printer's unprintable margins are left 6.35, top 4.2, right 6.35 and bottom 12.7 mm. The
    // expected values correspond to a 210 × 297 page, whose printable height is 297 - 4.2 - 12.7 =
    // 280.1 mm.
    const Extent e = contentExtent(fitInside(c.doc, 6.35, 4.2, 6.35, 12.7));
    EXPECT_NEAR(e.left, c.want.left, 0.01);
    EXPECT_NEAR(e.top, c.want.top, 0.01);
    EXPECT_NEAR(e.right, c.want.right, 0.01);
    EXPECT_NEAR(e.bottom, c.want.bottom, 0.01);
  }
}

// Prints a list through the default printer with its output redirected to a file, then reads the
// name back out of the PDF, including its umlaut and ß.
TEST_F(ReportLayer, DefaultPrinterAsPdfFile) {
  makeTable({{"5a", "Jürgen Weiß", 1, ""}});
  RpReport r(nullptr, writeDefinition(listDefinition()), folder);
  const std::string pdf = folder + "drucker.pdf";
  gui::setDefaultOutputFile(pdf);
  r.PrinterDevice().SetPrinterToDefault();
  const bool ok = r.Print("Titel", "KL_LISTE.PRN", "Dokument", "Es wird gedruckt...");
  // The redirect is cleared before the assertion, so a failed print does not leave it set for
  // later tests.
  gui::setDefaultOutputFile("");
  ASSERT_TRUE(ok) << r.errorText();
  std::string text;
  // Reads the PDF's text with an external command. If the command cannot be started, text stays
  // empty and the final check fails.
  if (FILE* p = ::popen(("pdftotext -enc UTF-8 '" + pdf + "' -").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
  }
  EXPECT_NE(text.find("Jürgen Weiß"), std::string::npos) << text;
}

// The report from a definition and the device drawn by code hand the same
// job to the output path: the caller's texts and the list's name, in the
// preview and on the printer alike.
TEST_F(ReportLayer, BothDevicesHandTheCallersTextsOver) {
  makeTable({{"5a", "Anna", 1, ""}});
  const std::string definition = writeDefinition(listDefinition());
  struct Case {
    bool drawnByCode;
    OutputRequest::Kind kind;
    const char* outputName;
    const char* wantPdf;
  };
  const Case cases[] = {
      {false, OutputRequest::Preview, "Projektliste 3 Kochen", "Projektliste 3 Kochen.pdf"},
      {false, OutputRequest::Print, "", "Dokument.pdf"},
      {true, OutputRequest::Preview, "", "Dokument.pdf"},
      {true, OutputRequest::Print, "Schülerstatistik", "Schülerstatistik.pdf"},
  };
  std::vector<OutputRequest> seen;
  std::vector<std::size_t> pages;
  // Records each output request and the page count of its document.
  setOutputHook([&](const OutputRequest& r) {
    seen.push_back(r);
    pages.push_back(r.document ? r.document->pages.size() : 0);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drawnByCode ? "drawn by code, " : "from a definition, ") +
                 (c.kind == OutputRequest::Preview ? "preview" : "print"));
    seen.clear();
    pages.clear();
    const bool preview = c.kind == OutputRequest::Preview;
    bool ok = false;
    if (c.drawnByCode) {
      // The code-drawn job ends after two pages; the definition with one row gives a single page.
      CountingJob job(2);
      RpPrinter device(nullptr, &job);
      device.SetOutputName(c.outputName);
      ok = preview ? device.PrintPreview("Titel", "PRNT.PRN", "Dokument", "Es wird gedruckt...", false, false, false)
                   : device.Print("Titel", "PRNT.PRN", "Dokument", "Es wird gedruckt...", false, false);
    } else {
      RpReport report(nullptr, definition, folder);
      ASSERT_TRUE(report.IsValid()) << report.errorText();
      report.SetOutputName(c.outputName);
      ok = preview ? report.PrintPreview("Titel", "PRNT.PRN", "Dokument", "Es wird gedruckt...")
                   : report.Print("Titel", "PRNT.PRN", "Dokument", "Es wird gedruckt...");
    }
    EXPECT_TRUE(ok);
    ASSERT_EQ(seen.size(), 1u);
    const OutputRequest& r = seen[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.title, "Titel");
    EXPECT_EQ(r.printFile, "PRNT.PRN");
    EXPECT_EQ(r.docName, "Dokument");
    EXPECT_EQ(r.message, "Es wird gedruckt...");
    EXPECT_EQ(r.previewTitle, "Titel");
    // A non-empty output name becomes the PDF name; otherwise the document name "Dokument" is
    // used.
    EXPECT_EQ(r.pdfName, c.wantPdf);
    EXPECT_EQ(pages[0], c.drawnByCode ? 2u : 1u);
  }
  // Cleared because the hook captures seen and pages by reference, and both go out of scope with
  // this test.
  setOutputHook(nullptr);
}

// One rule for the PDF file's name and one for the preview's title, whoever
// prints: the list's name (else the document name), never the print file.
TEST(OutputRules, PdfNameAndPreviewTitle) {
  // The PDF name comes from pdfName when set, otherwise from docName, trimmed. For example, "
  // a/b:c " becomes "a b c.pdf", with slash and colon turned into spaces, and an empty name gives
  // "Liste.pdf". The preview title is the title exactly as given, trailing space included.
  struct Case {
    const char* title;
    const char* printFile;
    const char* docName;
    const char* pdfName;
    const char* wantPdf;
  };
  const Case cases[] = {
      {"Klassenliste drucken 5a", "KL_LISTE.PRN", "Klassenliste 5a", "", "Klassenliste 5a.pdf"},
      {"Projektliste drucken ", "PR_LISTE.PRN", "Projektliste ", "Projektliste 3 Kochen", "Projektliste 3 Kochen.pdf"},
      {"Report", "PRNT.PRN", "Schülerstatistik", "", "Schülerstatistik.pdf"},
      {"Report", "PRINT.PRN", "BitteLesen-Datei", "", "BitteLesen-Datei.pdf"},
      {"Fehlerprotokoll", "", "Fehlerprotokoll", "", "Fehlerprotokoll.pdf"},
      {"Report", "PRNT.PRN", " a/b:c ", "", "a b c.pdf"},
      {"Report", "PRNT.PRN", "", "", "Liste.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docName);
    OutputJob job;
    job.title = c.title;
    job.printFile = c.printFile;
    job.docName = c.docName;
    job.pdfName = c.pdfName;
    EXPECT_EQ(pdfNameFor(job), c.wantPdf);
    EXPECT_EQ(previewTitle(job), c.title);
  }
}

// The CR LF forces a line break after "drei". The 200 x's are far wider than 40 mm, so they are
// cut across lines, and counting them shows that none are lost.
TEST(TextLayout, WrapKeepsWordsAndCutsLongOnes) {
  const FontSpec f{"Arial", 10, false, false};
  const std::vector<std::string> lines = wrapText(f, "eins zwei drei\r\nvier " + std::string(200, 'x'), 40);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "eins zwei drei");
  EXPECT_EQ(lines[1].rfind("vier", 0), 0u);
  std::string xs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(textWidthMm(f, lines[i]), 40 + 1e-6);
    for (char c : lines[i])
      if (c == 'x') xs += c;
  }
  EXPECT_EQ(xs.size(), 200u);
}

}  // namespace
}  // namespace qx::report

namespace qx::report {
namespace {

// singleShot(0) fires once the preview's modal loop is running, records the window's title and
// closes the window so previewReport returns. The title must be the job's title, not its document
// name.
TEST(Preview, ShowsThePagesUnderTheTitle) {
  gui::ensureQtApplication();
  Document doc;
  doc.pages.resize(2);
  Op op;
  op.text = "Vorschau Größe";
  op.x = 20;
  op.y = 20;
  doc.pages[0].ops.push_back(op);
  doc.pages[1].ops.push_back(op);
  std::string seenTitle;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      seen = true;
      seenTitle = w->windowTitle().toStdString();
      w->close();
    }
  });
  OutputJob job;
  job.title = "Klassenliste drucken 5a";
  job.docName = "Klassenliste 5a";
  EXPECT_TRUE(previewReport(doc, job));
  EXPECT_TRUE(seen);
  EXPECT_EQ(seenTitle, "Klassenliste drucken 5a");
}

// At the size the preview opens with, its print button is on the tool bar
// itself, not behind the bar's overflow.
TEST(Preview, PrintButtonIsInViewAtTheOpeningSize) {
  gui::ensureQtApplication();
  Document doc;
  doc.pages.resize(1);
  bool checked = false;
  auto check = [&](QWidget* w) {
    // Processes pending events so the tool bar's layout is settled before its geometry is read.
    QCoreApplication::sendPostedEvents();
    QToolBar* bar = w->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    // Uses Qt's own translation of "Print" in the print-preview dialog's context, so the action is
    // found in any locale.
    const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    QAction* print = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == printText) print = a;
    ASSERT_NE(print, nullptr);
    QWidget* button = bar->widgetForAction(print);
    ASSERT_NE(button, nullptr);
    checked = true;
    EXPECT_TRUE(button->isVisible()) << "window " << w->width() << " px, bar " << bar->width() << " of "
                                     << bar->sizeHint().width() << " px";
    EXPECT_TRUE(bar->rect().contains(button->geometry())) << w->width();
    // Room for the pages below the bar, not a strip.
    if (const QScreen* screen = w->screen()) {
      // The window must be at least half the available screen height.
      EXPECT_GE(w->height(), screen->availableGeometry().height() / 2);
    }
    // Only when the window is narrower than the screen must every visible action have its own
    // visible button; a window that fills the screen may still put some actions in the overflow.
    if (const QScreen* screen = w->screen(); screen && w->width() < screen->availableGeometry().width()) {
      // Room enough: the whole bar, nothing in the overflow.
      for (QAction* a : bar->actions()) {
        if (!a->isSeparator() && a->isVisible()) {
          EXPECT_TRUE(bar->widgetForAction(a)->isVisible()) << a->text().toStdString();
        }
      }
    }
  };
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    // If no modal window is active when the timer fires, checked stays false and the test fails.
    if (!w) return;
    check(w);
    w->close();
  });
  OutputJob job;
  job.title = "Klassenliste drucken 5a";
  EXPECT_TRUE(previewReport(doc, job));
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace qx::report
