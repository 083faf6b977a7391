#include "app/wdlgabout.h"

#include <QLabel>
#include <QString>

#include "foundation/ui/basewindows.h"
#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

// "\r\n" line ends as the label shows them.
QString labelText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

gui::DialogTemplate WDLGABOUT_GEN::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "wdlgAbout_GEN";
  t.caption = "Über QX-Projekt";
  t.w = 248;
  t.h = 161;
  gui::ControlTemplate icon = gui::layoutRow(106, K::FixedText, "ICON", "", 13, 11, 21, 20);
  // The icon label is made by this factory, and it shows the application icon at 32 x 32.
  icon.create = [](QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(ui::APPICON().icon().pixmap(32, 32));
    return l;
  };
  t.controls = {
      gui::layoutRow(100, K::FixedText, "FTAPPLICATION", "ProgrammName", 46, 7, 194, 12),
      gui::layoutRow(101, K::FixedText, "FTVERSION", "Version 0.0", 46, 22, 210, 12),
      gui::layoutRow(102, K::FixedText, "FTCOPYRIGHT", "Copyright", 46, 45, 282, 11),
      gui::layoutRow(104, K::FixedText, "FTORGANIZATION", "unbekannte Organisation", 46, 85, 182, 24),
      gui::layoutRow(105, K::DefPushButton, "PBOK", "Ok", 180, 132, 54, 16),
      gui::layoutRow(107, K::FixedText, "CERSTELLUNG", "Fixed Text", 46, 33, 54, 12),
      gui::layoutRow(108, K::GroupBox, "GROUPBOX1", "", 43, 76, 191, 49),
      icon,
  };
  return t;
}

WDLGABOUT_GEN::WDLGABOUT_GEN(gui::Window* owner) : ui::DLGWINDOW(owner, layout(), true) {
  QX_TRACE("WDLGABOUT_GEN:INIT");
  QFont bold = gui::makeFont("MS Sans Serif", 10);
  bold.setBold(true);
  control(100)->setFont(bold);
  control(104)->setFont(gui::makeFont("MS Sans Serif", 8));
  // Word wrap and top-left alignment apply only if control 104 is a QLabel. This lets a two-line
  // organisation text wrap inside its 182 x 24 box.
  if (auto* org = dynamic_cast<QLabel*>(control(104))) {
    org->setWordWrap(true);
    org->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
}

WDLGABOUT::WDLGABOUT(gui::Window* owner) : WDLGABOUT_GEN(owner) {
  QX_TRACE("WDLGABOUT:INIT");
  // The command name matches the button's name "PBOK" from the layout.
  addCommand("PBOK", [this] { PBOK(); });
}

void WDLGABOUT::setControlText(int id, const std::string& text) {
  // A control that is not a QLabel ignores the text without any message.
  if (auto* l = dynamic_cast<QLabel*>(control(id))) l->setText(labelText(text));
}

std::string WDLGABOUT::controlText(int id) const {
  auto* l = dynamic_cast<QLabel*>(control(id));
  // The text comes back after the line-end change, so "A\r\nB" reads back as "A\nB".
  return l ? l->text().toStdString() : std::string();
}

void WDLGABOUT::APPLICATION(const std::string& text) { QX_TRACE("WDLGABOUT:APPLICATION:ASSIGN"); setControlText(100, text); }
void WDLGABOUT::VERSION(const std::string& text) { QX_TRACE("WDLGABOUT:VERSION:ASSIGN"); setControlText(101, text); }
void WDLGABOUT::ERSTELLUNG(const std::string& text) { QX_TRACE("WDLGABOUT:ERSTELLUNG:ASSIGN"); setControlText(107, text); }
void WDLGABOUT::COPYRIGHT(const std::string& text) { QX_TRACE("WDLGABOUT:COPYRIGHT:ASSIGN"); setControlText(102, text); }
void WDLGABOUT::ORGANIZATION(const std::string& text) { QX_TRACE("WDLGABOUT:ORGANIZATION:ASSIGN"); setControlText(104, text); }

void WDLGABOUT::PBOK() { QX_TRACE("WDLGABOUT:PBOK"); endDialog(1); }

}  // namespace qx::app
