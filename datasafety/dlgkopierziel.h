// The drive picker "Speichermedium": a sorted list of drive roots, the
// preselection when it opens, "Auswählen", "Abbrechen" and "alle Laufwerke
// anzeigen". GETKOPIERZIEL shows it and returns the chosen letter.
#pragma once

#include <string>
#include <vector>

#include "foundation/ui/basewindows.h"

class QListWidget;

namespace qx::datasafety {

class DLGKOPIERZIEL_VO : public ui::DLGWINDOW {
 public:
  explicit DLGKOPIERZIEL_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class DLGKOPIERZIEL : public DLGKOPIERZIEL_VO {
 public:
  // `list` is the process-wide drive list the picker starts with.
  DLGKOPIERZIEL(gui::Window* owner, std::vector<std::string> list);

  void PSHOK();
  void PSHCANCEL();
  void PSHALLE();
  void POSTINIT();
  // The selected item's text ("E:\"), "" when nothing is selected.
  std::string ZIELDISK() const;

  QListWidget* drives() const;
  const std::vector<std::string>& list() const { return list_; }
  void cancelCommand() override { endDialog(2); }

 private:
  void fill();
  std::vector<std::string> list_;
};

// The picker: removable drives, else all; the letter chosen or "".
std::string GETKOPIERZIEL();

}  // namespace qx::datasafety
