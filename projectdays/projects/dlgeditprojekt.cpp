/*
 * Edits one project's fields in a dialog. The layout creates seven single-line edits, each with a
 * text limit. Typed accessors read and write these edits, with numbers shown as text with a
 * decimal comma. PSHOK checks the three numeric edits for number text and for range. It ends the
 * dialog with ergebnis_ set only when all three pass; otherwise it alerts and selects the edit at
 * fault. PSHNOTIZ, enabled only when the dialog is opened for editing, shows the notes dialog on
 * the owner's project table and writes its two texts into the current record.
 */
#include "projectdays/projects/dlgeditprojekt.h"

#include <QGroupBox>
#include <QMenu>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "foundation/strings.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/numfmt.h"
#include "projectdays/projects/dlgnotiz.h"
#include "foundation/trace.h"

namespace qx::projectdays {

using gui::ControlKind;

// Outer blanks are ignored, and text that is all blank counts as a number. One sign is allowed,
// then digits with at most one ',' or '.' (only when not whole), and a separator must be followed
// by a digit. "12,5", ",5" and "-3" pass; "12,", "+" and "1 2" fail.
bool isNumberText(std::string_view text, bool whole) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  if (i == end) return true;
  if (text[i] == '-' || text[i] == '+') ++i;
  bool digits = false, separator = false, digitsAfter = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      if (separator) digitsAfter = true;
    } else if ((c == ',' || c == '.') && !separator && !whole) {
      separator = true;
    } else {
      return false;
    }
  }
  return digits && (!separator || digitsAfter);
}

// When the value does not fit the requested width, wider widths up to 40 are tried, so a too-wide
// value still shows its digits. Every '.' then becomes ',' to match the comma the edits accept.
std::string formatNumber(double value, int width, int decimals) {
  std::string out;
  if (!xbase::formatNumber(value, width, decimals, &out)) {
    // Wider than the edit: the digits without padding.
    for (int w = width + 1; w <= 40; ++w)
      if (xbase::formatNumber(value, w, decimals, &out)) break;
  }
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

namespace {

// Text limits that the constructor applies. NR 2, MAX 3 and KOSTEN 5 are just wide enough for the
// ranges 0..99, 0..999 and "99,99" that rangeProblem checks.
struct EditRow {
  const char* name;
  int limit;
};
const EditRow kEdits[] = {{"NR", 2},         {"TITEL", 30}, {"LEITER", 30}, {"MAX", 3},
                          {"ZIELGRUPPE", 20}, {"RAUM", 20},  {"KOSTEN", 5}};

// Truncates toward zero: 12.9 gives 12 and -0.5 gives 0.
long whole(double v) { return static_cast<long>(std::trunc(v)); }

}  // namespace

gui::DialogTemplate DLGEDITPROJEKT_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dlgEditProjekt_vo";
  t.caption = "DataDialog Caption";
  t.w = 344;
  t.h = 180;
  t.controls = {
      gui::layoutRow(100, ControlKind::GroupBox, "GROUPBOX1", "", 8, 3, 328, 150),
      gui::layoutRow(101, ControlKind::FixedText, "FIXEDTEXT1", "Projekt-Nummer:", 18, 17, 108, 13),
      gui::layoutRow(102, ControlKind::SingleLineEdit, "NR", "", 128, 17, 26, 13),
      gui::layoutRow(103, ControlKind::FixedText, "FIXEDTEXT2", "Projekt-Titel:", 18, 36, 108, 12),
      gui::layoutRow(104, ControlKind::SingleLineEdit, "TITEL", "", 128, 36, 200, 12),
      gui::layoutRow(105, ControlKind::FixedText, "FIXEDTEXT3", "Projekt-Leiter:", 18, 54, 108, 13),
      gui::layoutRow(106, ControlKind::SingleLineEdit, "LEITER", "", 128, 54, 200, 13),
      gui::layoutRow(107, ControlKind::FixedText, "FIXEDTEXT4", "Maximale Teilnehmerzahl:", 18, 73, 108, 12),
      gui::layoutRow(108, ControlKind::SingleLineEdit, "MAX", "", 128, 73, 26, 12),
      gui::layoutRow(109, ControlKind::FixedText, "FIXEDTEXT5", "Zielgruppe / Klassen:", 18, 91, 108, 13),
      gui::layoutRow(110, ControlKind::SingleLineEdit, "ZIELGRUPPE", "", 128, 91, 133, 13),
      gui::layoutRow(111, ControlKind::FixedText, "FIXEDTEXT6", "Raum / Projektort:", 18, 110, 108, 13),
      gui::layoutRow(112, ControlKind::SingleLineEdit, "RAUM", "", 128, 110, 133, 13),
      gui::layoutRow(113, ControlKind::FixedText, "FIXEDTEXT7", "Voraussichtliche Kosten:", 18, 129, 108, 12),
      gui::layoutRow(114, ControlKind::SingleLineEdit, "KOSTEN", "", 128, 129, 40, 12),
      gui::layoutRow(115, ControlKind::PushButton, "PSHOK", "&OK", 200, 158, 66, 16),
      gui::layoutRow(116, ControlKind::PushButton, "PSHCANCEL", "&Abbruch", 269, 158, 67, 16),
      gui::layoutRow(117, ControlKind::PushButton, "PSHNOTIZ", "&Projekt-Beschreibung", 192, 16, 134, 15),
  };
  // Each single-line edit gets a factory that creates an SLESTANDARD with its id. edit() relies on
  // this, because its cast gives null for any other widget.
  for (gui::ControlTemplate& c : t.controls)
    if (c.kind == ControlKind::SingleLineEdit) {
      const int id = c.id;
      c.create = [id](QWidget* parent) { return static_cast<QWidget*>(new ui::SLESTANDARD(parent, id)); };
    }
  return t;
}

// An edit that is missing from the layout is skipped when limits are set.
DLGEDITPROJEKT_VO::DLGEDITPROJEKT_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {
  QX_TRACE("DLGEDITPROJEKT_VO:INIT");
  for (const EditRow& row : kEdits)
    if (ui::SLESTANDARD* e = edit(row.name)) e->TextLimit(row.limit);
  // The group box lies behind the other controls.
  if (QWidget* g = control("GROUPBOX1")) g->lower();
}

// Null for a name that does not exist or is not an SLESTANDARD. Callers check for this.
ui::SLESTANDARD* DLGEDITPROJEKT_VO::edit(const std::string& name) const {
  return dynamic_cast<ui::SLESTANDARD*>(control(name));
}

// ergebnis_ stays false until OK succeeds. lEdit decides only whether the notes button is usable.
DLGEDITPROJEKT::DLGEDITPROJEKT(gui::Window* owner, bool lEdit) : DLGEDITPROJEKT_VO(owner) {
  QX_TRACE("DLGEDITPROJEKT:INIT");
  ergebnis_ = false;
  if (QWidget* b = control("PSHNOTIZ")) b->setEnabled(lEdit);
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  addCommand("PSHNOTIZ", [this] { PSHNOTIZ(); });
}

// A missing edit reads as empty text, and writing to it does nothing.
std::string DLGEDITPROJEKT::text(const char* name) const {
  const ui::SLESTANDARD* e = edit(name);
  return e ? e->TextValue() : std::string();
}

void DLGEDITPROJEKT::setText(const char* name, const std::string& value) {
  if (ui::SLESTANDARD* e = edit(name)) e->TextValue(value);
}

// The number accessors read text through leadingNumber and truncate it. The setters format with
// the widths of the text limits: NR 2, MAX 3, KOSTEN 5 with two decimals.
long DLGEDITPROJEKT::NUMMER() const { QX_TRACE("DLGEDITPROJEKT:NUMMER:ACCESS"); return whole(leadingNumber(text("NR"))); }
void DLGEDITPROJEKT::NUMMER(long value) { QX_TRACE("DLGEDITPROJEKT:NUMMER:ASSIGN"); setText("NR", formatNumber(double(value), 2, 0)); }
long DLGEDITPROJEKT::MAXIMAL() const { QX_TRACE("DLGEDITPROJEKT:MAXIMAL:ACCESS"); return whole(leadingNumber(text("MAX"))); }
void DLGEDITPROJEKT::MAXIMAL(long value) { QX_TRACE("DLGEDITPROJEKT:MAXIMAL:ASSIGN"); setText("MAX", formatNumber(double(value), 3, 0)); }
double DLGEDITPROJEKT::KOSTEN() const { QX_TRACE("DLGEDITPROJEKT:KOSTEN:ACCESS"); return leadingNumber(text("KOSTEN")); }
void DLGEDITPROJEKT::KOSTEN(double value) { QX_TRACE("DLGEDITPROJEKT:KOSTEN:ASSIGN"); setText("KOSTEN", formatNumber(value, 5, 2)); }
std::string DLGEDITPROJEKT::TITEL() const { QX_TRACE("DLGEDITPROJEKT:TITEL:ACCESS"); return text("TITEL"); }
void DLGEDITPROJEKT::TITEL(const std::string& value) { QX_TRACE("DLGEDITPROJEKT:TITEL:ASSIGN"); setText("TITEL", value); }
std::string DLGEDITPROJEKT::LEITER() const { QX_TRACE("DLGEDITPROJEKT:LEITER:ACCESS"); return text("LEITER"); }
void DLGEDITPROJEKT::LEITER(const std::string& value) { QX_TRACE("DLGEDITPROJEKT:LEITER:ASSIGN"); setText("LEITER", value); }
std::string DLGEDITPROJEKT::ZIELGRUPPE() const { QX_TRACE("DLGEDITPROJEKT:ZIELGRUPPE:ACCESS"); return text("ZIELGRUPPE"); }
void DLGEDITPROJEKT::ZIELGRUPPE(const std::string& value) { QX_TRACE("DLGEDITPROJEKT:ZIELGRUPPE:ASSIGN"); setText("ZIELGRUPPE", value); }
std::string DLGEDITPROJEKT::RAUM() const { QX_TRACE("DLGEDITPROJEKT:RAUM:ACCESS"); return text("RAUM"); }
void DLGEDITPROJEKT::RAUM(const std::string& value) { QX_TRACE("DLGEDITPROJEKT:RAUM:ASSIGN"); setText("RAUM", value); }

// Returns the first problem as message text and puts its edit's name into editName. When all is
// fine, it returns empty text and clears the name. Text checks come first, so the range checks
// only read text that isNumberText accepted.
std::string DLGEDITPROJEKT::rangeProblem(std::string* editName) const {
  auto problem = [editName](const char* name, const std::string& message) {
    if (editName) *editName = name;
    return message;
  };
  struct NumberEdit {
    const char* name;
    const char* label;
    bool whole;
    const char* example;
  };
  static const NumberEdit kNumbers[] = {{"NR", "Projekt-Nummer", true, "12"},
                                        {"MAX", "Maximale Teilnehmerzahl", true, "20"},
                                        {"KOSTEN", "Voraussichtliche Kosten", false, "12,50"}};
  for (const NumberEdit& n : kNumbers) {
    const std::string typed = text(n.name);
    if (!isNumberText(typed, n.whole))
      return problem(n.name, "Bei \"" + std::string(n.label) + "\" ist \"" + ALLTRIM(typed) +
                                 "\" keine Zahl.\r\nBitte geben Sie eine " + (n.whole ? "ganze " : "") +
                                 "Zahl in Ziffern ein, zum Beispiel " + n.example + ".");
  }
  const long nr = NUMMER();
  if (nr < 0 || nr > 99) return problem("NR", "Die Projekt-Nummer muss zwischen 0 und 99 liegen.");
  const long max = MAXIMAL();
  if (max < 0 || max > 999)
    return problem("MAX", "Die maximale Teilnehmerzahl muss zwischen 0 und 999 liegen.");
  // The cost is stored with two decimals: what rounds to more than 99,99 does not fit.
  const double kosten = KOSTEN();
  // !(kosten >= 0) also rejects NaN. Example: 99,994 rounds to 9999 and passes, while 99,996
  // rounds to 10000 and is refused.
  if (!(kosten >= 0) || std::round(kosten * 100) > 9999)
    return problem("KOSTEN", "Die Kosten müssen zwischen 0,00 und 99,99 liegen.");
  if (editName) editName->clear();
  return {};
}

// On a problem the dialog stays open, and the edit at fault gets the focus with its text selected.
void DLGEDITPROJEKT::PSHOK() {
  QX_TRACE("DLGEDITPROJEKT:PSHOK");
  std::string name;
  const std::string message = rangeProblem(&name);
  if (!message.empty()) {
    gui::FABMESSAGEALERT(message, "Hinweis");
    if (ui::SLESTANDARD* e = edit(name)) {
      e->setFocus();
      e->selectAll();
    }
    return;
  }
  ergebnis_ = true;
  endDialog(1);
}

// endDialog gets 1 for OK and 2 for cancel, and ergebnis_ follows the same split.
void DLGEDITPROJEKT::PSHCANCEL() {
  QX_TRACE("DLGEDITPROJEKT:PSHCANCEL");
  ergebnis_ = false;
  endDialog(2);
}

// The button does nothing unless the owner window is a ProjectTableOwner whose table is open and
// not at end of file.
void DLGEDITPROJEKT::PSHNOTIZ() {
  QX_TRACE("DLGEDITPROJEKT:PSHNOTIZ");
  auto* owner = dynamic_cast<ProjectTableOwner*>(ownerWindow());
  xbase::DBSERVER* server = owner ? owner->projectTable() : nullptr;
  if (!server || !server->USED() || server->EOF_()) return;
  DLGNOTIZ notes(this, server);
  notes.Show();
  QX_LINE();
  // Both fields are written even if the first write fails, and one alert covers either failure.
  const bool beschreib = server->FIELDPUT("BESCHREIB", xbase::Value(notes.BESCHREIBUNG()));
  QX_LINE();
  const bool besonderes = server->FIELDPUT("BESONDERES", xbase::Value(notes.BESONDERES()));
  if (!beschreib || !besonderes)
    gui::FABMESSAGEALERT("Die Notizen des Projekts konnten nicht gespeichert werden.\r\n"
                         "Bitte öffnen Sie die Notizen noch einmal und speichern Sie sie erneut.",
                         "Hinweis");
}

}  // namespace qx::projectdays
