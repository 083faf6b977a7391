// The online settings dialog "Setup": the two start-up checks (update,
// news) in "QXProjekt.ini" and the HTTP proxy in "LANBOX_PC.INI" of the
// settings folder. Only OK saves; this dialog is the one writer of the
// proxy file. A proxy with a user name and password is refused. F1 opens
// the program's help (the dialog has no help button).
//
// PSHPROXY puts the school appliance's proxy into the edit; no control of
// the layout sends it. The address is the program-level setting
// "LanboxProxy" of "QXStart.ini" ([Setup]).
#pragma once

#include <string>

#include "platform/gui/dialog.h"

namespace qx::online {

inline constexpr const char* kDefaultLanboxProxy = "192.168.0.1:8080";

// The appliance's proxy address for the program folder.
std::string lanboxProxyAddress(const std::string& programFolder);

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
  void PSHPROXY();
  void HELP();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::string settingsFile() const;
  std::string proxyFile() const;
};

}  // namespace qx::online
