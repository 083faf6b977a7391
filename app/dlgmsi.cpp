/*
 * Holds the check for the Office indexing service and the notice dialog shown when it runs.
 * CHECKMSINDEX only traces and returns false, so nothing here ever reports the service. DLGMSI
 * builds its window from the fixed layout and binds its two buttons. OK ends it, while Hilfe opens
 * the help file and leaves the dialog open.
 */
#include "app/dlgmsi.h"

#include "foundation/ui/dlgschrift.h"
#include "foundation/ui/help.h"

#include <QDesktopServices>
#include <QUrl>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/ui/palettes.h"
#include "platform/gui/fonts.h"
#include "platform/win/files.h"
#include "foundation/trace.h"

namespace qx::app {
bool CHECKMSINDEX() { QX_TRACE("CHECKMSINDEX"); return false; }

gui::DialogTemplate DLGMSI::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgMSI";
  t.caption = "Bitte unbedingt beachten !!!";
  t.w = 244;
  t.h = 136;
  t.flags = gui::DlgNoSysMenu;
  t.controls = {
      gui::layoutRow(100, K::FixedText, "TXT1", "Das Programm hat festgestellt, dass die ", 12, 12, 218, 12),
      gui::layoutRow(101, K::FixedText, "TXT2", "Microsoft Indexerstellung aktiv ist!", 12, 22, 218, 13),
      gui::layoutRow(102, K::FixedText, "TXT3", "Dies kann bedeuten, dass bei Datenbank-", 12, 33, 218, 13),
      gui::layoutRow(103, K::FixedText, "TXT4", "Operationen Fehler auftreten können!", 12, 44, 218, 13),
      gui::layoutRow(104, K::FixedText, "TXT5", "Informationen über die Microsoft Index-", 12, 68, 218, 13),
      gui::layoutRow(105, K::FixedText, "TXT6", "erstellung und wie diese deaktiviert", 12, 79, 218, 12),
      gui::layoutRow(106, K::FixedText, "TXT7", "werden kann finden Sie in der Hilfe.", 12, 89, 218, 13),
      gui::layoutRow(107, K::GroupBox, "FRM1", "", 4, 1, 234, 109),
      gui::layoutRow(108, K::PushButton, "PSHOK", "OK", 185, 116, 53, 16),
      gui::layoutRow(109, K::PushButton, "PSHHILFE", "Hilfe", 124, 116, 53, 16),
  };
  return t;
}

DLGMSI::DLGMSI(gui::Window* owner) : ui::DLGWINDOW(owner, layout(), true) {
  QX_TRACE("DLGMSI:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHHILFE", [this] { PSHHILFE(); });
  // The seven text rows go to paintRedNotice together; the group box and the buttons are left out.
  ui::paintRedNotice(*this, {"TXT1", "TXT2", "TXT3", "TXT4", "TXT5", "TXT6", "TXT7"});
}

// Ends with result 1; the layout has no system menu, so this button is the dialog's own way out.
void DLGMSI::PSHOK() { QX_TRACE("DLGMSI:PSHOK"); endDialog(1); }

void DLGMSI::PSHHILFE() { QX_TRACE("DLGMSI:PSHHILFE"); ui::SHOWHELP({"QX-Projekt.hlp"}); }

}  // namespace qx::app
