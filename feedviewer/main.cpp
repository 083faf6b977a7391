// QXFeed: shows the maker's news without a window of its own.
#include <QApplication>

#include "feedviewer/standardsdiwindow.h"
#include "foundation/ui/basewindows.h"
#include "platform/gui/app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("QXFeed");
  QApplication::setApplicationVersion("1.0.0.2838");
  QApplication::setOrganizationName("WOX-Soft GmbH");
  qx::gui::setupLookAndFeel();
  QApplication::setWindowIcon(qx::ui::APPICON().icon());
  return qx::feedviewer::START(QCoreApplication::applicationDirPath().toStdString() + "/");
}
