// The login dialog with the start password.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/value.h"
#include "platform/gui/dialog.h"

namespace qx::app {

// Layout of the login dialog ("dlgPasswort_vo").
class DLGPASSWORT_VO : public gui::Dialog {
 public:
  explicit DLGPASSWORT_VO(gui::Window* owner);
  static gui::DialogTemplate layout();
};

class DLGPASSWORT : public DLGPASSWORT_VO {
 public:
  explicit DLGPASSWORT(gui::Window* owner = nullptr);  // INIT

  std::string BENUTZER() const;
  void BENUTZER(const Value& user);
  std::string PASSWORT() const;
  // A code block taking (user, password) and returning a logical; any
  // other value is ignored.
  void CHECK(const Value& block);
  void SCHULE(const std::string& name);

  void EDITCHANGE(QWidget* control);
  void PSHOK();
  void PSHCANCEL();
  void cancelCommand() override { PSHCANCEL(); }

  int failedAttempts() const { return failed_; }

 protected:
  // Return in the password edit presses "Ok".
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // No start password is stored (a fresh installation): none is asked for.
  bool noPassword() const;
  std::uint8_t failed_ = 0;
  Value check_;
};

}  // namespace qx::app
