// The online settings dialog "Setup": the two start-up checks (update,
// news) in "QXProjekt.ini" and the HTTP proxy in "LANBOX_PC.INI" of the
// settings folder. Only OK saves; this dialog is the one writer of the
// proxy file. A proxy with a user name and password is refused. F1 opens
// the program's help (the dialog has no help button).
#pragma once

#include <string>

#include "platform/gui/dialog.h"

namespace qx::online {

class SETUP_VO : public gui::Dialog {
 public:
  explicit SETUP_VO(gui::Window* owner);
  static gui::DialogTemplate layout();
};

class SETUP : public SETUP_VO {
 public:
  explicit SETUP(gui::Window* owner);  // INIT

  bool CheckRSS() const;
  void CheckRSS(bool on);
  bool CheckUpdate() const;
  void CheckUpdate(bool on);
  std::string Proxy() const;
  void Proxy(const std::string& text);

  void PSHOK();
  void PSHIEPROXY();
  void HELP();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::string settingsFile() const;
  std::string proxyFile() const;
};

}  // namespace qx::online
