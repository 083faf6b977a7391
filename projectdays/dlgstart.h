// The five-step guide "Projekt-Tage organisieren in 5 Schritten": a modal
// dialog that returns the chosen step (0 to 5) in RUECKGABE.
#pragma once

#include "foundation/trace.h"
#include "platform/gui/dialog.h"

namespace qx::projectdays {

// Layout "dlgStart_vo".
class DLGSTART_VO : public gui::Dialog {
 public:
  explicit DLGSTART_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class DLGSTART : public DLGSTART_VO {
 public:
  explicit DLGSTART(gui::Window* owner);

  // Runs the guide modally.
  int Show() { return showDialog(); }
  // The choice: 1 to 5 for the five steps, 0 for "Abbruch" or a closed dialog.
  int RUECKGABE() const { return choice_; }

  void PSHEINLESEN() { QX_TRACE("DLGSTART:PSHEINLESEN"); choose(1); }
  void PSHPROJEKTE() { QX_TRACE("DLGSTART:PSHPROJEKTE"); choose(2); }
  void PSHWUENSCHE() { QX_TRACE("DLGSTART:PSHWUENSCHE"); choose(3); }
  void PSHAUTOMATIK() { QX_TRACE("DLGSTART:PSHAUTOMATIK"); choose(4); }
  void PSHMANUELL() { QX_TRACE("DLGSTART:PSHMANUELL"); choose(5); }
  void PSHCANCEL() { QX_TRACE("DLGSTART:PSHCANCEL"); choose(0); }
  void PSHCLOSE() { QX_TRACE("DLGSTART:PSHCLOSE"); endDialog(0); }

 private:
  void choose(int n) {
    choice_ = n;
    endDialog(n);
  }
  int choice_ = 0;
};

}  // namespace qx::projectdays
