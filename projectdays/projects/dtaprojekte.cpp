/*
 * Shows the projects table in a grid, with buttons to add, edit, delete, reset counters, analyse,
 * print and close. DTAPROJEKTE_VO builds the form, the grid, the menu and the table server.
 * DTAPROJEKTE binds the grid to that server, styles and fits its columns, and wires each button to
 * a handler. Every handler that writes first takes a WorkLock on the data folder and stops with a
 * message while another workstation holds it. After a new or renumbered project, keepNumberOrder
 * closes the table, has it sorted by number, reopens it and moves back to a record. Closing checks
 * the numbering, saves the window placement and closes on a later turn of the event loop.
 */
#include "projectdays/projects/dtaprojekte.h"

#include <QPushButton>
#include <QTimer>

#include "data/ui/mendata.h"
#include "data/unreadable.h"
#include "data/ui/navigation.h"
#include "data/worklock.h"
#include "foundation/globals.h"
#include "foundation/ui/help.h"
#include "foundation/ui/palettes.h"
#include "foundation/ui/placement.h"
#include "platform/gui/fonts.h"
#include "platform/gui/menu.h"
#include "platform/gui/messagebox.h"
#include "projectdays/core/projectorder.h"
#include "projectdays/print/dlgschdruck.h"
#include "projectdays/projects/menuroutines.h"
#include "projectdays/projects/projektanalyse.h"
#include "foundation/trace.h"

namespace qx::projectdays {

namespace xb = qx::xbase;
using gui::ControlKind;

namespace {

// Messages for a write that failed in part; the handlers still refresh the grid before showing
// them.
const char* const kNotAllSaved =
    "Das Projekt konnte nicht vollständig gespeichert werden.\r\n"
    "Bitte prüfen Sie die angezeigten Angaben und speichern Sie das Projekt noch einmal.";
const char* const kNotDeleted =
    "Das Projekt konnte nicht gelöscht werden.\r\nBitte versuchen Sie es später noch einmal.";
const char* const kNotAllReset =
    "Die Zahlen der Projekte konnten nicht alle zurückgesetzt werden.\r\n"
    "Bitte versuchen Sie es später noch einmal.";

struct ColumnRow {
  const char* field;
  const char* caption;
};
// Grid columns in display order with their captions; the same order gives the field list passed to
// USE.
const ColumnRow kColumns[13] = {
    {"NR", "Nr"},           {"LEITER", "Projekt-Leiter"}, {"TITEL", "Titel"},           {"MAXIMUM", "Maximal"},
    {"TEILNEHMER", "Teilnehmer"}, {"ERSTWAHL", "Wahl 1"}, {"ZWEITWAHL", "Wahl 2"},       {"DRITTWAHL", "Wahl 3"},
    {"PLUS", "Plus"},       {"MINUS", "Minus"},           {"ZIELGRUPPE", "Zielgruppe"}, {"KOSTEN", "Kosten"},
    {"RAUM", "Raum"},
};
// The counters that "Zurücksetzen" sets to 0 in every record.
const char* const kCounters[6] = {"TEILNEHMER", "PLUS", "MINUS", "ERSTWAHL", "ZWEITWAHL", "DRITTWAHL"};
// The marked alignment of the grid pack, as in the pupils window.
constexpr int kMarkedAlignment = grid::kAlignCenter;

// The library's standard colours by number.
QColor standardColor(int number) { return gui::predefinedColor(number); }
constexpr int kBlue = 1, kGreen = 2, kRed = 4, kYellow = 6, kWhite = 7;

const char* const kKillQuestion =
    "WICHTIGE HINWEISE:\r\n1. Die Sortierung der Projekt MUSS fortlaufend und ohne\r\n   Unterbrechung sein. Falls Sie "
    "ein Projekt löschen so fügen\r\n   Sie bitte ein leeres Projekt mit der gelöschten Nummer ein\r\n   oder "
    "Nummerieren die Projekte neu durch!\r\n\r\n2. Sobald Sie Projekte bereits den Schülern zugeordnet haben,\r\n   "
    "darf die Gesamtanzahl der Projekte hier nicht reduziert werden!\r\n   Abhilfe bei Löschen wie unter 1. "
    "erwähnt.\r\n\r\n Projekt Nr.";
const char* const kBackQuestion =
    "Hiermit können Sie die bereits ermittelten Zahlen\r\nder Projekte zurücksetzen!\r\n\r\nSoll dies geschehen?";
const char* const kNumberingWarning =
    "Fehler in Projektnummerierung gefunden!\r\n\r\nDie Nummerierung MUSS fortlaufend sein.\r\nFügen Sie "
    "gegebenenfalls ein leeres Projekt\r\nmit der fehlenden Nummer ein!";

// True when `lock` is held elsewhere: the user is told, with `usual` or
// with the workstation that holds the data folder.
bool busyTold(const data::WorkLock& lock, const std::string& dataFolder, const char* usual) {
  // Every state but Busy returns false, so the caller goes on to write.
  if (lock.state() != data::WorkLock::State::Busy) return false;
  gui::FABMESSAGEALERT(data::busyText(dataFolder, usual), data::kBusyCaption);
  return true;
}

// Writes the dialog's project into the current record; false when a field
// was not written (the others are still tried).
bool putProject(xb::DBSERVER& s, const DLGEDITPROJEKT& dlg) {
  // Each call stands before `&& ok`, so every field is still written after an earlier one failed;
  // `ok` stays true only if all seven succeed. Number and maximum are stored as doubles.
  bool ok = s.FIELDPUT("NR", xb::Value(double(dlg.NUMMER())));
  ok = s.FIELDPUT("MAXIMUM", xb::Value(double(dlg.MAXIMAL()))) && ok;
  ok = s.FIELDPUT("KOSTEN", xb::Value(dlg.KOSTEN())) && ok;
  ok = s.FIELDPUT("TITEL", xb::Value(dlg.TITEL())) && ok;
  ok = s.FIELDPUT("LEITER", xb::Value(dlg.LEITER())) && ok;
  ok = s.FIELDPUT("RAUM", xb::Value(dlg.RAUM())) && ok;
  ok = s.FIELDPUT("ZIELGRUPPE", xb::Value(dlg.ZIELGRUPPE())) && ok;
  return ok;
}

}  // namespace

// --- layout ------------------------------------------------------------------

gui::DialogTemplate DTAPROJEKTE_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dtaProjekte_vo";
  t.caption = "Projekte";
  t.w = 525;
  t.h = 284;
  t.controls = {
      gui::layoutRow(100, ControlKind::FixedText, "PROJEKTBROWSER", "", 8, 8, 508, 249),
      gui::layoutRow(101, ControlKind::PushButton, "PSHHILFE", "?", 8, 262, 30, 16, gui::StyleNone, "Hilfe aufrufen"),
      gui::layoutRow(102, ControlKind::PushButton, "PSHBACK", "&Zurücksetzen", 41, 262, 67, 16, gui::StyleNone,
       "Ermittelte Zahlen für Projekte zurücksetzen"),
      gui::layoutRow(103, ControlKind::PushButton, "PSHKILL", "&Löschen", 109, 262, 67, 16, gui::StyleNone,
       "Aktuelles Projekt löschen"),
      gui::layoutRow(104, ControlKind::PushButton, "PSHANALYSE", "&Analyse", 177, 262, 67, 16, gui::StyleNone,
       "Analyse der eingegebenen Projektdaten"),
      gui::layoutRow(105, ControlKind::PushButton, "PSHDRUCKEN", "&Drucken", 245, 262, 67, 16, gui::StyleNone,
       "Projektliste drucken"),
      gui::layoutRow(106, ControlKind::PushButton, "PSHNEU", "&Neu", 313, 262, 67, 16, gui::StyleNone, "Neues Projekt anlegen"),
      gui::layoutRow(107, ControlKind::PushButton, "PSHEDIT", "&Bearbeiten", 381, 262, 67, 16, gui::StyleNone,
       "Aktuelles Projekt bearbeiten"),
      gui::layoutRow(108, ControlKind::PushButton, "PSHCLOSE", "&Schließen", 450, 262, 66, 16, gui::StyleNone,
       "Fenster schließen"),
  };
  return t;
}

DTAPROJEKTE_VO::DTAPROJEKTE_VO(gui::Window* owner) : gui::DataWindow(owner) {
  QX_TRACE("DTAPROJEKTE_VO:INIT");
  gui::DialogTemplate layout = layoutTable();
  // The grid is created inside the form's factory, so PROJEKTBROWSER is set only once buildForm
  // makes that control.
  for (gui::ControlTemplate& c : layout.controls)
    if (c.name == "PROJEKTBROWSER")
      c.create = [this](QWidget* parent) {
        PROJEKTBROWSER = new grid::BBROWSER(this, 100, parent);
        return static_cast<QWidget*>(PROJEKTBROWSER);
      };
  buildForm(layout);
  setObjectName("DTAPROJEKTE_VO");

  // How each control follows a resize of the window.
  for (const gui::ControlTemplate& c : layout.controls)
    anchor(control(c.name), c.name == "PROJEKTBROWSER" ? Anchor::Grow
                            : c.name == "PSHHILFE"     ? Anchor::Bottom
                                                       : Anchor::BottomRight);

  QX_LINE();
  // The grid grows with the window, help stays at the bottom edge and the other buttons follow the
  // bottom-right corner.
  menu_ = data::MENDATA(this);
  setMenu(menu_.get());
  // A shared pointer, because the grid's USE in DTAPROJEKTE holds the same server.
  server_ = std::make_shared<data::DBPROJEKTE>();
}

QPushButton* DTAPROJEKTE_VO::button(const std::string& name) const {
  return dynamic_cast<QPushButton*>(control(name));
}

// --- set-up ------------------------------------------------------------------

DTAPROJEKTE::DTAPROJEKTE(gui::Window* owner) : DTAPROJEKTE_VO(owner) {
  QX_TRACE("DTAPROJEKTE:INIT");
  // The minimum size is the layout's size, taken before the saved placement is restored, so the
  // window cannot be made smaller than its layout.
  POSTINIT();
  QX_LINE();
  MENUENABLEALL(*menu_, false, std::vector<std::string>{"PREVIOUSKLASSE", "NEXTKLASSE"});

  grid::BBROWSER& g = *PROJEKTBROWSER;
  g.setFont(gui::makeFont("MS Sans Serif", 9));
  std::vector<std::string> fields;
  for (const ColumnRow& c : kColumns) fields.push_back(c.field);
  QX_LINE();
  // The grid shows only the fields of kColumns, in that order.
  g.USE(server_, fields);
  const ui::WOXCOLORS colors;
  g.GRID().BACKGROUNDLIST().Add(QBrush(colors.BR_NORMAL().qcolor()));
  g.GRID().BACKGROUNDLIST().Add(QBrush(standardColor(kWhite)));
  QX_LINE();
  // The cursor goes to the first record before the grid starts browsing, read-only.
  server_->GOTOP();
  g.CURRENTMODE(grid::Mode::BROWSE);
  g.EDITABLE(false);

  const QFont bold = gui::makeFont("SansSerif", 9, gui::FontBold);
  for (const ColumnRow& row : kColumns) {
    grid::BDATACOLUMN* c = g.GETCOLUMN(row.field);
    // A field that the grid lacks is skipped and gets no caption or style.
    if (!c) continue;
    c->CAPTION(row.caption);
    c->CALCULATEWIDTH();
    c->EDITABLE(false);
    const std::string field = row.field;
    // Participants, plus and minus get their own colours; participants are also centred and bold.
    if (field == "TEILNEHMER")
      c->DATAVIEW(grid::BVIEWSTYLE(standardColor(kYellow), QBrush(standardColor(kRed)), kMarkedAlignment, bold));
    else if (field == "PLUS")
      c->DATAVIEW(grid::BVIEWSTYLE(std::nullopt, QBrush(standardColor(kGreen))));
    else if (field == "MINUS")
      c->DATAVIEW(grid::BVIEWSTYLE(standardColor(kYellow), QBrush(standardColor(kBlue))));
  }
  // Every column in view at the window's size: room and target group
  // give up width first, then leader and title equally.
  for (const auto& [field, group] : {std::pair{"ZIELGRUPPE", 0}, {"RAUM", 0}, {"LEITER", 1}, {"TITEL", 1}})
    if (const grid::BDATACOLUMN* c = g.GETCOLUMN(field)) textColumns_.push_back({field, c->WIDTH(), group});
  g.FITCOLUMNS(textColumns_);
  g.RECALCULATE();
  g.REFRESH();

  addCommand("PSHNEU", [this] { PSHNEU(); });
  addCommand("PSHEDIT", [this] { PSHEDIT(); });
  addCommand("PSHKILL", [this] { PSHKILL(); });
  addCommand("PSHBACK", [this] { PSHBACK(); });
  addCommand("PSHANALYSE", [this] { PSHANALYSE(); });
  addCommand("PSHDRUCKEN", [this] { PSHDRUCKEN(); });
  addCommand("PSHHILFE", [this] { PSHHILFE(); });
  addCommand("PSHCLOSE", [this] { PSHCLOSE(); });
  // The navigation gets the server through a getter rather than holding its own copy.
  data::addRecordNavigation(*this, [this] { return server_.get(); });
}

DTAPROJEKTE::~DTAPROJEKTE() {
  // The grid is unbound from the server before the window's members go.
  if (PROJEKTBROWSER) PROJEKTBROWSER->USE(nullptr);
}

void DTAPROJEKTE::POSTINIT() {
  QX_TRACE("DTAPROJEKTE:POSTINIT");
  setMinimumSize(size());
  QX_LINE();
  ui::RESTOREFENSTER("Projekte", frame());
}

void DTAPROJEKTE::resizeEvent(QResizeEvent* e) {
  DTAPROJEKTE_VO::resizeEvent(e);
  // A larger window gives the text columns their widths back.
  if (!textColumns_.empty() && PROJEKTBROWSER) PROJEKTBROWSER->FITCOLUMNS(textColumns_);
}

std::string DTAPROJEKTE::caption() const { return windowTitle().toStdString(); }

std::string DTAPROJEKTE::dataFolder() const { return globalDataFolder(); }

// True only when the table is open, the cursor is not past the end, the record number is at least
// 1 and the record is not marked deleted. Edit and delete do nothing otherwise.
bool DTAPROJEKTE::onProject() const {
  return server_->USED() && !server_->EOF_() && server_->RECNO() >= 1 && !server_->DELETED();
}

// --- the buttons -----------------------------------------------------------------

void DTAPROJEKTE::PSHNEU() {
  QX_TRACE("DTAPROJEKTE:PSHNEU");
  DLGEDITPROJEKT dlg(this, false);
  dlg.setCaption("Neues Projekt anlegen");
  dlg.Show();
  // On Cancel nothing is written. The lock is taken only after the dialog, so it is not held while
  // the user types.
  if (!dlg.ERGEBNIS()) return;
  xb::DBSERVER& s = *server_;
  // Not in the middle of another workstation's assignment or recount.
  QX_LINE();
  data::WorkLock lock(dataFolder(), data::LockKind::Edit);
  if (busyTold(lock, dataFolder(), data::kEditBusyText)) return;
  // A refused append leaves the cursor where it was: write into no record then.
  QX_LINE();
  if (!s.APPEND()) {
    gui::FABMESSAGEALERT("Das Projekt konnte nicht angelegt werden.\r\nBitte versuchen Sie es später noch einmal.",
                         "Hinweis");
    PROJEKTBROWSER->REFRESH();
    return;
  }
  QX_LINE();
  // The fields are written while the lock is held, and the lock is released before the reorder.
  const bool ok = putProject(s, dlg);
  lock.release();
  QX_LINE();
  // A new project is always reordered, because its number may belong anywhere in the sequence.
  keepNumberOrder();
  PROJEKTBROWSER->REFRESH();
  if (!ok) gui::FABMESSAGEALERT(kNotAllSaved, "Hinweis");
}

void DTAPROJEKTE::PSHEDIT() {
  QX_TRACE("DTAPROJEKTE:PSHEDIT");
  if (!onProject()) return;
  xb::DBSERVER& s = *server_;
  // The record is remembered before the modal dialog. Afterwards the cursor is moved back to it if
  // needed, and the edit is dropped when GOTO fails.
  const std::uint32_t recno = s.RECNO();
  DLGEDITPROJEKT dlg(this, true);
  dlg.setCaption("Projekt bearbeiten");
  dlg.NUMMER(wholeNumber(s.FIELDGET("NR")));
  dlg.MAXIMAL(wholeNumber(s.FIELDGET("MAXIMUM")));
  dlg.KOSTEN(xb::numberOf(s.FIELDGET("KOSTEN")));
  dlg.TITEL(xb::textOf(s.FIELDGET("TITEL")));
  dlg.LEITER(xb::textOf(s.FIELDGET("LEITER")));
  dlg.RAUM(xb::textOf(s.FIELDGET("RAUM")));
  dlg.ZIELGRUPPE(xb::textOf(s.FIELDGET("ZIELGRUPPE")));
  dlg.Show();
  if (!dlg.ERGEBNIS()) return;
  QX_LINE();
  data::WorkLock lock(dataFolder(), data::LockKind::Edit);
  if (busyTold(lock, dataFolder(), data::kEditBusyText)) return;
  QX_LINE();
  if (s.RECNO() != recno && !s.GOTO(recno)) return;
  // The stored number is compared before it is overwritten. Example: NR 5 changed to 2 makes
  // renumbered true and sorts the table; an unchanged 5 skips the sort.
  const bool renumbered = wholeNumber(s.FIELDGET("NR")) != dlg.NUMMER();
  QX_LINE();
  const bool ok = putProject(s, dlg);
  lock.release();
  QX_LINE();
  if (renumbered) keepNumberOrder();
  PROJEKTBROWSER->REFRESH();
  if (!ok) gui::FABMESSAGEALERT(kNotAllSaved, "Hinweis");
}

void DTAPROJEKTE::keepNumberOrder() {
  xb::DBSERVER& s = *server_;
  if (!s.USED()) return;
  const std::string path = s.table().path();
  // 0 stands for "past the end" and sends the cursor to the top after reopening.
  std::uint32_t current = s.EOF_() ? 0 : s.RECNO();
  // The table must be free of this window's own handle while it is rewritten.
  (void)s.CLOSE();  // the window writes at once; a failure is raised there
  // `current` is passed by pointer, and whatever value the sort leaves in it is where the cursor
  // goes after reopening.
  const ProjectOrder result = sortProjectsByNumber(dataFolder(), &current);
  // If the table cannot be reopened, the function returns without moving the cursor or notifying
  // the grid.
  if (!s.open(path)) return;
  if (current == 0 || !s.GOTO(current)) s.GOTOP();
  // FileChange tells listeners that the whole file changed after it was rewritten outside this
  // handle.
  s.NOTIFY(xb::ServerEvent::FileChange);
  if (result == ProjectOrder::Failed)
    gui::FABMESSAGEALERT("Die Projekte konnten nicht nach ihren Nummern geordnet werden.\r\nBitte wählen Sie "
                         "\"Weiteres\" > \"Daten reorganisieren\" und versuchen Sie es dann noch einmal.",
                         "Hinweis");
}

void DTAPROJEKTE::PSHKILL() {
  QX_TRACE("DTAPROJEKTE:PSHKILL");
  if (!onProject()) return;
  xb::DBSERVER& s = *server_;
  // Two characters wide with no decimals: 7 becomes " 7", which is appended to the warning and the
  // question.
  const std::string nr = formatNumber(double(wholeNumber(s.FIELDGET("NR"))), 2, 0);
  if (!gui::FABMESSAGEYESNO(std::string(kKillQuestion) + nr + " tatsächlich löschen?", "Abfrage", 2)) return;
  // The positions of the later projects move: not during a run elsewhere.
  QX_LINE();
  data::WorkLock lock(dataFolder(), data::LockKind::Edit);
  if (busyTold(lock, dataFolder(), data::kRunBusyText)) return;
  QX_LINE();
  if (!s.DELETE()) gui::FABMESSAGEALERT(kNotDeleted, "Hinweis");
  QX_LINE();
  // After a delete, whether or not it worked, the cursor goes to the top and the grid is redrawn.
  s.GOTOP();
  PROJEKTBROWSER->REFRESH();
}

void DTAPROJEKTE::PSHBACK() {
  QX_TRACE("DTAPROJEKTE:PSHBACK");
  if (!gui::FABMESSAGEYESNO(kBackQuestion, "Abfrage", 2)) return;
  xb::DBSERVER& s = *server_;
  // The counters are a run's: no assignment or recount elsewhere meanwhile.
  QX_LINE();
  data::WorkLock lock(dataFolder(), data::LockKind::Run);
  if (busyTold(lock, dataFolder(), data::kRunBusyText)) return;
  // Listeners are not told of each single write. RESETNOTIFICATION runs once, after the loop.
  s.SUSPENDNOTIFICATION();
  QX_LINE();
  s.GOTOP();
  bool reset = true;
  while (!s.EOF_()) {
    QX_LINE();
    // Every counter is written even after a failure; `reset` stays true only if all writes in all
    // records succeed.
    for (const char* field : kCounters) reset = s.FIELDPUT(field, xb::Value(0.0)) && reset;
    QX_LINE();
    // A failed SKIP ends the loop and counts as incomplete, so the loop cannot keep rewriting the
    // same record.
    if (!s.SKIP(1)) {
      reset = false;
      break;
    }
  }
  s.RESETNOTIFICATION();
  QX_LINE();
  s.GOTOP();
  PROJEKTBROWSER->REFRESH();
  if (!reset) gui::FABMESSAGEALERT(kNotAllReset, "Hinweis");
}

void DTAPROJEKTE::PSHANALYSE() {
  QX_TRACE("DTAPROJEKTE:PSHANALYSE");
  AnalyseCounts counts;
  // A table that cannot be read gives no figures at all, not a count of 0.
  const auto refuse = [](const char* table, const xb::Status& why) {
    const std::string text = data::unreadableTableText(table, why, "Die Analyse der Projektdaten wurde deshalb nicht erstellt.");
    data::logUnreadable(text, why);
    gui::FABMESSAGEALERT(text, "Analyse der Projektdaten");
  };
  // Pupils are counted first. Either failure ends the handler before any figures are shown.
  if (const xb::Status s = countPupils(dataFolder(), &counts.schueler); !s.ok()) return refuse("Schueler.dbf", s);
  if (const xb::Status s = countProjects(*server_, &counts); !s.ok()) return refuse("Projekte.dbf", s);
  QX_LINE();
  gui::FABMESSAGEINFO(ANALYSETEXT(counts), "Analyse der Projektdaten");
}

void DTAPROJEKTE::PSHDRUCKEN() {
  QX_TRACE("DTAPROJEKTE:PSHDRUCKEN");
  // Choice 1..3 picks a command, for example 2 routes PRINTPROLISTE to the owner. Any other
  // result, or a missing owner, does nothing.
  static const char* const kCommands[] = {"PRINTPROJEKTE", "PRINTPROLISTE", "PRINTBESCHREIB"};
  DLGPRODRUCK dlg(this);
  dlg.center();
  dlg.showDialog();
  const int choice = dlg.ERGEBNIS;
  if (choice >= 1 && choice <= 3 && owner()) gui::routeCommand(*owner(), kCommands[choice - 1]);
}

void DTAPROJEKTE::PSHHILFE() { QX_TRACE("DTAPROJEKTE:PSHHILFE"); ui::SHOWHELP(); }

// Always reports true after showing the help.
bool DTAPROJEKTE::showHelp() {
  PSHHILFE();
  return true;
}

bool DTAPROJEKTE::CHECKPROJEKTE() {
  QX_TRACE("DTAPROJEKTE:CHECKPROJEKTE");
  bool ok = false;
  // An unreadable table returns false with its own message instead of the numbering warning.
  if (const xb::Status s = projectNumbersInSequence(dataFolder(), &ok); !s.ok()) {
    const std::string text =
        data::unreadableTableText("Projekte.dbf", s, "Die Nummerierung der Projekte konnte deshalb nicht geprüft werden.");
    data::logUnreadable(text, s);
    gui::FABMESSAGEALERT(text, "ACHTUNG!");
    return false;
  }
  if (!ok) gui::FABMESSAGEALERT(kNumberingWarning, "ACHTUNG!");
  return ok;
}

void DTAPROJEKTE::PSHCLOSE() {
  QX_TRACE("DTAPROJEKTE:PSHCLOSE");
  // The result is not used: a gap in the numbering is only reported and the window still closes.
  CHECKPROJEKTE();
  QX_LINE();
  ui::SAVEFENSTER("Projekte", frame());
  // Deferred with a zero timer, so the window closes only after this button's handler has
  // returned.
  QTimer::singleShot(0, this, [this] { closeWindow(); });
}

DTAPROJEKTE* WINSHELL_PROJEKTE(gui::Window* shell) {
  QX_TRACE("WINSHELL:PROJEKTE");
  QX_LINE();
  // Each call opens a new window; the shell is its owner.
  auto* w = new DTAPROJEKTE(shell);
  w->showWindow();
  return w;
}

void addProjekteCommand(gui::Window& shell) {
  gui::Window* s = &shell;
  // The shell is captured as a pointer, and each "PROJEKTE" command opens another projects window.
  shell.addCommand("PROJEKTE", [s] { WINSHELL_PROJEKTE(s); });
}

}  // namespace qx::projectdays
