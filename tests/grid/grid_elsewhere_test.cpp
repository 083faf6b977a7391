// Changes from other workstations, and the write gate.
#include <unistd.h>

#include "grid_fixture.h"

using namespace gridtest;

namespace {

// The file's change time has a resolution the watch must see past.
void tick() { usleep(20000); }

}  // namespace

TEST_F(GridTest, ShowsAnotherWorkstationsWritesWithoutBeingOpenedAgain) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->WATCHINTERVAL(0);  // looked at by hand below
  ASSERT_TRUE(server->SETORDER("NAME"));
  ASSERT_TRUE(server->GOTOP());
  const int row = grid->rowOf(2);  // Zander
  ASSERT_GE(row, 0);
  EXPECT_EQ(grid->cellText(row, 3).trimmed(), "0");
  EXPECT_FALSE(grid->checkForeignChanges());  // nothing happened yet

  // Another handle (another workstation) changes a field, appends and deletes.
  tick();
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.USED());
    ASSERT_TRUE(other.GOTO(2));
    ASSERT_TRUE(other.FIELDPUT("PROJEKT", Value(7.0)));
  }
  EXPECT_TRUE(grid->checkForeignChanges());
  EXPECT_EQ(grid->cellText(grid->rowOf(2), 3).trimmed(), "7");
  EXPECT_EQ(grid->rowCount(), 6);

  tick();
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.APPEND());
    ASSERT_TRUE(other.FIELDPUT("NAME", Value(std::string("Aaron"))));
    ASSERT_TRUE(other.GOTO(7));
    ASSERT_TRUE(other.DELETE());
  }
  EXPECT_TRUE(grid->checkForeignChanges());
  EXPECT_EQ(grid->rowCount(), 6);
  EXPECT_EQ(grid->rowOf(7), -1);
  EXPECT_EQ(grid->rowOf(8), 0);  // "Aaron" first in the name order
  EXPECT_EQ(grid->cellText(0, 2).trimmed(), "Aaron");
}

TEST_F(GridTest, TheWatchLooksByItselfButNotWhileACellIsEdited) {
  open({"KLASSE", "NAME", "PROJEKT"});
  EXPECT_EQ(grid->watchInterval(), 1000);
  grid->WATCHINTERVAL(50);
  tick();
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.GOTO(3));
    ASSERT_TRUE(other.FIELDPUT("PROJEKT", Value(9.0)));
  }
  QTest::qWait(300);
  EXPECT_EQ(grid->cellText(grid->rowOf(3), 3).trimmed(), "9");

  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  grid->CURRENTCOLUMN(3);
  ASSERT_TRUE(grid->EDIT());
  ASSERT_TRUE(grid->editing());
  tick();
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.APPEND());
  }
  EXPECT_FALSE(grid->checkForeignChanges());  // the open editor stays as it is
  grid->commitPendingEdit();
  EXPECT_TRUE(grid->checkForeignChanges());
  EXPECT_EQ(grid->rowCount(), 7);
}

TEST_F(GridTest, AWriteGateMayRefuseAWriteWithItsOwnText) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  bool refuse = true;
  int calls = 0;
  grid->WRITEGATE([&](const std::function<bool()>& write, std::string* refusal) {
    ++calls;
    if (refuse) {
      *refusal = "Gerade nicht.";
      return false;
    }
    return write();
  });
  const int row = grid->rowOf(5);
  EXPECT_FALSE(grid->writeCell(row, 3, QVariant(4)));
  QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Gerade nicht.");
  EXPECT_EQ(fileValue(5, "PROJEKT"), Value(1.0));  // nothing written

  refuse = false;
  EXPECT_TRUE(grid->writeCell(row, 3, QVariant(4)));
  EXPECT_EQ(fileValue(5, "PROJEKT"), Value(4.0));
  EXPECT_EQ(calls, 2);
}

// Another workstation put a new table file in place under the open window
// (a share without locks between workstations lets it): the typed value
// is not written into the deleted file; the window says so and offers to
// open the table again, after which writes go to the new file.
TEST_F(GridTest, ATableReplacedUnderTheWindowIsNotWrittenAndCanBeReopened) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  const std::string fresh = dir_ + "/neu.tmp";
  fs::copy_file(path_, fresh);
  ASSERT_EQ(::rename(fresh.c_str(), path_.c_str()), 0);

  int answer = qx::gui::IDNO;
  qx::gui::setMessageHook([&](const qx::gui::MessageBoxShown& b) {
    boxes.push_back(b);
    return answer;
  });
  for (int reply : {qx::gui::IDNO, qx::gui::IDYES}) {
    answer = reply;
    boxes.clear();
    EXPECT_FALSE(grid->writeCell(grid->rowOf(5), 3, QVariant(4)));
    QApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("\u201ESchueler.dbf\u201C wurde inzwischen ersetzt oder gelöscht"), std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Soll die Tabelle jetzt neu geöffnet werden?"), std::string::npos);
    EXPECT_EQ(fileValue(5, "PROJEKT"), Value(1.0));  // nothing written
  }
  // Reopened on Yes: the grid shows the table and the next write lands.
  boxes.clear();
  ASSERT_GE(grid->rowOf(5), 0);
  EXPECT_TRUE(grid->writeCell(grid->rowOf(5), 3, QVariant(4)));
  EXPECT_EQ(fileValue(5, "PROJEKT"), Value(4.0));
  EXPECT_TRUE(boxes.empty());
}
