// The projects window offscreen: its grid and menu, new, edit with the
// notes, delete, reset, the analysis and the numbering check. Boxes and
// dialogs are answered through the hooks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>


#include <fstream>
#include <optional>

#include "data/unreadable.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/menu.h"
#include "projectdays/projects/dlgeditprojekt.h"
#include "projectdays/projects/dlgnotiz.h"
#include "projectdays/projects/dtaprojekte.h"
#include "projectdays/projects/menprojbrowser.h"
#include "projectdays/projects/menuroutines.h"
#include "projects_fixture.h"
#include "tests/common/german_numbers.h"
#include "tests/common/grid_columns.h"
#include "tests/common/other_process.h"

namespace qx::projectdays::test {
namespace {

// Returns everything the command wrote to standard output, read in chunks until end of file. If
// the pipe cannot be opened, the result is empty.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The numbering warning with the CR LF line ends the program builds it with; tests compare it
// through lf.
const char* const kWarning =
    "Fehler in Projektnummerierung gefunden!\r\n\r\nDie Nummerierung MUSS fortlaufend sein.\r\nFügen Sie "
    "gegebenenfalls ein leeres Projekt\r\nmit der fehlenden Nummer ein!";

// What the hook types into the edit dialog and which button it presses.
struct Entry {
  // Each member goes to the edit of the same name. max goes to "MAX" and kosten to "KOSTEN".
  std::string nr, titel, leiter, max, zielgruppe, raum, kosten;
};

// Sets every field, empty strings included, so a case overwrites whatever the dialog preset.
void type(DLGEDITPROJEKT& d, const Entry& e) {
  d.edit("NR")->TextValue(e.nr);
  d.edit("TITEL")->TextValue(e.titel);
  d.edit("LEITER")->TextValue(e.leiter);
  d.edit("MAX")->TextValue(e.max);
  d.edit("ZIELGRUPPE")->TextValue(e.zielgruppe);
  d.edit("RAUM")->TextValue(e.raum);
  d.edit("KOSTEN")->TextValue(e.kosten);
}

// Numbers 1 to 3 in stored order, so the numbering check passes. The values include umlauts, a
// zero cost and cents (12.5, 99.99) for the grid to show.
std::vector<Project> threeProjects() {
  return {{1, "Töpfern", 10, false, "Frau Ärger", 12.5, 3},
          {2, "Schach", 8, false, "Herr Weiß", 0, 0},
          {3, "Theater", 12, false, "Frau Lang", 99.99, 7}};
}

class ProjectsWindow : public ProjectsTest {};

TEST_F(ProjectsWindow, GridColumnsColoursAndMenu) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->caption(), "Projekte");
  // The frame shows the whole designed form.
  EXPECT_GE(w->frame()->width(), w->minimumWidth());
  EXPECT_GE(w->frame()->height(), w->minimumHeight());
  EXPECT_GT(w->minimumWidth(), 500);
  // The grid ends above the close button, so the form's controls do not overlap.
  EXPECT_TRUE(w->PROJEKTBROWSER->geometry().bottom() < w->button("PSHCLOSE")->geometry().top());
  grid::BBROWSER& g = *w->PROJEKTBROWSER;
  EXPECT_EQ(g.CURRENTMODE(), grid::Mode::BROWSE);
  // Columns count from 1 in GETOPENCOLUMN, and cellText's column argument also counts from 1, but
  // its row counts from 0. So cellText(0, 3) is the first row's Titel and cellText(2, 12) is the
  // third row's Kosten.
  ASSERT_EQ(g.openColumnCount(), 13);
  const char* captions[] = {"Nr",     "Projekt-Leiter", "Titel", "Maximal", "Teilnehmer", "Wahl 1",    "Wahl 2",
                            "Wahl 3", "Plus",           "Minus", "Zielgruppe", "Kosten",  "Raum"};
  for (int c = 1; c <= 13; ++c) EXPECT_EQ(g.GETOPENCOLUMN(c)->CAPTION(), captions[c - 1]) << c;
  ASSERT_EQ(g.rowCount(), 3);
  EXPECT_EQ(g.cellText(0, 3).trimmed().toStdString(), "Töpfern");
  EXPECT_EQ(g.cellText(2, 12).trimmed().toStdString(), "99,99");
  // Rows alternate light blue and white; the counters have their own colours.
  const QColor light(197, 240, 255), white(255, 255, 255);
  // Rows 0 and 2 are light and row 1 is white, so the alternation starts light on the first row.
  EXPECT_EQ(g.cellBackground(0, 1).color(), light);
  EXPECT_EQ(g.cellBackground(1, 1).color(), white);
  EXPECT_EQ(g.cellBackground(2, 3).color(), light);
  // By the caption list, column 5 is Teilnehmer, 9 is Plus and 10 is Minus.
  EXPECT_EQ(g.cellBackground(1, 5).color(), gui::predefinedColor(4));  // Teilnehmer: red
  EXPECT_EQ(g.cellForeground(1, 5), gui::predefinedColor(6));           // yellow text
  EXPECT_EQ(g.cellBackground(0, 9).color(), gui::predefinedColor(2));  // Plus: green
  EXPECT_EQ(g.cellBackground(0, 10).color(), gui::predefinedColor(1)); // Minus: blue
  EXPECT_EQ(g.cellForeground(0, 10), gui::predefinedColor(6));
  // In browse mode no cell of the first row is editable.
  for (int c = 1; c <= 13; ++c) EXPECT_FALSE(g.cellEditable(0, c)) << c;
  // The class commands are off in this window's menu only.
  ASSERT_NE(w->menu(), nullptr);
  EXPECT_FALSE(w->menu()->isEnabled("PREVIOUSKLASSE"));
  EXPECT_FALSE(w->menu()->isEnabled("NEXTKLASSE"));
  EXPECT_TRUE(w->menu()->isEnabled("GOTOP"));
  // A second menu built for the same window still has NEXTKLASSE enabled. So the disabling is done
  // on the window's own menu, not by MENDATA itself.
  auto other = data::MENDATA(w);
  EXPECT_TRUE(other->isEnabled("NEXTKLASSE"));
  // Tooltips and texts of the buttons.
  EXPECT_EQ(w->button("PSHBACK")->text().toStdString(), "&Zurücksetzen");
  EXPECT_EQ(w->button("PSHBACK")->toolTip().toStdString(), "Ermittelte Zahlen für Projekte zurücksetzen");
  // Opening a correctly numbered table shows no box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ProjectsWindow, DesignedSizeShowsEveryColumn) {
  // A school's 30 projects: the vertical scroll bar is there.
  std::vector<Project> many;
  for (int i = 1; i <= 30; ++i)
    many.push_back({i, "Kreatives Gestalten mit Holz " + std::to_string(i), 20, false, "Frau Müller-Lüdenscheid", 12.5, 18});
  makeProjects(many);
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  grid::BBROWSER& g = *w->PROJEKTBROWSER;
  ASSERT_TRUE(g.isVisible());
  // The window opens at its own size hint.
  EXPECT_EQ(w->size(), w->sizeHint());
  EXPECT_TRUE(g.verticalScrollBar()->isVisible());
  ASSERT_NO_FATAL_FAILURE(qx::test::expectEveryColumnInView(g, 13));
  QHeaderView* h = g.horizontalHeader();
  // Header sections count from 0: 0 is Nr, 3 Maximal, 9 Minus and 11 Kosten. These number columns
  // must keep their widths when the window grows.
  const int widthBefore[] = {h->sectionSize(0), h->sectionSize(3), h->sectionSize(9), h->sectionSize(11)};
  // No column narrower than its caption.
  for (int s = 0; s < 13; ++s)
    EXPECT_GE(h->sectionSize(s), QFontMetrics(g.font()).horizontalAdvance(
                                     QString::fromStdString(g.GETOPENCOLUMN(s + 1)->CAPTION())))
        << g.GETOPENCOLUMN(s + 1)->CAPTION();
  // A wider window gives the title its room back (30 characters shown whole),
  // the number columns keep theirs, every column still in view.
  const int titleWidth = QFontMetrics(g.font()).horizontalAdvance(QStringLiteral("Kreatives Gestalten mit Holz 30"));
  // Section 2 is Titel; at the designed size it is narrower than the longest title.
  EXPECT_LT(h->sectionSize(2), titleWidth);
  // 400 more pixels of frame. The title must gain enough to show its text whole, while the number
  // columns stay as they were.
  w->frame()->resize(w->frame()->width() + 400, w->frame()->height());
  QApplication::processEvents();
  EXPECT_GT(h->sectionSize(2), titleWidth);
  EXPECT_EQ(h->sectionSize(0), widthBefore[0]);
  EXPECT_EQ(h->sectionSize(3), widthBefore[1]);
  EXPECT_EQ(h->sectionSize(9), widthBefore[2]);
  EXPECT_EQ(h->sectionSize(11), widthBefore[3]);
  // Section 12, Raum, still ends inside the viewport, so the last column is in view.
  EXPECT_LE(h->sectionViewportPosition(12) + h->sectionSize(12), g.viewport()->width());
}

TEST_F(ProjectsWindow, NewProjectIsAppendedWithItsFieldsAndMemosVisibleToAnotherProcess) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  bool notizEnabled = true;
  std::string dialogCaption;
  // The hook acts as the user. It runs inside PSHNEU in place of showing the dialog, records what
  // it saw and presses OK.
  gui::DialogAnswererScope hook([&](gui::Dialog& d) {
    auto* e = dynamic_cast<DLGEDITPROJEKT*>(&d);
    ASSERT_NE(e, nullptr);
    dialogCaption = e->caption();
    notizEnabled = e->control("PSHNOTIZ")->isEnabled();
    EXPECT_EQ(e->TITEL(), "");
    EXPECT_EQ(e->NUMMER(), 0);
    // The leader is longer than the LEITER field; the dbfread check expects it cut to its first 20
    // characters.
    type(*e, {"4", "Fotografie mit alten Kameras", "Herr Überlänge-Meyerhofer-Schmidt", "15", "Klassen 8-10",
              "Raum 204", "12,5"});
    e->runCommand("PSHOK");
  });
  w->PSHNEU();
  EXPECT_EQ(dialogCaption, "Neues Projekt anlegen");
  // The notes button is off while a new project is entered.
  EXPECT_FALSE(notizEnabled);
  // The record is appended as the fourth, and both server and grid move to it (grid rows count
  // from 0, so row 3).
  ASSERT_EQ(fileRecCount(), 4u);
  EXPECT_EQ(w->Server()->RECNO(), 4u);
  EXPECT_EQ(w->PROJEKTBROWSER->rowCount(), 4);
  EXPECT_EQ(w->PROJEKTBROWSER->currentRow(), 3);

  // The notes are entered through "Bearbeiten" of the new project.
  {
    // The edit dialog opens the notes through PSHNOTIZ while it is still open. The hook therefore
    // sees both dialogs and tells them apart by type.
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      if (auto* n = dynamic_cast<DLGNOTIZ*>(&d)) {
        // The caption is the stored title, 28 characters padded to the 30-character field, hence
        // the two trailing blanks.
        EXPECT_EQ(n->caption(), "Fotografie mit alten Kameras  ");
        n->edit("BESCHREIB")->TextValue("Wir bauen eine Lochkamera.\r\nÄltere Geräte bitte mitbringen.");
        n->edit("BESONDERES")->TextValue("Dunkelkammer nötig");
        n->runCommand("PSHCLOSE");
      } else if (auto* e = dynamic_cast<DLGEDITPROJEKT*>(&d)) {
        e->runCommand("PSHNOTIZ");
        e->runCommand("PSHOK");
      }
    });
    w->PSHEDIT();
  }

  // An outside reader, python's dbfread, reads the fourth record with the cp1252 encoding. It must
  // see the fields and both memos exactly as this process wrote them.
  const std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('" + folder + "Projekte.dbf', encoding='cp1252')\n"
      "r = list(t)[3]\n"
      "print(r['NR'], repr(r['TITEL']), repr(r['LEITER']), r['MAXIMUM'], r['KOSTEN'], repr(r['RAUM']),\n"
      "      repr(r['ZIELGRUPPE']), r['TEILNEHMER'], r['ERSTWAHL'], r['PLUS'], r['MINUS'])\n"
      "print(repr(r['BESCHREIB']), repr(r['BESONDERES']))\n";
  std::ofstream(root + "/read.py") << script;
  // If the module is missing, the test is skipped rather than failed.
  if (run("/usr/bin/python3 -c 'import dbfread' 2>&1 && echo ok").find("ok") == std::string::npos)
    GTEST_SKIP() << "python3-dbfread is not installed";
  // The path is our own temporary folder; no outside text reaches the command.
  // The leader is cut to its field; the counters stay blank as appended.
  EXPECT_EQ(run("/usr/bin/python3 " + root + "/read.py 2>&1"),
            "4 'Fotografie mit alten Kameras' 'Herr Überlänge-Meyer' 15 12.5 'Raum 204' 'Klassen 8-10' None None None None\n"
            "'Wir bauen eine Lochkamera.\\r\\nÄltere Geräte bitte mitbringen.' 'Dunkelkammer nötig'\n");
}

TEST_F(ProjectsWindow, NewProjectCancelledOrClosedWritesNothing) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  const auto before = rawRecords();
  // The two ways of ending without OK: the cancel button and closing the dialog.
  const std::function<void(DLGEDITPROJEKT&)> endings[] = {
      [](DLGEDITPROJEKT& e) { e.runCommand("PSHCANCEL"); },
      [](DLGEDITPROJEKT& e) { e.close(); },
  };
  for (const auto& end : endings) {
    bool ergebnis = true;
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      auto& e = dynamic_cast<DLGEDITPROJEKT&>(d);
      type(e, {"4", "Neu", "", "5", "", "", ""});
      end(e);
      // ERGEBNIS is read after the ending, so it reports the result the dialog ended with.
      ergebnis = e.ERGEBNIS();
    });
    w->PSHNEU();
    EXPECT_FALSE(ergebnis);
  }
  // The file is byte-identical after both attempts.
  EXPECT_EQ(rawRecords(), before);
}

TEST_F(ProjectsWindow, EmptyFieldsGiveNumberZeroAndTheCheckWarnsOnClose) {
  // An empty table, so the appended record is the only one; its number 0 breaks the numbering, as
  // the "zero" case of the numbering test also shows.
  makeProjects({});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  // OK on an untouched dialog, so every edit is empty.
  gui::DialogAnswererScope hook([](gui::Dialog& d) { d.runCommand("PSHOK"); });
  w->PSHNEU();
  ASSERT_EQ(fileRecCount(), 1u);
  EXPECT_EQ(xb::numberOf(fileValue(1, "NR")), 0);
  EXPECT_EQ(xb::numberOf(fileValue(1, "MAXIMUM")), 0);
  EXPECT_EQ(xb::numberOf(fileValue(1, "KOSTEN")), 0);
  // An empty title is stored as 30 blanks, the field's width.
  EXPECT_EQ(xb::textOf(fileValue(1, "TITEL")), std::string(30, ' '));
  // Closing runs the numbering check, which finds the record numbered 0 and warns.
  w->PSHCLOSE();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, lf(kWarning));
  EXPECT_EQ(boxes[0].caption, "ACHTUNG!");
}

TEST_F(ProjectsWindow, ValuesOutsideTheFieldsAreRefusedAndTheDialogStaysOpen) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  const struct {
    Entry entry;
    const char* message;
  } cases[] = {
      {{"-5", "T", "", "5", "", "", ""}, "Die Projekt-Nummer muss zwischen 0 und 99 liegen."},
      {{"4", "T", "", "-1", "", "", ""}, "Die maximale Teilnehmerzahl muss zwischen 0 und 999 liegen."},
      {{"4", "T", "", "5", "", "", "99999"}, "Die Kosten müssen zwischen 0,00 und 99,99 liegen."},
      {{"4", "T", "", "5", "", "", "-1,5"}, "Die Kosten müssen zwischen 0,00 und 99,99 liegen."},
  };
  // Each case has exactly one value outside its range: a negative number, a negative maximum,
  // costs above 99,99 and negative costs.
  for (const auto& c : cases) {
    boxes.clear();
    bool stayedOpen = false;
    // The hook presses OK twice. The first time, with the bad value, one "Hinweis" box must appear
    // and the dialog must stay open. The second time, with corrected values, the dialog ends and a
    // record is appended.
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      auto& e = dynamic_cast<DLGEDITPROJEKT&>(d);
      type(e, c.entry);
      e.runCommand("PSHOK");
      // Both are checked, so an OK that ended the dialog with a false result would not count as
      // staying open.
      stayedOpen = !e.ended() && !e.ERGEBNIS();
      // Corrected, it ends.
      type(e, {"4", "T", "", "5", "", "", "99,99"});
      e.runCommand("PSHOK");
    });
    w->PSHNEU();
    EXPECT_TRUE(stayedOpen) << c.message;
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    EXPECT_EQ(boxes[0].text, lf(c.message));
    EXPECT_EQ(boxes[0].caption, "Hinweis");
    EXPECT_EQ(boxes[0].icon, unsigned(gui::MB_ICONEXCLAMATION));
  }
  // Four corrected projects, each stored as the corrected values.
  const auto recs = rawRecords();
  // Three starting records plus one corrected record per case make 7.
  ASSERT_EQ(recs.size(), 7u);
  for (std::uint32_t r = 4; r <= 7; ++r) {
    EXPECT_EQ(xb::numberOf(fileValue(r, "NR")), 4);
    EXPECT_EQ(xb::numberOf(fileValue(r, "KOSTEN")), 99.99);
  }
}

TEST_F(ProjectsWindow, WordsAreRefusedAndACostIsReadWithPointOrComma) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  const struct {
    Entry entry;
    const char* message;  // empty: stored
    double kosten;
  } cases[] = {
      // The edits hold 3, 2 and 5 characters: "zwa", "vi", "zehn".
      {{"4", "T", "", "zwanzig", "", "", ""}, "Bei \"Maximale Teilnehmerzahl\" ist \"zwa\" keine Zahl.", 0},
      {{"vier", "T", "", "20", "", "", ""}, "Bei \"Projekt-Nummer\" ist \"vi\" keine Zahl.", 0},
      {{"4", "T", "", "20", "", "", "zehn"}, "Bei \"Voraussichtliche Kosten\" ist \"zehn\" keine Zahl.", 0},
      {{"4", "T", "", "20", "", "", "12.50"}, "", 12.5},
      {{"5", "T", "", "20", "", "", "7,25"}, "", 7.25},
  };
  // Each case first notes the record count, so a refused entry can be shown to add nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    boxes.clear();
    const std::uint32_t before = fileRecCount();
    bool refused = false;
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      auto& e = dynamic_cast<DLGEDITPROJEKT&>(d);
      type(e, c.entry);
      e.runCommand("PSHOK");
      // A refused OK leaves the dialog open. Cancel then ends it so that PSHNEU can return.
      refused = !e.ended();
      if (refused) e.runCommand("PSHCANCEL");
    });
    w->PSHNEU();
    // An empty message marks a case that must be stored.
    if (*c.message) {
      EXPECT_TRUE(refused);
      EXPECT_EQ(fileRecCount(), before);
      ASSERT_EQ(boxes.size(), 1u);
      // Only a part of the box text is searched for, so text around it does not matter.
      EXPECT_NE(boxes[0].text.find(c.message), std::string::npos) << boxes[0].text;
    } else {
      EXPECT_FALSE(refused);
      EXPECT_TRUE(boxes.empty());
      ASSERT_EQ(fileRecCount(), before + 1);
      bool found = false;
      // The new record is found by its number, 4 or 5, and its cost compared: "12.50" must read as
      // 12.5 and "7,25" as 7.25.
      for (std::uint32_t r = 1; r <= fileRecCount(); ++r)
        if (xb::numberOf(fileValue(r, "NR")) == std::atoi(c.entry.nr.c_str())) {
          EXPECT_DOUBLE_EQ(xb::numberOf(fileValue(r, "KOSTEN")), c.kosten);
          found = true;
        }
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(ProjectsWindow, RefusedAppendWritesIntoNoRecord) {
  makeProjects(threeProjects());
  // An index file the engine cannot read: the table is shown, every write refused.
  { std::ofstream(folder + "Projekte.cdx", std::ios::binary | std::ios::trunc) << std::string(1024, 'x'); }
  // Snapshot taken before the window opens, so the bytes after the refused append can be compared
  // with the untouched file.
  const auto before = rawRecords();
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Server()->USED());
  // The current record is kept, to show that the refused append does not move the record pointer.
  const std::uint32_t current = w->Server()->RECNO();
  gui::DialogAnswererScope hook([](gui::Dialog& d) {
    type(dynamic_cast<DLGEDITPROJEKT&>(d), {"9", "Überschrieben", "X", "9", "X", "X", "9,99"});
    d.runCommand("PSHOK");
  });
  w->PSHNEU();
  EXPECT_EQ(rawRecords(), before);
  EXPECT_EQ(w->Server()->RECNO(), current);
  ASSERT_FALSE(boxes.empty());
  // Only the last box is compared.
  EXPECT_EQ(boxes.back().text, lf("Das Projekt konnte nicht angelegt werden.\r\nBitte versuchen Sie es später noch einmal."));
}

TEST_F(ProjectsWindow, EditShowsTheStoredValuesAndChangesOnlyThatRecord) {
  // The second record has number 5 and maximum 120, so the dialog must show a three-digit value
  // and a number that differs from the record's position.
  makeProjects({{1, "Töpfern", 10}, {5, "Schach", 120, false, "Herr Weiß", 12.5, 4}, {3, "Theater", 12}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  const auto before = rawRecords();
  // PSHEDIT works on the server's current record, which GOTO(2) selects.
  ASSERT_TRUE(w->Server()->GOTO(2));
  struct Shown {
    std::string nr, max, kosten, titel, leiter, caption;
    bool notiz = false;
  } shown;
  gui::DialogAnswererScope hook([&](gui::Dialog& d) {
    auto& e = dynamic_cast<DLGEDITPROJEKT&>(d);
    // Values are read as the edits show them, before any change.
    shown = {e.edit("NR")->TextValue(),   e.edit("MAX")->TextValue(),    e.edit("KOSTEN")->TextValue(),
             e.edit("TITEL")->TextValue(), e.edit("LEITER")->TextValue(), e.caption(),
             e.control("PSHNOTIZ")->isEnabled()};
    // OK without changes returns the same values.
    EXPECT_EQ(e.NUMMER(), 5);
    EXPECT_EQ(e.MAXIMAL(), 120);
    EXPECT_DOUBLE_EQ(e.KOSTEN(), 12.5);
    // Only the title changes, so every other field must come back as stored.
    e.edit("TITEL")->TextValue("Schach für Anfänger");
    e.runCommand("PSHOK");
  });
  w->PSHEDIT();
  // Number right-aligned in 2 characters, cost with two decimals and a comma, texts padded to
  // their field widths of 30 and 20.
  EXPECT_EQ(shown.nr, " 5");
  EXPECT_EQ(shown.max, "120");
  EXPECT_EQ(shown.kosten, "12,50");
  EXPECT_EQ(shown.titel, "Schach" + std::string(24, ' '));
  EXPECT_EQ(shown.leiter, "Herr Weiß" + std::string(11, ' '));
  EXPECT_EQ(shown.caption, "Projekt bearbeiten");
  EXPECT_TRUE(shown.notiz);
  const auto after = rawRecords();
  // Records 1 and 3 are byte-equal; only record 2 changed.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(xb::textOf(fileValue(2, "TITEL")), "Schach für Anfänger" + std::string(11, ' '));
  EXPECT_EQ(xb::numberOf(fileValue(2, "MAXIMUM")), 120);
  EXPECT_EQ(xb::numberOf(fileValue(2, "KOSTEN")), 12.5);
  EXPECT_EQ(xb::numberOf(fileValue(2, "NR")), 5);
  // TEILNEHMER is not on the dialog and keeps its 4.
  EXPECT_EQ(xb::numberOf(fileValue(2, "TEILNEHMER")), 4);
  EXPECT_EQ(xb::textOf(fileValue(2, "BESCHREIB")), "Alte Beschreibung");
}

// Qt puts the C library's numbers to the system's language at start; with a
// German one, OK on an unchanged dialog must keep the cents of the cost.
TEST_F(ProjectsWindow, UnchangedCostKeepsItsCentsUnderAGermanLocale) {
  makeProjects({{1, "Töpfern", 18, false, "Fr. Kowalski", 8.5}, {2, "Schach", 20, false, "Hr. Petrov", 12.25}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  // The German locale is switched on only after the window is open, so only the edit round trips
  // run under it.
  qx::test::GermanNumbers german;
  if (!german.active()) GTEST_SKIP() << "no German locale available";
  // Each record is confirmed unchanged, and its cents must survive: 8.5 and 12.25.
  for (std::uint32_t r : {1u, 2u}) {
    ASSERT_TRUE(w->Server()->GOTO(r));
    gui::DialogAnswererScope hook([](gui::Dialog& d) { d.runCommand("PSHOK"); });
    w->PSHEDIT();
  }
  EXPECT_DOUBLE_EQ(xb::numberOf(fileValue(1, "KOSTEN")), 8.5);
  EXPECT_DOUBLE_EQ(xb::numberOf(fileValue(2, "KOSTEN")), 12.25);
}

TEST_F(ProjectsWindow, NotesAreStoredEvenWhenTheEditIsCancelled) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  // The third record's description is the fixture's "Alte Beschreibung".
  ASSERT_TRUE(w->Server()->GOTO(3));
  const auto before = rawRecords();
  std::string shownText;
  gui::DialogAnswererScope hook([&](gui::Dialog& d) {
    // The notes dialog is closed by its close box, and the edit dialog is then cancelled. The new
    // description must still reach the file.
    if (auto* n = dynamic_cast<DLGNOTIZ*>(&d)) {
      shownText = n->BESCHREIBUNG();
      n->edit("BESCHREIB")->TextValue("Neue Beschreibung");
      n->close();  // the close box ends it as well
    } else if (auto* e = dynamic_cast<DLGEDITPROJEKT*>(&d)) {
      e->edit("TITEL")->TextValue("Nicht gespeichert");
      e->runCommand("PSHNOTIZ");
      e->runCommand("PSHCANCEL");
    }
  });
  w->PSHEDIT();
  EXPECT_EQ(shownText, "Alte Beschreibung");
  EXPECT_EQ(xb::textOf(fileValue(3, "BESCHREIB")), "Neue Beschreibung");
  // BESONDERES was never written by the fixture and reads as empty.
  EXPECT_EQ(xb::textOf(fileValue(3, "BESONDERES")), "");
  // The cancelled title change leaves "Theater" padded to 30.
  EXPECT_EQ(xb::textOf(fileValue(3, "TITEL")), "Theater" + std::string(23, ' '));
  const auto after = rawRecords();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
}

TEST_F(ProjectsWindow, DeleteAsksWithNoPreselectedAndRemovesOnYes) {
  // The record at position 2 has number 5, so the question must name the project's number and not
  // its position.
  makeProjects({{1, "Töpfern", 10}, {5, "Schach", 8}, {3, "Theater", 12}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Server()->GOTO(2));
  // No comes first and must leave both the grid and the file unchanged.
  answer = gui::IDNO;
  w->PSHKILL();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Abfrage");
  EXPECT_EQ(boxes[0].defaultButton, gui::IDNO);
  EXPECT_EQ(boxes[0].text,
            lf("WICHTIGE HINWEISE:\r\n1. Die Sortierung der Projekt MUSS fortlaufend und ohne\r\n   Unterbrechung sein. "
            "Falls Sie ein Projekt löschen so fügen\r\n   Sie bitte ein leeres Projekt mit der gelöschten Nummer "
            "ein\r\n   oder Nummerieren die Projekte neu durch!\r\n\r\n2. Sobald Sie Projekte bereits den Schülern "
            "zugeordnet haben,\r\n   darf die Gesamtanzahl der Projekte hier nicht reduziert werden!\r\n   Abhilfe "
            "bei Löschen wie unter 1. erwähnt.\r\n\r\n Projekt Nr. 5 tatsächlich löschen?"));
  EXPECT_EQ(w->PROJEKTBROWSER->rowCount(), 3);
  // deletedIn reads the deleted flag from a record's raw bytes.
  EXPECT_FALSE(xb::Table::deletedIn(rawRecords()[1]));

  answer = gui::IDYES;
  w->PSHKILL();
  // Yes marks record 2 deleted but keeps it in the file; the other two stay live.
  EXPECT_TRUE(xb::Table::deletedIn(rawRecords()[1]));
  EXPECT_FALSE(xb::Table::deletedIn(rawRecords()[0]));
  EXPECT_FALSE(xb::Table::deletedIn(rawRecords()[2]));
  // The grid drops the deleted row, and the pointer moves to record 1, the first row.
  EXPECT_EQ(w->PROJEKTBROWSER->rowCount(), 2);
  EXPECT_EQ(w->Server()->RECNO(), 1u);
  EXPECT_EQ(w->PROJEKTBROWSER->currentRow(), 0);
}

TEST_F(ProjectsWindow, EditAndDeleteOnAnEmptyGridDoNothing) {
  // The file holds a single deleted record, so the grid has no rows.
  makeProjects({{1, "Gelöscht", 10, true}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->PROJEKTBROWSER->rowCount(), 0);
  const auto before = rawRecords();
  int dialogs = 0;
  gui::DialogAnswererScope hook([&](gui::Dialog& d) {
    ++dialogs;
    d.runCommand("PSHOK");
  });
  // Yes is set so that a delete question, if one came up, would be confirmed. No dialog and no box
  // may appear at all.
  answer = gui::IDYES;
  w->PSHEDIT();
  w->PSHKILL();
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(rawRecords(), before);
}

TEST_F(ProjectsWindow, ResetZeroesTheSixCountersOnYesOnly) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  const auto before = rawRecords();
  answer = gui::IDNO;
  // No leaves the file byte-identical.
  w->PSHBACK();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            lf("Hiermit können Sie die bereits ermittelten Zahlen\r\nder Projekte zurücksetzen!\r\n\r\nSoll dies geschehen?"));
  EXPECT_EQ(boxes[0].defaultButton, gui::IDNO);
  EXPECT_EQ(rawRecords(), before);
  answer = gui::IDYES;
  w->PSHBACK();
  // After Yes, the six counters are 0 in every record, while maximum and number keep their values.
  for (std::uint32_t r = 1; r <= 3; ++r) {
    for (const char* f : {"TEILNEHMER", "ERSTWAHL", "ZWEITWAHL", "DRITTWAHL", "PLUS", "MINUS"})
      EXPECT_EQ(xb::numberOf(fileValue(r, f)), 0) << r << f;
    EXPECT_EQ(xb::numberOf(fileValue(r, "MAXIMUM")), threeProjects()[r - 1].maximum);
    EXPECT_EQ(xb::numberOf(fileValue(r, "NR")), r);
  }
  // Row 2's Teilnehmer column showed 7 and now shows 0, so the grid is refreshed after the reset.
  EXPECT_EQ(w->PROJEKTBROWSER->cellText(2, 5).trimmed().toStdString(), "0");
}

TEST_F(ProjectsWindow, NumberingCheckInStoredOrder) {
  const struct {
    const char* name;
    std::vector<Project> rows;
    bool warns;
  } cases[] = {
      {"empty", {}, false},
      {"1 2 3", {{1, "a", 1}, {2, "b", 1}, {3, "c", 1}}, false},
      {"gap 1 3", {{1, "a", 1}, {3, "c", 1}}, true},
      {"twice 1 1 2", {{1, "a", 1}, {1, "b", 1}, {2, "c", 1}}, true},
      {"from 2", {{2, "a", 1}, {3, "b", 1}}, true},
      {"zero", {{0, "a", 1}, {1, "b", 1}}, true},
      {"stored 2 1", {{2, "a", 1}, {1, "b", 1}}, true},
      {"stored 1 3 2", {{1, "a", 1}, {3, "b", 1}, {2, "c", 1}}, true},
      {"deleted ignored", {{1, "a", 1}, {2, "x", 1, true}, {2, "b", 1}}, false},
      {"deleted left a gap", {{1, "a", 1}, {2, "x", 1, true}, {3, "b", 1}}, true},
  };
  // Each case starts from new files. The old index and memo files are removed too, so nothing of
  // the previous case remains.
  for (const auto& c : cases) {
    std::error_code ec;
    for (const char* f : {"Projekte.dbf", "Projekte.cdx", "Projekte.fpt"}) fs::remove(folder + f, ec);
    makeProjects(c.rows);
    boxes.clear();
    // inSequence starts at the opposite of the expected verdict, so an output left untouched fails
    // the check.
    bool inSequence = c.warns;
    ASSERT_TRUE(projectNumbersInSequence(folder, &inSequence).ok()) << c.name;
    EXPECT_EQ(inSequence, !c.warns) << c.name;
    DTAPROJEKTE* w = open();
    ASSERT_NE(w, nullptr);
    // Numbers must run 1, 2, 3 and so on in stored order. Deleted records are skipped, so a
    // deleted 2 followed by a live 2 passes, while one followed by 3 leaves a gap.
    EXPECT_EQ(w->CHECKPROJEKTE(), !c.warns) << c.name;
    ASSERT_EQ(boxes.size(), c.warns ? 1u : 0u) << c.name;
    if (c.warns) {
      EXPECT_EQ(boxes[0].text, lf(kWarning));
      EXPECT_EQ(boxes[0].caption, "ACHTUNG!");
      EXPECT_EQ(boxes[0].icon, unsigned(gui::MB_ICONEXCLAMATION));
    }
    // The window is closed and its deletion run, so the next case opens its own window on the new
    // table.
    w->closeWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ProjectsWindow, CloseChecksStoresThePlacementAndCloses) {
  // Numbers 1 and 3 leave a gap, so closing warns.
  makeProjects({{1, "a", 1}, {3, "c", 1}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  w->PSHCLOSE();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The window closes even after the warning.
  EXPECT_TRUE(shell->children().empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, lf(kWarning));
  // The placement goes to the ini file named in SetUp, inside the data folder.
  std::ifstream ini(folder + "QXProjekt.ini");
  const std::string content((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("[Projekte]"), std::string::npos) << content;
  EXPECT_NE(content.find("Position="), std::string::npos) << content;
}

TEST_F(ProjectsWindow, AnalysisOfKnownCounts) {
  // 10 pupils and 1 deleted; 3 projects with maxima 4 + 3 + 2 and one deleted with 50.
  makePupilCount(10, 1);
  // Worked: 10 pupils over 3 projects is about 3.3, shown as 3. Places are 4 + 3 + 2 = 9, so one
  // pupil is left without a place. The deleted project's 50 and the deleted pupil are not counted.
  makeProjects({{1, "a", 4}, {2, "b", 3}, {3, "x", 50, true}, {3, "c", 2}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  // The analysis must not move the pointer away from record 2.
  ASSERT_TRUE(w->Server()->GOTO(2));
  w->PSHANALYSE();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Analyse der Projektdaten");
  EXPECT_EQ(boxes[0].icon, unsigned(gui::MB_ICONINFORMATION));
  EXPECT_EQ(boxes[0].text,
            lf("10 Schüler und 3 Projekte sind vorhanden.\r\nDies ergibt rund 3 Schüler pro Projekt.\r\n\r\n"
            "Maximale Anzahl von angebotenen Projektplätzen: 9\r\nFür 1 Schüler gibt es keinen Projektplatz."));
  // The current record stays the same.
  EXPECT_EQ(w->Server()->RECNO(), 2u);
  EXPECT_EQ(w->PROJEKTBROWSER->currentRow(), 1);
}

TEST_F(ProjectsWindow, AnalysisWithNoPupilsAndWithNoProjects) {
  const struct {
    int pupils;
    std::vector<Project> projects;
    const char* text;
  } cases[] = {
      {0, {{1, "a", 4}, {2, "b", 3}},
       "0 Schüler und 2 Projekte sind vorhanden.\r\nDies ergibt rund 0 Schüler pro Projekt.\r\n\r\n"
       "Maximale Anzahl von angebotenen Projektplätzen: 7\r\nEs sind 7 Projektplätze zu viel vorhanden."},
      {7, {},
       "7 Schüler und 0 Projekte sind vorhanden.\r\nDies ergibt rund 0 Schüler pro Projekt.\r\n\r\n"
       "Maximale Anzahl von angebotenen Projektplätzen: 0\r\nFür 7 Schüler gibt es keinen Projektplatz."},
  };
  // Pupil and project files are removed before each case, so the counts come from this case only.
  for (const auto& c : cases) {
    std::error_code ec;
    for (const char* f : {"Projekte.dbf", "Projekte.cdx", "Projekte.fpt", "Schueler.dbf", "Schueler.cdx"})
      fs::remove(folder + f, ec);
    // makePupilCount(0) still writes a pupils table, one with no rows.
    makePupilCount(c.pupils);
    makeProjects(c.projects);
    boxes.clear();
    DTAPROJEKTE* w = open();
    ASSERT_NE(w, nullptr);
    w->PSHANALYSE();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, lf(c.text));
    w->closeWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Holds a table exclusively, in this process through a handle of its own or
// in a child process, until it goes out of scope.
class HeldTable {
 public:
  // In the other-process case the exclusive open runs in a child process; otherwise this object
  // holds the table through its own handle.
  HeldTable(const std::string& file, bool otherProcess) {
    if (otherProcess)
      other_.emplace([file] {
        // A function-local static outlives the lambda's return, so the table opened in the child
        // is not destroyed once the open result has been handed back.
        static xb::Table t;
        return t.open(file, {.exclusive = true}).ok();
      });
    else
      held_ = own_.open(file, {.exclusive = true}).ok();
  }
  // Whether the exclusive open succeeded, asked of the child or of the own handle.
  bool held() const { return other_ ? other_->held() : held_; }

 private:
  xb::Table own_;
  std::optional<qx::test::OtherProcess> other_;
  bool held_ = false;
};

// The header claims more records than the file holds.
void damageHeader(const std::string& file) {
  // Opened for both reading and writing, so the file is changed in place and not truncated.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  // In the dBASE header, bytes 4 to 7 hold the record count as a little-endian 32-bit number.
  f.seekp(4);
  const char count[4] = {char(0xE8), char(0x03), 0, 0};  // 1000
  f.write(count, 4);
}

// The whole file as bytes, used to prove that a failed read left it untouched.
std::string fileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Three ways a table cannot be read: held exclusively through another handle in this process, held
// by a child process, or a header with a wrong record count.
enum class Unreadable { OtherHandle, OtherProcess, DamagedHeader };

struct UnreadableCase {
  const char* name;
  Unreadable how;
  const char* cause;  // what the box says happened
  const char* todo;   // and what to do
};

const UnreadableCase kUnreadable[] = {
    {"held by another handle", Unreadable::OtherHandle, "an einem anderen Arbeitsplatz bearbeitet",
     "wenn die Arbeit am anderen Arbeitsplatz beendet ist"},
    {"held by another process", Unreadable::OtherProcess, "an einem anderen Arbeitsplatz bearbeitet",
     "wenn die Arbeit am anderen Arbeitsplatz beendet ist"},
    {"damaged header", Unreadable::DamagedHeader, "weil die Datei beschädigt ist",
     "Beim Start wird die Tabelle geprüft"},
};

// Errors that reach the engine's handler (in the program: the error dialog).
struct RaisedErrors {
  int count = 0;
  // Counts every error passed to the engine's handler and answers with the default. The tests
  // expect 0, since the explaining box must be the only thing shown.
  xb::ScopedErrorHandler scope{[this](xb::ErrorRecord&) {
    ++count;
    return xb::ErrorAnswer::Default;
  }};
};

TEST_F(ProjectsWindow, AnalysisOfAPupilsTableThatCannotBeReadGivesNoFigures) {
  for (const UnreadableCase& c : kUnreadable) {
    std::error_code ec;
    // VOERROR.LOG is removed as well, so the log read later holds only this case's entries.
    for (const char* f : {"Projekte.dbf", "Projekte.cdx", "Projekte.fpt", "Schueler.dbf", "Schueler.cdx",
                          "Schueler.fpt", "VOERROR.LOG"})
      fs::remove(folder + f, ec);
    makePupilCount(12);
    makeProjects(threeProjects());
    // Only the pupils table is damaged, so the window itself still opens on the projects table.
    if (c.how == Unreadable::DamagedHeader) damageHeader(folder + "Schueler.dbf");
    const std::string before = fileBytes(folder + "Schueler.dbf");
    DTAPROJEKTE* w = open();
    ASSERT_NE(w, nullptr) << c.name;
    boxes.clear();
    RaisedErrors raised;
    {
      // The hold lasts for the analysis inside this block only; leaving the block releases it for
      // the readable-again run.
      const HeldTable hold(folder + "Schueler.dbf", c.how == Unreadable::OtherProcess);
      // held() is required only where a holder is what makes the table unreadable.
      if (c.how != Unreadable::DamagedHeader) {
        ASSERT_TRUE(hold.held()) << c.name;
      }
      w->PSHANALYSE();
    }
    ASSERT_EQ(boxes.size(), 1u) << c.name;  // this box only, no error dialog before it
    EXPECT_EQ(raised.count, 0) << c.name;
    EXPECT_EQ(boxes[0].caption, "Analyse der Projektdaten");
    EXPECT_EQ(boxes[0].icon, unsigned(gui::MB_ICONEXCLAMATION));
    const std::string& text = boxes[0].text;
    // rfind at position 0 checks that the text begins with this sentence.
    EXPECT_EQ(text.rfind(lf("Die Tabelle \u201ESchueler.dbf\u201C konnte nicht gelesen werden"), 0), 0u) << text;
    for (const char* part : {c.cause, "Die Analyse der Projektdaten wurde deshalb nicht erstellt.",
                             "Es wurde nichts verändert.", c.todo})
      EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << part << "\n" << text;
    // No figures appear when the pupils table could not be read.
    EXPECT_EQ(text.find("Schüler und"), std::string::npos) << text;
    EXPECT_EQ(fileBytes(folder + "Schueler.dbf"), before) << c.name;
    // The engine's account is in the error log.
    const std::string log = fileBytes(folder + "VOERROR.LOG");
    // The log must name Corrupt for the damaged header and SharingViolation for a held table.
    EXPECT_NE(log.find(c.how == Unreadable::DamagedHeader ? "Corrupt" : "SharingViolation"), std::string::npos)
        << c.name << "\n" << log;
    // Readable again: the figures.
    if (c.how != Unreadable::DamagedHeader) {
      boxes.clear();
      w->PSHANALYSE();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.rfind("12 Schüler und 3 Projekte sind vorhanden.", 0), 0u) << boxes[0].text;
    }
    w->closeWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ProjectsWindow, NumberingCheckOfAProjectsTableThatCannotBeReadSaysSo) {
  // Numbers out of order, so a check that read nothing cannot pass for one that read them.
  const std::vector<Project> rows = {{1, "a", 1}, {3, "c", 1}};
  const char* const consequence = "Die Nummerierung der Projekte konnte deshalb nicht geprüft werden.";
  for (const UnreadableCase& c : kUnreadable) {
    std::error_code ec;
    for (const char* f : {"Projekte.dbf", "Projekte.cdx", "Projekte.fpt", "VOERROR.LOG"}) fs::remove(folder + f, ec);
    makeProjects(rows);
    boxes.clear();
    RaisedErrors raised;
    std::string text;
    if (c.how == Unreadable::DamagedHeader) {
      // The window is open when the header is damaged under it; "Schließen" checks.
      DTAPROJEKTE* w = open();
      ASSERT_NE(w, nullptr);
      // Damaged after the window opened, so the check run by closing meets the bad header.
      damageHeader(folder + "Projekte.dbf");
      const std::string before = fileBytes(folder + "Projekte.dbf");
      w->PSHCLOSE();
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(shell->children().empty());  // the window closes all the same
      // The damaged file is left byte-identical.
      EXPECT_EQ(fileBytes(folder + "Projekte.dbf"), before);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "ACHTUNG!");
      EXPECT_EQ(boxes[0].icon, unsigned(gui::MB_ICONEXCLAMATION));
      text = boxes[0].text;
      EXPECT_NE(fileBytes(folder + "VOERROR.LOG").find("Corrupt"), std::string::npos);
    } else {
      // Held exclusively, the window could not have opened it: the check itself.
      const HeldTable hold(folder + "Projekte.dbf", c.how == Unreadable::OtherProcess);
      ASSERT_TRUE(hold.held()) << c.name;
      bool inSequence = true;
      // The check reports the sharing violation in its status and leaves inSequence as it was.
      const xb::Status s = projectNumbersInSequence(folder, &inSequence);
      EXPECT_EQ(s.code(), xb::Code::SharingViolation) << c.name << ": " << s.toString();
      EXPECT_TRUE(inSequence);  // no verdict given
      // No window is involved here, so the text is built from the status directly and no box is
      // recorded.
      text = lf(data::unreadableTableText("Projekte.dbf", s, consequence));
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(raised.count, 0) << c.name;
    EXPECT_EQ(text.rfind(lf("Die Tabelle \u201EProjekte.dbf\u201C konnte nicht gelesen werden"), 0), 0u) << text;
    for (const char* part : {c.cause, consequence, "Es wurde nichts verändert.", c.todo})
      EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << part << "\n" << text;
  }
}

TEST_F(ProjectsWindow, PrintSendsTheChosenListToTheMainWindow) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  std::vector<std::string> sent;
  for (const char* c : {"PRINTPROJEKTE", "PRINTPROLISTE", "PRINTBESCHREIB"}) {
    const std::string name = c;
    // Each print command on the shell records its name when run, so the test sees which list the
    // dialog chose.
    shell->addCommand(name, [&sent, name] { sent.push_back(name); });
  }
  // The radio button to check and the button to press; none checked: the first.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"RADIOBUTTON2", "PSHOK"}, {"RADIOBUTTON3", "PSHCANCEL"}, {"RADIOBUTTON3", "PSHOK"}, {"", "PSHOK"}};
  std::vector<std::string> shown;
  // Radio 2 with OK sends PRINTPROLISTE, and radio 3 with cancel sends nothing. Radio 3 with OK
  // sends PRINTBESCHREIB, and OK with nothing checked sends the first list, PRINTPROJEKTE.
  for (const auto& [radio, button] : answers) {
    gui::DialogAnswererScope hook([&, radio = radio, button = button](gui::Dialog& d) {
      shown.push_back(d.resourceName());
      // With an empty name no control is found, so nothing is checked.
      if (auto* r = d.controlAs<QRadioButton>(radio)) r->setChecked(true);
      d.runCommand(button);
    });
    w->PSHDRUCKEN();
  }
  // The same print dialog is shown all four times, the cancelled run included.
  EXPECT_EQ(shown, std::vector<std::string>(4, "dlgProDruck_vo"));
  EXPECT_EQ(sent, (std::vector<std::string>{"PRINTPROLISTE", "PRINTBESCHREIB", "PRINTPROJEKTE"}));
}

// Each PROJEKTE command opens a new window rather than bringing the open one forward.
TEST_F(ProjectsWindow, EachCommandOpensAFurtherWindow) {
  makeProjects(threeProjects());
  ASSERT_NE(open(), nullptr);
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(shell->children().size(), 2u);
}

}  // namespace
}  // namespace qx::projectdays::test

namespace qx::projectdays::test {
namespace {

TEST_F(ProjectsWindow, ContextMenuItemsRunTheWindowsCommands) {
  // Four pupils and one project, so the analysis has figures to show.
  makePupilCount(4);
  makeProjects({{1, "a", 4}});
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  auto menu = MENPROJBROWSER(w);
  const std::pair<const char*, int> items[] = {{"PSHEDIT", 23222}, {"PSHNEU", 23223},  {"PSHDRUCKEN", 23224},
                                               {"PSHKILL", 23225}, {"PSHBACK", 23226}, {"PSHANALYSE", 23227}};
  // Each context-menu item carries a fixed id.
  for (const auto& [command, id] : items) EXPECT_EQ(MENUGETID(*menu, command), id) << command;
  ASSERT_NE(menu->action("PSHANALYSE"), nullptr);
  // Triggering the menu's action runs the window's analysis, which shows its box.
  menu->action("PSHANALYSE")->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Analyse der Projektdaten");
}

}  // namespace
}  // namespace qx::projectdays::test

namespace qx::projectdays::test {
namespace {

TEST_F(ProjectsWindow, NotesDialogEditsWrapAsLaidOutAndUseCourier) {
  makeProjects(threeProjects());
  DTAPROJEKTE* w = open();
  ASSERT_NE(w, nullptr);
  // Built directly on the window's server; its current record is the first one, Töpfern.
  DLGNOTIZ notes(w, w->Server().get());
  EXPECT_EQ(notes.resourceName(), "dlgNotiz_vo");
  // The caption is the title padded to its 30-character field.
  EXPECT_EQ(notes.caption(), "Töpfern" + std::string(23, ' '));
  ui::MLESTANDARD* beschreib = notes.edit("BESCHREIB");
  ui::MLESTANDARD* besonderes = notes.edit("BESONDERES");
  ASSERT_NE(beschreib, nullptr);
  ASSERT_NE(besonderes, nullptr);
  // The description wraps at the edit's width. The special notes do not wrap and scroll sideways
  // as needed.
  EXPECT_EQ(beschreib->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(besonderes->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(besonderes->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // A 9-point fixed-pitch font. Only the pitch is checked, not the family.
  EXPECT_EQ(beschreib->font().pointSize(), 9);
  EXPECT_TRUE(QFontInfo(beschreib->font()).fixedPitch());
  EXPECT_EQ(notes.BESCHREIBUNG(), "Alte Beschreibung");
  EXPECT_EQ(notes.BESONDERES(), "");
  // A new line typed into the description comes back with CR LF.
  beschreib->TextValue("eins\r\nzwei");
  EXPECT_EQ(notes.BESCHREIBUNG(), "eins\r\nzwei");
}

}  // namespace
}  // namespace qx::projectdays::test
