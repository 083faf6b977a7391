#include "app/winshell.h"

#include "app/dlgpwneu.h"
#include "data/filecheck.h"
#include "data/ui/qtui.h"
#include "foundation/globals.h"
#include "foundation/ui/basewindows.h"
#include "platform/gui/app.h"

namespace qx::app {

WINSHELL::WINSHELL(gui::CommandTarget* owner) {
  setOwner(owner);
  setCaption(globalText("QXTITEL"));
  if (auto* bar = enableStatusBar()) bar->displayTime();
  setWindowIcon(ui::APPICON().icon());
  addCommand("FILECHECK", [this] { FILECHECK(); });
  addCommand("NEUPASSWORT", [this] { NEUPASSWORT(); });
}

void WINSHELL::SHOW(int showState) {
  if (showState == 3)
    showMaximized();
  else
    showNormal();
}

void WINSHELL::FILECHECK() {
  data::QtMaintenanceUi ui(this);
  data::FILECHECK(ui);
}

void WINSHELL::NEUPASSWORT() { changePassword(this); }

void WINSHELL::onClose() {
  if (auto* app = dynamic_cast<gui::Application*>(owner())) app->quit();
}

}  // namespace qx::app
