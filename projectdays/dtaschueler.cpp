/*
 * The pupils window is a grid over the pupils table, with a search field, sorting by a click on a
 * column caption, a jump to the next or previous class, deletion of a pupil or a whole class, and
 * the five-step guide. The guide switches the grid between browsing, wish entry and manual project
 * entry. The window creates the table's server, hands it to the grid and passes it to the
 * assignment functions. Printing, statistics, projects and import are routed to the owner window
 * as commands. lEdit and nMode carry the editing mode from one PSHBEARBEITEN call to the next;
 * ending manual entry recounts the projects before the grid returns to browsing.
 */
#include "projectdays/dtaschueler.h"

#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/ui/mendata.h"
#include "data/ui/navigation.h"
#include "data/worklock.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/ui/editcontrols.h"
#include "foundation/ui/help.h"
#include "foundation/ui/palettes.h"
#include "foundation/ui/placement.h"
#include "platform/gui/fonts.h"
#include "platform/win/cp1252.h"
#include "platform/gui/menu.h"
#include "platform/gui/messagebox.h"
#include "projectdays/core/assignment.h"
#include "projectdays/core/numbertext.h"
#include "projectdays/core/projectorder.h"
#include "projectdays/dlgauswahlloeschen.h"
#include "projectdays/dlgstart.h"
#include "projectdays/print/dlgschdruck.h"
#include "projectdays/qtassignui.h"
#include "foundation/trace.h"

namespace qx::projectdays {

namespace xb = qx::xbase;
using gui::ControlKind;

namespace {

// One row of the sort table.
struct SortRow {
  const char* test;     // the caption test
  const char* order;    // the table order
  const char* label;    // text beside "aktuelles Suchfeld:"
  const char* key;      // key name for SETCAPTION
  const char* caption;  // window caption
};
// Row i belongs to the column kFields[i] and to nSort i + 1. CAPTIONCLICK matches a caption
// against test, and EDITCHANGE seeks numerically from the fourth row on.
const SortRow kSorts[7] = {
    {"KLASSE", "Schueler", "KLASSE", "KLASSE", "Schülerdaten     Sortierung: Klasse"},
    {"ZUNAME", "Zuname", "ZUNAME DES SCHÜLERS", "ZUNAME_S", "Schülerdaten     Sortierung: Zuname"},
    {"VORNAME", "Vorname", "VORNAME DES SCHÜLERS", "VORNAME_S", "Schülerdaten     Sortierung: Vorname"},
    {"WUNSCH 1", "Wunsch1", "Wunsch 1", "WUNSCH1", "Schülerdaten     Sortierung: Wunsch1"},
    {"WUNSCH 2", "Wunsch2", "Wunsch 2", "WUNSCH2", "Schülerdaten     Sortierung: Wunsch2"},
    {"WUNSCH 3", "Wunsch3", "Wunsch 3", "WUNSCH3", "Schülerdaten     Sortierung: Wunsch3"},
    {"ZUGETEILTES PROJEKT", "PROJEKT", "ZUGETEILTES PROJEKT", "PROJEKT", "Schülerdaten     Sortierung: Projekt"},
};

// These run parallel to kSorts. The first three are text fields; the wishes and PROJEKT are
// numbers.
const char* const kFields[7] = {"KLASSE", "ZUNAME_S", "VORNAME_S", "WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"};
const char* const kCaptions[7] = {"Klasse",     "Zuname",     "Vorname",
                                  " Wunsch 1 ", " Wunsch 2 ", " Wunsch 3 ", " Zugeteiltes Projekt "};
// The wish columns leave out Projekt, so the assigned project cannot be seen or typed during wish
// entry.
const std::vector<std::string> kWishColumns = {"Klasse", "Zuname_S", "Vorname_S", "Wunsch1", "Wunsch2", "Wunsch3"};
const std::vector<std::string> kAllColumns = {"Klasse",  "Zuname_S", "Vorname_S", "Wunsch1",
                                              "Wunsch2", "Wunsch3",  "Projekt"};
constexpr int kMarkedAlignment = grid::kAlignCenter;

// A KLASSE value that is not text gives "", so the class walks treat all such pupils as one class.
std::string klasseOf(xb::DBSERVER& s) {
  const xb::Value v = s.FIELDGET("KLASSE");
  const auto* t = std::get_if<std::string>(&v);
  return t ? *t : std::string();
}

// The box when the sort of row `i` is missing from the index and cannot be built.
std::string sortMissingText(int i) {
  const std::string caption = kSorts[i].caption;
  // The name is the caption's last word, e.g. "Klasse" from "Schülerdaten     Sortierung: Klasse".
  const std::string name = caption.substr(caption.rfind(' ') + 1);
  return "Die Sortierung nach \u201E" + name + "\u201C fehlt im Index der Schülerdaten und ließ sich nicht neu "
         "anlegen. Die Schüler bleiben in der bisherigen Reihenfolge; es wurde nichts verändert.\r\nBitte wählen Sie "
         "\"Weiteres\" > \"Daten reorganisieren\" und versuchen Sie es dann noch einmal.";
}

QBrush brushOf(const ui::COLOR& c) { return QBrush(c.qcolor()); }

// The text columns that give up width at a small window: the class column
// (14 characters, short values) first, then the two name columns equally.
std::vector<grid::BBROWSER::FitColumn> textColumns(const std::array<int, 3>& widths) {
  return {{kFields[0], widths[0], 0}, {kFields[1], widths[1], 1}, {kFields[2], widths[2], 1}};
}

}  // namespace

// --- layout ------------------------------------------------------------------

gui::DialogTemplate DTASCHUELER_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dtaSchueler_vo";
  t.caption = "Schülerdaten";
  t.w = 434;
  t.h = 284;
  t.controls = {
      gui::layoutRow(100, ControlKind::FixedText, "SCHUELERBROWSER", "", 7, 6, 419, 242),
      gui::layoutRow(101, ControlKind::FixedText, "FIXEDTEXT1", "Suchen:", 9, 249, 40, 13),
      gui::layoutRow(102, ControlKind::SingleLineEdit, "SUCHFELD", "", 50, 249, 93, 13),
      gui::layoutRow(103, ControlKind::FixedText, "FIXEDTEXT2", "aktuelles Suchfeld:", 147, 250, 80, 12),
      gui::layoutRow(104, ControlKind::FixedText, "TXTSUCHFELD", "KLASSE", 228, 250, 192, 12),
      gui::layoutRow(105, ControlKind::PushButton, "PSHHILFE", "&Hilfe", 7, 264, 67, 16, gui::StyleNone, "Hilfe aufrufen"),
      gui::layoutRow(110, ControlKind::PushButton, "PSHKILL", "&Löschen", 88, 264, 67, 16, gui::StyleNone,
       "Markierter Schüler oder Klasse löschen"),
      gui::layoutRow(106, ControlKind::PushButton, "PSHSTATISTIK", "&Statistik", 156, 264, 66, 16, gui::StyleNone,
       "Statistik über Belegung der Projekte"),
      gui::layoutRow(107, ControlKind::PushButton, "PSHDRUCKEN", "&Drucken", 224, 264, 66, 16, gui::StyleNone,
       "Projektlisten drucken"),
      gui::layoutRow(108, ControlKind::PushButton, "PSHBEARBEITEN", "&Bearbeiten", 292, 264, 66, 16, gui::StyleNone,
       "Bearbeitungsmodus starten bzw. beenden"),
      gui::layoutRow(109, ControlKind::PushButton, "PSHCLOSE", "&Schließen", 360, 264, 66, 16, gui::StyleNone, "Fenster schließen"),
  };
  return t;
}

DTASCHUELER_VO::DTASCHUELER_VO(gui::Window* owner) : gui::DataWindow(owner) {
  QX_TRACE("DTASCHUELER_VO:INIT");
  gui::DialogTemplate layout = layoutTable();
  for (gui::ControlTemplate& c : layout.controls) {
    // The grid and the search field are made through these hooks, so the members point at the
    // widgets buildForm places.
    if (c.name == "SCHUELERBROWSER")
      c.create = [this](QWidget* parent) {
        SCHUELERBROWSER = new grid::BBROWSER(this, 100, parent);
        return static_cast<QWidget*>(SCHUELERBROWSER);
      };
    else if (c.name == "SUCHFELD")
      c.create = [this](QWidget* parent) {
        SUCHFELD = new ui::SLESTANDARD(parent, 102);
        return static_cast<QWidget*>(SUCHFELD);
      };
  }
  buildForm(layout);
  TXTSUCHFELD = dynamic_cast<QLabel*>(control("TXTSUCHFELD"));
  // SCHUELERBROWSER is set only by the hook during buildForm, so it can be used only from this
  // line on.
  SCHUELERBROWSER->setFont(gui::makeFont("MS Sans Serif", 9));

  // How each control follows a resize of the window.
  const std::pair<const char*, Anchor> moves[] = {
      {"SCHUELERBROWSER", Anchor::Grow},        {"FIXEDTEXT1", Anchor::Bottom},
      {"SUCHFELD", Anchor::Bottom},             {"FIXEDTEXT2", Anchor::Bottom},
      {"TXTSUCHFELD", Anchor::Bottom},          {"PSHHILFE", Anchor::Bottom},
      {"PSHKILL", Anchor::BottomRight},         {"PSHSTATISTIK", Anchor::BottomRight},
      {"PSHDRUCKEN", Anchor::BottomRight},      {"PSHBEARBEITEN", Anchor::BottomRight},
      {"PSHCLOSE", Anchor::BottomRight}};
  for (const auto& [name, how] : moves) anchor(control(name), how);

  QX_LINE();
  menu_ = data::MENDATA(this);
  setMenu(menu_.get());
  // Whether the table actually opened is asked through USED in DTASCHUELER's constructor and in
  // the methods.
  server_ = std::make_shared<data::DBSCHUELER>();
}

QPushButton* DTASCHUELER_VO::button(const std::string& name) const {
  return dynamic_cast<QPushButton*>(control(name));
}

// --- set-up ------------------------------------------------------------------

DTASCHUELER::DTASCHUELER(gui::Window* owner) : DTASCHUELER_VO(owner) {
  QX_TRACE("DTASCHUELER:INIT");
  // POSTINIT runs before the grid is set up: the layout size becomes the minimum, then the saved
  // placement is restored.
  POSTINIT();
  lEdit = false;
  // nSort 1 stands for kSorts[0], the class order that is taken just below.
  nSort = 1;

  grid::BBROWSER& g = *SCHUELERBROWSER;
  QX_LINE();
  g.USE(server_, {kFields, kFields + 7});
  QX_LINE();
  // A table that did not open counts as sorted here, because it gets its own box below; only one
  // of the two boxes is posted.
  const bool sorted = !server_->USED() || useSort(0);
  QX_LINE();
  // GOTOP comes after the order is set, so the grid starts on the first pupil in that order.
  server_->GOTOP();
  g.CURRENTMODE(grid::Mode::BROWSE);
  g.EDITABLE(false);
  g.ENABLECAPTIONCLICK(true);
  g.CAPTIONVIEW(grid::BVIEWSTYLE(std::nullopt, std::nullopt, grid::kAlignDefault,
                                 gui::makeFont("Arial", 8, gui::FontBold), grid::BGRID(grid::kLinesRaised)));
  g.CAPTIONHEIGHT(30);
  const ui::WOXCOLORS colors;
  // The row colour comes from SEX: one brush for 1, another for 0.
  g.COLORCONDITION().Add(grid::BCOLORCONDITION("sex=1", server_.get(), std::nullopt, brushOf(colors.BR_FEMALE())));
  g.COLORCONDITION().Add(grid::BCOLORCONDITION("sex=0", server_.get(), std::nullopt, brushOf(colors.BR_MALE())));
  for (int i = 0; i < 7; ++i) {
    grid::BDATACOLUMN* c = g.GETCOLUMN(kFields[i]);
    if (!c) continue;
    c->CAPTION(kCaptions[i]);
    c->CALCULATEWIDTH();
    if (i == 0) c->ALIGNMENT(kMarkedAlignment);
    // The class column and the four number columns get the same centred alignment.
    if (i >= 3) c->DATAVIEW(grid::BVIEWSTYLE(std::nullopt, std::nullopt, kMarkedAlignment));
  }
  if (grid::BDATACOLUMN* c = g.GETCOLUMN("PROJEKT"))
    c->COLORCONDITION().Add(
        grid::BCOLORCONDITION("projekt=0", server_.get(), std::nullopt, brushOf(colors.BR_NORMAL())));
  // The computed widths of the three text columns are kept so resizeEvent can offer them again
  // after FITCOLUMNS has narrowed them.
  for (int i = 0; i < 3; ++i)
    if (const grid::BDATACOLUMN* c = g.GETCOLUMN(kFields[i])) textWidths_[i] = c->WIDTH();
  g.FITCOLUMNS(textColumns(textWidths_));
  fitted_ = true;
  // SETCAPTION also paints the KLASSE caption red and the others blue.
  SETCAPTION("KLASSE");
  // Wishes and projects entered here wait for, or are refused during, a
  // run of another workstation.
  g.CELLWRITEGUARD([this](const std::function<bool()>& write, std::string* refusal) {
    return data::underEditLock(dataFolder(), [&] { write(); }, refusal);
  });
  // A pupil deleted by another workstation (with its class, say) while
  // its wishes were typed here.
  g.GONETEXT([this](const std::string& record) { return goneText(record); });
  g.REFRESH();

  addCommand("PSHHILFE", [this] { PSHHILFE(); });
  addCommand("PSHKILL", [this] { PSHKILL(); });
  addCommand("PSHSTATISTIK", [this] { PSHSTATISTIK(); });
  addCommand("PSHDRUCKEN", [this] { PSHDRUCKEN(); });
  addCommand("PSHBEARBEITEN", [this] { PSHBEARBEITEN(); });
  addCommand("PSHCLOSE", [this] { PSHCLOSE(); });
  addCommand("NEXTKLASSE", [this] { NEXTKLASSE(); });
  addCommand("PREVIOUSKLASSE", [this] { PREVIOUSKLASSE(); });
  data::addRecordNavigation(*this, [this] { return server_.get(); });
  // A table held by another workstation (a reorganisation) did not open:
  // the window says so instead of showing no pupils.
  if (!server_->USED())
    QTimer::singleShot(0, this, [] { gui::FABMESSAGEALERT(data::kPupilsClosedText, data::kBusyCaption); });
  else if (!sorted)
    QTimer::singleShot(0, this, [] { gui::FABMESSAGEALERT(sortMissingText(0), "Hinweis"); });
  QObject::connect(SUCHFELD, &QLineEdit::textEdited, this, [this] { EDITCHANGE(); });
}

DTASCHUELER::~DTASCHUELER() {
  // The grid lets go of the shared server in the destructor body, before the members are
  // destroyed.
  if (SCHUELERBROWSER) SCHUELERBROWSER->USE(nullptr);
}

void DTASCHUELER::POSTINIT() {
  QX_TRACE("DTASCHUELER:POSTINIT");
  setMinimumSize(size());
  QX_LINE();
  ui::RESTOREFENSTER("Schueler", frame());
}

void DTASCHUELER::resizeEvent(QResizeEvent* e) {
  DTASCHUELER_VO::resizeEvent(e);
  // A larger window gives the names their computed widths back.
  if (fitted_ && SCHUELERBROWSER) SCHUELERBROWSER->FITCOLUMNS(textColumns(textWidths_));
}

std::string DTASCHUELER::caption() const { return windowTitle().toStdString(); }

std::string DTASCHUELER::dataFolder() const { return globalDataFolder(); }

// --- sorting, search, navigation ----------------------------------------------

bool DTASCHUELER::useSort(int i) {
  // False when the table is closed or the named order could not be taken. The callers then show
  // sortMissingText and keep the current order.
  return server_->USED() && data::useDeclaredOrder(*server_, data::kDBSCHUELER, kSorts[i].order);
}

DTASCHUELER& DTASCHUELER::SETCAPTION(const std::string& cKey) {
  QX_TRACE("DTASCHUELER:SETCAPTION");
  for (const SortRow& row : kSorts) {
    // Only a known key changes the caption and colours; an unknown key still refreshes and
    // redraws.
    if (cKey != row.key) continue;
    setCaption(row.caption);
    const QFont font = gui::makeFont("Arial", 8, gui::FontBold);
    for (const char* field : kFields)
      if (grid::BDATACOLUMN* c = SCHUELERBROWSER->GETCOLUMN(field))
        c->CAPTIONVIEW(grid::BVIEWSTYLE(field == std::string(row.key) ? QColor(Qt::red) : QColor(Qt::blue),
                                        std::nullopt, grid::kAlignDefault, font));
    break;
  }
  SCHUELERBROWSER->REFRESH();
  SCHUELERBROWSER->REDRAW();
  return *this;
}

void DTASCHUELER::CAPTIONCLICK(const grid::CaptionClickEvent& event) {
  QX_TRACE("DTASCHUELER:CAPTIONCLICK");
  if (event.COLUMN) {
    const QString caption = QString::fromStdString(event.COLUMN->CAPTION());
    for (int i = 0; i < 7; ++i) {
      // The number captions are padded (" Wunsch 1 "), so they are trimmed before the comparison.
      // Upper-casing turns " Zugeteiltes Projekt " into "ZUGETEILTES PROJEKT".
      const QString test = (i >= 3 ? caption.trimmed() : caption).toUpper();
      if (test.toStdString() != kSorts[i].test) continue;
      QX_LINE();
      // When the order cannot be taken, the label, position, caption and nSort all stay as they
      // were.
      if (!useSort(i)) {
        gui::FABMESSAGEALERT(sortMissingText(i), "Hinweis");
        break;
      }
      TXTSUCHFELD->setText(QString::fromUtf8(kSorts[i].label));
      QX_LINE();
      server_->GOTOP();
      SETCAPTION(kSorts[i].key);
      // nSort is 1-based: i from 0 to 6 becomes 1 to 7.
      nSort = static_cast<std::uint16_t>(i + 1);
      break;
    }
  }
  // The search field is emptied after every caption click, including a click that matched no sort
  // or failed.
  SUCHFELD->TextValue("");
}

void DTASCHUELER::EDITCHANGE() {
  QX_TRACE("DTASCHUELER:EDITCHANGE");
  const std::string text = SUCHFELD->TextValue();
  // The search field names the sort; a seek in any other order would land on another pupil.
  const int sort = std::clamp<int>(nSort, 1, 7) - 1;
  // The order is taken again only when the current one has another name; if that fails, the typed
  // text is dropped.
  if (!cp1252::equalNoCase(server_->ORDERNAME(), kSorts[sort].order) && !useSort(sort)) {
    SUCHFELD->TextValue("");
    gui::FABMESSAGEALERT(sortMissingText(sort), "Hinweis");
    return;
  }
  // From nSort 4 on the orders are numeric, so the text becomes its leading number: "3a" seeks 3,
  // and an empty field seeks 0.
  if (nSort >= 4)
    server_->SEEK(xb::Value(leadingNumber(ALLTRIM(text))), true);
  else
    server_->SEEK(xb::Value(text), true);
}

void DTASCHUELER::NEXTKLASSE() {
  QX_TRACE("DTASCHUELER:NEXTKLASSE");
  xb::DBSERVER& s = *server_;
  const std::string klasse = klasseOf(s);
  // Notifications stay suspended during the walk so the grid does not follow each skip; the single
  // RecordChange at the end moves it once.
  s.SUSPENDNOTIFICATION();
  // Walks forward while the class stays the same. Reaching the end steps back to the last pupil,
  // so the cursor never rests at EOF; a table already at EOF is not walked.
  while (!s.EOF_() && klasseOf(s) == klasse) {
    QX_LINE();
    s.SKIP(1);
    if (s.EOF_()) {
      QX_LINE();
      s.SKIP(-1);
      break;
    }
  }
  s.RESETNOTIFICATION();
  s.NOTIFY(xb::ServerEvent::RecordChange);
}

void DTASCHUELER::PREVIOUSKLASSE() {
  QX_TRACE("DTASCHUELER:PREVIOUSKLASSE");
  xb::DBSERVER& s = *server_;
  const std::string klasse = klasseOf(s);
  s.SUSPENDNOTIFICATION();
  // Walks back to the last pupil of the previous class. On the first class it stops at the top, on
  // the first pupil.
  while (!s.EOF_() && klasseOf(s) == klasse) {
    QX_LINE();
    s.SKIP(-1);
    if (s.BOF()) {
      QX_LINE();
      s.GOTOP();
      break;
    }
  }
  s.RESETNOTIFICATION();
  s.NOTIFY(xb::ServerEvent::RecordChange);
}

// --- buttons -------------------------------------------------------------------

void DTASCHUELER::PSHHILFE() { QX_TRACE("DTASCHUELER:PSHHILFE"); ui::SHOWHELP(); }

bool DTASCHUELER::showHelp() {
  PSHHILFE();
  return true;
}

void DTASCHUELER::PSHDRUCKEN() {
  QX_TRACE("DTASCHUELER:PSHDRUCKEN");
  // Choices 1 to 4 select the command routed to the owner; any other result, such as a closed
  // dialog, does nothing.
  static const char* const kCommands[] = {"KLASSENWAHL", "GESAMTLISTE", "KLASSENERGEBNIS", "PROJEKTLISTE"};
  DLGSCHDRUCK dlg(this);
  dlg.center();
  dlg.showDialog();
  const int choice = dlg.ERGEBNIS;
  if (choice >= 1 && choice <= 4 && owner()) gui::routeCommand(*owner(), kCommands[choice - 1]);
}

void DTASCHUELER::PSHSTATISTIK() {
  QX_TRACE("DTASCHUELER:PSHSTATISTIK");
  if (owner()) gui::routeCommand(*owner(), "PRINTSTATISTIK");
}

void DTASCHUELER::PSHCLOSE() {
  QX_TRACE("DTASCHUELER:PSHCLOSE");
  // The close is posted, so the placement is saved while the frame still exists.
  QTimer::singleShot(0, this, [this] { closeWindow(); });
  QX_LINE();
  ui::SAVEFENSTER("Schueler", frame());
}

// Step 1 of the guide: the table is let go and the window closed, the main
// window imports and then opens a new pupils window, whatever the import did.
void DTASCHUELER::PSHEINLESEN() {
  QX_TRACE("DTASCHUELER:PSHEINLESEN");
  gui::CommandTarget* shell = owner();
  QX_LINE();
  // The grid lets go of the server and the table is closed before the import command is routed.
  SCHUELERBROWSER->USE(nullptr);
  QX_LINE();
  (void)server_->CLOSE();  // the grid writes each cell at once; a failure is raised there
  QTimer::singleShot(0, this, [this] { closeWindow(); });
  if (shell) {
    gui::routeCommand(*shell, "EINLESENABFRAGE");
    gui::routeCommand(*shell, "SCHUELER");
  }
}

// --- assignment ------------------------------------------------------------------

DTASCHUELER& DTASCHUELER::PSHZUORDNEN() {
  QX_TRACE("DTASCHUELER:PSHZUORDNEN");
  QtAssignUi ui(this);
  QX_LINE();
  // The callback redraws the grid once the assignment has reset the notifications.
  projectdays::PSHZUORDNEN(*server_, dataFolder(), ui, [this] { SCHUELERBROWSER->REFRESH(); });
  return *this;
}

bool DTASCHUELER::CHECKEINGABEN() {
  QX_TRACE("DTASCHUELER:CHECKEINGABEN");
  QtAssignUi ui(this);
  QX_LINE();
  return projectdays::CHECKEINGABEN(*server_, ui);
}

// --- guide and editing modes -------------------------------------------------------

void DTASCHUELER::setEditButtons(bool editing) {
  // While editing, "Bearbeiten" reads "Beenden", and close, print and statistics are disabled so
  // that only ending the mode leads on.
  if (QPushButton* b = button("PSHBEARBEITEN")) b->setText(editing ? "&Beenden" : "&Bearbeiten");
  for (const char* name : {"PSHCLOSE", "PSHDRUCKEN", "PSHSTATISTIK"})
    if (QPushButton* b = button(name)) b->setEnabled(!editing);
}

void DTASCHUELER::PSHBEARBEITEN() {
  QX_TRACE("DTASCHUELER:PSHBEARBEITEN");
  // Outside edit mode the button opens the guide; its choice goes to nMode and dispatchGuide sets
  // lEdit.
  if (!lEdit) {
    int choice = 0;
    {
      QX_LINE();
      DLGSTART guide(this);
      guide.Show();
      choice = guide.RUECKGABE();
    }
    nMode = static_cast<std::uint16_t>(choice);
    QX_LINE();
    dispatchGuide(choice);
    return;
  }
  // The value still in a cell editor belongs to what is recounted.
  SCHUELERBROWSER->commitPendingEdit();
  // The recount walks the table; the pupil being edited stays current.
  const std::uint32_t pupil = server_->EOF_() ? 0 : server_->RECNO();
  QX_LINE();
  // Only manual entry (nMode 5) recounts. False means a duplicate was reported and the pupil it
  // names is now current.
  const bool warned = nMode == 5 && !EINTRAGEN();
  setEditButtons(false);
  grid::BBROWSER& g = *SCHUELERBROWSER;
  g.CLEAR();
  g.OPENCOLUMN(kAllColumns);
  g.CURRENTMODE(grid::Mode::BROWSE);
  g.EDITABLE(false);
  // After the duplicate warning the cursor stays on the pupil it names.
  QX_LINE();
  // Returns to the edited pupil unless the duplicate warning has placed the cursor on another one.
  if (!warned && pupil != 0 && (server_->EOF_() || server_->RECNO() != pupil)) server_->GOTO(pupil);
  lEdit = false;
}

void DTASCHUELER::dispatchGuide(int choice) {
  switch (choice) {
    // Returns at once, without setting lEdit, because the window closes.
    case 1: PSHEINLESEN(); return;  // this window goes away
    case 2:
      if (owner()) gui::routeCommand(*owner(), "PROJEKTE");
      break;
    case 3:
      setEditButtons(true);
      PSHWISHES();
      break;
    case 4: PSHZUORDNEN(); break;
    case 5:
      setEditButtons(true);
      PSHMANUELL();
      break;
    default: break;
  }
  // Only wish entry and manual entry leave the window in edit mode; the other choices keep the
  // browse grid.
  lEdit = choice == 3 || choice == 5;
}

void DTASCHUELER::PSHWISHES() {
  QX_TRACE("DTASCHUELER:PSHWISHES");
  if (QPushButton* b = button("PSHBEARBEITEN")) b->setText("&Beenden");
  grid::BBROWSER& g = *SCHUELERBROWSER;
  g.CLEAR();
  g.OPENCOLUMN(kWishColumns);
  g.CURRENTMODE(grid::Mode::CELL);
  g.EDITABLE(true);
  g.AUTOEDIT(grid::AutoEdit::SENSITIVE);
  // Of the six open columns only 4 to 6, the wishes, are editable; the class and names stay
  // read-only.
  for (int i = 1; i <= 6; ++i)
    if (grid::BDATACOLUMN* c = g.GETOPENCOLUMN(i)) c->EDITABLE(i >= 4);
  g.EDIT();
  g.CURRENTCOLUMN(4);
}

void DTASCHUELER::PSHMANUELL() {
  QX_TRACE("DTASCHUELER:PSHMANUELL");
  if (QPushButton* b = button("PSHBEARBEITEN")) b->setText("&Beenden");
  grid::BBROWSER& g = *SCHUELERBROWSER;
  g.CLEAR();
  g.OPENCOLUMN(kAllColumns);
  g.CURRENTMODE(grid::Mode::CELL);
  g.EDITABLE(true);
  g.AUTOEDIT(grid::AutoEdit::SENSITIVE);
  // Only column 7, PROJEKT, is editable in manual entry.
  for (int i = 1; i <= 7; ++i)
    if (grid::BDATACOLUMN* c = g.GETOPENCOLUMN(i)) c->EDITABLE(i == 7);
  if (grid::BDATACOLUMN* c = g.GETOPENCOLUMN(7)) {
    const std::string folder = dataFolder();
    // The project count is read again at every check, so projects added or removed while the
    // window is open are taken into account.
    c->CHECK([folder](const xb::Value& v) { return projectNumberProblem(v, visibleProjectCount(folder)); });
  }
  g.EDIT();
  g.CURRENTCOLUMN(7);
}

// The message is built from the raw record bytes the grid holds, because the pupil is gone from
// the table. Fields that are missing or unreadable give empty text.
std::string DTASCHUELER::goneText(const std::string& record) const {
  if (!server_->USED()) return {};
  auto field = [&](const char* name) {
    xb::Value v;
    const int i = server_->table().fieldIndex(name);
    if (i < 0 || !server_->table().getField(record, i, &v).ok()) return xb::Value();
    return v;
  };
  auto text = [&](const char* name) {
    const xb::Value v = field(name);
    const auto* t = std::get_if<std::string>(&v);
    return t ? ALLTRIM(*t) : std::string();
  };
  // SEX 1 chooses the female wording; any other value, blank included, the male one.
  const bool female = roundedNumberOf(field("SEX")) == 1;
  std::string who = text("ZUNAME_S") + ", " + text("VORNAME_S");
  // The closing quote goes after the name, so the class stays outside it: "Muster, Anna" (Klasse
  // 5a).
  if (const std::string klasse = text("KLASSE"); !klasse.empty()) who += "\" (Klasse " + klasse + ")";
  else who += "\"";
  return std::string(female ? "Die Schülerin \"" : "Der Schüler \"") + who + " existiert nicht mehr; " +
         (female ? "sie" : "er") + " wurde inzwischen an einem anderen Arbeitsplatz gelöscht.";
}

bool DTASCHUELER::EINTRAGEN() {
  QX_TRACE("DTASCHUELER:EINTRAGEN");
  QtAssignUi ui(this);
  QX_LINE();
  // Only Duplicate counts as a failure here; the other outcomes were told through the ui, and the
  // call returns true.
  const bool duplicate = projectdays::EINTRAGEN(*server_, dataFolder(), ui).kind == AssignOutcome::Duplicate;
  SCHUELERBROWSER->REFRESH();
  return !duplicate;
}

// --- deletion -------------------------------------------------------------------

void DTASCHUELER::PSHKILL() {
  QX_TRACE("DTASCHUELER:PSHKILL");
  xb::DBSERVER& s = *server_;
  // A closed table, EOF or a deleted record means there is no pupil to offer for deletion.
  if (!s.USED() || s.EOF_() || s.DELETED()) return;  // no pupil under the cursor
  const std::string klasse = klasseOf(s);
  const auto text = [&](const char* field) {
    const xb::Value v = s.FIELDGET(field);
    const auto* t = std::get_if<std::string>(&v);
    return t ? ALLTRIM(*t) : std::string();
  };
  const std::string name = text("ZUNAME_S") + ", " + text("VORNAME_S");
  const std::string word = roundedNumberOf(s.FIELDGET("SEX")) == 1 ? "Schülerin " : "Schüler ";
  int choice = 0;
  {
    DLGAUSWAHLLOESCHEN dlg(this, klasse, name);
    // Only "Löschen" reads the radio choice; "Abbrechen" or closing leaves choice at 0, and
    // nothing is deleted.
    if (dlg.Show() == 1) choice = dlg.ERGEBNIS();
  }
  if (choice == 1) {
    if (!gui::FABMESSAGEYESNO(word + " " + name + " tatsächlich löschen?", "Abfrage", 2)) return;
    QX_LINE();
    const long deleted = deletePupil(s, dataFolder());
    // The busy box comes before the refresh. The count box comes after it, so the grid already
    // shows the pupil gone.
    if (deleted == kBusy) gui::FABMESSAGEALERT(data::busyText(dataFolder(), data::kRunBusyText), data::kBusyCaption);
    SCHUELERBROWSER->REFRESH();
    if (deleted == kCountFailed) gui::FABMESSAGEALERT(countFailedText(word + name), "Hinweis");
  } else if (choice == 2) {
    if (!gui::FABMESSAGEYESNO("Die Klasse " + ALLTRIM(klasse) + " tatsächlich löschen?", "Abfrage", 2)) return;
    bool refused = false;
    bool countFailed = false;
    QX_LINE();
    // The return value goes unused; what happened is read from refused and countFailed.
    deleteClass(s, klasse, dataFolder(), &refused, &countFailed);
    SCHUELERBROWSER->REFRESH();
    // refused means nothing was deleted, and countFailed means pupils were deleted but a count was
    // not lowered; only full success gets the info box.
    if (refused) {
      gui::FABMESSAGEALERT(data::busyText(dataFolder(), data::kRunBusyText), data::kBusyCaption);
      return;
    }
    if (countFailed) {
      gui::FABMESSAGEALERT(countFailedText("Die Klasse " + ALLTRIM(klasse)), "Hinweis");
      return;
    }
    gui::FABMESSAGEINFO("Die Klasse " + ALLTRIM(klasse) + " wurde gelöscht.", "Info");
  }
}

bool DTASCHUELER::REDUCEPROJEKT(long nProjekt) {
  QX_TRACE("DTASCHUELER:REDUCEPROJEKT");
  return projectdays::REDUCEPROJEKT(dataFolder(), nProjekt);
}

// --- main window command --------------------------------------------------------

DTASCHUELER* WINSHELL_SCHUELER(gui::Window* shell) {
  QX_TRACE("WINSHELL:SCHUELER");
  QX_LINE();
  // A new window is created each time the command runs, with the shell as its owner.
  auto* w = new DTASCHUELER(shell);
  w->showWindow();
  return w;
}

void addSchuelerCommand(gui::Window& shell) {
  gui::Window* s = &shell;
  // "SCHUELER" is also the command PSHEINLESEN routes after the import, which reopens this window.
  shell.addCommand("SCHUELER", [s] { WINSHELL_SCHUELER(s); });
}

}  // namespace qx::projectdays
