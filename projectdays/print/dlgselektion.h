// DLGSELEKTION: picks entries (classes, project numbers) from a supply list
// into a chosen list. Both lists sort their entries without regard to case.
// An entry is chosen once (exact, case-sensitive test); "&Ok" and "&Leeren"
// are enabled exactly while the chosen list has entries; AUSWAHL is read
// from the chosen list itself, in its order, and stays empty after cancel.
#pragma once

#include "foundation/ui/basewindows.h"

#include <string>
#include <vector>

class QListWidget;

namespace qx::projectdays {

class DLGSELEKTION_VO : public ui::DLGWINDOW {
 public:
  explicit DLGSELEKTION_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class DLGSELEKTION : public DLGSELEKTION_VO {
 public:
  explicit DLGSELEKTION(gui::Window* owner);

  void VORRAT(const std::vector<std::string>& entries);
  // A text is split at "," into trimmed entries.
  void VORRAT(const std::string& text);
  const std::vector<std::string>& AUSWAHL() const { return auswahl_; }

  void ADDITEM(const std::string& entry);
  void LISTBOXSELECT();
  void LISTBOXCLICK(QListWidget* list);
  void EDITCHANGE();
  void PSHLEEREN();
  void PSHAUSWAHL();
  void PSHOK();
  void PSHCANCEL();
  void PSHHELP();
  void cancelCommand() override;

  std::vector<std::string> chosenEntries() const;
  std::vector<std::string> supplyEntries() const;
  QListWidget* supplyList() const;
  QListWidget* chosenList() const;

 private:
  void updateButtons();
  std::vector<std::string> auswahl_;
};

// Inserts text into a list at its sorted place (without regard to case).
void insertSorted(QListWidget* list, const std::string& text);

}  // namespace qx::projectdays
