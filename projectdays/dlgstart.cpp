/*
 * Builds the modal five-step guide: five step buttons with bold "Schritt n:" labels in one group
 * box, plus "Abbruch". Each step command stores its number and ends the dialog with it, so after
 * Show the caller reads the step from RUECKGABE. "Abbruch" stores 0. PSHCLOSE ends with 0 without
 * storing anything, and choice_ then keeps its initial 0.
 */
#include "projectdays/dlgstart.h"

#include <QLabel>

#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::projectdays {

using gui::ControlKind;

// Sizes and positions are in the template's layout units. The names are the keys that control and
// addCommand use.
gui::DialogTemplate DLGSTART_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dlgStart_vo";
  t.caption = "Projekt-Tage organisieren in 5 Schritten";
  t.w = 248;
  t.h = 137;
  t.controls = {
      gui::layoutRow(100, ControlKind::PushButton, "PSHEINLESEN", "Schülerdaten einlesen", 66, 11, 166, 16),
      gui::layoutRow(101, ControlKind::PushButton, "PSHPROJEKTE", "Projektdaten", 66, 32, 166, 15),
      gui::layoutRow(102, ControlKind::PushButton, "PSHWUENSCHE", "Schülerwünsche eingeben", 66, 52, 166, 16),
      gui::layoutRow(103, ControlKind::PushButton, "PSHAUTOMATIK", "Projekte automatisch zuordnen", 66, 73, 166, 16),
      gui::layoutRow(104, ControlKind::PushButton, "PSHMANUELL", "Projekte manuell zuordnen", 66, 94, 166, 15),
      gui::layoutRow(105, ControlKind::FixedText, "FIXEDTEXT1", "Schritt 1:", 15, 14, 44, 13),
      gui::layoutRow(106, ControlKind::FixedText, "FIXEDTEXT2", "Schritt 2:", 15, 35, 44, 12),
      gui::layoutRow(107, ControlKind::FixedText, "FIXEDTEXT3", "Schritt 3:", 15, 56, 44, 12),
      gui::layoutRow(108, ControlKind::FixedText, "FIXEDTEXT4", "Schritt 4:", 15, 76, 44, 13),
      gui::layoutRow(109, ControlKind::FixedText, "FIXEDTEXT5", "Schritt 5:", 15, 97, 44, 12),
      gui::layoutRow(110, ControlKind::GroupBox, "GROUPBOX1", "", 5, 1, 237, 116),
      gui::layoutRow(111, ControlKind::PushButton, "PSHCANCEL", "Abbruch", 66, 120, 166, 14),
  };
  return t;
}

DLGSTART_VO::DLGSTART_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {
  QX_TRACE("DLGSTART_VO:INIT");
  // Only the five step labels get the bold font; the buttons keep their default font.
  const QFont bold = gui::makeFont("MS Sans Serif", 8, gui::FontBold);
  for (const char* name : {"FIXEDTEXT1", "FIXEDTEXT2", "FIXEDTEXT3", "FIXEDTEXT4", "FIXEDTEXT5"})
    if (QWidget* w = control(name)) w->setFont(bold);
  // The group box lies behind the buttons.
  if (QWidget* g = control("GROUPBOX1")) g->lower();
}

DLGSTART::DLGSTART(gui::Window* owner) : DLGSTART_VO(owner) {
  QX_TRACE("DLGSTART:INIT");
  addCommand("PSHEINLESEN", [this] { PSHEINLESEN(); });
  addCommand("PSHPROJEKTE", [this] { PSHPROJEKTE(); });
  addCommand("PSHWUENSCHE", [this] { PSHWUENSCHE(); });
  addCommand("PSHAUTOMATIK", [this] { PSHAUTOMATIK(); });
  addCommand("PSHMANUELL", [this] { PSHMANUELL(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  // No control in the layout above is named PSHCLOSE. The command is registered by name alone and
  // ends the dialog with 0.
  addCommand("PSHCLOSE", [this] { PSHCLOSE(); });
}

}  // namespace qx::projectdays
