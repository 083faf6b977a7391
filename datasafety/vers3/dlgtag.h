// The weekday picker: a modal dialog with a button per weekday (results 1
// to 7, Monday first) and "&Abbruch" (0). The caller sets the caption and
// the text above the buttons.
#pragma once

#include <string>

#include "foundation/trace.h"
#include "platform/gui/dialog.h"

namespace qx::datasafety {

// Layout "dlgTag_vo".
class DLGTAG_VO : public gui::Dialog {
 public:
  explicit DLGTAG_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class DLGTAG : public DLGTAG_VO {
 public:
  explicit DLGTAG(gui::Window* owner);

  void Caption(const std::string& caption) { setCaption(caption); }
  void ANZEIGE(const std::string& text);
  std::string ANZEIGE() const;
  // Centred and modal; returns Result().
  int Show();
  // 0 to 7; the close box gives 0.
  int Result() const { return result_; }

  void PSHMONTAG() {
    QX_TRACE("DLGTAG:PSHMONTAG");
    choose(1);
  }
  void PSHDIENSTAG() {
    QX_TRACE("DLGTAG:PSHDIENSTAG");
    choose(2);
  }
  void PSHMITTWOCH() {
    QX_TRACE("DLGTAG:PSHMITTWOCH");
    choose(3);
  }
  void PSHDONNERSTAG() {
    QX_TRACE("DLGTAG:PSHDONNERSTAG");
    choose(4);
  }
  void PSHFREITAG() {
    QX_TRACE("DLGTAG:PSHFREITAG");
    choose(5);
  }
  void PSHSAMSTAG() {
    QX_TRACE("DLGTAG:PSHSAMSTAG");
    choose(6);
  }
  void PSHSONNTAG() {
    QX_TRACE("DLGTAG:PSHSONNTAG");
    choose(7);
  }
  void PSHCANCEL() {
    QX_TRACE("DLGTAG:PSHCANCEL");
    choose(0);
  }

 private:
  void choose(int n) {
    result_ = n;
    endDialog(n);
  }
  int result_ = 0;
};

}  // namespace qx::datasafety
