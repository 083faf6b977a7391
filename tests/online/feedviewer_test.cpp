// QXFeed's hidden window beyond the news: its menu, kept but not attached;
// the file commands that open a DBF table into its grid; the information
// box; the feed members of a host window.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QToolBar>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "feedviewer/standardsdiwindow.h"
#include "feedviewer/standardsdiwindow_testing.h"
#include "foundation/globals.h"
#include "platform/grid/bbrowser.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/report/output.h"
#include "platform/report/output_testing.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "tests/common/loopback_server.h"

namespace qx::feedviewer {
namespace {

namespace fs = std::filesystem;

class FeedViewerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::vector<gui::DialogShown> boxes;
  std::vector<int> answers;  // to the boxes in order; the first button when none is left
  std::vector<std::string> chosen;  // what the file dialog returns, in order; cancel when none is left
  int dialogs = 0;

  std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  void SetUp() override {
    gui::ensureQtApplication();
    qputenv("QX_FEEDS_DIR", dir.filePath("feeds").toUtf8());
    gui::setDialogAnswerer([this](const gui::DialogShown& b) -> gui::DialogAnswer {
      if (b.kind == gui::DialogShown::OpenFile) {
        ++dialogs;
        EXPECT_EQ(b.pattern, "*.dbf");
        if (chosen.empty()) return std::nullopt;
        std::string f = chosen.front();
        chosen.erase(chosen.begin());
        return f;
      }
      boxes.push_back(b);
      if (answers.empty()) return b.buttons.empty() ? 0 : b.buttons.front().first;
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
  }
  void TearDown() override {
    gui::setDialogAnswerer(nullptr);
    qunsetenv("QX_FEEDS_DIR");
  }
  std::string makeTable(const std::string& name, std::initializer_list<const char*> names) {
    const std::string p = path(name);
    EXPECT_TRUE(xbase::Table::create(p, {{"NAME", 'C', 20, 0}}));
    xbase::DBSERVER s(p, false);
    for (const char* n : names) {
      EXPECT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("NAME", xbase::Value(std::string(n))));
    }
    return p;
  }
};

TEST_F(FeedViewerTest, MenuIsMadeAndKeptButNeverAttached) {
  STANDARDSDIWINDOW w;
  ASSERT_NE(w.menu(), nullptr);
  EXPECT_EQ(w.widget()->size(), QSize(450, 250));
  EXPECT_FALSE(w.widget()->isVisible());
  EXPECT_FALSE(w.widget()->windowIcon().isNull());
  std::vector<std::string> popups;
  for (QAction* a : w.menu()->menuBar()->actions()) popups.push_back(a->text().toStdString());
  EXPECT_EQ(popups, (std::vector<std::string>{"&File", "&Edit", "&View", "&Help"}));
  for (const char* c : {"FILEOPEN", "FILECLOSE", "FILEPRINT", "FILEPRINTERSETUP", "FILEEXIT", "VIEWFORM", "VIEWTABLE"})
    EXPECT_NE(w.menu()->action(c), nullptr) << c;
  // Not in the window: no item, button or key of it can be reached.
  EXPECT_NE(w.menu()->menuBar()->parentWidget(), w.widget());
  EXPECT_EQ(w.widget()->findChild<QMenuBar*>(), nullptr);
  EXPECT_TRUE(w.widget()->actions().isEmpty());
}

// The menu of the window without a table: made from its tables on demand,
// never by the window; its items and keys reach the window's commands.
TEST_F(FeedViewerTest, EmptyWindowMenuOffersOpenPrintSetupAndExit) {
  STANDARDSDIWINDOW w;
  std::unique_ptr<gui::Menu> menu = EMPTYSDIMENU(&w);
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> popups;
  for (QAction* a : menu->menuBar()->actions()) popups.push_back(a->text().toStdString());
  EXPECT_EQ(popups, (std::vector<std::string>{"&File", "&Help"}));
  EXPECT_EQ(menu->commands(),
            (std::vector<std::string>{"FILEEXIT", "FILEOPEN", "FILEPRINTERSETUP", "HELPABOUT", "HELPINDEX"}));
  EXPECT_EQ(menu->itemId("FILEOPEN"), 1);
  EXPECT_EQ(menu->action("FILEOPEN")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
  for (const char* c : {"FILECLOSE", "FILEPRINT", "VIEWFORM", "VIEWTABLE", "CUT"})
    EXPECT_EQ(menu->action(c), nullptr) << c;  // nothing that needs an open table
  ASSERT_NE(menu->toolBar(), nullptr);
  EXPECT_EQ(menu->toolBar()->actions().size(), 1);
  std::vector<std::pair<std::string, std::string>> keys;
  for (const gui::KeyRow& k : EMPTYSDIMENU_ACCELERATOR()) keys.emplace_back(k.keys, k.command);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{{"Ctrl+O", "FILEOPEN"}, {"Alt+F4", "FILEEXIT"}}));
  // "Open" asks for a table like the window's own menu does.
  menu->action("FILEOPEN")->trigger();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(w.tableOpen());
  // The window keeps its own menu; this one is not attached anywhere.
  EXPECT_NE(w.menu(), menu.get());
  EXPECT_EQ(w.widget()->findChild<QMenuBar*>(), nullptr);
}

// Names are checked before anything is opened; a named file that is no
// table is said and leaves the window empty.
TEST_F(FeedViewerTest, OpenChecksTheName) {
  const std::string table = makeTable("Kunden.dbf", {"Anna", "Bernd"});
  fs::copy_file(table, path("KLEIN.DbF"));
  std::ofstream(path("kaputt.dbf")) << "no table at all";
  struct Case {
    std::string name;
    bool opens;
    std::string error;  // the box text when refused
  } cases[] = {
      {table, true, ""},
      {path("KLEIN.DbF"), true, ""},  // the ending in any case
      {".dbf", false, "Cannot open .dbf - The file could not be read as a table"},  // four characters pass
      {"dbf", false, "Cannot open dbf - Not a DBF file"},
      {path("Kunden.dbt"), false, "Cannot open " + path("Kunden.dbt") + " - Not a DBF file"},
      {path("kaputt.dbf"), false, "Cannot open " + path("kaputt.dbf") + " - The file could not be read as a table"},
      {path("fehlt.dbf"), false, "Cannot open " + path("fehlt.dbf") + " - The file could not be read as a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STANDARDSDIWINDOW w;
    boxes.clear();
    EXPECT_EQ(w.DOOPENFILE(c.name), c.opens);
    EXPECT_EQ(w.tableOpen(), c.opens);
    if (c.opens) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(w.caption(), "Browse Database: " + c.name);
      EXPECT_EQ(w.browser()->SERVER()->RECCOUNT(), 2);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "File Open Error");
      EXPECT_EQ(boxes[0].text, c.error);
      EXPECT_EQ(w.caption(), "");
    }
  }
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(path("kaputt.dbf")).rdbuf()), {}),
            "no table at all");
}

// The open command asks before it replaces an open table; No keeps it and
// shows no file dialog. Close and drop go through the same path.
TEST_F(FeedViewerTest, OpenAsksBeforeReplacingCloseAndDrop) {
  const std::string a = makeTable("a.dbf", {"Anna"});
  const std::string b = makeTable("b.dbf", {"Bernd", "Clara", "Dieter"});
  STANDARDSDIWINDOW w;
  chosen = {a};
  EXPECT_EQ(gui::routeCommand(w, "FILEOPEN"), gui::Route::Method);
  EXPECT_TRUE(boxes.empty());  // nothing open yet: no question
  EXPECT_EQ(w.caption(), "Browse Database: " + a);

  answers = {gui::IDNO};
  chosen = {b};
  w.FILEOPEN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text, "A DBF file is already open!\nDo you want close it?");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(w.caption(), "Browse Database: " + a);

  answers = {gui::IDYES};
  w.FILEOPEN();
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(w.caption(), "Browse Database: " + b);
  EXPECT_EQ(w.browser()->SERVER()->RECCOUNT(), 3);

  // Yes, then the file dialog cancelled: the old table is closed.
  answers = {gui::IDYES};
  w.FILEOPEN();
  EXPECT_FALSE(w.tableOpen());

  w.DROP({a, b});
  EXPECT_EQ(w.caption(), "Browse Database: " + a);
  EXPECT_EQ(gui::routeCommand(w, "FILECLOSE"), gui::Route::Method);
  EXPECT_FALSE(w.tableOpen());
  EXPECT_EQ(w.caption(), "");
  w.DROP({});
  EXPECT_FALSE(w.tableOpen());

  w.DOOPENFILE(b);
  EXPECT_EQ(gui::routeCommand(w, "FILEEXIT"), gui::Route::Method);
  EXPECT_FALSE(w.tableOpen());
  EXPECT_FALSE(w.widget()->isVisible());
  // The tables are closed: they can be opened exclusively again.
  for (const std::string& p : {a, b}) EXPECT_TRUE(xbase::DBSERVER(p, false).USED()) << p;
}

TEST_F(FeedViewerTest, InformationBoxGivesTheReply) {
  struct Case {
    std::optional<std::string> text, caption;
    int answer;
    std::string shownText, shownCaption;
  } cases[] = {
      {std::nullopt, std::nullopt, gui::IDOK, "", "Information"},
      {"Neu", std::nullopt, gui::IDOK, "Neu", "Information"},
      {"Neu", "QX", gui::IDOK, "Neu", "QX"},
      {"Neu", "QX", 0, "Neu", "QX"},  // closed with Esc: OK
  };
  for (const Case& c : cases) {
    boxes.clear();
    answers = {c.answer};
    int reply = !c.text ? MYMESSAGEINFO() : !c.caption ? MYMESSAGEINFO(*c.text) : MYMESSAGEINFO(*c.text, *c.caption);
    EXPECT_EQ(reply, gui::IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.shownText);
    EXPECT_EQ(boxes[0].caption, c.shownCaption);
    EXPECT_EQ(boxes[0].icon, gui::MB_ICONINFORMATION);
  }
}

// GETQXFEED subscribes and downloads without asking; GETQXFEEDS of the
// hidden window neither asks nor fetches.
TEST_F(FeedViewerTest, FeedMembersOfTheHiddenWindow) {
  test::LoopbackHttpServer server;
  const std::string url = server.base() + "/RSS/QX_RSS.xml";
  server.route("/RSS/QX_RSS.xml",
               test::Route::ok("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>QX</title></channel></rss>"));
  STANDARDSDIWINDOW w;
  EXPECT_EQ(gui::routeCommand(w, "GETQXFEEDS"), gui::Route::Method);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(server.requests().empty());
  w.GETQXFEED("QX Nachrichten", url);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(server.requests().empty());
  EXPECT_TRUE(feeds::FeedStore().isSubscribed(url));
}

// The text of a PDF file as pdftotext reads it with the options given.
std::string pdfText(const std::string& pdf, QStringList options = {"-layout"}) {
  QProcess p;
  p.start("pdftotext", options << "-enc" << "UTF-8" << QString::fromStdString(pdf) << "-");
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

namespace {

// Bytes this process has read so far (read calls of every kind).
std::uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);)
    if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

void patch(const std::string& file, std::uint64_t at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace

// A memo cell reads what it shows: a memo of 1.5 GiB (its file sparse) is
// read no further. Memos the file cannot give are marked, in the grid and
// in the form, instead of showing as empty.
TEST_F(FeedViewerTest, MemoCellsReadWhatTheyShowAndMarkWhatCannotBeRead) {
  const std::string p = path("notizen.dbf"), fpt = path("notizen.fpt");
  ASSERT_TRUE(xbase::Table::create(p, {{"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}}));
  std::string start;
  for (int i = 0; start.size() < 600; ++i) start += "Zeile " + std::to_string(i) + "\r\n";
  const std::vector<std::pair<std::string, std::string>> records = {
      {"kurz", "Erste Zeile\r\nzweite"}, {"riesig", start}, {"Laenge", "x"}, {"Zeiger", "y"}};
  {
    xbase::DBSERVER s(p, false);
    for (const auto& [name, memo] : records) {
      ASSERT_TRUE(s.APPEND());
      ASSERT_TRUE(s.FIELDPUT("NAME", xbase::Value(name)));
      ASSERT_TRUE(s.FIELDPUT("NOTIZ", xbase::Value(memo)));
    }
  }
  std::vector<std::uint64_t> memoAt;
  std::uint64_t pointerAt = 0;
  {
    xbase::Table t;
    ASSERT_TRUE(t.open(p));
    for (std::uint32_t r = 1; r <= records.size(); ++r) {
      std::string b;
      ASSERT_TRUE(t.readRecord(r, &b));
      memoAt.push_back(std::stoull(std::string(t.fieldBytes(b, 1))) * 64);
    }
    pointerAt = t.headerLength() + 3 * t.recordLength() + t.fields()[1].offset;
  }
  // 1.5 GiB, the file grown to hold them; a length past the end; a pointer past the end.
  const std::uint32_t huge = std::uint32_t{3} << 29;
  patch(fpt, memoAt[1] + 4, bigEndian32(huge));
  fs::resize_file(fpt, memoAt[1] + 8 + huge);
  patch(fpt, memoAt[2] + 4, bigEndian32(0x7FFFFFF0u));
  patch(p, pointerAt, "4000000000");

  const std::uint64_t before = bytesRead();
  STANDARDSDIWINDOW w;
  ASSERT_TRUE(w.DOOPENFILE(p));
  std::vector<std::string> cells, form;
  for (int r = 0; r < w.browser()->rowCount(); ++r) {
    cells.push_back(w.browser()->cellText(r, 2).toStdString());
    w.browser()->setCurrentIndex(w.browser()->model()->index(r, 0));
    w.VIEWFORM();
    form.push_back(w.form()->item(1, 1)->text().toStdString());
  }
  EXPECT_LT(bytesRead() - before, std::uint64_t{1} << 20);
  QString shown = QString::fromStdString(start);
  shown.replace("\r\n", " ");
  const std::vector<std::string> want = {"Erste Zeile zweite", shown.left(256).toStdString(), "(nicht lesbar)",
                                         "(nicht lesbar)"};
  EXPECT_EQ(cells, want);
  EXPECT_EQ(form, want);
  // The whole text (what the print-out takes) marks them as well.
  for (int r : {2, 3}) EXPECT_EQ(w.browser()->cellFullText(r, 2).toStdString(), "(nicht lesbar)") << r;
}

// The two views: the grid, or the current record as a form; the commands
// are the window's own.
TEST_F(FeedViewerTest, ViewFormAndViewTable) {
  const std::string a = makeTable("a.dbf", {"Anna", "Bernd"});
  STANDARDSDIWINDOW w;
  EXPECT_EQ(gui::routeCommand(w, "VIEWFORM"), gui::Route::Method);
  EXPECT_EQ(w.view(), STANDARDSDIWINDOW::View::Form);
  EXPECT_EQ(w.form()->rowCount(), 0);  // no table: an empty form
  ASSERT_TRUE(w.DOOPENFILE(a));
  ASSERT_EQ(w.form()->rowCount(), 1);
  EXPECT_EQ(w.form()->item(0, 0)->text(), "NAME");
  EXPECT_EQ(w.form()->item(0, 1)->text().trimmed(), "Anna");
  EXPECT_TRUE(w.form()->isVisibleTo(w.widget()));
  EXPECT_FALSE(w.browser()->isVisibleTo(w.widget()));
  EXPECT_EQ(gui::routeCommand(w, "VIEWTABLE"), gui::Route::Method);
  EXPECT_EQ(w.view(), STANDARDSDIWINDOW::View::Table);
  EXPECT_TRUE(w.browser()->isVisibleTo(w.widget()));
  EXPECT_FALSE(w.form()->isVisibleTo(w.widget()));
  w.FILECLOSE();
  w.VIEWFORM();
  EXPECT_EQ(w.form()->rowCount(), 0);
  EXPECT_TRUE(boxes.empty());
}

// Print goes the one output path: without a table a box; with one, every
// row (table view) or the current record (form view), on the printer the
// set-up chose, the default one, or a PDF named after the table.
TEST_F(FeedViewerTest, PrintWhatTheViewShows) {
  std::vector<std::string> names;
  for (int i = 1; i <= 90; ++i) names.push_back("Schüler " + std::to_string(i));
  const std::string p = path("liste.dbf");
  ASSERT_TRUE(xbase::Table::create(p, {{"NAME", 'C', 20, 0}, {"KLASSE", 'C', 4, 0}}));
  {
    xbase::DBSERVER s(p, false);
    for (const std::string& n : names) {
      EXPECT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("NAME", xbase::Value(n)));
      EXPECT_TRUE(s.FIELDPUT("KLASSE", xbase::Value(std::string("5a"))));
    }
  }
  STANDARDSDIWINDOW w;
  EXPECT_FALSE(w.FILEPRINT());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No DBF file is open!");
  boxes.clear();

  ASSERT_TRUE(w.DOOPENFILE(p));
  std::vector<report::OutputRequest> requests;
  std::vector<report::Document> docs;
  report::setOutputHook([&](const report::OutputRequest& r) {
    requests.push_back(r);
    docs.push_back(*r.document);
  });
  EXPECT_EQ(gui::routeCommand(w, "FILEPRINT"), gui::Route::Method);
  w.VIEWFORM();
  EXPECT_TRUE(w.FILEPRINT());
  report::setOutputHook(nullptr);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, report::OutputRequest::Print);
  EXPECT_EQ(requests[0].docName, "Browse Database: " + p);
  EXPECT_EQ(requests[0].pdfName, "liste.pdf");
  // Table view: landscape, every row once over the pages, captions on each page.
  EXPECT_TRUE(docs[0].landscape);
  ASSERT_GT(docs[0].pages.size(), 1u);
  std::size_t rows = 0;
  for (std::size_t page = 0; page < docs[0].pages.size(); ++page) {
    const std::vector<std::string> t = docs[0].texts(static_cast<int>(page));
    EXPECT_EQ(t.at(1), "Page " + std::to_string(page + 1));
    EXPECT_NE(std::find(t.begin(), t.end(), "KLASSE"), t.end());
    for (const std::string& s : t)
      if (s.rfind("Schüler ", 0) == 0) ++rows;
  }
  EXPECT_EQ(rows, names.size());
  // Form view: the first record, one line per field.
  EXPECT_FALSE(docs[1].landscape);
  ASSERT_EQ(docs[1].pages.size(), 1u);
  const std::vector<std::string> form = docs[1].texts(0);
  EXPECT_NE(std::find(form.begin(), form.end(), "NAME"), form.end());
  EXPECT_NE(std::find_if(form.begin(), form.end(), [](const std::string& s) { return s.rfind("Schüler 1 ", 0) == 0 || s == "Schüler 1"; }), form.end());
  EXPECT_EQ(std::count_if(form.begin(), form.end(), [](const std::string& s) { return s.rfind("Schüler", 0) == 0; }), 1);

  // Without a print service (the tests' own never answers): the box, then
  // the PDF under the table's name.
  w.VIEWTABLE();
  if (!gui::Printer::hasSystemDefaultPrinter()) {
    std::vector<std::string> suggested;
    const std::string pdf = path("gedruckt.pdf");
    {
      gui::DialogAnswererScope pdfFile(gui::DialogShown::SaveFile, [&](const gui::DialogShown& asked) {
        suggested.push_back(asked.start);
        return pdf;
      });
      EXPECT_TRUE(w.FILEPRINT());
    }
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_EQ(fs::path(suggested[0]).filename(), "liste.pdf");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, report::kNoServiceCaption);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Schüler 90"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("Page 2"), std::string::npos);
  }
}

// Long values wrap inside their column: the table print holds every word
// of every cell, each value's end included, and nothing runs off the page.
TEST_F(FeedViewerTest, TablePrintWrapsLongValuesInTheirColumn) {
  const std::string p = path("bemerk.dbf");
  ASSERT_TRUE(xbase::Table::create(p, {{"NAME", 'C', 20, 0}, {"BEMERKUNG", 'C', 254, 0}, {"KLASSE", 'C', 4, 0}}));
  std::vector<std::string> values;
  {
    xbase::DBSERVER s(p, false);
    for (int i = 0; i < 40; ++i) {
      std::string v = "Zeile" + std::to_string(i) + " ";
      while (v.size() < 230) v += "Bemerkung zum Projekttag mit Anmeldung, Elternbrief und Kostenbeitrag ";
      v = v.substr(0, 230);
      v += " Ende" + std::to_string(100 + i);  // 238 characters in all
      if (i % 3 == 1) v = "kurz " + std::to_string(i);
      values.push_back(v);
      EXPECT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("NAME", xbase::Value("Schüler " + std::to_string(i))));
      EXPECT_TRUE(s.FIELDPUT("BEMERKUNG", xbase::Value(v)));
      EXPECT_TRUE(s.FIELDPUT("KLASSE", xbase::Value(std::string("5a"))));
    }
  }
  ASSERT_EQ(values[0].size(), 238u);
  STANDARDSDIWINDOW w;
  ASSERT_TRUE(w.DOOPENFILE(p));
  const report::Document doc = w.printout();
  const std::string pdf = path("tabelle.pdf");
  ASSERT_TRUE(report::writePdf(doc, pdf, "Tabelle"));
  if (const char* keep = std::getenv("QX_KEEP_PDF"))
    fs::copy_file(pdf, std::string(keep) + "/feedviewer_tabelle.pdf", fs::copy_options::overwrite_existing);
  // pdftotext -raw keeps the drawing order: a cell's lines one after the other.
  std::string text;
  for (char c : pdfText(pdf, {"-raw"})) text += (c == '\n' || c == '\f') ? ' ' : c;
  std::string words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end - at);
    if (!word.empty()) words += word + " ";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string norm;  // the value's words as pdftotext separates them
    std::istringstream in(values[i]);
    for (std::string wd; in >> wd;) norm += wd + " ";
    const std::size_t at = words.find(norm, from);
    EXPECT_NE(at, std::string::npos) << "cell " << i << " not whole: " << values[i];
    if (at != std::string::npos) from = at + norm.size();
  }
  // Every cell's end, and no box beyond the page.
  for (int i = 0; i < 40; i += 3) EXPECT_NE(text.find("Ende" + std::to_string(100 + i)), std::string::npos) << i;
  const std::string boxes = pdfText(pdf, {"-bbox"});
  const std::size_t pw = boxes.find("<page width=\"");
  ASSERT_NE(pw, std::string::npos);
  const double pageWidth = std::stod(boxes.substr(pw + 13));
  for (std::size_t at = 0; (at = boxes.find("xMax=\"", at)) != std::string::npos; ++at)
    EXPECT_LE(std::stod(boxes.substr(at + 6)), pageWidth);
}

// A memo prints whole in the table, its line breaks kept, although the
// grid shows only its first 256 characters.
TEST_F(FeedViewerTest, TablePrintHoldsWholeMemos) {
  const std::string p = path("notizen.dbf");
  ASSERT_TRUE(xbase::Table::create(p, {{"NAME", 'C', 20, 0}, {"NOTIZ", 'M', 10, 0}}));
  std::string memo;
  for (int i = 0; memo.size() < 900; ++i) memo += "Satz" + std::to_string(i) + " zur Anmeldung beim Projekttag. ";
  memo += "\r\nZweiter Absatz mit dem Schlusswort";
  {
    xbase::DBSERVER s(p, false);
    ASSERT_TRUE(s.APPEND());
    EXPECT_TRUE(s.FIELDPUT("NAME", xbase::Value(std::string("Anna"))));
    EXPECT_TRUE(s.FIELDPUT("NOTIZ", xbase::Value(memo)));
  }
  STANDARDSDIWINDOW w;
  ASSERT_TRUE(w.DOOPENFILE(p));
  w.VIEWTABLE();
  const std::string pdf = path("notizen.pdf");
  ASSERT_TRUE(report::writePdf(w.printout(), pdf, "Notizen"));
  std::string text;
  for (char c : pdfText(pdf, {"-raw"})) text += (c == '\n' || c == '\f') ? ' ' : c;
  for (const char* word : {"Satz0", "Satz7", "Satz22", "Schlusswort"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  // The second paragraph starts a line of its own.
  const std::string lines = pdfText(pdf, {"-raw"});
  EXPECT_NE(lines.find("\nZweiter Absatz mit dem Schlusswort"), std::string::npos) << lines;
}

// The set-up chooses among the installed printers and the print uses that
// one; a printer that cannot print is said; no printer at all is said.
TEST_F(FeedViewerTest, PrinterSetup) {
  const std::string a = makeTable("a.dbf", {"Anna"});
  STANDARDSDIWINDOW w;
  ASSERT_TRUE(w.DOOPENFILE(a));
  std::vector<std::string> installed;
  setPrinterList([&] { return installed; });
  std::vector<std::vector<std::string>> offered;
  std::optional<std::string> pick;
  gui::DialogAnswererScope printerDialog(gui::DialogShown::Printer, [&](const gui::DialogShown& asked) {
    offered.push_back(asked.choices);
    return pick;
  });
  EXPECT_EQ(gui::routeCommand(w, "FILEPRINTERSETUP"), gui::Route::Method);
  EXPECT_TRUE(offered.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Print Setup");
  boxes.clear();

  installed = {"Büro", "Lehrerzimmer"};
  pick = std::nullopt;
  w.FILEPRINTERSETUP();
  EXPECT_EQ(w.printer(), "");
  pick = "Lehrerzimmer";
  w.FILEPRINTERSETUP();
  EXPECT_EQ(w.printer(), "Lehrerzimmer");
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[1], installed);
  EXPECT_TRUE(boxes.empty());
  // The chosen printer does not exist here: the print says so and writes nothing.
  EXPECT_FALSE(w.FILEPRINT());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Druckerfehler");
  setPrinterList(nullptr);
}

}  // namespace
}  // namespace qx::feedviewer
