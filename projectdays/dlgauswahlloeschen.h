// The choice "Löschaktion": one pupil or the whole class.
#pragma once

#include <string>

#include "foundation/trace.h"
#include "platform/gui/dialog.h"

namespace qx::projectdays {

// Layout "dlgAuswahlLoeschen_vo".
class DLGAUSWAHLLOESCHEN_VO : public gui::Dialog {
 public:
  explicit DLGAUSWAHLLOESCHEN_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class DLGAUSWAHLLOESCHEN : public DLGAUSWAHLLOESCHEN_VO {
 public:
  DLGAUSWAHLLOESCHEN(gui::Window* owner, const std::string& klasse, const std::string& name);

  // Runs modally: 1 after "Löschen", 2 after "Abbrechen", 0 when closed otherwise.
  int Show() { return showDialog(); }
  // 1: the single pupil, 2: the whole class, 0: neither chosen.
  int ERGEBNIS() const;

  void PSHKILL() { QX_TRACE("DLGAUSWAHLLOESCHEN:PSHKILL"); endDialog(1); }
  void PSHCANCEL() { QX_TRACE("DLGAUSWAHLLOESCHEN:PSHCANCEL"); endDialog(2); }
  // After a radio button click: "Löschen" becomes usable.
  void BUTTONCLICK(const std::string& control);
};

}  // namespace qx::projectdays
