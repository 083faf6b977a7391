// The free data access window on tables made by the test, under a shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/access/dtwfreebrowser.h"
#include "data/access/dtwfreebrowser_testing.h"
#include "foundation/globals.h"
#include "foundation/ui/windowroutines.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

namespace fs = std::filesystem;
using qx::data::DTWFREEBROWSER;
using qx::xbase::DBSERVER;
using qx::xbase::Value;

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string, which
// the placement test relies on before the ini file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file with exactly these bytes, creating it if needed; an empty string leaves a
// zero-length file.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each test gets a fresh temporary data folder with prg/ and ini/ beneath it, a shown shell
// window, and a dialog hook that records every dialog instead of showing it.
class FreeAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::gui::ensureQtApplication();
    // The six X's are replaced by mkdtemp, so parallel runs get separate folders; dir_ keeps a
    // trailing slash because the globals below and the expected paths are built by plain
    // concatenation.
    std::string templ = (fs::temp_directory_path() / "qxfreeXXXXXX").string();
    dir_ = std::string(::mkdtemp(templ.data())) + "/";
    fs::create_directories(dir_ + "ini");
    qx::SETGLOBAL("CDATPFAD", qx::Value(dir_));
    qx::SETGLOBAL("CPRGPFAD", qx::Value(dir_ + "prg/"));
    qx::SETGLOBAL("CINIPFAD", qx::Value(dir_ + "ini/"));
    qx::SETGLOBAL("QXINIDATEI", qx::Value(std::string("QXProjekt.ini")));
    cwd_ = fs::current_path();
    shell_ = new qx::gui::ShellWindow();
    shell_->resize(1000, 700);
    shell_->show();
    // File dialogs are logged in asked and answered with choice, and must be owned by the shell;
    // every other dialog is a message box, logged in boxes and answered with IDOK.
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& d) -> qx::gui::DialogAnswer {
      if (d.kind == qx::gui::DialogShown::OpenFile) {
        asked.push_back({d.caption, d.start, d.pattern});
        EXPECT_EQ(d.owner, shell_);
        return choice;
      }
      boxes.push_back(d);
      return qx::gui::IDOK;
    });
  }

  void TearDown() override {
    // The shell goes first so that any browser windows it still holds close before the hooks are
    // reset and the folder is removed.
    delete shell_;
    QApplication::processEvents();
    qx::data::setHelpViewer(nullptr);
    qx::gui::setDialogAnswerer(nullptr);
    EXPECT_EQ(fs::current_path(), cwd_);  // the command never changes the current folder
    std::error_code ec;
    fs::remove_all(dir_, ec);
    qx::AXITGLOBAL();
  }

  // "Kunden.dbf": name, amount, flag, date, memo.
  std::string makeTable(const std::string& name = "Kunden.dbf") {
    // Six records, Anna to Frieda: BETRAG is 10 plus the index (Clara has 12), BEZAHLT is true on
    // even indexes, and DATUM runs from the 1st of March. Only Anna's memo has text, and it
    // contains a CR LF.
    const std::string path = dir_ + name;
    EXPECT_TRUE(qx::xbase::Table::create(path, {{"NAME", 'C', 20, 0},
                                                {"BETRAG", 'N', 2, 0},
                                                {"BEZAHLT", 'L', 1, 0},
                                                {"DATUM", 'D', 8, 0},
                                                {"NOTIZ", 'M', 10, 0}}));
    DBSERVER s(path, false);
    const char* names[] = {"Anna", "Bernd", "Clara", "Dieter", "Emil", "Frieda"};
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("NAME", Value(std::string(names[i]))));
      EXPECT_TRUE(s.FIELDPUT("BETRAG", Value(double(10 + i))));
      EXPECT_TRUE(s.FIELDPUT("BEZAHLT", Value(i % 2 == 0)));
      EXPECT_TRUE(s.FIELDPUT("DATUM", Value(qx::xbase::Date::fromYmd(2024, 3, i + 1))));
      EXPECT_TRUE(s.FIELDPUT("NOTIZ", Value(std::string(i == 0 ? "Stammkundin\r\nseit 2019" : ""))));
    }
    return path;
  }

  // Only direct children of the shell are scanned, so a browser nested deeper would not be found.
  std::vector<DTWFREEBROWSER*> windows() const {
    std::vector<DTWFREEBROWSER*> out;
    for (auto* w : shell_->children())
      if (auto* f = dynamic_cast<DTWFREEBROWSER*>(w)) out.push_back(f);
    return out;
  }

  // FREIERZUGRIFF must hand back the shell it was given. The events are processed so the new
  // window is in place before the search, and the last one found is returned, or nullptr when the
  // command opened none.
  DTWFREEBROWSER* run(const std::string& file) {
    choice = file;
    EXPECT_EQ(qx::data::FREIERZUGRIFF(shell_), shell_);
    QApplication::processEvents();
    auto w = windows();
    return w.empty() ? nullptr : w.back();
  }

  struct Asked {
    std::string caption, folder, pattern;
  };
  std::string dir_;
  fs::path cwd_;
  qx::gui::ShellWindow* shell_ = nullptr;
  std::vector<qx::gui::DialogShown> boxes;
  std::vector<Asked> asked;
  // The file dialog's answer: an empty optional acts as cancelling the dialog, as
  // CancelDoesNothing shows.
  std::optional<std::string> choice;
};

}  // namespace

TEST_F(FreeAccessTest, OpensTheChosenTableInAGridWindow) {
  const std::string path = makeTable();
  DTWFREEBROWSER* w = run(path);
  ASSERT_NE(w, nullptr);
  // Exactly one file dialog: it starts in the data folder and filters for *.DBF.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Wählen Sie eine Datenbank aus...");
  EXPECT_EQ(asked[0].folder, dir_);
  EXPECT_EQ(asked[0].pattern, "*.DBF");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(w->windowTitle().toStdString(), "Freier Zugriff: " + path);
  EXPECT_EQ(w->labelName(), "DTWFREEBROWSER_VO");
  EXPECT_EQ(w->helpContext(), "Freier Datenzugriff");
  EXPECT_EQ(w->helpFile(), dir_ + "prg/qxprojekt.chm");
  EXPECT_TRUE(w->htmlHelp());
  EXPECT_EQ(w->closeButton()->text().toStdString(), "&Schließen");
  EXPECT_EQ(w->helpButton()->text().toStdString(), "&Hilfe");
  // The frame starts maximized exactly when GETSCREENX() is below 1024.
  EXPECT_EQ(w->frame()->isMaximized(), qx::ui::GETSCREENX() < 1024);

  qx::grid::BBROWSER* g = w->BROWSER();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->controlId(), 100);
  const std::vector<std::string> fields = {"NAME", "BETRAG", "BEZAHLT", "DATUM", "NOTIZ"};
  ASSERT_EQ(g->openColumnCount(), 5);
  // Open columns are counted from 1 in field order, so in the cell calls below column 3 is BEZAHLT
  // and column 5 is NOTIZ, while rows count from 0.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g->GETOPENCOLUMN(i + 1)->NAME(), fields[i]);
  EXPECT_EQ(g->rowCount(), 6);
  EXPECT_TRUE(g->selectorEnabled());
  // Row 0 is Anna (index 0, even), so her flag is true; row 1, Bernd, is false.
  EXPECT_EQ(g->cellChecked(0, 3), std::optional<bool>(true));  // logical as a check box
  EXPECT_EQ(g->cellChecked(1, 3), std::optional<bool>(false));
  // The memo's CR LF is shown as a single space.
  EXPECT_EQ(g->cellText(0, 5).toStdString(), "Stammkundin seit 2019");
  // Rows 0 and 1 get different backgrounds, and the picture check below looks for both colours.
  EXPECT_EQ(g->cellBackground(0, 1).color(), QColor(197, 240, 255));
  EXPECT_EQ(g->cellBackground(1, 1).color(), QColor(Qt::white));
  EXPECT_TRUE(g->cellEditable(0, 1));
  EXPECT_EQ(g->autoClose(), qx::grid::AutoClose::ONLYWHENLASTCLIENT);

  // What is painted: both row backgrounds appear in the window's picture.
  const QImage shot = w->frame()->grab().toImage();
  // The picture is saved only when QX_SCREENSHOT_DIR is set, for a person to look at.
  if (const char* d = std::getenv("QX_SCREENSHOT_DIR")) shot.save(QString::fromUtf8(d) + "/freierzugriff.png");
  bool normal = false, white = false;
  // Every second pixel in each direction is sampled; a single match per colour anywhere in the
  // frame is enough.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) {
      const QColor c = shot.pixelColor(x, y);
      normal = normal || c == QColor(197, 240, 255);
      white = white || c == QColor(Qt::white);
    }
  EXPECT_TRUE(normal);
  EXPECT_TRUE(white);
}

TEST_F(FreeAccessTest, EditReachesTheFileAndTheTableClosesWithTheWindow) {
  const std::string path = makeTable();
  QPointer<DTWFREEBROWSER> w = run(path);
  ASSERT_TRUE(w);
  qx::grid::BBROWSER* g = w->BROWSER();
  // Row 2 is Clara. "100" needs three digits but BETRAG is N 2, so the write is refused and raises
  // one "Eingabefehler" box, which needs a few event rounds to appear.
  ASSERT_TRUE(g->writeCell(2, 1, QVariant(QStringLiteral("Carla"))));
  EXPECT_FALSE(g->writeCell(2, 2, QVariant(QStringLiteral("100"))));  // N 2
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Eingabefehler");
  {
    // A second open of the file while the window still holds it. GOTO counts records from 1, so
    // record 3 is row 2; NAME comes back padded to its width of 20, and BETRAG keeps 12 from the
    // refused write.
    DBSERVER check(path, true, true);
    check.GOTO(3);
    EXPECT_EQ(std::get<std::string>(check.FIELDGET("NAME")), "Carla               ");
    EXPECT_EQ(std::get<double>(check.FIELDGET("BETRAG")), 12.0);
  }
  // Closing the window closes the table: an exclusive open works again.
  w->closeWindow();
  QApplication::processEvents();
  // Deferred deletes are not delivered by processEvents alone here, so they are sent explicitly;
  // only then does the QPointer turn null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
  // This open succeeds only if the window released the file when it closed.
  DBSERVER exclusive(path, false);
  EXPECT_TRUE(exclusive.USED());
}

TEST_F(FreeAccessTest, SecondSharedViewOfATableInUse) {
  const std::string path = makeTable();
  // other keeps the table open for the whole test, and the window must open a second shared view
  // beside it.
  DBSERVER other(path);  // as the pupils window would hold it
  ASSERT_TRUE(other.USED());
  QPointer<DTWFREEBROWSER> w = run(path);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->BROWSER()->rowCount(), 6);
  // The edit goes to row 0, column 2 (Anna's BETRAG); repositioning other rereads the record and
  // shows the window's write.
  ASSERT_TRUE(w->BROWSER()->writeCell(0, 2, QVariant(QStringLiteral("55"))));
  other.GOTO(1);
  EXPECT_EQ(std::get<double>(other.FIELDGET("BETRAG")), 55.0);
  w->closeWindow();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Closing the window must not close the other view of the same file.
  EXPECT_TRUE(other.USED());
}

TEST_F(FreeAccessTest, CancelDoesNothing) {
  makeTable();
  // Cancelling: one dialog asked, no window, and no error box.
  choice.reset();
  EXPECT_EQ(qx::data::FREIERZUGRIFF(shell_), shell_);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(windows().empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FreeAccessTest, FilesThatAreNoTableGiveTheBoxAndNoWindow) {
  const std::string table = makeTable("Gut.dbf");
  const std::string good = readFile(table);
  // Leer.dbf is written as an empty file because empty bytes otherwise mean the file is not made,
  // as for Fehlt.dbf. OhneMemo.dbf gets the good table bytes, but no memo file exists beside it,
  // since only Gut.fpt was made.
  struct Case {
    const char* name;
    std::string bytes;  // empty: the file is not made
    bool removeMemo;
  } cases[] = {
      {"Text.dbf", "Dies ist keine Datenbank, nur ein Text.\r\n", false},
      {"Leer.dbf", std::string(), false},
      {"Kurz.dbf", good.substr(0, 40), false},
      {"Fehlt.dbf", std::string(), false},
      {"OhneMemo.dbf", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + c.name;
    if (std::string(c.name) == "Leer.dbf") writeFile(path, "");
    else if (!c.bytes.empty()) writeFile(path, c.bytes);
    boxes.clear();
    // Every case must end with no window and exactly one box, captioned "Datenbank öffnen" and
    // owned.
    EXPECT_EQ(run(path), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Datenbank öffnen");
    // The box shows the text's CR LF as line breaks.
    EXPECT_EQ(boxes[0].text, "Die Datenbank\n" + path + "\nkonnte nicht geöffnet werden.");
    EXPECT_EQ(boxes[0].icon, static_cast<unsigned>(qx::gui::MB_ICONINFORMATION));
    EXPECT_TRUE(boxes[0].hasOwner);
  }
}

// Two tables the engine can read but not write: one whose first field's type is changed to
// integer, one with an unreadable index file beside it. Both must open without a box, refuse every
// edit and leave the file's bytes unchanged.
TEST_F(FreeAccessTest, TablesTheEngineOnlyReadsOpenReadOnly) {
  struct Case {
    const char* name;
    bool badIndex;  // else: a field type the engine does not write
  } cases[] = {{"Fremd.dbf", false}, {"Index.dbf", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + c.name;
    // ZAHL is made C 4 so that retyping it as a 4-byte integer leaves the record length unchanged.
    ASSERT_TRUE(qx::xbase::Table::create(path, {{"ZAHL", 'C', 4, 0}, {"NAME", 'C', 10, 0}}));
    {
      DBSERVER s(path, false);
      EXPECT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("NAME", Value(std::string("Alt"))));
    }
    if (c.badIndex) {
      // The index file takes the table's stem, so Index.dbf gets Index.cdx.
      writeFile(dir_ + fs::path(c.name).stem().string() + ".cdx", std::string(1024, '\x7f'));
    } else {
      std::string bytes = readFile(path);
      // Field descriptors start at byte 32, and byte 11 of a descriptor holds the type, so this
      // retypes ZAHL, the first field.
      bytes[32 + 11] = 'I';  // integer field, 4 bytes
      writeFile(path, bytes);
    }
    const std::string before = readFile(path);
    boxes.clear();
    DTWFREEBROWSER* w = run(path);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(boxes.empty());
    qx::grid::BBROWSER* g = w->BROWSER();
    ASSERT_EQ(g->rowCount(), 1);
    // Column 2 is NAME, which keeps the "Alt" written above.
    EXPECT_EQ(g->cellText(0, 2).toStdString(), "Alt");
    EXPECT_FALSE(g->cellEditable(0, 2));
    EXPECT_FALSE(g->writeCell(0, 2, QVariant(QStringLiteral("Neu"))));
    EXPECT_FALSE(g->EDIT());
    EXPECT_EQ(readFile(path), before);
    w->closeWindow();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(FreeAccessTest, CloseButtonStoresThePlacementTheCloseBoxDoesNot) {
  const std::string path = makeTable();
  const std::string ini = dir_ + "ini/QXProjekt.ini";
  QPointer<DTWFREEBROWSER> w = run(path);
  ASSERT_TRUE(w);
  // Closing through the frame must not write the [FreierZugriff] section to the ini file.
  w->frame()->close();  // the close box
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
  EXPECT_EQ(readFile(ini).find("[FreierZugriff]"), std::string::npos);

  w = run(path);
  ASSERT_TRUE(w);
  // The Close button, by contrast, writes the section with a Position entry.
  QTest::mouseClick(w->closeButton(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
  const std::string text = readFile(ini);
  EXPECT_NE(text.find("[FreierZugriff]"), std::string::npos);
  EXPECT_NE(text.find("Position="), std::string::npos);
}

TEST_F(FreeAccessTest, ControlsFollowTheWindowAndItCannotShrink) {
  const std::string path = makeTable();
  DTWFREEBROWSER* w = run(path);
  ASSERT_NE(w, nullptr);
  // The frame may start maximized on a small screen, so it is restored first or the resizes below
  // would have no effect.
  w->frame()->showNormal();
  QApplication::processEvents();
  const QSize design = w->minimumSize();
  EXPECT_FALSE(design.isEmpty());
  w->resize(design);
  QApplication::processEvents();
  const QRect grid = w->BROWSER()->geometry();
  const QRect close = w->closeButton()->geometry();
  const QRect help = w->helpButton()->geometry();
  // Growing by 120 by 60: the grid grows by the same amount, the Close button moves both right and
  // down, and the Help button only moves down.
  w->resize(design + QSize(120, 60));
  QApplication::processEvents();
  EXPECT_EQ(w->BROWSER()->geometry(), grid.adjusted(0, 0, 120, 60));
  EXPECT_EQ(w->closeButton()->geometry(), close.translated(120, 60));
  EXPECT_EQ(w->helpButton()->geometry(), help.translated(0, 60));
  // A resize below the minimum size is clamped back to it.
  w->resize(design - QSize(100, 100));
  EXPECT_EQ(w->size(), design);
}

TEST_F(FreeAccessTest, HelpShowsTheWindowsTopic) {
  std::vector<std::pair<std::string, std::string>> shown;
  // The hook stands in for the help viewer and records the help file and topic; TearDown removes
  // it.
  qx::data::setHelpViewer([&](const std::string& f, const std::string& c) { shown.push_back({f, c}); });
  DTWFREEBROWSER* w = run(makeTable());
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w->helpButton(), Qt::LeftButton);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, dir_ + "prg/qxprojekt.chm");
  EXPECT_EQ(shown[0].second, "Freier Datenzugriff");
}

// Each damage changes one byte in a copy of the good table, and a copy of its memo file is placed
// beside it; the numbered names keep every case in its own files.
TEST_F(FreeAccessTest, DamagedFilesGiveTheBoxOrAWindowNeverACrash) {
  const std::string good = readFile(makeTable("Gut.dbf"));
  const std::string memo = readFile(dir_ + "Gut.fpt");
  struct Damage {
    const char* what;
    std::size_t at;
    char byte;
  } damages[] = {
      {"version dBASE memo", 0, '\x83'},   {"version unknown", 0, '\x42'},
      {"record count huge", 7, '\x7f'},    {"header length small", 8, '\x10'},
      {"header length huge", 9, '\x7f'},   {"record length zero", 10, '\0'},
      {"record length huge", 11, '\x7f'},  {"field name empty", 32, '\0'},
      {"field length zero", 32 + 16, '\0'}, {"field length wide", 32 + 16, '\x7f'},
      {"terminator missing", 32 + 5 * 32, 'X'}, {"numeric decimals", 64 + 17, '\x09'},
  };
  int n = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string base = dir_ + "Kaputt" + std::to_string(++n);
    std::string bytes = good;
    // Guards the index before writing, so a table shorter than expected fails the test instead of
    // writing out of range.
    ASSERT_LT(d.at, bytes.size());
    bytes[d.at] = d.byte;
    writeFile(base + ".dbf", bytes);
    writeFile(base + ".fpt", memo);
    boxes.clear();
    DTWFREEBROWSER* w = run(base + ".dbf");
    // Either the box and no window, or a window whose grid paints.
    EXPECT_NE(w != nullptr, boxes.size() == 1u);
    if (w) {
      // grab() forces the window to paint, so damage that only shows up while drawing is exercised
      // too.
      w->frame()->grab();
      w->closeWindow();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // A memo file cut short (its header points past its end) is a damaged
  // table: the box, no window.
  writeFile(dir_ + "Memo.dbf", good);
  // The memo file is cut to its first 512 bytes.
  writeFile(dir_ + "Memo.fpt", memo.substr(0, 512));
  boxes.clear();
  EXPECT_EQ(run(dir_ + "Memo.dbf"), nullptr);
  EXPECT_EQ(boxes.size(), 1u);
  // A memo pointer past the end of a whole memo file: the table opens; the
  // memo that cannot be read is marked, the other fields as stored.
  std::string pointer = good;
  // Header length and record length are little-endian 16-bit values in bytes 8–9 and 10–11; for
  // example, bytes 0x41 and 0x01 give 0x41 + 0x100 = 321.
  const std::size_t hdr = static_cast<unsigned char>(good[8]) | (static_cast<unsigned char>(good[9]) << 8);
  const std::size_t rec = static_cast<unsigned char>(good[10]) | (static_cast<unsigned char>(good[11]) << 8);
  // The memo field is 10 wide and ends the record, so it starts 10 bytes before the record's end;
  // a record length of 42 puts it at 32.
  const std::size_t memoAt = rec - 10;  // the memo field is the last one
  // The first record starts right after the header, so only Anna's memo (row 0) gets a pointer
  // past the end of the memo file.
  pointer.replace(hdr + memoAt, 10, "    999999");
  writeFile(dir_ + "Memo.dbf", pointer);
  writeFile(dir_ + "Memo.fpt", memo);
  boxes.clear();
  DTWFREEBROWSER* w = run(dir_ + "Memo.dbf");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(w->BROWSER()->rowCount(), 6);
  EXPECT_EQ(w->BROWSER()->cellText(1, 1).toStdString(), "Bernd");
  EXPECT_EQ(w->BROWSER()->cellText(0, 5).toStdString(), "(nicht lesbar)");
  w->frame()->grab();
}
