#include "online/onlinecommands.h"

#include "online/dlgshowpatches.h"
#include "online/weblinks.h"
#include "platform/gui/window.h"

namespace qx::online {

void addOnlineCommands(gui::Window& shell) {
  shell.addCommand("INTERNETHOTLINE", [] { INTERNETHOTLINE(); });
  shell.addCommand("INTERNETFORUM", [] { INTERNETFORUM(); });
  shell.addCommand("INTERNETHELPDESK", [] { INTERNETHELPDESK(); });
  shell.addCommand("QXINTERNET", [] { QXINTERNET(); });
  shell.addCommand("RUFNOVA", [] { RUFNOVA(); });
  gui::Window* owner = &shell;
  shell.addCommand("SHOWPATCHES", [owner] { SHOWPATCHES(owner); });
}

}  // namespace qx::online
