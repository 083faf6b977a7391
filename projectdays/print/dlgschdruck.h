// The print choice dialogs of the pupils window (DLGSCHDRUCK) and of the
// projects window (DLGPRODRUCK): one radio button per list. ERGEBNIS is 1
// from creation, the chosen option after "&OK" and 0 after "&Abbruch",
// Escape or the close box.
#pragma once

#include "foundation/ui/basewindows.h"

#include <cstdint>

namespace qx::projectdays {

class DLGSCHDRUCK_VO : public ui::DLGWINDOW {
 public:
  explicit DLGSCHDRUCK_VO(gui::Window* owner, const gui::DialogTemplate& layout);
  static gui::DialogTemplate layoutTable();
};

// Shared behaviour of the two choice dialogs.
class PrintChoiceDialog : public DLGSCHDRUCK_VO {
 public:
  PrintChoiceDialog(gui::Window* owner, const gui::DialogTemplate& layout, int options);
  std::uint16_t ERGEBNIS = 1;
  void PSHOK();
  void PSHCANCEL();
  void cancelCommand() override;
  // The option whose radio button is checked (the group's value).
  int groupValue() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  int options_;
};

class DLGSCHDRUCK : public PrintChoiceDialog {
 public:
  explicit DLGSCHDRUCK(gui::Window* owner);
};

class DLGPRODRUCK_VO {
 public:
  static gui::DialogTemplate layoutTable();
};

class DLGPRODRUCK : public PrintChoiceDialog {
 public:
  explicit DLGPRODRUCK(gui::Window* owner);
};

}  // namespace qx::projectdays
