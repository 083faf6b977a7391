// Rows, order, visibility and following the table's current record.
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

#include "grid_fixture.h"
#include "platform/win/cp1252.h"
#include "platform/xbase/collate.h"

using namespace gridtest;
using qx::grid::BBROWSER;

namespace {

// Record numbers of the visible pupils sorted by a key made from the fixture
// data (independent of the index engine).
std::vector<std::uint32_t> expectedOrder(const std::string& order) {
  // A sort key as the table stores it, the project number for the descending order, and the record
  // number that breaks ties.
  struct K {
    std::string key;
    double num;
    std::uint32_t recno;
  };
  std::vector<K> ks;
  for (std::uint32_t r = 1; r <= pupils().size(); ++r) {
    if (r == 4) continue;  // deleted
    const Pupil& p = pupils()[r - 1];
    std::string klasse = p.klasse;
    // KLASSE is padded to its 14 places and NAME is converted to CP1252 and padded to 20, so keys
    // compare like the stored bytes of the KLASSE+NAME and NAME expressions.
    klasse.resize(14, ' ');
    std::string name = p.name;
    std::string nameBytes = qx::cp1252::fromUtf8(name);
    nameBytes.resize(20, ' ');
    ks.push_back({order == "KLASSE" ? qx::cp1252::fromUtf8(klasse) + nameBytes : nameBytes, p.projekt, r});
  }
  // Natural order: ascending record numbers with 4 left out, that is 1, 2, 3, 5, 6, 7.
  if (order == "") return [&] {
      std::vector<std::uint32_t> v;
      for (auto& k : ks) v.push_back(k.recno);
      return v;
    }();
  if (order == "PROJEKT") {
    // Descending: key descending, equal keys in descending record number.
    std::stable_sort(ks.begin(), ks.end(), [](const K& a, const K& b) {
      return a.num != b.num ? a.num > b.num : a.recno > b.recno;
    });
  } else {
    std::stable_sort(ks.begin(), ks.end(), [](const K& a, const K& b) {
      const int c = qx::xbase::collateCompare(a.key, b.key);
      return c != 0 ? c < 0 : a.recno < b.recno;
    });
  }
  std::vector<std::uint32_t> v;
  for (auto& k : ks) v.push_back(k.recno);
  return v;
}

}  // namespace

TEST_F(GridTest, RowsFollowEachOrderAndHideDeletedRecords) {
  open();
  for (const std::string order : {"", "KLASSE", "NAME", "PROJEKT"}) {
    SCOPED_TRACE("order '" + order + "'");
    // Order 0 is the natural record order; each pass goes to the top so the first row is current.
    if (order.empty()) ASSERT_TRUE(server->SETORDER(0));
    else ASSERT_TRUE(server->SETORDER(order));
    ASSERT_TRUE(server->GOTOP());
    const std::vector<std::uint32_t> want = expectedOrder(order);
    EXPECT_EQ(shownRecnos(), want);
    EXPECT_EQ(grid->rowCount(), 6);
    EXPECT_EQ(grid->rowOf(4), -1);  // the deleted record
    // The first row is the table's first record and the current row.
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(server->RECNO(), want.front());
  }
}

TEST_F(GridTest, ShowsEveryFieldInTableOrderOrTheListedFields) {
  open();
  const std::vector<std::string> all = {"KLASSE", "NAME", "SEX", "PROJEKT", "AKTIV", "GEBURT", "NOTIZ"};
  // With no field list, all seven fields are shown in table order. GETOPENCOLUMN is 1-based and
  // returns null outside 1 to 7.
  ASSERT_EQ(grid->openColumnCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(grid->GETOPENCOLUMN(i + 1)->NAME(), all[i]);
  EXPECT_EQ(grid->GETOPENCOLUMN(8), nullptr);
  EXPECT_EQ(grid->GETOPENCOLUMN(0), nullptr);

  // Listed names match in any case and keep the list's order, while the unknown name is skipped,
  // leaving three columns.
  grid->USE(server, {"projekt", "Name", "NOSUCHFIELD", "klasse"});
  ASSERT_EQ(grid->openColumnCount(), 3);
  EXPECT_EQ(grid->GETOPENCOLUMN(1)->NAME(), "PROJEKT");
  EXPECT_EQ(grid->GETOPENCOLUMN(2)->NAME(), "NAME");
  EXPECT_EQ(grid->GETOPENCOLUMN(3)->NAME(), "KLASSE");
  EXPECT_EQ(grid->GETCOLUMN("name"), grid->GETOPENCOLUMN(2));
  // GETCOLUMN looks only among open columns, so SEX, no longer shown, is not found.
  EXPECT_EQ(grid->GETCOLUMN("SEX"), nullptr);
  EXPECT_EQ(grid->SERVER(), server.get());
}

TEST_F(GridTest, CellTextsOfEachFieldType) {
  open();
  const int row = grid->rowOf(1);
  ASSERT_GE(row, 0);
  struct Case {
    int column;
    const char* text;
  } cases[] = {
      {1, "7b"}, {2, "Müller"}, {3, "1"}, {4, "3"}, {5, ".T."}, {6, "01.01.2010"}, {7, "Erste Zeile zweite Zeile"},
  };
  for (const Case& c : cases) EXPECT_EQ(grid->cellText(row, c.column).toStdString(), c.text) << c.column;
  // Logical fields as check boxes: no text, a check state.
  grid->VIEWLOGICAS(qx::grid::LogicView::CHECKBOX);
  EXPECT_EQ(grid->cellText(row, 5).toStdString(), "");
  EXPECT_EQ(grid->cellChecked(row, 5), std::optional<bool>(true));
  EXPECT_EQ(grid->cellChecked(grid->rowOf(2), 5), std::optional<bool>(false));
  // A column that is not logical has no check state at all.
  EXPECT_EQ(grid->cellChecked(row, 4), std::nullopt);
}

TEST_F(GridTest, FollowsTheTablesCurrentRecord) {
  open();
  ASSERT_TRUE(server->SETORDER("NAME"));
  ASSERT_TRUE(server->GOTOP());
  const std::vector<std::uint32_t> rows = shownRecnos();
  for (int i = 1; i < static_cast<int>(rows.size()); ++i) {
    // Each skip in NAME order moves the current row by exactly one.
    ASSERT_TRUE(server->SKIP(1));
    EXPECT_EQ(grid->currentRow(), i);
    EXPECT_EQ(grid->recnoAt(grid->currentRow()), server->RECNO());
  }
  ASSERT_TRUE(server->GOTO(3));
  EXPECT_EQ(grid->recnoAt(grid->currentRow()), 3u);
  // Past the end: no current row; the phantom record is never a row.
  server->SKIP(10);
  ASSERT_TRUE(server->EOF_());
  EXPECT_EQ(grid->currentRow(), -1);
  EXPECT_EQ(grid->rowCount(), 6);
  // A soft seek moves the table; the grid follows.
  EXPECT_TRUE(server->SEEK(Value(std::string("S")), true));
  EXPECT_EQ(grid->recnoAt(grid->currentRow()), server->RECNO());
  EXPECT_EQ(server->RECNO(), 7u);  // Schulz
}

TEST_F(GridTest, MovingTheCurrentRowMovesTheTable) {
  // In KLASSE order, clicking the row of record 6 makes it the table's record, and Up moves the
  // table to the record of the row above.
  open();
  ASSERT_TRUE(server->SETORDER("KLASSE"));
  ASSERT_TRUE(server->GOTOP());
  const int target = grid->rowOf(6);
  ASSERT_GE(target, 0);
  const QRect r = grid->visualRect(grid->model()->index(target, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(server->RECNO(), 6u);
  QTest::keyClick(grid.get(), Qt::Key_Up);
  EXPECT_EQ(server->RECNO(), grid->recnoAt(target - 1));
}

TEST_F(GridTest, PaintingAndScrollingLeaveTheCurrentRecord) {
  // At 90 pixels most rows are out of view, so scrolling and painting must read rows other than
  // the current one.
  open({}, 500, 90);  // room for a few rows only
  ASSERT_TRUE(server->SETORDER("NAME"));
  ASSERT_TRUE(server->GOTO(2));
  grid->resetRecordsRead();
  for (int i = 0; i < 3; ++i) {
    grid->viewport()->repaint();
    grid->grab();
    // Alternates between the top and the bottom (0, max, 0), so rows out of view are read each
    // time.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() * (i % 2));
    QApplication::processEvents();
  }
  EXPECT_EQ(server->RECNO(), 2u);
  EXPECT_FALSE(server->EOF_());
  EXPECT_EQ(grid->recnoAt(grid->currentRow()), 2u);
  EXPECT_GT(grid->recordsRead(), 0u);  // painting read the rows it showed
  // Colour conditions are tested while painting; the cursor still stands.
  grid->COLORCONDITION().Add(qx::grid::BCOLORCONDITION("sex=1", server.get(), std::nullopt, QBrush(Qt::green)));
  grid->viewport()->repaint();
  EXPECT_EQ(server->RECNO(), 2u);
}

TEST_F(GridTest, RecordsDeletedOrAppendedThroughTheTableAreFollowed) {
  open();
  ASSERT_TRUE(server->GOTO(3));
  ASSERT_TRUE(server->DELETE());
  EXPECT_EQ(grid->rowOf(3), -1);
  EXPECT_EQ(grid->rowCount(), 5);
  // The new record gets number 8 (seven records plus one) and becomes the current row.
  ASSERT_TRUE(server->APPEND());
  ASSERT_TRUE(server->FIELDPUT("NAME", Value(std::string("Neu"))));
  EXPECT_EQ(grid->rowCount(), 6);
  EXPECT_EQ(grid->recnoAt(grid->currentRow()), 8u);
  EXPECT_EQ(grid->cellText(grid->currentRow(), 2).toStdString(), "Neu");
  // Deleted while notifications were suspended: found hidden while painting
  // and listed anew at the next turn of the event loop.
  server->SUSPENDNOTIFICATION();
  ASSERT_TRUE(server->GOTO(1));
  ASSERT_TRUE(server->DELETE());
  server->RESETNOTIFICATION();
  EXPECT_EQ(grid->rowCount(), 6);
  grid->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(grid->rowOf(1), -1);
  EXPECT_EQ(grid->rowCount(), 5);
}

TEST_F(GridTest, WritingAKeyFieldMovesTheRow) {
  open();
  ASSERT_TRUE(server->SETORDER("NAME"));
  // Adler sorts first by name. Renamed to Zwerg, it moves to the last row and stays current.
  ASSERT_TRUE(server->GOTO(5));  // Adler, first by name
  EXPECT_EQ(grid->rowOf(5), 0);
  ASSERT_TRUE(server->FIELDPUT("NAME", Value(std::string("Zwerg"))));
  EXPECT_EQ(grid->rowOf(5), grid->rowCount() - 1);
  EXPECT_EQ(grid->recnoAt(grid->currentRow()), 5u);
}

TEST_F(GridTest, ChangesFromAnotherHandleShowAfterRefresh) {
  open();
  {
    // The other handle ends with this scope, before REFRESH. Its append adds record 8, so six
    // visible records become seven.
    DBSERVER other(path_);
    ASSERT_TRUE(other.GOTO(2));
    ASSERT_TRUE(other.FIELDPUT("NAME", Value(std::string("Anders"))));
    ASSERT_TRUE(other.APPEND());
  }
  grid->REFRESH();
  EXPECT_EQ(grid->rowCount(), 7);
  EXPECT_EQ(grid->cellText(grid->rowOf(2), 2).toStdString(), "Anders");
}

TEST_F(GridTest, ClosedTableShowsAnEmptyGrid) {
  open();
  // Closing every table empties the grid. Repainting and REFRESH do not bring rows back, and EDIT
  // is refused.
  DBSERVER::CLOSEALL();
  EXPECT_EQ(grid->rowCount(), 0);
  grid->viewport()->repaint();
  grid->REFRESH();
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_FALSE(grid->EDIT());
}

TEST_F(GridTest, AutoCloseOnlyWhenLastClient) {
  struct Other : qx::xbase::ServerClient {
    void serverNotify(DBSERVER&, qx::xbase::ServerEvent, int) override {}
  } other;
  for (const bool otherAttached : {false, true}) {
    SCOPED_TRACE(otherAttached);
    open();
    grid->AUTOCLOSE(qx::grid::AutoClose::ONLYWHENLASTCLIENT);
    // An attached second client keeps the table open when the grid goes; with only the grid
    // attached, releasing it closes the table.
    if (otherAttached) server->attach(&other);
    grid.reset();
    EXPECT_EQ(server->USED(), otherAttached);
    // Detached before the next open() replaces server, so other never stays attached to an earlier
    // server.
    server->detach(&other);
  }
  // Without auto-close the table stays open.
  open();
  grid.reset();
  EXPECT_TRUE(server->USED());
}

TEST_F(GridTest, ClearAndOpenColumnKeepTheColumnsSettings) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->GETCOLUMN("PROJEKT")->CAPTION(" Zugeteiltes Projekt ");
  grid->GETCOLUMN("PROJEKT")->ALIGNMENT(qx::grid::kAlignCenter);
  grid->GETCOLUMN("PROJEKT")->EDITABLE(false);
  grid->GETCOLUMN("PROJEKT")->WIDTH(77);
  // CLEAR closes the columns but keeps their settings, which OPENCOLUMN restores when the field is
  // opened again.
  grid->CLEAR();
  EXPECT_EQ(grid->openColumnCount(), 0);
  EXPECT_EQ(grid->GETOPENCOLUMN(1), nullptr);
  EXPECT_EQ(grid->OPENCOLUMN({"Projekt", "Sex", "Klasse"}), 3);
  ASSERT_EQ(grid->openColumnCount(), 3);
  const auto* p = grid->GETOPENCOLUMN(1);
  EXPECT_EQ(p->NAME(), "PROJEKT");
  EXPECT_EQ(p->CAPTION(), " Zugeteiltes Projekt ");
  EXPECT_EQ(p->ALIGNMENT(), qx::grid::kAlignCenter);
  EXPECT_FALSE(p->EDITABLE());
  EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), 77);
  EXPECT_EQ(grid->GETOPENCOLUMN(2)->NAME(), "SEX");  // a field never shown before
  EXPECT_EQ(grid->GETOPENCOLUMN(2)->CAPTION(), "SEX");
  // Grid column 1 is now PROJEKT, and record 1's project is 3.
  EXPECT_EQ(grid->cellText(grid->rowOf(1), 1).toStdString(), "3");
}

TEST_F(GridTest, PaintingReadsOnlyTheRowsItShows) {
  const std::string path = dir_ + "/Gross.dbf";
  ASSERT_TRUE(qx::xbase::Table::create(path, {{"NAME", 'C', 10, 0}, {"SEX", 'N', 1, 0}}));
  {
    qx::xbase::Table t;
    ASSERT_TRUE(t.open(path));
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(t.appendBlank());
      ASSERT_TRUE(t.fieldPut(0, Value("N" + std::to_string(i))));
      ASSERT_TRUE(t.fieldPut(1, Value(double(i % 2))));
    }
  }
  server = std::make_shared<DBSERVER>(path);
  grid = std::make_unique<BBROWSER>();
  grid->resize(300, 200);
  // The condition is added before USE, so the checks below include evaluating sex=1 for each row
  // painted.
  grid->COLORCONDITION().Add(qx::grid::BCOLORCONDITION("sex=1", server.get(), std::nullopt, QBrush(Qt::green)));
  grid->USE(server);
  grid->show();
  QApplication::processEvents();
  // Rows that fit in the viewport plus two for partial rows at top and bottom; for example 170
  // pixels at 30 per row gives 5 + 2 = 7.
  const int shown = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 2;
  const std::uint64_t listings = grid->rowListings();
  QScrollBar* bar = grid->verticalScrollBar();
  for (const int to : {100, 500, 990, 300, 700}) {  // rows not shown before
    SCOPED_TRACE(to);
    grid->resetRecordsRead();
    bar->setValue(to);
    grid->viewport()->repaint();
    EXPECT_GT(grid->recordsRead(), 0u);
    EXPECT_LE(grid->recordsRead(), static_cast<std::uint64_t>(shown));
    // Painting the same rows again reads nothing.
    grid->resetRecordsRead();
    grid->viewport()->repaint();
    EXPECT_EQ(grid->recordsRead(), 0u);
  }
  // Scrolling and painting must not list the rows again, and the table must stay on record 1.
  EXPECT_EQ(grid->rowListings(), listings);
  EXPECT_EQ(server->RECNO(), 1u);
}
