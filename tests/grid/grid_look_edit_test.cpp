// Colours, captions and caption clicks, modes and editing.
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include "grid_fixture.h"
#include "platform/gui/window.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"

using namespace gridtest;
using qx::grid::BCOLORCONDITION;
using qx::grid::BVIEWSTYLE;
using qx::grid::CaptionClickEvent;
using qx::grid::Mode;

namespace {

// kFemale marks sex=1 and kMale marks sex=0; kNormal marks projekt=0 and is also used as a
// background-list entry.
const QColor kFemale(151, 255, 151), kMale(255, 255, 187), kNormal(197, 240, 255);

// A window that receives caption clicks.
class Owner : public QWidget, public qx::grid::CaptionClickReceiver {
 public:
  // Keeps each clicked column in click order, so a test can check both which columns were clicked
  // and how many clicks there were.
  void CAPTIONCLICK(const CaptionClickEvent& e) override { clicks.push_back(e.COLUMN); }
  std::vector<qx::grid::BDATACOLUMN*> clicks;
};

// Lets queued work run: the editor commits after Return at the next turn of
// the event loop, and a refusal is reported after that.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Null when no editor is open or the editor is not a line edit, since qobject_cast returns null on
// a type mismatch.
QLineEdit* openEditor(qx::grid::BBROWSER& g) {
  return qobject_cast<QLineEdit*>(g.editorWidget());
}

}  // namespace

// Grid columns here are 1-based (2 is NAME, 3 is PROJEKT), while model and header sections are
// 0-based. Row conditions colour every cell of a row, and a column's own condition overrides them
// for that column's cells.
TEST_F(GridTest, ColourConditionsPerRowAndPerCell) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->COLORCONDITION().Add(BCOLORCONDITION("sex=1", server.get(), std::nullopt, QBrush(kFemale)));
  grid->COLORCONDITION().Add(BCOLORCONDITION("sex=0", server.get(), std::nullopt, QBrush(kMale)));
  grid->GETCOLUMN("PROJEKT")->COLORCONDITION().Add(
      BCOLORCONDITION("projekt=0", server.get(), QColor(Qt::red), QBrush(kNormal)));
  struct Case {
    std::uint32_t recno;
    QColor row;      // background of the name cell
    QColor project;  // background of the project cell
    QColor projectText;
  } cases[] = {
      {1, kFemale, kFemale, QColor()},     // sex 1, project 3
      {2, kMale, kNormal, QColor(Qt::red)},  // sex 0, no project: the column's condition wins
      {3, kFemale, kNormal, QColor(Qt::red)},
      {5, QColor(), QColor(), QColor()},   // sex 2: the default background
      {6, kMale, kMale, QColor()},
  };
  // Record 6 (sex 0, project 12) matches only the row condition, so both of its cells are kMale.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recno);
    const int row = grid->rowOf(c.recno);
    ASSERT_GE(row, 0);
    const QBrush name = grid->cellBackground(row, 2);
    const QBrush project = grid->cellBackground(row, 3);
    // A cell with no background has Qt::NoBrush, and mapping it to an invalid QColor lets it equal
    // the QColor() given in the cases.
    EXPECT_EQ(name.style() == Qt::NoBrush ? QColor() : name.color(), c.row);
    EXPECT_EQ(project.style() == Qt::NoBrush ? QColor() : project.color(), c.project);
    EXPECT_EQ(grid->cellForeground(row, 3), c.projectText);
  }
  // A value written through the table changes the colour of its row.
  ASSERT_TRUE(server->GOTO(5));
  // Record 5 had sex 2 and no colour; after the write it matches sex=1 and the grid shows kFemale
  // with no refresh call.
  ASSERT_TRUE(server->FIELDPUT("SEX", Value(1.0)));
  EXPECT_EQ(grid->cellBackground(grid->rowOf(5), 2).color(), kFemale);
}

TEST_F(GridTest, ConditionThatDoesNotCompileNeverHolds) {
  open();
  // Unknown field, missing operand, bare field and stray symbol: none of them compiles, and each
  // is added anyway to show it colours nothing.
  for (const char* text : {"nosuchfield=1", "sex=", "name", "&x"}) {
    BCOLORCONDITION c(text, server.get(), std::nullopt, QBrush(Qt::red));
    EXPECT_FALSE(c.valid()) << text;
    grid->COLORCONDITION().Add(c);
  }
  // Made for another table: its field would read this table's class bytes.
  const std::string other = dir_ + "/Andere.dbf";
  ASSERT_TRUE(qx::xbase::Table::create(other, {{"X", 'C', 1, 0}}));
  DBSERVER otherServer(other);
  BCOLORCONDITION foreign("x='7'", &otherServer, std::nullopt, QBrush(Qt::red));
  EXPECT_TRUE(foreign.valid());
  grid->COLORCONDITION().Add(foreign);
  // Column 1 is KLASSE. Records 1 and 3, whose class begins with "7", must still have no brush
  // even though the foreign condition compiled.
  for (int r = 0; r < grid->rowCount(); ++r) EXPECT_EQ(grid->cellBackground(r, 1).style(), Qt::NoBrush);
}

// With two brushes the list alternates by row index: row 0 kNormal, row 1 white, row 2 kNormal
// again.
TEST_F(GridTest, BackgroundListInTurnAndStylesByPrecedence) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->GRID().BACKGROUNDLIST().Add(QBrush(kNormal));
  grid->GRID().BACKGROUNDLIST().Add(QBrush(Qt::white));
  for (int r = 0; r < grid->rowCount(); ++r)
    EXPECT_EQ(grid->cellBackground(r, 1).color(), r % 2 == 0 ? kNormal : QColor(Qt::white)) << r;
  // A column's data view beats the background list; a condition beats the view.
  grid->GETCOLUMN("PROJEKT")->DATAVIEW(BVIEWSTYLE(QColor(Qt::yellow), QBrush(Qt::red), qx::grid::kAlignCenter));
  grid->COLORCONDITION().Add(BCOLORCONDITION("projekt=12", server.get(), std::nullopt, QBrush(Qt::blue)));
  // Row 0 is record 1 (project 3), so projekt=12 fails and the data view's red background and
  // yellow text apply.
  EXPECT_EQ(grid->cellBackground(0, 3).color(), QColor(Qt::red));
  EXPECT_EQ(grid->cellForeground(0, 3), QColor(Qt::yellow));
  // Record 6 has project 12, so the condition's blue replaces the background. It gives no
  // foreground, so the view's yellow stays.
  EXPECT_EQ(grid->cellBackground(grid->rowOf(6), 3).color(), QColor(Qt::blue));
  EXPECT_EQ(grid->cellForeground(grid->rowOf(6), 3), QColor(Qt::yellow));
  // Model column 2 is PROJEKT, since the model counts columns from 0.
  const QVariant a = grid->model()->index(0, 2).data(Qt::TextAlignmentRole);
  EXPECT_TRUE(a.value<Qt::Alignment>() & Qt::AlignHCenter);
}

TEST_F(GridTest, CaptionClickReachesTheOwnerWithTheColumn) {
  Owner owner;
  server = std::make_shared<DBSERVER>(path_);
  // The third constructor argument is the receiver of caption clicks. The grid holds a pointer to
  // this local owner, so it is reset at the end of the test, before the owner is destroyed.
  grid = std::make_unique<qx::grid::BBROWSER>(nullptr, 100, &owner);
  grid->USE(server, {"KLASSE", "NAME", "PROJEKT"});
  owner.resize(600, 300);
  grid->resize(600, 300);
  owner.show();
  ASSERT_TRUE(server->GOTO(3));
  QHeaderView* h = grid->horizontalHeader();
  auto click = [&](int section) {
    const int x = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
  };
  // Header section 1 is NAME; this first click comes before ENABLECAPTIONCLICK and must reach
  // nobody.
  click(1);
  EXPECT_TRUE(owner.clicks.empty());  // not enabled yet
  grid->ENABLECAPTIONCLICK();
  click(1);
  click(2);
  ASSERT_EQ(owner.clicks.size(), 2u);
  EXPECT_EQ(owner.clicks[0], grid->GETCOLUMN("NAME"));
  EXPECT_EQ(owner.clicks[1]->CAPTION(), "PROJEKT");
  // The click selects no column and leaves the table where it stood.
  EXPECT_EQ(server->RECNO(), 3u);
  grid.reset();
}

TEST_F(GridTest, CaptionStylesHeightAndWidths) {
  open({"KLASSE", "NAME"});
  // Caption height is checked on the header widget itself. CALCULATEWIDTH must widen the NAME
  // section to at least the pixel width of its caption in the bold caption font.
  grid->CAPTIONVIEW(BVIEWSTYLE(std::nullopt, std::nullopt, 0, QFont("Arial", 8, QFont::Bold), qx::grid::BGRID(4)));
  grid->CAPTIONHEIGHT(30);
  EXPECT_EQ(grid->horizontalHeader()->height(), 30);
  auto* name = grid->GETCOLUMN("NAME");
  name->CAPTION("Ein sehr langer Spaltentitel fuer den Namen");
  const int before = grid->horizontalHeader()->sectionSize(1);
  name->CALCULATEWIDTH();
  const int after = grid->horizontalHeader()->sectionSize(1);
  EXPECT_GT(after, before);
  EXPECT_GE(after, QFontMetrics(QFont("Arial", 8, QFont::Bold)).horizontalAdvance(QString::fromStdString(name->CAPTION())));
  // A column's caption style overrides the grid's for its caption only.
  name->CAPTIONVIEW(BVIEWSTYLE(QColor(Qt::red)));
  EXPECT_EQ(name->CAPTIONVIEW().foreground, std::optional<QColor>(QColor(Qt::red)));
  // Painted: red caption text in the name column's caption only.
  grid->GETCOLUMN("KLASSE")->CAPTIONVIEW(BVIEWSTYLE(QColor(Qt::blue), QBrush(Qt::yellow)));
  QHeaderView* h = grid->horizontalHeader();
  const QImage img = h->grab().toImage();
  // Counts exact matches of one colour in a section, stopping at the image edge. Anti-aliased text
  // edges do not match, so only solid pixels count.
  auto count = [&](int section, const QColor& c) {
    int n = 0;
    const int x0 = h->sectionViewportPosition(section);
    for (int x = x0; x < x0 + h->sectionSize(section) && x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y) n += img.pixelColor(x, y) == c;
    return n;
  };
  // Red text is expected only in NAME's caption and yellow background only in KLASSE's, so each
  // column's style stays with its own caption.
  EXPECT_GT(count(1, QColor(Qt::red)), 0);
  EXPECT_EQ(count(0, QColor(Qt::red)), 0);
  EXPECT_GT(count(0, QColor(Qt::yellow)), 0);  // the column's own background
  EXPECT_EQ(count(1, QColor(Qt::yellow)), 0);
}

TEST_F(GridTest, CellEditReachesTheFile) {
  // GOTO selects record 2 and CURRENTCOLUMN(2) picks NAME, so EDIT opens the editor on that cell.
  open({"KLASSE", "NAME", "PROJEKT", "GEBURT"});
  grid->EDITABLE(true);
  ASSERT_TRUE(server->GOTO(2));
  grid->CURRENTCOLUMN(2);
  ASSERT_TRUE(grid->EDIT());
  QLineEdit* e = openEditor(*grid);
  ASSERT_NE(e, nullptr);
  e->selectAll();
  e->insert(QStringLiteral("Zöller"));
  QTest::keyClick(e, Qt::Key_Return);
  settle();
  // The file holds the name padded with blanks to the field's 20 characters ("Zöller" plus 14),
  // while cellText shows it trimmed.
  EXPECT_EQ(std::get<std::string>(fileValue(2, "NAME")), "Zöller              ");
  EXPECT_EQ(grid->cellText(grid->rowOf(2), 2).toStdString(), "Zöller");
  EXPECT_TRUE(boxes.empty());
  // Numbers with a decimal comma, dates as dd.mm.yyyy.
  ASSERT_TRUE(grid->writeCell(grid->rowOf(3), 3, QVariant(QStringLiteral("42"))));
  EXPECT_EQ(std::get<double>(fileValue(3, "PROJEKT")), 42.0);
  ASSERT_TRUE(grid->writeCell(grid->rowOf(3), 4, QVariant(QStringLiteral("24.12.2011"))));
  EXPECT_EQ(std::get<qx::xbase::Date>(fileValue(3, "GEBURT")), qx::xbase::Date::fromYmd(2011, 12, 24));
  // Editing moved the table to the edited record.
  EXPECT_EQ(server->RECNO(), 3u);
}

// A cell write whose index pages cannot be written when the table lets its
// index go is refused and told, never taken as saved.
TEST_F(GridTest, ACellWriteWhoseIndexFlushFailsIsNotTakenAsSaved) {
  // NAME is part of the KLASSE+NAME and NAME order keys, so writing it must also write index
  // pages, which is where the fail point acts.
  open({"KLASSE", "NAME", "PROJEKT", "GEBURT"});
  grid->EDITABLE(true);
  const int row = grid->rowOf(2);
  ASSERT_TRUE(server->GOTO(2));
  bool written = true;
  {
    // The failure is limited to this scope, so only the write fails; settle then runs with no fail
    // point, and the refusal is reported there.
    const qx::win::FailPointScope fail(
        [](std::string_view step) { return step == qx::xbase::failpoint::kIndexFlush; });
    written = grid->writeCell(row, 2, QVariant(QStringLiteral("Zöller")));
  }
  settle();
  EXPECT_FALSE(written);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Die Spalte \"NAME\" konnte nicht gespeichert werden."), std::string::npos)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("Die Eingabe wurde nicht gespeichert."), std::string::npos) << boxes[0].text;
}

// Each case clears boxes and remembers the cell text, so it checks exactly one report and that the
// cell shows its old value again.
TEST_F(GridTest, RefusedValuesAreReportedAndTheCellReverts) {
  open({"KLASSE", "NAME", "PROJEKT", "GEBURT"});
  grid->EDITABLE(true);
  struct Case {
    int column;
    const char* typed;
    const char* field;
    const char* reason;
  } cases[] = {
      {3, "100", "PROJEKT", "zu groß"},      // N 2 holds at most 99
      {3, "-10", "PROJEKT", "zu groß"},
      {3, "abc", "PROJEKT", "keine Zahl"},  // not a number
      {4, "31.02.2011", "GEBURT", "kein gültiges Datum"},
  };
  const int row = grid->rowOf(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    const QString before = grid->cellText(row, c.column);
    EXPECT_FALSE(grid->writeCell(row, c.column, QVariant(QString::fromUtf8(c.typed))));
    settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Eingabefehler");
    EXPECT_NE(boxes[0].text.find(c.field), std::string::npos);
    EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos);
    // Plain words only: no field type such as "(N 2)".
    EXPECT_EQ(boxes[0].text.find("(N "), std::string::npos) << boxes[0].text;
    EXPECT_EQ(grid->cellText(row, c.column), before);
  }
  // Record 1 started with project 3, and no refused value reached the file.
  EXPECT_EQ(std::get<double>(fileValue(1, "PROJEKT")), 3.0);
  // A caption with blanks around it is named without them.
  grid->GETCOLUMN("PROJEKT")->CAPTION(" Zugeteiltes Projekt ");
  boxes.clear();
  // The report names the column by its trimmed caption, not by the field name.
  EXPECT_FALSE(grid->writeCell(row, 3, QVariant(QStringLiteral("abc"))));
  settle();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("In der Spalte \"Zugeteiltes Projekt\" ist"), std::string::npos) << boxes[0].text;
  // Through the editor as well: the typed value is refused, the file keeps 3.
  boxes.clear();
  ASSERT_TRUE(server->GOTO(1));
  grid->CURRENTCOLUMN(3);
  ASSERT_TRUE(grid->EDIT());
  QLineEdit* e = openEditor(*grid);
  ASSERT_NE(e, nullptr);
  // "123" is too wide for N 2, so the editor's commit is refused like writeCell and the cell shows
  // 3 again.
  e->setText("123");
  QTest::keyClick(e, Qt::Key_Return);
  settle();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(std::get<double>(fileValue(1, "PROJEKT")), 3.0);
  EXPECT_EQ(grid->cellText(row, 3).toStdString(), "3");
}

TEST_F(GridTest, WhatCanBeEditedDependsOnModeGridColumnAndType) {
  // With all fields open, column 2 is NAME, 5 is AKTIV and 7 is the memo NOTIZ.
  open();
  const int row = grid->rowOf(1);
  EXPECT_FALSE(grid->cellEditable(row, 2));  // not editable until told
  grid->EDITABLE(true);
  struct Case {
    Mode mode;
    int column;
    bool columnEditable;
    bool editable;
  } cases[] = {
      {Mode::CELL, 2, true, true},   {Mode::BROWSE, 2, true, false}, {Mode::CELL, 2, false, false},
      {Mode::CELL, 5, true, true},   {Mode::CELL, 7, true, false},   // memo: shown, not edited
  };
  for (const Case& c : cases) {
    grid->CURRENTMODE(c.mode);
    // Each case sets the column flag and then restores it to true, so no case changes the outcome
    // of the next.
    grid->GETOPENCOLUMN(c.column)->EDITABLE(c.columnEditable);
    EXPECT_EQ(grid->cellEditable(row, c.column), c.editable) << c.column;
    grid->GETOPENCOLUMN(c.column)->EDITABLE(true);
  }
  grid->CURRENTMODE(Mode::BROWSE);
  // In browse mode both the direct write and EDIT are refused, and NAME keeps "Müller" padded to
  // 20 characters.
  EXPECT_FALSE(grid->writeCell(row, 2, QVariant(QStringLiteral("x"))));
  EXPECT_FALSE(grid->EDIT());
  EXPECT_EQ(std::get<std::string>(fileValue(1, "NAME")), "Müller              ");
}

TEST_F(GridTest, EditStartsInTheColumnMadeCurrentAfterIt) {
  // The wish-entry sequence: columns 1 to 3 read-only, edit, then column 4.
  open({"KLASSE", "NAME", "SEX", "PROJEKT"});
  grid->CURRENTMODE(Mode::CELL);
  grid->EDITABLE(true);
  grid->AUTOEDIT(qx::grid::AutoEdit::SENSITIVE);
  // NAME, KLASSE and SEX are made read-only, so the first editable column from the current one is
  // 4, PROJEKT.
  for (int c = 1; c <= 3; ++c) grid->GETOPENCOLUMN(c)->EDITABLE(false);
  ASSERT_TRUE(server->GOTO(6));
  EXPECT_EQ(grid->GETNEWEDITABLECOLUMN(grid->CURRENTCOLUMN(), qx::grid::ColumnSearch::FIRST), 4);
  ASSERT_TRUE(grid->EDIT());
  // Changing the column after EDIT moves the open edit to column 4 rather than ending it.
  grid->CURRENTCOLUMN(4);
  EXPECT_TRUE(grid->editing());
  EXPECT_EQ(grid->CURRENTCOLUMN(), 4);
  QLineEdit* e = openEditor(*grid);
  ASSERT_NE(e, nullptr);
  e->setText("7");
  // commitPendingEdit writes without waiting for the event loop: record 6 goes from 12 to 7 at
  // once.
  grid->commitPendingEdit();
  EXPECT_FALSE(grid->editing());
  EXPECT_EQ(std::get<double>(fileValue(6, "PROJEKT")), 7.0);
  // Typing into a cell starts an edit (AUTOEDIT SENSITIVE).
  ASSERT_TRUE(server->GOTO(7));
  grid->CURRENTCOLUMN(4);
  grid->setFocus();
  // With AUTOEDIT SENSITIVE the typed 9 opens the editor. Return then commits it, and record 7's
  // project goes from 5 to 9.
  QTest::keyClick(grid.get(), Qt::Key_9);
  ASSERT_TRUE(grid->editing());
  QTest::keyClick(openEditor(*grid), Qt::Key_Return);
  settle();
  EXPECT_FALSE(grid->editing());
  EXPECT_EQ(std::get<double>(fileValue(7, "PROJEKT")), 9.0);
}

TEST_F(GridTest, CheckBoxWritesTheLogicalField) {
  open({"NAME", "AKTIV"});
  grid->VIEWLOGICAS(qx::grid::LogicView::CHECKBOX);
  const int row = grid->rowOf(2);
  auto clickBox = [&] {
    // Model column 1 is AKTIV, because the model counts from 0, while cellChecked below takes the
    // grid's 1-based column 2.
    const QRect r = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  };
  // Not editable: a click only makes the record current.
  clickBox();
  EXPECT_EQ(server->RECNO(), 2u);
  EXPECT_EQ(std::get<bool>(fileValue(2, "AKTIV")), false);
  grid->EDITABLE(true);
  struct Step {
    bool checked;
  } steps[] = {{true}, {false}, {true}};
  for (const Step& s : steps) {
    clickBox();
    EXPECT_EQ(std::get<bool>(fileValue(2, "AKTIV")), s.checked);
    EXPECT_EQ(grid->cellChecked(row, 2), std::optional<bool>(s.checked));
  }
  // Space toggles the current check box as well.
  grid->setFocus();
  QTest::keyClick(grid->viewport(), Qt::Key_Space);
  EXPECT_EQ(std::get<bool>(fileValue(2, "AKTIV")), false);
  // Browse mode edits nothing.
  grid->CURRENTMODE(Mode::BROWSE);
  clickBox();
  EXPECT_EQ(std::get<bool>(fileValue(2, "AKTIV")), false);
}

TEST_F(GridTest, ReadOnlyTableIsShownButNeverWritten) {
  // Same arguments as fileValue. No open() is used here, and rowCount is 6 because record 4 is
  // deleted.
  server = std::make_shared<DBSERVER>(path_, true, true);
  grid = std::make_unique<qx::grid::BBROWSER>();
  grid->USE(server);
  grid->EDITABLE(true);
  EXPECT_EQ(grid->rowCount(), 6);
  EXPECT_FALSE(grid->cellEditable(0, 2));
  EXPECT_FALSE(grid->writeCell(0, 2, QVariant(QStringLiteral("x"))));
  EXPECT_FALSE(grid->EDIT());
  // In UTF-8 "Müller" is 7 bytes, since ü takes two, so the first 7 bytes are the whole name
  // without padding.
  EXPECT_EQ(std::get<std::string>(fileValue(grid->recnoAt(0), "NAME")).substr(0, 7), "Müller");
}

TEST_F(GridTest, CaptionClickGoesToTheOwnerWindowGivenAtCreation) {
  // The owner is a window of the window layer (as a data window is).
  struct OwnerWindow : qx::gui::Window, qx::grid::CaptionClickReceiver {
    QWidget w;
    QWidget* widget() override { return &w; }
    void CAPTIONCLICK(const CaptionClickEvent& e) override { columns.push_back(e.COLUMN); }
    std::vector<qx::grid::BDATACOLUMN*> columns;
  } owner;
  server = std::make_shared<DBSERVER>(path_);
  // Here the owner is the window given as the first constructor argument, not a separate receiver.
  // It is local, so the grid is reset before it goes.
  grid = std::make_unique<qx::grid::BBROWSER>(&owner, 100);
  grid->USE(server, {"NAME", "KLASSE"});
  grid->resize(400, 200);
  grid->show();
  grid->ENABLECAPTIONCLICK();
  QHeaderView* h = grid->horizontalHeader();
  // Five pixels into section 1, which is KLASSE because NAME is listed first.
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                    QPoint(h->sectionViewportPosition(1) + 5, h->height() / 2));
  ASSERT_EQ(owner.columns.size(), 1u);
  EXPECT_EQ(owner.columns[0]->NAME(), "KLASSE");
  grid.reset();
}
