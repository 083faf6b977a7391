// An open cell editor and another workstation writing the same field.
#include <QLineEdit>

#include "grid_fixture.h"

using namespace gridtest;

namespace {

// Three rounds of event processing let work that handling one event posts for later also run
// before the checks.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

enum class Leave { Down, Tab, Return, Click, Close };

const char* nameOf(Leave l) {
  switch (l) {
    case Leave::Down: return "Down";
    case Leave::Tab: return "Tab";
    case Leave::Return: return "Return";
    case Leave::Click: return "click on another row";
    case Leave::Close: return "Beenden";
  }
  // Returns an empty name for a value outside the enumerators.
  return "";
}

class GridConflict : public GridTest {
 protected:
  // The wish-entry set-up: cell mode, typing starts an edit, only PROJEKT
  // editable; the editor opened by itself on record 1 (PROJEKT 3).
  QLineEdit* openEditorOnFirstPupil() {
    open({"KLASSE", "NAME", "PROJEKT"});
    // open may leave grid null; returning null lets the caller's ASSERT_NE stop the test.
    if (!grid) return nullptr;
    // An interval of 0 keeps the timer from refreshing rows, so the other workstation's write is
    // only met when the edit is left.
    grid->WATCHINTERVAL(0);
    grid->CURRENTMODE(qx::grid::Mode::CELL);
    grid->EDITABLE(true);
    grid->AUTOEDIT(qx::grid::AutoEdit::SENSITIVE);
    // Columns 1 and 2 are read-only, which leaves PROJEKT in column 3 as the only cell that can be
    // edited.
    grid->GETOPENCOLUMN(1)->EDITABLE(false);
    grid->GETOPENCOLUMN(2)->EDITABLE(false);
    grid->GETOPENCOLUMN(3)->CAPTION(" Wunsch 1 ");
    if (!server->GOTO(1)) return nullptr;
    grid->CURRENTCOLUMN(3);
    grid->setFocus();
    if (!grid->EDIT()) return nullptr;
    // The cast yields null if the editor is not a QLineEdit, and the caller's ASSERT_NE then
    // fails.
    return qobject_cast<QLineEdit*>(grid->editorWidget());
  }

  // Another workstation: a handle of its own on the same file.
  void otherWrites(std::uint32_t recno, const char* field, const Value& v) {
    // The handle is a separate DBSERVER on the same file and is closed when this function returns.
    DBSERVER other(path_);
    ASSERT_TRUE(other.USED());
    ASSERT_TRUE(other.GOTO(recno));
    ASSERT_TRUE(other.FIELDPUT(field, v));
  }

  void leave(QLineEdit* e, Leave how) {
    switch (how) {
      case Leave::Down: QTest::keyClick(e, Qt::Key_Down); break;
      case Leave::Tab: QTest::keyClick(e, Qt::Key_Tab); break;
      case Leave::Return: QTest::keyClick(e, Qt::Key_Return); break;
      case Leave::Click: {
        // Clicks column 1 of record 3's row (model columns count from 0), which moves the focus
        // off the edited row.
        const QRect r = grid->visualRect(grid->model()->index(grid->rowOf(3), 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        break;
      }
      // Close commits the pending edit the way the Beenden button would.
      case Leave::Close: grid->commitPendingEdit(); break;
    }
    settle();
  }
};

}  // namespace

TEST_F(GridConflict, AnotherWorkstationsValueSurvivesTheEditorBeingLeft) {
  for (const Leave how : {Leave::Down, Leave::Tab, Leave::Return, Leave::Click, Leave::Close}) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(nameOf(how)) + (typed ? ", typed" : ", not typed"));
      // TearDown and SetUp give each of the ten combinations a fresh table and grid.
      TearDown();
      SetUp();
      boxes.clear();
      QLineEdit* e = openEditorOnFirstPupil();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->text(), "3");
      // The file now holds 4 while the open editor still shows the 3 it was opened with.
      otherWrites(1, "PROJEKT", Value(4.0));
      if (typed) {
        e->selectAll();
        QTest::keyClicks(e, "5");
      }
      leave(e, how);
      EXPECT_FALSE(grid->editing());
      // In both variants the file keeps 4: leaving untouched writes nothing, and the typed 5 is
      // refused because the shown 3 no longer matches the file.
      EXPECT_EQ(fileValue(1, "PROJEKT"), Value(4.0));
      // The grid shows what the file holds.
      EXPECT_EQ(grid->cellText(grid->rowOf(1), 3), "4");
      if (!typed) {
        // The streamed text is only evaluated when the check fails, which means boxes is not
        // empty, so front() has a box to read.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        continue;
      }
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text,
                "Der Wert in der Spalte \"Wunsch 1\" wurde inzwischen an einem anderen Arbeitsplatz geändert.\n"
                "Er lautet jetzt: 4\n\n"
                "Ihre Eingabe \"5\" wurde nicht gespeichert. Prüfen Sie den Wert und geben Sie ihn bei Bedarf noch "
                "einmal ein.");
    }
  }
}

TEST_F(GridConflict, WhatWasTypedIsWrittenWhenNobodyChangedTheField) {
  struct Case {
    const char* otherField;  // written by the other workstation first, or null
    const char* typed;
    double stored;           // PROJEKT afterwards
  } cases[] = {
      {nullptr, "5", 5},   // nobody else wrote
      {"NAME", "6", 6},    // another field of the record changed: both stand
      {nullptr, "3", 3},   // the shown value typed again
      {nullptr, "", 0},    // emptied: a blank number is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TearDown();
    SetUp();
    boxes.clear();
    QLineEdit* e = openEditorOnFirstPupil();
    ASSERT_NE(e, nullptr);
    // In the "NAME" case, only NAME is changed elsewhere; PROJEKT still matches what the editor
    // showed, so the write goes ahead.
    if (c.otherField) otherWrites(1, c.otherField, Value(std::string("Maier")));
    e->selectAll();
    // An empty entry is made by deleting the selected text, which stores 0.
    if (*c.typed) QTest::keyClicks(e, c.typed);
    else QTest::keyClick(e, Qt::Key_Delete);
    leave(e, Leave::Down);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_EQ(fileValue(1, "PROJEKT"), Value(c.stored));
    if (c.otherField) {
      // The field comes back padded with trailing blanks to its full width.
      EXPECT_EQ(std::get<std::string>(fileValue(1, "NAME")), "Maier               ");
    }
  }
}

TEST_F(GridConflict, ARecordDeletedElsewhereIsNotWrittenAndTheUserIsTold) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "not typed");
    TearDown();
    SetUp();
    boxes.clear();
    QLineEdit* e = openEditorOnFirstPupil();
    ASSERT_NE(e, nullptr);
    {
      DBSERVER other(path_);
      ASSERT_TRUE(other.GOTO(1));
      ASSERT_TRUE(other.DELETE());
    }
    if (typed) QTest::keyClicks(e, "7");
    leave(e, Leave::Down);
    // PROJEKT keeps its 3, whether or not anything was typed.
    EXPECT_EQ(fileValue(1, "PROJEKT"), Value(3.0));  // the deleted record is not written either
    if (!typed) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Dieser Datensatz existiert nicht mehr; er wurde inzwischen an einem anderen Arbeitsplatz gelöscht.\n"
              "Ihre Eingabe wurde nicht gespeichert.");
    EXPECT_EQ(grid->rowOf(1), -1);  // its row is gone
  }
  // A window names the record in its own words.
  TearDown();
  SetUp();
  boxes.clear();
  QLineEdit* e = openEditorOnFirstPupil();
  ASSERT_NE(e, nullptr);
  // The callback supplies the first line of the message for a record deleted elsewhere; the grid
  // adds "Ihre Eingabe wurde nicht gespeichert." after it.
  grid->GONETEXT([this](const std::string& record) {
    Value v;
    EXPECT_TRUE(server->table().getField(record, server->table().fieldIndex("NAME"), &v).ok());
    // "Müller" is six characters but seven bytes, because "ü" takes two bytes in UTF-8, so
    // substr(0, 7) takes exactly the name.
    return "Der Schüler " + std::get<std::string>(v).substr(0, 7) + " ist weg.";
  });
  {
    DBSERVER other(path_);
    ASSERT_TRUE(other.GOTO(1));
    ASSERT_TRUE(other.DELETE());
  }
  QTest::keyClicks(e, "7");
  leave(e, Leave::Close);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Der Schüler Müller ist weg.\nIhre Eingabe wurde nicht gespeichert.");
}

TEST_F(GridConflict, ACheckBoxToggleIsWrittenOnlyOverTheStateItShowed) {
  open({"NAME", "AKTIV"});
  grid->WATCHINTERVAL(0);
  grid->VIEWLOGICAS(qx::grid::LogicView::CHECKBOX);
  grid->CURRENTMODE(qx::grid::Mode::CELL);
  grid->EDITABLE(true);
  // Record 1 starts with AKTIV true and its checkbox shown checked.
  const int row = grid->rowOf(1);  // AKTIV .T.
  ASSERT_EQ(grid->cellChecked(row, 2), std::optional<bool>(true));
  otherWrites(1, "AKTIV", Value(false));
  const QRect r = grid->visualRect(grid->model()->index(row, 1));
  // Clicking the cell would toggle the box from the true it shows, but the file already holds
  // false.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  settle();
  // The toggle is refused because the shown state no longer matches the file.
  EXPECT_EQ(fileValue(1, "AKTIV"), Value(false));  // not toggled back to .T.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("an einem anderen Arbeitsplatz geändert"), std::string::npos);
  // The box is redrawn from the file, so the next click toggles false to true and is written.
  EXPECT_EQ(grid->cellChecked(row, 2), std::optional<bool>(false));
  // Shown as it is now, the next click toggles it.
  boxes.clear();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  settle();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(fileValue(1, "AKTIV"), Value(true));
}
