/*
 * Builds the weekday picker's layout and binds each button to its handler in DLGTAG. Each handler
 * stores its number in result_ and ends the dialog. Show returns that stored number, not the value
 * from showDialog.
 */
#include "datasafety/vers3/dlgtag.h"

#include "foundation/trace.h"

#include <QLabel>

namespace qx::datasafety {

using gui::ControlKind;

gui::DialogTemplate DLGTAG_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dlgTag_vo";
  t.caption = "Dialogtitel";
  t.w = 191;
  t.h = 157;
  // DlgSysMenu gives the dialog a close box. Closing through it calls no handler, so result_ keeps
  // its earlier value, 0 on a new dialog.
  t.flags = gui::DlgSysMenu;
  t.controls = {
      gui::layoutRow(100, ControlKind::FixedText, "TXTANZEIGE", "Fester Text", 9, 6, 173, 12),
      gui::layoutRow(101, ControlKind::GroupBox, "FRM1", "", 7, 20, 177, 110),
      gui::layoutRow(102, ControlKind::PushButton, "PSHMONTAG", "&Montag", 58, 29, 75, 13),
      gui::layoutRow(103, ControlKind::PushButton, "PSHDIENSTAG", "&Dienstag", 58, 43, 75, 13),
      gui::layoutRow(104, ControlKind::PushButton, "PSHMITTWOCH", "M&ittwoch", 58, 57, 75, 13),
      gui::layoutRow(105, ControlKind::PushButton, "PSHDONNERSTAG", "D&onnerstag", 58, 71, 75, 13),
      gui::layoutRow(106, ControlKind::PushButton, "PSHFREITAG", "&Freitag", 58, 85, 75, 13),
      gui::layoutRow(107, ControlKind::PushButton, "PSHSAMSTAG", "&Samstag", 58, 99, 75, 13),
      gui::layoutRow(108, ControlKind::PushButton, "PSHSONNTAG", "Sonn&tag", 58, 113, 75, 13),
      gui::layoutRow(109, ControlKind::PushButton, "PSHCANCEL", "&Abbruch", 58, 137, 75, 14),
  };
  return t;
}

DLGTAG_VO::DLGTAG_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {
  // Puts the frame behind its sibling controls, so the group box cannot cover the day buttons it
  // surrounds.
  if (QWidget* g = control("FRM1")) g->lower();
}

DLGTAG::DLGTAG(gui::Window* owner) : DLGTAG_VO(owner) {
  QX_TRACE("DLGTAG:INIT");
  addCommand("PSHMONTAG", [this] { PSHMONTAG(); });
  addCommand("PSHDIENSTAG", [this] { PSHDIENSTAG(); });
  addCommand("PSHMITTWOCH", [this] { PSHMITTWOCH(); });
  addCommand("PSHDONNERSTAG", [this] { PSHDONNERSTAG(); });
  addCommand("PSHFREITAG", [this] { PSHFREITAG(); });
  addCommand("PSHSAMSTAG", [this] { PSHSAMSTAG(); });
  addCommand("PSHSONNTAG", [this] { PSHSONNTAG(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
}

void DLGTAG::ANZEIGE(const std::string& text) {
  QX_TRACE("DLGTAG:ANZEIGE:ASSIGN");
  // When the label is missing, setting does nothing and reading gives "".
  if (auto* l = controlAs<QLabel>("TXTANZEIGE")) l->setText(QString::fromStdString(text));
}

std::string DLGTAG::ANZEIGE() const {
  const auto* l = controlAs<QLabel>("TXTANZEIGE");
  return l ? l->text().toStdString() : std::string();
}

int DLGTAG::Show() {
  QX_TRACE("DLGTAG:SHOW");
  center();
  showDialog();
  // The return value of showDialog is ignored; the number stored by choose(), or 0 when none was,
  // is the result.
  return result_;
}

}  // namespace qx::datasafety
