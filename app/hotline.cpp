/*
 * Builds the support-contact dialog from its fixed template, gives two of its texts a bold black
 * font, and closes it from OK through a queued close. HOTLINE is the same dialog, centred when it
 * opens.
 */
#include "app/hotline.h"

#include <QLabel>
#include <QMetaObject>

#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::app {
gui::DialogTemplate WDLGHOTLINE::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "wDlgHotline";
  t.caption = "Hotline-Info";
  t.w = 161;
  t.h = 155;
  t.controls = {
      gui::layoutRow(100, K::FixedText, "TXT9", "www.wox-soft.de", 15, 96, 110, 13),
      gui::layoutRow(101, K::FixedText, "FIXEDTEXT7", "und", 15, 107, 110, 10),
      gui::layoutRow(102, K::GroupBox, "FRM1", "Hilfestellung zum Programm bei:", 6, 3, 148, 50),
      gui::layoutRow(103, K::FixedText, "TXT2", "WOX-Soft GmbH", 15, 15, 135, 11),
      gui::layoutRow(104, K::FixedText, "TXT3", "Hotline-Service", 15, 25, 135, 11),
      gui::layoutRow(105, K::FixedText, "TXT4", "siehe www.wox-soft.de", 15, 37, 135, 12),
      gui::layoutRow(106, K::FixedText, "TXT5", "Per Brief oder per FAX: siehe Website", 15, 57, 129, 12),
      gui::layoutRow(107, K::FixedText, "TXT6", "Hotline-Tel.Nr.: siehe Website", 15, 69, 117, 12),
      gui::layoutRow(108, K::GroupBox, "FRM2", "MEROVIAL im Internet", 6, 85, 148, 49),
      gui::layoutRow(109, K::FixedText, "TXT8", "www.merovial.de", 15, 116, 110, 13),
      gui::layoutRow(110, K::DefPushButton, "PBOK", "OK", 51, 136, 67, 16),
  };
  return t;
}

WDLGHOTLINE::WDLGHOTLINE(gui::Window* owner) : ui::DLGWINDOW(owner, layout(), true) {
  QX_TRACE("WDLGHOTLINE:INIT");
  QFont bold = gui::makeFont("MS Sans Serif", 10);
  bold.setBold(true);
  // Ids 100 and 109 are the two address texts inside the second group box; each gets the bold font
  // and a black text colour.
  for (int id : {100, 109}) {
    QWidget* w = control(id);
    w->setFont(bold);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(p);
  }
  addCommand("PBOK", [this] { PBOK(); });
}

void WDLGHOTLINE::PBOK() { QX_TRACE("WDLGHOTLINE:PBOK"); QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

// center() runs after WDLGHOTLINE has built and wired the dialog; it is the only thing this class
// adds.
HOTLINE::HOTLINE(gui::Window* owner) : WDLGHOTLINE(owner) { QX_TRACE("HOTLINE:INIT"); center(); }

}  // namespace qx::app
