/*
 * Checks whether the primary screen runs with large fonts and provides the red notice dialog about
 * them. CHECKSCHRIFT passes the screen's logical DPI to largeFonts. DLGSCHRIFT builds its layout
 * from a table, binds OK and Hilfe by control name, and recolours its texts and frame through
 * paintRedNotice.
 */
#include "foundation/ui/dlgschrift.h"

#include <QGuiApplication>
#include <QScreen>

#include "foundation/ui/help.h"
#include "foundation/ui/palettes.h"
#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::ui {

// Both axes must reach 120: 120 × 120 counts, while 96 × 96 or 144 × 96 do not.
bool largeFonts(double logicalDpiX, double logicalDpiY) { return logicalDpiX >= 120 && logicalDpiY >= 120; }

bool CHECKSCHRIFT() {
  QX_TRACE("CHECKSCHRIFT");
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen && largeFonts(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
}

bool CHECKSCHRIFTALT2() { QX_TRACE("CHECKSCHRIFTALT2"); return CHECKSCHRIFT(); }

void paintRedNotice(gui::Dialog& dialog, const std::vector<const char*>& texts) {
  // Both colours come from COLOR's predefined table, with entry 4 used as red and entry 7 as
  // white.
  const QColor red = COLOR::predefined(4).qcolor(), white = COLOR::predefined(7).qcolor();
  QPalette p = dialog.palette();
  p.setColor(QPalette::Window, red);
  dialog.setPalette(p);
  dialog.setAutoFillBackground(true);
  QFont bold = gui::makeFont("MS Sans Serif", 8);
  bold.setBold(true);
  // Names without a control on the dialog are skipped. Each control found gets bold type, white
  // text and a filled red background of its own.
  for (const char* n : texts) {
    QWidget* t = dialog.control(n);
    if (!t) continue;
    t->setFont(bold);
    QPalette tp = t->palette();
    tp.setColor(QPalette::WindowText, white);
    tp.setColor(QPalette::Window, red);
    t->setPalette(tp);
    t->setAutoFillBackground(true);
  }
}

gui::DialogTemplate DLGSCHRIFT::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgSchrift";
  t.caption = "Wichtiger Hinweis !";
  t.w = 244;
  t.h = 136;
  t.flags = gui::DlgNoSysMenu;
  t.controls = {
      gui::layoutRow(100, K::FixedText, "TXT1", "Das Programm hat festgestellt, dass Sie keine großen Schrift-", 12, 12,
                     222, 12),
      gui::layoutRow(101, K::FixedText, "TXT2", "arten installiert haben! Dies kann bedeuten, dass bei den", 12, 22,
                     222, 13),
      gui::layoutRow(102, K::FixedText, "TXT3", "Bildschirmanzeigen Fehler auftreten können.", 12, 33, 222, 13),
      gui::layoutRow(103, K::FixedText, "TXT4", "Insbesondere sind alle Texteingabefelder so dimensioniert,", 12, 44,
                     222, 13),
      gui::layoutRow(109, K::FixedText, "TXT8", "dass dafür die große Schriftart erforderlich ist.", 12, 55, 222, 13),
      gui::layoutRow(104, K::FixedText, "TXT6", "Informationen über die Schriftarten und wie diese installiert", 12,
                     79, 222, 13),
      gui::layoutRow(105, K::FixedText, "TXT7", "werden können finden Sie in der Hilfe.", 12, 89, 222, 13),
      gui::layoutRow(106, K::GroupBox, "FRM1", "", 4, 1, 236, 109),
      gui::layoutRow(107, K::PushButton, "PSHOK", "OK", 187, 116, 53, 16),
      gui::layoutRow(108, K::PushButton, "PSHHILFE", "Hilfe", 126, 116, 53, 16),
  };
  return t;
}

DLGSCHRIFT::DLGSCHRIFT(gui::Window* owner) : DLGWINDOW(owner, layout(), true) {
  QX_TRACE("DLGSCHRIFT:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHHILFE", [this] { PSHHILFE(); });
  // Passed in display order: TXT8 (id 109) sits between TXT4 and TXT6 at y 55, and the group box
  // FRM1 is recoloured as well.
  paintRedNotice(*this, {"TXT1", "TXT2", "TXT3", "TXT4", "TXT8", "TXT6", "TXT7", "FRM1"});
}

void DLGSCHRIFT::PSHOK() { QX_TRACE("DLGSCHRIFT:PSHOK"); endDialog(1); }

void DLGSCHRIFT::PSHHILFE() { QX_TRACE("DLGSCHRIFT:PSHHILFE"); SHOWHELP({"QX-Projekt.hlp"}); }

}  // namespace qx::ui
