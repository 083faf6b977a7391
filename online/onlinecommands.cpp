/*
 * Registers the online help-menu commands on the main window, each as a lambda that calls the
 * command function of the same name. The two news commands share one NewsFeed, and the commands
 * that open windows get the main window as their owner.
 */
#include "online/onlinecommands.h"

#include <memory>

#include "online/dlgshowpatches.h"
#include "online/inetupdate.h"
#include "online/newsfeed.h"
#include "online/weblinks.h"
#include "platform/gui/window.h"

namespace qx::online {

void addOnlineCommands(gui::Window& shell) {
  // This is a shared pointer, so both news lambdas capture the same feed, and the captures keep it
  // alive for as long as the lambdas exist.
  auto feed = std::make_shared<NewsFeed>();
  gui::Window* owner = &shell;
  shell.addCommand("GETFEED", [feed, owner] { GETFEED(*feed, owner); });
  shell.addCommand("GETQXFEEDS", [feed] { GETQXFEEDS(*feed); });
  shell.addCommand("INTERNETHOTLINE", [] { INTERNETHOTLINE(); });
  shell.addCommand("INTERNETFORUM", [] { INTERNETFORUM(); });
  shell.addCommand("INTERNETHELPDESK", [] { INTERNETHELPDESK(); });
  shell.addCommand("QXINTERNET", [] { QXINTERNET(); });
  shell.addCommand("RUFNOVA", [] { RUFNOVA(); });
  shell.addCommand("SHOWPATCHES", [owner] { SHOWPATCHES(owner); });
  // The older update plug-in; no menu item sends it.
  shell.addCommand("INETUPDATE_ALT", [owner] { WINSHELL_INETUPDATE_ALT(owner); });
}

}  // namespace qx::online
