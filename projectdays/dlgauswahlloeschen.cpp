/*
 * Builds the modal choice of what to delete: two radio buttons, the single pupil and the whole
 * class, inside one group box, each beside a red bold label that holds the pupil's name or the
 * class. "Löschen" starts disabled and is enabled by a click on either radio button. Show returns
 * 1 for "Löschen", and the caller then reads the checked button through ERGEBNIS. The template's
 * control names are the keys that control, controlAs and addCommand look up.
 */
#include "projectdays/dlgauswahlloeschen.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::projectdays {

using gui::ControlKind;

gui::DialogTemplate DLGAUSWAHLLOESCHEN_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dlgAuswahlLoeschen_vo";
  t.caption = "Löschaktion";
  t.w = 262;
  t.h = 79;
  t.controls = {
      gui::layoutRow(100, ControlKind::GroupBox, "RADIOBUTTONGROUP1", "Was soll gelöscht werden ?", 6, 8, 250, 49),
      gui::layoutRow(101, ControlKind::RadioButton, "RDBSCHUELER", "der einzelne Schüler", 18, 20, 80, 12),
      gui::layoutRow(102, ControlKind::RadioButton, "RDBKLASSE", "die gesamte Klasse", 18, 35, 80, 11),
      gui::layoutRow(103, ControlKind::FixedText, "TXTSCHUELER", "--", 106, 22, 146, 11),
      gui::layoutRow(104, ControlKind::FixedText, "TXTKLASSE", "--", 106, 37, 146, 11),
      gui::layoutRow(105, ControlKind::PushButton, "PSHKILL", "Löschen", 144, 61, 54, 12, gui::Disabled),
      gui::layoutRow(106, ControlKind::PushButton, "PSHCANCEL", "Abbrechen", 200, 61, 54, 12),
  };
  return t;
}

DLGAUSWAHLLOESCHEN_VO::DLGAUSWAHLLOESCHEN_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {
  QX_TRACE("DLGAUSWAHLLOESCHEN_VO:INIT");
  // Both labels are bold and red so that the pupil and class about to be deleted stand out.
  const QFont bold = gui::makeFont("Microsoft Sans Serif", 8, gui::FontBold);
  for (const char* name : {"TXTSCHUELER", "TXTKLASSE"})
    if (auto* l = controlAs<QLabel>(name)) {
      l->setFont(bold);
      l->setStyleSheet("color: rgb(255, 0, 0);");
    }
  // The group box is lowered so it lies behind the buttons and labels drawn inside its area.
  if (QWidget* g = control("RADIOBUTTONGROUP1")) g->lower();
  for (const char* name : {"RDBSCHUELER", "RDBKLASSE"})
    if (auto* r = controlAs<QRadioButton>(name)) {
      // Auto-exclusive makes the two buttons exclude each other. Both start unchecked, so ERGEBNIS
      // is 0 until one is picked.
      r->setAutoExclusive(true);
      r->setChecked(false);
    }
}

DLGAUSWAHLLOESCHEN::DLGAUSWAHLLOESCHEN(gui::Window* owner, const std::string& klasse, const std::string& name)
    : DLGAUSWAHLLOESCHEN_VO(owner) {
  QX_TRACE("DLGAUSWAHLLOESCHEN:INIT");
  if (auto* l = controlAs<QLabel>("TXTKLASSE")) l->setText(QString::fromStdString(klasse));
  if (auto* l = controlAs<QLabel>("TXTSCHUELER")) l->setText(QString::fromStdString(name));
  addCommand("PSHKILL", [this] { PSHKILL(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  for (const char* n : {"RDBSCHUELER", "RDBKLASSE"})
    if (auto* r = controlAs<QRadioButton>(n)) {
      const std::string control = n;
      // Each button passes its own name to BUTTONCLICK; the name is copied into the lambda as a
      // std::string.
      QObject::connect(r, &QRadioButton::clicked, this, [this, control] { BUTTONCLICK(control); });
    }
}

int DLGAUSWAHLLOESCHEN::ERGEBNIS() const {
  QX_TRACE("DLGAUSWAHLLOESCHEN:ERGEBNIS:ACCESS");
  // At most one button is checked under auto-exclusivity, so the order of these tests decides
  // nothing.
  if (auto* r = controlAs<QRadioButton>("RDBSCHUELER"); r && r->isChecked()) return 1;
  if (auto* r = controlAs<QRadioButton>("RDBKLASSE"); r && r->isChecked()) return 2;
  return 0;
}

void DLGAUSWAHLLOESCHEN::BUTTONCLICK(const std::string& control) {
  QX_TRACE("DLGAUSWAHLLOESCHEN:BUTTONCLICK");
  // Any name other than the two radio buttons leaves "Löschen" as it was.
  if (control == "RDBSCHUELER" || control == "RDBKLASSE")
    if (QWidget* b = this->control("PSHKILL")) b->setEnabled(true);
}

}  // namespace qx::projectdays
