// The main window's frame: the MDI shell the start hands over to. Menus,
// toolbar and the closing dialogue come with the main window itself.
#pragma once

#include "platform/gui/shell.h"

namespace qx::app {

class WINSHELL : public gui::ShellWindow {
 public:
  explicit WINSHELL(gui::CommandTarget* owner);  // INIT

  void SHOW(int showState = 1);
  void FILECHECK();    // table structure check and reorganisation at start
  void NEUPASSWORT();  // "&Passwort ändern"

 protected:
  void onClose() override;
};

}  // namespace qx::app
