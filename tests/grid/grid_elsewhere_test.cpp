// Changes from other workstations, and the cell write guard.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string_view>

#include "grid_fixture.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/writegate.h"

using namespace gridtest;

namespace {

struct Stamp {
  ino_t ino = 0;
  off_t size = 0;
  timespec atime{}, mtime{};
};

Stamp stampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_size, st.st_atim, st.st_mtim};
}

// Sets the file's access and modification times back to `was`, as a file
// system with coarse times or cached attributes shows a change.
void setTimesBack(const std::string& path, const Stamp& was) {
  const timespec times[2] = {was.atime, was.mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  const Stamp now = stampOf(path);
  EXPECT_EQ(now.ino, was.ino);
  EXPECT_EQ(now.size, was.size);
  EXPECT_EQ(now.mtime.tv_sec, was.mtime.tv_sec);
  EXPECT_EQ(now.mtime.tv_nsec, was.mtime.tv_nsec);
}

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
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.USED());
    ASSERT_TRUE(other.GOTO(2));
    ASSERT_TRUE(other.FIELDPUT("PROJEKT", Value(7.0)));
  }
  EXPECT_TRUE(grid->checkForeignChanges());
  EXPECT_EQ(grid->cellText(grid->rowOf(2), 3).trimmed(), "7");
  EXPECT_EQ(grid->rowCount(), 6);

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

// Changes that leave the files' inode, size and modification time as
// they were (a file system with coarse times or cached attributes shows
// them so) are seen all the same: the engine's change counters tell.
TEST_F(GridTest, SeesSameSizeChangesWhoseFileTimesStayTheSame) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->WATCHINTERVAL(0);
  const std::string cdx = dir_ + "/Schueler.cdx";
  struct Case {
    const char* what;
    std::function<bool(DBSERVER&)> change;
    std::function<void()> shown;
  };
  const std::vector<Case> cases = {
      {"a field",
       [](DBSERVER& o) { return o.GOTO(2) && o.FIELDPUT("PROJEKT", Value(7.0)); },
       [&] {
         EXPECT_EQ(grid->rowCount(), 6);
         EXPECT_EQ(grid->cellText(grid->rowOf(2), 3).trimmed(), "7");
       }},
      {"a key field",
       [](DBSERVER& o) { return o.GOTO(3) && o.FIELDPUT("NAME", Value(std::string("Decker"))); },
       [&] { EXPECT_EQ(grid->cellText(grid->rowOf(3), 2).trimmed(), "Decker"); }},
      {"a delete",
       [](DBSERVER& o) { return o.GOTO(5) && o.DELETE(); },
       [&] {
         EXPECT_EQ(grid->rowCount(), 5);
         EXPECT_EQ(grid->rowOf(5), -1);
       }},
      {"a recall",
       [](DBSERVER& o) { return o.GOTO(4) && o.RECALL(); },
       [&] {
         EXPECT_EQ(grid->rowCount(), 6);
         ASSERT_GE(grid->rowOf(4), 0);
         EXPECT_EQ(grid->cellText(grid->rowOf(4), 2).trimmed(), "Gelöscht");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(grid->checkForeignChanges());
    const Stamp table = stampOf(path_), index = stampOf(cdx);
    {
      DBSERVER other(path_);
      ASSERT_TRUE(other.USED());
      ASSERT_TRUE(c.change(other));
    }
    setTimesBack(path_, table);
    setTimesBack(cdx, index);
    EXPECT_TRUE(grid->checkForeignChanges());
    c.shown();
  }
}

// The look on the timer never waits for a writer: while another handle
// holds the index (a batch), it finds nothing and asks again next time.
TEST_F(GridTest, TheLookDoesNotWaitForAWriterAndSeesItsChangeAfterwards) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->WATCHINTERVAL(0);
  int waits = 0;
  std::optional<qx::win::FailPointScope> waitSeen;
  waitSeen.emplace([&](std::string_view step) {
    if (step == qx::xbase::failpoint::kIndexLockWait) ++waits;
    return false;
  });
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.beginBatch());
    ASSERT_TRUE(other.GOTO(6));
    ASSERT_TRUE(other.FIELDPUT("PROJEKT", Value(4.0)));
    EXPECT_FALSE(grid->checkForeignChanges());
    EXPECT_EQ(waits, 0);
    ASSERT_TRUE(other.endBatch());
  }
  waitSeen.reset();
  EXPECT_TRUE(grid->checkForeignChanges());
  EXPECT_EQ(grid->cellText(grid->rowOf(6), 3).trimmed(), "4");
}

TEST_F(GridTest, TheWatchLooksByItselfButNotWhileACellIsEdited) {
  open({"KLASSE", "NAME", "PROJEKT"});
  EXPECT_EQ(grid->watchInterval(), 1000);
  grid->WATCHINTERVAL(50);
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.GOTO(3));
    ASSERT_TRUE(other.FIELDPUT("PROJEKT", Value(9.0)));
  }
  // The timer's look shows it; the deadline only ends a test that fails.
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->cellText(grid->rowOf(3), 3).trimmed() == "9"; }, 10000));

  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  grid->CURRENTCOLUMN(3);
  ASSERT_TRUE(grid->EDIT());
  ASSERT_TRUE(grid->editing());
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.APPEND());
  }
  EXPECT_FALSE(grid->checkForeignChanges());  // the open editor stays as it is
  grid->commitPendingEdit();
  EXPECT_TRUE(grid->checkForeignChanges());
  EXPECT_EQ(grid->rowCount(), 7);
}

TEST_F(GridTest, ACellWriteGuardMayRefuseAWriteWithItsOwnText) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  bool refuse = true;
  int calls = 0;
  grid->CELLWRITEGUARD([&](const std::function<bool()>& write, std::string* refusal) {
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
  qx::gui::setDialogAnswerer([&](const qx::gui::DialogShown& b) {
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

// This workstation's right to write in the folder lapsed while the window
// was open (it was paused past its lease): the typed value is not written;
// the window says what happened and that nothing was saved, and offers to
// open the table again, after which writes land once the right is back.
TEST_F(GridTest, ACellTypedAfterTheRightToWriteLapsedIsNotWrittenAndSaidSo) {
  open({"KLASSE", "NAME", "PROJEKT"});
  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  bool fence = false;
  qx::xbase::setWriteGate(dir_, [] { return true; }, [&] { return fence; });
  qx::gui::setDialogAnswerer([&](const qx::gui::DialogShown& b) {
    boxes.push_back(b);
    return qx::gui::IDYES;
  });
  EXPECT_FALSE(grid->writeCell(grid->rowOf(5), 3, QVariant(4)));
  QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Dieser Arbeitsplatz war eine Weile angehalten oder ohne Verbindung zum "
                               "Datenverzeichnis"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("Die Eingabe wurde nicht gespeichert; es wurde nichts verändert."), std::string::npos);
  EXPECT_NE(boxes[0].text.find("Soll die Tabelle jetzt neu geöffnet werden?"), std::string::npos);
  EXPECT_EQ(fileValue(5, "PROJEKT"), Value(1.0));  // nothing written
  fence = true;
  boxes.clear();
  ASSERT_GE(grid->rowOf(5), 0);
  EXPECT_TRUE(grid->writeCell(grid->rowOf(5), 3, QVariant(4)));
  EXPECT_EQ(fileValue(5, "PROJEKT"), Value(4.0));
  EXPECT_TRUE(boxes.empty());
  qx::xbase::setWriteGate(dir_, {});
}
