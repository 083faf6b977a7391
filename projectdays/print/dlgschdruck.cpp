/*
 * Builds the layouts of the two print choice dialogs and the shared code that turns the checked
 * radio button into ERGEBNIS. Both layouts reuse the names RADIOBUTTON1 to RADIOBUTTON4, so one
 * name table serves both, cut to the option count given at construction. "&OK" stores the option
 * and ends with 1. "&Abbruch", Escape and the close box store 0, and the first two end with 2.
 */
#include "projectdays/print/dlgschdruck.h"
#include "foundation/trace.h"

#include <QCloseEvent>
#include <QRadioButton>

namespace qx::projectdays {

namespace {

// Position i in this table is option i + 1, whatever control id the layout gives; RADIOBUTTON3 has
// id 105 but is option 3.
const char* const kRadios[] = {"RADIOBUTTON1", "RADIOBUTTON2", "RADIOBUTTON3", "RADIOBUTTON4"};

}  // namespace

gui::DialogTemplate DLGSCHDRUCK_VO::layoutTable() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgSchDruck_vo";
  t.caption = "Druckauswahl";
  t.w = 144;
  t.h = 88;
  t.controls = {
      gui::layoutRow(100, K::GroupBox, "RBGWAHL", "Bitte gewünschten Ausdruck wählen", 3, 1, 137, 67),
      gui::layoutRow(101, K::RadioButton, "RADIOBUTTON1", "Klassenliste für Schülerwünsche", 10, 14, 125, 11),
      gui::layoutRow(102, K::RadioButton, "RADIOBUTTON2", "Gesamtliste mit Eintragungen", 10, 26, 125, 11),
      gui::layoutRow(105, K::RadioButton, "RADIOBUTTON3", "Klassenlisten mit Eintragungen", 10, 38, 125, 11),
      gui::layoutRow(106, K::RadioButton, "RADIOBUTTON4", "Teilnehmerlisten der Projekte", 10, 50, 125, 11),
      gui::layoutRow(103, K::DefPushButton, "PSHOK", "&OK", 32, 70, 53, 15),
      gui::layoutRow(104, K::PushButton, "PSHCANCEL", "&Abbruch", 86, 70, 54, 15),
  };
  return t;
}

gui::DialogTemplate DLGPRODRUCK_VO::layoutTable() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgProDruck_vo";
  t.caption = "Druckauswahl";
  t.w = 149;
  t.h = 76;
  t.controls = {
      gui::layoutRow(100, K::GroupBox, "RBGWAHL", "Bitte gewünschten Ausdruck wählen", 4, 1, 141, 53),
      gui::layoutRow(101, K::RadioButton, "RADIOBUTTON1", "Auswertungsliste", 19, 14, 119, 11),
      gui::layoutRow(102, K::RadioButton, "RADIOBUTTON2", "Projektliste", 19, 26, 119, 11),
      gui::layoutRow(105, K::RadioButton, "RADIOBUTTON3", "Projekt-Beschreibung", 19, 38, 119, 11),
      gui::layoutRow(103, K::DefPushButton, "PSHOK", "&OK", 36, 56, 53, 16),
      gui::layoutRow(104, K::PushButton, "PSHCANCEL", "&Abbruch", 92, 56, 53, 16),
  };
  return t;
}

DLGSCHDRUCK_VO::DLGSCHDRUCK_VO(gui::Window* owner, const gui::DialogTemplate& layout)
    : ui::DLGWINDOW(owner, layout, true) { QX_TRACE("DLGSCHDRUCK_VO:INIT"); }

PrintChoiceDialog::PrintChoiceDialog(gui::Window* owner, const gui::DialogTemplate& layout, int options)
    : DLGSCHDRUCK_VO(owner, layout), options_(options) {
  // Checking the first button matches ERGEBNIS starting at 1.
  if (auto* r = controlAs<QRadioButton>("RADIOBUTTON1")) r->setChecked(true);
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
}

int PrintChoiceDialog::groupValue() const {
  // Only the first options_ names are looked at, so the three-option dialog never asks for
  // RADIOBUTTON4. With RADIOBUTTON3 checked the result is 3; with none checked it is 0.
  for (int i = 0; i < options_; ++i)
    if (auto* r = controlAs<QRadioButton>(kRadios[i]); r && r->isChecked()) return i + 1;
  return 0;
}

void PrintChoiceDialog::PSHOK() {
  // The trace takes the runtime class name, so the one method logs as DLGSCHDRUCK or DLGPRODRUCK.
  QX_TRACE(gui::upperName(gui::className(*this)) + ":PSHOK");
  ERGEBNIS = static_cast<std::uint16_t>(groupValue());
  endDialog(1);
}

void PrintChoiceDialog::PSHCANCEL() {
  QX_TRACE(gui::upperName(gui::className(*this)) + ":PSHCANCEL");
  ERGEBNIS = 0;
  endDialog(2);
}

// Escape and the close box cancel as "&Abbruch" does.
void PrintChoiceDialog::cancelCommand() { PSHCANCEL(); }

void PrintChoiceDialog::closeEvent(QCloseEvent* e) {
  // After PSHOK has ended the dialog, closing keeps its choice; only a close that did not come
  // through endDialog counts as a cancel.
  if (!ended()) ERGEBNIS = 0;
  DLGSCHDRUCK_VO::closeEvent(e);
}

// The count 4 must match the radio buttons in this layout, as 3 does for DLGPRODRUCK below.
DLGSCHDRUCK::DLGSCHDRUCK(gui::Window* owner) : PrintChoiceDialog(owner, DLGSCHDRUCK_VO::layoutTable(), 4) { QX_TRACE("DLGSCHDRUCK:INIT"); }

DLGPRODRUCK::DLGPRODRUCK(gui::Window* owner) : PrintChoiceDialog(owner, DLGPRODRUCK_VO::layoutTable(), 3) { QX_TRACE("DLGPRODRUCK:INIT"); }

}  // namespace qx::projectdays
