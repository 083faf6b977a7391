// The pupils window offscreen: set-up, sorting, search, class navigation,
// the guide and its editing modes, deletion, and the assignment from the
// guide. Message boxes and modal dialogs are answered through the hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <fstream>
#include <optional>

#include "data/reorganisation.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "platform/gui/dialogseam_testing.h"
#include "tests/common/grid_columns.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/app.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "projectdays/dlgauswahlloeschen.h"
#include "projectdays/dlgstart.h"
#include "projectdays/core/assignment.h"
#include "projectdays/dtaschueler.h"
#include "projectdays/print/dlgschdruck.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

// Creates the Qt application once for the whole test binary before any fixture runs, since
// PupilsWindow::SetUp does not create it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gui::ensureQtApplication(); }
};
// Registered during static initialisation at namespace scope; Google Test owns the environment,
// and the pointer is kept only to make that call.
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A school of three classes and ten projects.
std::vector<PupilRow> fixturePupils() {
  // Eight pupils in the classes 5a, 5ab and 6b; after the names come the sex digit, the three
  // wishes and the assigned project. Only Müller (1) and Berg (3) start with a project, and Klein
  // has no wishes, which several tests rely on.
  return {
      {"6b", "Zander", "Ute", 1, 1, 2, 3, 0},   {"5a", "Müller", "Jörg", 0, 2, 3, 4, 1},
      {"5a", "Adler", "Eva", 1, 1, 2, 0, 0},    {"5ab", "Berg", "Tim", 0, 3, 4, 5, 3},
      {"6b", "Owens", "Ida", 1, 5, 6, 7, 0},    {"5a", "Klein", "Max", 0, 0, 0, 0, 0},
      {"5ab", "Ärger", "Anna", 1, 9, 10, 1, 0}, {"6b", "Weiß", "Ben", 0, 2, 1, 0, 0},
  };
}
std::vector<ProjectRow> fixtureProjects() {
  std::vector<ProjectRow> p;
  // Project 1 has one place and the others three; each starts with teilnehmer 2, so a recount
  // shows where it writes other values, and the values 4, 1 and 1 after it are the stored demand
  // the counter checks add up to 6.
  for (int i = 1; i <= 10; ++i) p.push_back({i, i == 1 ? 1 : 3, false, 2, 4, 1, 1, 0, 0});
  return p;
}

class PupilsWindow : public SchoolTest {
 protected:
  // The shell has a fixed 1000 x 700 size; SCHUELER opens the real window, while PROJEKTE only
  // counts calls, so guide step 2 can be checked without a projects window.
  void SetUp() override {
    SchoolTest::SetUp();
    SETGLOBAL("CDATPFAD", Value(folder));
    SETGLOBAL("CINIPFAD", Value(folder));
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
    makePupils(folder, fixturePupils());
    makeProjects(folder, fixtureProjects());
    shell = std::make_unique<gui::ShellWindow>();
    shell->resize(1000, 700);
    addSchuelerCommand(*shell);
    shell->addCommand("PROJEKTE", [this] { ++projektCommands; });
    // Each box is recorded with its icon reduced to "info" or "other" and answered with answer,
    // which a test sets before the action that asks.
    gui::setDialogAnswerer([this](const gui::DialogShown& s) {
      boxes.push_back({s.icon == gui::MB_ICONINFORMATION ? "info" : "other", s.text, s.caption});
      return answer;
    });
  }
  void TearDown() override {
    // The guide hook ends first, then the answerer; children are closed and deferred deletions
    // flushed before the shell is reset, so no window outlives it.
    guideHook.reset();
    gui::setDialogAnswerer(nullptr);
    if (shell) shell->closeChildren();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell.reset();
    SchoolTest::TearDown();
  }

  // Routes SCHUELER as the menu would; the new window is the shell's last child, and null comes
  // back when there is none or it is not a pupils window.
  DTASCHUELER* open() {
    EXPECT_EQ(gui::routeCommand(*shell, "SCHUELER"), gui::Route::Method);
    const auto children = shell->children();
    return children.empty() ? nullptr : dynamic_cast<DTASCHUELER*>(children.back());
  }
  // Answers the next guide with this command.
  void guideAnswers(const std::string& command) {
    // emplace destroys any earlier scope before making the new one, so only the latest command
    // answers; the hook then answers every later guide until it is replaced or reset in TearDown,
    // and GuideDispatch relies on it answering two guides.
    guideHook.emplace([command](gui::Dialog& d) {
      if (dynamic_cast<DLGSTART*>(&d)) d.runCommand(command);
    });
  }
  // Row is 0-based and column 2 is the surname, so this reads what the grid shows.
  static std::string surnameAt(DTASCHUELER& w, int row) {
    return ALLTRIM(w.SCHUELERBROWSER->cellText(row, 2).toStdString());
  }
  // Reads the server's current record, so it checks the table cursor rather than the grid.
  static std::string currentSurname(DTASCHUELER& w) {
    const xb::Value v = w.Server()->FIELDGET("ZUNAME_S");
    return ALLTRIM(std::get<std::string>(v));
  }

  std::unique_ptr<gui::ShellWindow> shell;
  std::vector<RecordingUi::Box> boxes;
  // IDOK answers information boxes; tests that confirm a question set IDYES first.
  int answer = gui::IDOK;
  int projektCommands = 0;
  std::optional<gui::DialogAnswererScope> guideHook;  // the guide, answered by guideAnswers
};

TEST_F(PupilsWindow, OpensInClassOrderWithColoursAndCaptions) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->caption(), "Schülerdaten     Sortierung: Klasse");
  EXPECT_EQ(w->TXTSUCHFELD->text().toStdString(), "KLASSE");
  // nSort 1 stands for class order; the other sorts take 2 to 7, as CaptionClickSelectsTheSort
  // checks.
  EXPECT_EQ(w->nSort, 1);
  EXPECT_FALSE(w->lEdit);
  grid::BBROWSER& g = *w->SCHUELERBROWSER;
  ASSERT_EQ(g.rowCount(), 8);
  // Class, then sex digit (0 before 1), then surname.
  const std::vector<std::string> order = {"Klein", "Müller", "Adler", "Berg", "Ärger", "Weiß", "Owens", "Zander"};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(surnameAt(*w, r), order[r]) << r;
  EXPECT_EQ(currentSurname(*w), "Klein");
  const char* captions[] = {"Klasse", "Zuname", "Vorname", " Wunsch 1 ", " Wunsch 2 ", " Wunsch 3 ", " Zugeteiltes Projekt "};
  for (int c = 1; c <= 7; ++c) {
    EXPECT_EQ(g.GETOPENCOLUMN(c)->CAPTION(), captions[c - 1]);
    // The caption of the current sort column is red and every other caption blue; at opening that
    // is the class column.
    EXPECT_EQ(g.GETOPENCOLUMN(c)->CAPTIONVIEW().foreground, c == 1 ? QColor(Qt::red) : QColor(Qt::blue)) << c;
  }
  // Row colour follows the sex digit, yellow for 0 and green for 1; the project cell turns blue
  // when the pupil has no project and otherwise keeps the row colour.
  const QColor green(151, 255, 151), yellow(255, 255, 187), blue(197, 240, 255);
  EXPECT_EQ(g.cellBackground(0, 2).color(), yellow);  // Klein, male
  EXPECT_EQ(g.cellBackground(2, 2).color(), green);   // Adler, female
  EXPECT_EQ(g.cellBackground(2, 7).color(), blue);    // no project, inside a green row
  EXPECT_EQ(g.cellBackground(1, 7).color(), yellow);  // Müller has project 1
}

TEST_F(PupilsWindow, CaptionClickSelectsTheSort) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  struct Row {
    const char* field;
    const char* order;
    const char* label;
    const char* caption;
    const char* first;
  };
  // Each row gives the field clicked, the index order it selects, the label and window caption
  // shown and the first pupil of that order. Equal keys come in record order: Wunsch 3 is 0 for
  // Adler (record 3), Klein (6) and Weiß (8), and Adler comes first. The class column selects the
  // order named SCHUELER.
  const Row rows[] = {
      {"ZUNAME_S", "ZUNAME", "ZUNAME DES SCHÜLERS", "Schülerdaten     Sortierung: Zuname", "Adler"},
      {"VORNAME_S", "VORNAME", "VORNAME DES SCHÜLERS", "Schülerdaten     Sortierung: Vorname", "Ärger"},
      {"WUNSCH1", "WUNSCH1", "Wunsch 1", "Schülerdaten     Sortierung: Wunsch1", "Klein"},
      {"WUNSCH2", "WUNSCH2", "Wunsch 2", "Schülerdaten     Sortierung: Wunsch2", "Klein"},
      {"WUNSCH3", "WUNSCH3", "Wunsch 3", "Schülerdaten     Sortierung: Wunsch3", "Adler"},
      {"PROJEKT", "PROJEKT", "ZUGETEILTES PROJEKT", "Schülerdaten     Sortierung: Projekt", "Zander"},
      {"KLASSE", "SCHUELER", "KLASSE", "Schülerdaten     Sortierung: Klasse", "Klein"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.field);
    // Text typed before each click must be cleared by the click.
    w->SUCHFELD->TextValue("xyz");
    grid::BDATACOLUMN* col = w->SCHUELERBROWSER->GETCOLUMN(r.field);
    ASSERT_NE(col, nullptr);
    w->CAPTIONCLICK(grid::CaptionClickEvent{col});
    EXPECT_EQ(w->Server()->ORDERNAME(), r.order);
    EXPECT_EQ(w->TXTSUCHFELD->text().toStdString(), r.label);
    EXPECT_EQ(w->caption(), r.caption);
    EXPECT_EQ(currentSurname(*w), r.first);
    EXPECT_EQ(w->SUCHFELD->TextValue(), "");
    EXPECT_EQ(col->CAPTIONVIEW().foreground, QColor(Qt::red));
    // Class sorts as 1; the others take their place in rows plus 2, so Zuname is 2 and Projekt 7.
    EXPECT_EQ(w->nSort, r.field == std::string("KLASSE") ? 1 : int(i) + 2);
  }
}

TEST_F(PupilsWindow, SearchSeeksInTheCurrentOrder) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  struct Row {
    const char* field;  // caption clicked first
    const char* typed;
    const char* found;  // "" for the end of the table
  };
  // The search seeks in the clicked order. Numeric columns read the leading number, so "3x" seeks
  // 3 and "abc" seeks 0; a number no pupil has lands on the next higher key ("2" in project order
  // finds Berg with 3); text past the last surname ("zz") leaves the table at end of file.
  const Row rows[] = {{"ZUNAME_S", "Mü", "Müller"}, {"ZUNAME_S", "O", "Owens"}, {"ZUNAME_S", "zz", ""},
                      {"KLASSE", "5ab", "Berg"},     {"KLASSE", "6", "Weiß"},    {"WUNSCH1", "3x", "Berg"},
                      {"WUNSCH1", "abc", "Klein"},   {"PROJEKT", "0", "Zander"}, {"PROJEKT", "2", "Berg"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " " + r.typed);
    w->CAPTIONCLICK(grid::CaptionClickEvent{w->SCHUELERBROWSER->GETCOLUMN(r.field)});
    w->SUCHFELD->TextValue(r.typed);
    // The search is run by calling EDITCHANGE after the text is set.
    w->EDITCHANGE();
    if (*r.found)
      EXPECT_EQ(currentSurname(*w), r.found);
    else
      EXPECT_TRUE(w->Server()->EOF_());
  }
}

// A sort the index lacks is built when the window opens, a caption is
// clicked or a search is typed; when it cannot be built the window says so
// and keeps its order, caption and pupil.
TEST_F(PupilsWindow, ASortTheIndexLacksIsBuiltOrTheWindowSaysSo) {
  // failing is static so the captureless lambda can read it; the fail point fires only at the
  // index-create step and only while failing is true.
  static bool failing = false;
  const FailPointScope scope([](std::string_view step) { return failing && step == data::failpoint::kIndexCreate; });
  // The exact text the window shows, with the sort's name in German quotation marks.
  const auto missing = [](const char* name) {
    return "Die Sortierung nach \u201E" + std::string(name) +
           "\u201C fehlt im Index der Schülerdaten und ließ sich nicht neu anlegen. Die Schüler bleiben in der "
           "bisherigen Reihenfolge; es wurde nichts verändert.\nBitte wählen Sie \"Weiteres\" > \"Daten "
           "reorganisieren\" und versuchen Sie es dann noch einmal.";
  };
  struct Row {
    const char* name;
    const char* without;  // the order the index lacks
    bool buildFails;
    const char* click;  // caption clicked, or none
    const char* typed;  // search text, or none
    const char* order;  // controlling order afterwards
    const char* caption;
    const char* current;
    std::vector<std::string> boxes;
  };
  // Missing Zuname: the click builds it and moves to Adler, or, when the build fails, keeps class
  // order on Klein with one box. Missing class order: opening builds it and "6" finds Weiß; when
  // it fails the window has no controlling order and stands on record 1 (Zander), and the opening
  // and the search each show a box.
  const Row rows[] = {
      {"click, built", "ZUNAME", false, "ZUNAME_S", nullptr, "ZUNAME", "Schülerdaten     Sortierung: Zuname", "Adler", {}},
      {"click, not built", "ZUNAME", true, "ZUNAME_S", nullptr, "SCHUELER", "Schülerdaten     Sortierung: Klasse",
       "Klein", {missing("Zuname")}},
      {"open and search, built", "SCHUELER", false, nullptr, "6", "SCHUELER", "Schülerdaten     Sortierung: Klasse",
       "Weiß", {}},
      {"open and search, not built", "SCHUELER", true, nullptr, "6", "", "Schülerdaten     Sortierung: Klasse",
       "Zander", {missing("Klasse"), missing("Klasse")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from fresh pupil files and an index without the named order, so one row's
    // rebuilt index cannot help the next.
    for (const char* f : {"Schueler.dbf", "Schueler.cdx"}) fs::remove(folder + f);
    makePupils(folder, fixturePupils());
    fixture::indexWithout(folder + "Schueler.dbf", data::kDBSCHUELER, {r.without});
    boxes.clear();
    // The fail point is active only while the window opens and reacts; failing is cleared so the
    // checks and the closing run without it.
    failing = r.buildFails;
    DTASCHUELER* w = open();
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    if (r.click) w->CAPTIONCLICK(grid::CaptionClickEvent{w->SCHUELERBROWSER->GETCOLUMN(r.click)});
    if (r.typed) {
      w->SUCHFELD->TextValue(r.typed);
      w->EDITCHANGE();
      // After a failed build the search field is emptied; otherwise it keeps the typed text.
      EXPECT_EQ(w->SUCHFELD->TextValue(), r.boxes.empty() ? r.typed : "");
    }
    failing = false;
    EXPECT_EQ(w->Server()->ORDERNAME(), r.order);
    EXPECT_EQ(w->caption(), r.caption);
    EXPECT_EQ(currentSurname(*w), r.current);
    std::vector<std::string> told;
    for (const RecordingUi::Box& b : boxes) told.push_back(b.text);
    EXPECT_EQ(told, r.boxes);
    // The window is closed and deleted before the next row removes the pupil files.
    shell->closeChildren();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(PupilsWindow, ClassNavigation) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // Class order: 5a Klein Müller Adler | 5ab Berg Ärger | 6b Weiß Owens Zander.
  const std::vector<std::string> nextStops = {"Berg", "Weiß", "Zander", "Zander"};
  // NEXTKLASSE goes to the first pupil of the next class; in the last class it goes to its last
  // pupil, Zander, and stays there.
  for (const std::string& s : nextStops) {
    w->NEXTKLASSE();
    EXPECT_EQ(currentSurname(*w), s);
    // The grid's current row follows the record after each jump.
    EXPECT_EQ(w->SCHUELERBROWSER->currentRow(), w->SCHUELERBROWSER->rowOf(w->Server()->RECNO()));
  }
  // PREVIOUSKLASSE goes to the last pupil of the previous class (Zander to Ärger to Adler) and, in
  // the first class, to its first pupil, Klein.
  const std::vector<std::string> previousStops = {"Ärger", "Adler", "Klein"};
  for (const std::string& s : previousStops) {
    w->PREVIOUSKLASSE();
    EXPECT_EQ(currentSurname(*w), s);
  }
  // In surname order the next pupil of another class.
  w->CAPTIONCLICK(grid::CaptionClickEvent{w->SCHUELERBROWSER->GETCOLUMN("ZUNAME_S")});
  w->NEXTKLASSE();  // Adler 5a -> Ärger 5ab
  EXPECT_EQ(currentSurname(*w), "Ärger");
  EXPECT_FALSE(w->Server()->suspended());
}

TEST_F(PupilsWindow, WishEntryReachesTheFileAndRefusesTooWideValues) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // PSHWUENSCHE in the guide starts wish entry, mode 3: editing is on, the main button becomes
  // "&Beenden", and closing, printing and statistics stay disabled until it ends.
  guideAnswers("PSHWUENSCHE");
  w->PSHBEARBEITEN();
  grid::BBROWSER& g = *w->SCHUELERBROWSER;
  EXPECT_TRUE(w->lEdit);
  EXPECT_EQ(w->nMode, 3);
  EXPECT_EQ(w->button("PSHBEARBEITEN")->text().toStdString(), "&Beenden");
  EXPECT_FALSE(w->button("PSHCLOSE")->isEnabled());
  EXPECT_FALSE(w->button("PSHDRUCKEN")->isEnabled());
  EXPECT_FALSE(w->button("PSHSTATISTIK")->isEnabled());
  // Wish entry shows six columns, works cell by cell and starts on column 4, the first wish; names
  // cannot be edited.
  ASSERT_EQ(g.openColumnCount(), 6);
  EXPECT_EQ(g.CURRENTMODE(), grid::Mode::CELL);
  EXPECT_FALSE(g.cellEditable(0, 2));
  EXPECT_TRUE(g.cellEditable(0, 4));
  EXPECT_EQ(g.CURRENTCOLUMN(), 4);

  // readPupils lists records in record order, so index recno - 1 is this pupil.
  const std::uint32_t klein = g.recnoAt(0);
  EXPECT_TRUE(g.writeCell(0, 5, QVariant(QString("7"))));
  EXPECT_EQ(readPupils(folder)[klein - 1].w2, 7);
  // "123" does not fit the two-character field: the write is refused and reported in a box, and
  // the stored " 7" stays.
  EXPECT_FALSE(g.writeCell(0, 5, QVariant(QString("123"))));
  QApplication::processEvents();
  EXPECT_EQ(readPupils(folder)[klein - 1].w2, 7);
  EXPECT_EQ(rawField(folder + "Schueler.dbf", klein, "WUNSCH2"), " 7");
  EXPECT_FALSE(boxes.empty());  // the refusal was reported

  const std::vector<ProjectRow> before = readProjects(folder);
  // Leaving wish entry leaves the project counts alone, and the grid is back to seven columns in
  // browse mode.
  w->PSHBEARBEITEN();  // leaving wish entry recounts nothing
  EXPECT_EQ(countsOf(readProjects(folder)), countsOf(before));
  EXPECT_FALSE(w->lEdit);
  EXPECT_EQ(g.openColumnCount(), 7);
  EXPECT_EQ(g.CURRENTMODE(), grid::Mode::BROWSE);
  EXPECT_EQ(w->button("PSHBEARBEITEN")->text().toStdString(), "&Bearbeiten");
  EXPECT_TRUE(w->button("PSHCLOSE")->isEnabled());
  // The captions, the sort by caption and the project colour survive the mode.
  EXPECT_EQ(g.GETOPENCOLUMN(4)->CAPTION(), " Wunsch 1 ");
  // In browse mode a click on the Wunsch 1 caption sorts as 4, and Klein's project cell is still
  // blue.
  w->CAPTIONCLICK(grid::CaptionClickEvent{g.GETOPENCOLUMN(4)});
  EXPECT_EQ(w->nSort, 4);
  EXPECT_EQ(g.cellBackground(0, 7).color(), QColor(197, 240, 255));
}

TEST_F(PupilsWindow, PendingCellIsCommittedBeforeTheRecount) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // PSHMANUELL in the guide opens manual assignment on column 7, the project, with the wishes
  // read-only.
  guideAnswers("PSHMANUELL");
  w->PSHBEARBEITEN();
  grid::BBROWSER& g = *w->SCHUELERBROWSER;
  ASSERT_EQ(g.openColumnCount(), 7);
  EXPECT_EQ(g.CURRENTCOLUMN(), 7);
  EXPECT_FALSE(g.cellEditable(0, 4));
  EXPECT_TRUE(g.cellEditable(0, 7));
  // Klein (first row) gets project 2 in an editor that is still open.
  ASSERT_TRUE(g.EDIT());
  auto* editor = qobject_cast<QLineEdit*>(g.editorWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText("2");
  w->PSHBEARBEITEN();
  const std::vector<ProjectRow> p = readProjects(folder);
  // Müller 1, Berg 3, Klein 2 (typed); the others none.
  EXPECT_EQ(p[0].teilnehmer, 1);
  EXPECT_EQ(p[1].teilnehmer, 1);
  EXPECT_EQ(p[2].teilnehmer, 1);
  for (int k = 3; k < 10; ++k) EXPECT_EQ(p[k].teilnehmer, 0) << k;
  // Counters from the stored demand 4 + 1 + 1 = 6.
  EXPECT_EQ(p[0].plus, 5);
  EXPECT_EQ(p[0].minus, 0);
  EXPECT_EQ(p[1].plus, 5);
  EXPECT_FALSE(w->lEdit);
}

TEST_F(PupilsWindow, DeletingAPupilLowersItsProjectByPosition) {
  // The first project record deleted: position 1 is now the project Nr 2.
  std::vector<ProjectRow> projects = fixtureProjects();
  // Only the first project record is flagged deleted, so positions shift by one: position 1 is Nr
  // 2, and Berg's 3 means the record of Nr 4.
  projects[0].deleted = true;
  // Table, index and memo files are removed so makeProjects writes all three afresh.
  fs::remove(folder + "Projekte.dbf");
  fs::remove(folder + "Projekte.cdx");
  fs::remove(folder + "Projekte.fpt");
  makeProjects(folder, projects);
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // From Klein in class order the next class starts with Berg.
  w->NEXTKLASSE();  // Berg, 5ab, project 3
  ASSERT_EQ(currentSurname(*w), "Berg");
  const std::uint32_t berg = w->Server()->RECNO();
  std::string dialogClass, dialogName;
  // PSHKILL in the choice dialog stays disabled until a choice is made, and choosing the pupil
  // gives ERGEBNIS 1 before the deletion.
  gui::DialogAnswererScope hook([&](gui::Dialog& d) {
    if (auto* k = dynamic_cast<DLGAUSWAHLLOESCHEN*>(&d)) {
      dialogClass = d.controlAs<QLabel>("TXTKLASSE")->text().toStdString();
      dialogName = d.controlAs<QLabel>("TXTSCHUELER")->text().toStdString();
      EXPECT_FALSE(d.control("PSHKILL")->isEnabled());
      d.controlAs<QRadioButton>("RDBSCHUELER")->click();
      EXPECT_TRUE(d.control("PSHKILL")->isEnabled());
      EXPECT_EQ(k->ERGEBNIS(), 1);
      d.runCommand("PSHKILL");
    }
  });
  answer = gui::IDYES;
  w->PSHKILL();
  EXPECT_EQ(dialogClass, "5ab" + std::string(11, ' '));
  EXPECT_EQ(dialogName, "Berg, Tim");
  ASSERT_FALSE(boxes.empty());
  // The question is checked as shown, two spaces included; answer is IDYES, so the deletion goes
  // ahead.
  EXPECT_EQ(boxes.back().text, "Schüler  Berg, Tim tatsächlich löschen?");
  EXPECT_EQ(boxes.back().caption, "Abfrage");
  EXPECT_TRUE(readPupils(folder)[berg - 1].deleted);
  // The grid drops the deleted row at once.
  EXPECT_EQ(w->SCHUELERBROWSER->rowCount(), 7);
  const std::vector<ProjectRow> p = readProjects(folder);
  // Position 3 is the record of Nr 4: 2 -> 1, PLUS/MINUS again by the rule (max 3, demand 6).
  EXPECT_EQ(p[3].teilnehmer, 1);
  EXPECT_EQ(p[3].plus, 5);
  EXPECT_EQ(p[3].minus, 0);
  EXPECT_EQ(p[2].teilnehmer, 2);  // Nr 3 untouched
}

TEST_F(PupilsWindow, DeletingAClassMatchesTheWholeField) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // Surname order puts the cursor on Adler, so the class to delete is 5a.
  w->CAPTIONCLICK(grid::CaptionClickEvent{w->SCHUELERBROWSER->GETCOLUMN("ZUNAME_S")});  // Adler, 5a
  gui::DialogAnswererScope hook([&](gui::Dialog& d) {
    if (dynamic_cast<DLGAUSWAHLLOESCHEN*>(&d)) {
      d.controlAs<QRadioButton>("RDBKLASSE")->click();
      d.runCommand("PSHKILL");
    }
  });
  answer = gui::IDYES;
  w->PSHKILL();
  std::vector<std::string> left;
  for (const PupilRow& p : readPupils(folder))
    if (!p.deleted) left.push_back(p.zuname);
  // Only the three 5a pupils are gone; 5ab, which begins with 5a, stays, so the class is matched
  // on the whole field. The remaining pupils are listed in record order.
  EXPECT_EQ(left, (std::vector<std::string>{"Zander", "Berg", "Owens", "Ärger", "Weiß"}));
  // The question answered Yes is followed by a box saying the class was deleted.
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[boxes.size() - 2].text, "Die Klasse 5a tatsächlich löschen?");
  EXPECT_EQ(boxes.back().text, "Die Klasse 5a wurde gelöscht.");
  EXPECT_EQ(readProjects(folder)[0].teilnehmer, 1);  // Müller's project 1: 2 -> 1
  EXPECT_EQ(w->SCHUELERBROWSER->rowCount(), 5);
}

TEST_F(PupilsWindow, AnsweringNoOrCancelDeletesNothing) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  struct Row {
    const char* radio;
    const char* command;
    int answer;
  };
  // Each row answers No to the question or cancels the choice dialog, with or without a choice
  // made; no pupil may be deleted and no project count may change.
  const Row rows[] = {{"RDBSCHUELER", "PSHKILL", gui::IDNO}, {"RDBKLASSE", "PSHKILL", gui::IDNO},
                      {"RDBSCHUELER", "PSHCANCEL", gui::IDYES}, {"", "PSHCANCEL", gui::IDYES}};
  for (const Row& r : rows) {
    // The hook captures r by reference; it lives only for this loop pass, so the reference stays
    // valid.
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      if (dynamic_cast<DLGAUSWAHLLOESCHEN*>(&d)) {
        if (*r.radio) d.controlAs<QRadioButton>(r.radio)->click();
        d.runCommand(r.command);
      }
    });
    answer = r.answer;
    w->PSHKILL();
  }
  for (const PupilRow& p : readPupils(folder)) EXPECT_FALSE(p.deleted) << p.zuname;
  EXPECT_EQ(countsOf(readProjects(folder)), countsOf(fixtureProjects()));
}

TEST_F(PupilsWindow, GuideDispatch) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // Cancelling the guide sets mode 0 and leaves browsing as it was.
  guideAnswers("PSHCANCEL");
  w->PSHBEARBEITEN();
  EXPECT_EQ(w->nMode, 0);
  EXPECT_FALSE(w->lEdit);
  EXPECT_EQ(w->button("PSHBEARBEITEN")->text().toStdString(), "&Bearbeiten");
  // The same hook answers both following guides; each sends PROJEKTE through the shell once and
  // sets mode 2 without editing.
  guideAnswers("PSHPROJEKTE");
  w->PSHBEARBEITEN();
  w->PSHBEARBEITEN();
  EXPECT_EQ(projektCommands, 2);
  EXPECT_EQ(w->nMode, 2);
  EXPECT_FALSE(w->lEdit);
}

TEST_F(PupilsWindow, GuideStepOneReimportsThroughTheMainWindow) {
  std::vector<std::string> calls;
  // The import command is checked at the moment it runs: the asking window is still the only child
  // but has already closed its table.
  shell->addCommand("EINLESENABFRAGE", [&] {
    calls.push_back("EINLESENABFRAGE");
    // The window that asked has let the table go: the import may replace it.
    EXPECT_EQ(shell->children().size(), 1u);
  });
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  guideAnswers("PSHEINLESEN");
  w->PSHBEARBEITEN();
  EXPECT_EQ(calls, std::vector<std::string>{"EINLESENABFRAGE"});
  EXPECT_FALSE(w->Server()->USED());
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto children = shell->children();
  // The replacement window starts browsing with its table open.
  ASSERT_EQ(children.size(), 1u);  // the old window closed, a new one opened
  auto* fresh = dynamic_cast<DTASCHUELER*>(children.front());
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->lEdit);
  EXPECT_TRUE(fresh->Server()->USED());
}

// Closing writes the placement into QXProjekt.ini in CINIPFAD under [Schueler] with a Position
// key, and the window leaves the shell at once.
TEST_F(PupilsWindow, CloseStoresThePlacementUnderSchueler) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  w->PSHCLOSE();
  QApplication::processEvents();
  std::ifstream in(folder + "QXProjekt.ini");
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("[Schueler]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Position="), std::string::npos) << ini;
  EXPECT_TRUE(shell->children().empty());
}

TEST_F(PupilsWindow, PrintChoiceAndStatisticsGoToTheMainWindow) {
  std::vector<std::string> sent;
  for (const char* c : {"KLASSENWAHL", "GESAMTLISTE", "KLASSENERGEBNIS", "PROJEKTLISTE", "PRINTSTATISTIK"})
    shell->addCommand(c, [&sent, c] { sent.push_back(c); });
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // The choice dialog: each choice, cancel and a choice out of range.
  for (int choice : {3, 0, 1, 2, 4, 5}) {
    // Choice 1 sends KLASSENWAHL, 2 GESAMTLISTE, 3 KLASSENERGEBNIS and 4 PROJEKTLISTE; 0 cancels
    // and 5 sends nothing, as the expected list shows in call order.
    gui::DialogAnswererScope hook([choice](gui::Dialog& d) {
      if (auto* p = dynamic_cast<DLGSCHDRUCK*>(&d)) {
        if (choice == 0) {
          p->PSHCANCEL();
        } else {
          // The choice is set in ERGEBNIS and the dialog ends with 1, as a confirmation would.
          p->ERGEBNIS = static_cast<std::uint16_t>(choice);
          p->endDialog(1);
        }
      }
    });
    w->PSHDRUCKEN();
  }
  w->PSHSTATISTIK();
  EXPECT_EQ(sent, (std::vector<std::string>{"KLASSENERGEBNIS", "KLASSENWAHL", "GESAMTLISTE", "PROJEKTLISTE",
                                            "PRINTSTATISTIK"}));
}

TEST_F(PupilsWindow, GuideStepFourAssignsAndTellsTheResult) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  // Sorting by surname first shows that the assignment resets the table to class order but keeps
  // nSort 2.
  w->CAPTIONCLICK(grid::CaptionClickEvent{w->SCHUELERBROWSER->GETCOLUMN("ZUNAME_S")});
  // Under a real display (QX_SCREENSHOT_DIR set) the screen is taken while the result box is up.
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  if (dir) {
    shell->show();
    QApplication::processEvents();
    // Replaces the fixture's answerer for this test: every box is recorded as "info", and the
    // screen is grabbed while the box is being answered.
    gui::setDialogAnswerer([this, dir](const gui::DialogShown& s) {
      boxes.push_back({"info", s.text, s.caption});
      QApplication::processEvents();
      QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath("result-box.png"));
      return gui::IDOK;
    });
  }
  guideAnswers("PSHAUTOMATIK");
  // PSHAUTOMATIK in the guide runs the assignment, sets mode 4 and tells the result in one box.
  w->PSHBEARBEITEN();
  EXPECT_EQ(w->nMode, 4);
  EXPECT_FALSE(w->lEdit);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, "Info");
  // The box shows the line break of the text as a line break.
  EXPECT_EQ(boxes.back().text, "Projekte wurden automatisch zugeordnet.\n1 haben noch keinen Projektplatz!");
  // The table stands in class order on its first pupil; the window's sort state is kept.
  EXPECT_EQ(w->Server()->ORDERNAME(), "SCHUELER");
  EXPECT_EQ(currentSurname(*w), "Klein");
  EXPECT_EQ(w->nSort, 2);
  // Seven of the eight pupils get a project, matching the one the box names as still without a
  // place.
  long assigned = 0;
  for (const PupilRow& p : readPupils(folder)) assigned += p.projekt != 0 ? 1 : 0;
  EXPECT_EQ(assigned, 7);
  // The grid shows what was written.
  EXPECT_EQ(w->SCHUELERBROWSER->cellText(1, 7).trimmed().toStdString(), "2");  // Müller

  // With screenshots the window and the guide are saved too; the guide is cancelled so nothing
  // more changes.
  if (dir) {
    QApplication::processEvents();
    shell->grab().save(QDir(dir).filePath("pupils-window.png"));
    gui::DialogAnswererScope hook([dir](gui::Dialog& d) {
      if (dynamic_cast<DLGSTART*>(&d)) {
        QApplication::processEvents();
        d.grab().save(QDir(dir).filePath("guide.png"));
        d.runCommand("PSHCANCEL");
      }
    });
    w->PSHBEARBEITEN();
  }
}

// With ten projects, 45 and 11 are refused with an input error naming the range and the typed
// number, while 10, 1 and 0, no project, are written.
TEST_F(PupilsWindow, ManualAssignmentRefusesANumberWithoutAProject) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  guideAnswers("PSHMANUELL");
  w->PSHBEARBEITEN();
  grid::BBROWSER& g = *w->SCHUELERBROWSER;
  const std::uint32_t klein = g.recnoAt(0);
  const struct {
    const char* typed;
    bool stored;
  } cases[] = {{"45", false}, {"11", false}, {"10", true}, {"0", true}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    // Read before each case, since earlier cases change Klein's project.
    const int before = readPupils(folder)[klein - 1].projekt;
    EXPECT_EQ(g.writeCell(0, 7, QVariant(QString(c.typed))), c.stored);
    QApplication::processEvents();
    const int after = readPupils(folder)[klein - 1].projekt;
    if (c.stored) {
      EXPECT_EQ(after, std::atoi(c.typed));
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(after, before);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Eingabefehler");
      EXPECT_NE(boxes[0].text.find("von 1 bis 10"), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.find(std::string("Nummer ") + c.typed), std::string::npos) << boxes[0].text;
    }
  }
}

TEST_F(PupilsWindow, LeavingManualAssignmentStaysOnThePupil) {
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  guideAnswers("PSHMANUELL");
  w->PSHBEARBEITEN();
  grid::BBROWSER& g = *w->SCHUELERBROWSER;
  // The fifth row in class order, reached through the server rather than the grid.
  const std::uint32_t fifth = g.recnoAt(4);
  ASSERT_TRUE(w->Server()->GOTO(fifth));
  const std::string name = currentSurname(*w);
  w->PSHBEARBEITEN();  // "&Beenden": recount, back to browsing
  EXPECT_FALSE(w->lEdit);
  // Record, name and grid row all stay after the recount.
  EXPECT_EQ(w->Server()->RECNO(), fifth);
  EXPECT_EQ(currentSurname(*w), name);
  EXPECT_EQ(g.currentRow(), 4);
}

// Leaving manual assignment runs the duplicate check from the cursor on: a
// pupil it warns about keeps the cursor, in the table and in the grid; with
// none from the cursor on, the cursor stays where it was.
TEST_F(PupilsWindow, DuplicateWarningAfterManualAssignmentKeepsTheCursorOnThePupil) {
  std::vector<PupilRow> pupils = fixturePupils();
  // Berg's wishes become 5, 5, 1, a repeated project, so the duplicate check has one pupil to warn
  // about; Klein's 0, 0, 0 raise no warning, as the case starting on row 0 shows.
  pupils[3].w1 = 5;  // Berg, the fourth in class order
  pupils[3].w2 = 5;
  pupils[3].w3 = 1;
  makePupils(folder, pupils);
  // Starting on row 0 or on Berg (row 3) the check reaches Berg, warns once and moves the cursor
  // there; starting on Ärger (row 4) or Zander (row 7) Berg lies behind, so no box and the cursor
  // stays.
  const struct {
    int startRow;
    bool warned;
    const char* cursor;
  } cases[] = {{0, true, "Berg"}, {3, true, "Berg"}, {4, false, "Ärger"}, {7, false, "Zander"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startRow);
    DTASCHUELER* w = open();
    ASSERT_NE(w, nullptr);
    guideAnswers("PSHMANUELL");
    w->PSHBEARBEITEN();
    grid::BBROWSER& g = *w->SCHUELERBROWSER;
    // The start is set through the server before "&Beenden".
    ASSERT_TRUE(w->Server()->GOTO(g.recnoAt(c.startRow)));
    boxes.clear();
    w->PSHBEARBEITEN();  // "&Beenden"
    EXPECT_FALSE(w->lEdit);
    if (c.warned) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Wichtiger Hinweis!");
      EXPECT_NE(boxes[0].text.find("Berg"), std::string::npos) << boxes[0].text;
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(currentSurname(*w), c.cursor);
    // The grid row follows the record in every case.
    EXPECT_EQ(g.currentRow(), g.rowOf(w->Server()->RECNO()));
    // Each case closes its window and opens a new one on the same files.
    w->closeWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// At the size it opens with, with a full school (vertical scroll bar), the
// grid shows every column: the last one ends inside the viewport.
TEST_F(PupilsWindow, DesignedSizeShowsEveryColumn) {
  std::vector<PupilRow> many;
  // 120 pupils with surnames longer than the 20-character field force a vertical scroll bar and
  // narrow columns at the opening size.
  for (int i = 0; i < 120; ++i)
    many.push_back({"10c", "Schwarzenberger-Lüdenscheidt", "Maximilian-Alexander", i % 2, 1, 2, 3, 30});
  makePupils(folder, many);
  shell->show();
  DTASCHUELER* w = open();
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  grid::BBROWSER& g = *w->SCHUELERBROWSER;
  ASSERT_TRUE(g.isVisible());
  // The window opens at its size hint.
  EXPECT_EQ(w->size(), w->sizeHint());
  EXPECT_TRUE(g.verticalScrollBar()->isVisible());
  ASSERT_NO_FATAL_FAILURE(qx::test::expectEveryColumnInView(g, 7));
  QHeaderView* h = g.horizontalHeader();
  // Each caption still fits its column.
  const QFontMetrics fm(gui::makeFont("Arial", 8, gui::FontBold));
  for (int s = 0; s < 7; ++s) {
    EXPECT_GE(h->sectionSize(s), fm.horizontalAdvance(QString::fromStdString(g.GETOPENCOLUMN(s + 1)->CAPTION())))
        << s;
  }
  // A wider window gives the names room again: a surname of the full field
  // width (20 characters) is shown whole, every column still in view. A
  // cell shows its text between margins of 3 pixels a side.
  const int nameWidth = QFontMetrics(g.font()).horizontalAdvance(QStringLiteral("Schwarzenberger-Lüde")) + 6;
  // At the opening size the surname column is narrower than a full name; 300 more pixels must make
  // it wide enough, while the last column, section 6, still ends inside the viewport.
  EXPECT_LT(h->sectionSize(1), nameWidth);
  w->frame()->resize(w->frame()->width() + 300, w->frame()->height());
  QApplication::processEvents();
  EXPECT_GE(h->sectionSize(1), nameWidth);
  EXPECT_LE(h->sectionViewportPosition(6) + h->sectionSize(6), g.viewport()->width());
}


// Another workstation on the same folder while the wish entry or the manual
// assignment has its editor open on Klein (5a, no wishes, no project).
TEST_F(PupilsWindow, EditingModesKeepAnotherWorkstationsValueAndNameAPupilDeletedMeanwhile) {
  // Each mode with its editing column, its field and the column caption its conflict box names.
  struct Mode {
    const char* guide;
    int column;
    const char* field;
    const char* caption;
  } modes[] = {{"PSHWUENSCHE", 4, "WUNSCH1", "Wunsch 1"}, {"PSHMANUELL", 7, "PROJEKT", "Zugeteiltes Projekt"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.guide);
    DTASCHUELER* w = open();
    ASSERT_NE(w, nullptr);
    guideAnswers(m.guide);
    w->PSHBEARBEITEN();
    grid::BBROWSER& g = *w->SCHUELERBROWSER;
    g.WATCHINTERVAL(0);
    // The guide leaves the editor open on Klein in that column.
    ASSERT_TRUE(g.editing());
    ASSERT_EQ(g.CURRENTCOLUMN(), m.column);
    const std::uint32_t klein = g.recnoAt(0);
    // rawField reads the stored characters, so " 4" is the number right-aligned in its
    // two-character field.
    auto stored = [&] { return rawField(folder + "Schueler.dbf", klein, m.field); };
    auto editor = [&] { return qobject_cast<QLineEdit*>(g.editorWidget()); };
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "0");
    // The other workstation enters 4; the cursor leaves without typing.
    {
      // The other workstation's server lives only in this block, so its write is done and its file
      // released before the key press.
      xb::DBSERVER other(folder + "Schueler.dbf");
      ASSERT_TRUE(other.GOTO(klein));
      ASSERT_TRUE(other.FIELDPUT(m.field, xb::Value(4.0)));
    }
    boxes.clear();
    // Leaving an untouched editor writes nothing back: the other workstation's 4 stays and no box
    // is shown.
    QTest::keyClick(editor(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(stored(), " 4");
    EXPECT_TRUE(boxes.empty());
    // Typed over a value that changed meanwhile: told, the other value stays.
    ASSERT_TRUE(w->Server()->GOTO(klein));
    g.CURRENTCOLUMN(m.column);
    ASSERT_TRUE(g.EDIT());
    // The reopened editor shows the other workstation's 4.
    EXPECT_EQ(editor()->text(), "4");
    {
      xb::DBSERVER other(folder + "Schueler.dbf");
      ASSERT_TRUE(other.GOTO(klein));
      ASSERT_TRUE(other.FIELDPUT(m.field, xb::Value(6.0)));
    }
    // Typing 5 over a value changed to 6 meanwhile keeps 6, tells once and leaves the grid showing
    // 6.
    editor()->selectAll();
    QTest::keyClicks(editor(), "5");
    QTest::keyClick(editor(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(stored(), " 6");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("Der Wert in der Spalte \"") + m.caption +
                                 "\" wurde inzwischen an einem anderen Arbeitsplatz geändert.\nEr lautet jetzt: "
                                 "6\n\nIhre Eingabe \"5\" wurde nicht gespeichert. Prüfen Sie den Wert und geben "
                                 "Sie ihn bei Bedarf noch einmal ein.");
    EXPECT_EQ(ALLTRIM(g.cellText(g.rowOf(klein), m.column).toStdString()), "6");
    // Another workstation deletes the class 5a; the value typed for Klein
    // is not written, and the box says why.
    ASSERT_TRUE(w->Server()->GOTO(klein));
    g.CURRENTCOLUMN(m.column);
    ASSERT_TRUE(g.EDIT());
    {
      xb::DBSERVER other(folder + "Schueler.dbf");
      ASSERT_TRUE(other.USED());
      // deleteClass is given the class padded to 14 characters and reports 3 pupils deleted.
      EXPECT_EQ(deleteClass(other, std::string("5a") + std::string(12, ' '), folder), 3u);  // Müller, Adler, Klein
    }
    boxes.clear();
    editor()->selectAll();
    QTest::keyClicks(editor(), "2");
    // Ending the mode commits the pending 2; the record is gone, so nothing is written, one box
    // names the pupil and the grid has no row for it.
    w->PSHBEARBEITEN();  // "Beenden"
    QApplication::processEvents();
    const PupilRow after = readPupils(folder)[klein - 1];
    EXPECT_TRUE(after.deleted);
    EXPECT_EQ(stored(), " 6");
    const std::string gone =
        "Der Schüler \"Klein, Max\" (Klasse 5a) existiert nicht mehr; er wurde inzwischen an einem anderen "
        "Arbeitsplatz gelöscht.\nIhre Eingabe wurde nicht gespeichert.";
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == gone; }), 1);
    EXPECT_EQ(g.rowOf(klein), -1);
    shell->closeChildren();
    QApplication::processEvents();
    // Class 5a was deleted, so the fixture is rebuilt from scratch before the next mode.
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace qx::projectdays::test
