// The password change dialog: the current password once, the new one twice.
//
// The current password is tested as it is typed, from four characters on
// (the store holds a salted hash, not the password's length): the right one
// opens the new entries at once. A wrong one is told ("Falsches Passwort!")
// only when the user leaves its edit (or presses Return or Tab there), so
// the dialog never tells how long the stored password is. A cancel checks
// nothing: "Abbruch" ends the dialog at the first click. Tab after the
// right password leads into the first new entry. Without a password set
// there is no current one to ask for: the new entries are open from the
// start. Both new entries are checked again at every change and once more
// when OK is pressed.
#pragma once

#include <string>

#include "foundation/ui/basewindows.h"

namespace qx::app {

class DLGPWNEU_VO : public ui::DLGWINDOW {
 public:
  explicit DLGPWNEU_VO(gui::Window* owner);
  static gui::DialogTemplate layout();
};

class DLGPWNEU : public DLGPWNEU_VO {
 public:
  explicit DLGPWNEU(gui::Window* owner);  // INIT

  std::string PASSWORT() const;  // the first entry of the new password
  void EDITCHANGE(QWidget* control);
  void EDITFOCUSCHANGE(QWidget* control, bool gained);
  // A second pair of rules that the dialog does not wire up. EDITCHANGE2
  // is EDITCHANGE, except that a confirmed current password also fixes its
  // edit and moves on to the new one (focus, whole text selected), and that
  // an entry of the new password leaves the current edit alone.
  void EDITCHANGE2(QWidget* control);
  void EDITFOCUSCHANGE2(QWidget* control, bool gained);  // as EDITFOCUSCHANGE
  void PSHOK();
  void PSHCANCEL();
  void PSHHELP();
  void cancelCommand() override { PSHCANCEL(); }

  // The current password has been confirmed in this dialog.
  bool currentConfirmed() const { return confirmed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void checkCurrent();
  void scheduleTest();  // testTyped once the keystrokes that came meanwhile are in
  void testTyped();     // the entry against the store; opens or closes the new entries
  void setConfirmed(bool right);
  bool newEntriesAgree() const;
  void updateOk();

  bool confirmed_ = false;
  bool busy_ = false;
  bool testPending_ = false;
};

// The main window's command "&Passwort ändern": the dialog, then the store.
bool changePassword(gui::Window* owner);

}  // namespace qx::app
