// The pupils window: every pupil in a grid coloured by sex, sorting by a
// click on a caption, a search field, class navigation, the five-step
// guide with wish entry and manual assignment, the automatic assignment
// and deletion of a pupil or a class.
#pragma once

#include <array>

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/tableclasses.h"
#include "platform/grid/bbrowser.h"
#include "platform/gui/shell.h"

class QLabel;
class QPushButton;

namespace qx::ui {
class SLESTANDARD;
}

namespace qx::projectdays {

// Layout "dtaSchueler_vo": the controls, caption, menu and table.
class DTASCHUELER_VO : public gui::DataWindow, public grid::CaptionClickReceiver {
 public:
  explicit DTASCHUELER_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();

  grid::BBROWSER* SCHUELERBROWSER = nullptr;
  ui::SLESTANDARD* SUCHFELD = nullptr;
  QLabel* TXTSUCHFELD = nullptr;
  // A push button of the form by name ("PSHBEARBEITEN", ...).
  QPushButton* button(const std::string& name) const;

  // The window's own pupils table.
  const std::shared_ptr<data::DBSCHUELER>& Server() const { return server_; }

 protected:
  std::shared_ptr<data::DBSCHUELER> server_;
  std::unique_ptr<gui::Menu> menu_;
};

class DTASCHUELER : public DTASCHUELER_VO {
 public:
  explicit DTASCHUELER(gui::Window* owner);
  ~DTASCHUELER() override;

  bool lEdit = false;
  std::uint16_t nMode = 0;
  std::uint16_t nSort = 1;

  void POSTINIT();
  DTASCHUELER& SETCAPTION(const std::string& cKey);
  void CAPTIONCLICK(const grid::CaptionClickEvent& event) override;
  // The search: seeks the text of the search field in the current order.
  void EDITCHANGE();
  void NEXTKLASSE();
  void PREVIOUSKLASSE();
  void PSHHILFE();
  bool showHelp() override;  // F1: as PSHHILFE
  void PSHDRUCKEN();
  void PSHSTATISTIK();
  void PSHCLOSE();
  void PSHEINLESEN();

  DTASCHUELER& PSHZUORDNEN();
  bool CHECKEINGABEN();

  void PSHBEARBEITEN();
  void PSHWISHES();
  void PSHMANUELL();
  // The recount after manual assignment; false when the duplicate check
  // stopped on a pupil (the cursor is there, nothing recounted).
  bool EINTRAGEN();
  void PSHKILL();
  // False when the count could not be lowered (see projectdays::REDUCEPROJEKT).
  [[nodiscard]] bool REDUCEPROJEKT(long nProjekt);

  std::string caption() const;

 private:
  std::string dataFolder() const;
  // The sort of row `i` of the sort table made controlling (an order the
  // index lacks is built first); false when it cannot be had.
  [[nodiscard]] bool useSort(int i);
  // What the user is told when the pupil of `record` was deleted elsewhere.
  std::string goneText(const std::string& record) const;
  void dispatchGuide(int choice);
  void setEditButtons(bool editing);
  void resizeEvent(QResizeEvent* e) override;

  std::array<int, 3> textWidths_{};  // computed widths of class, surname, first name
  bool fitted_ = false;
};

// `WINSHELL:SCHUELER`: a new pupils window owned by the main window, shown.
DTASCHUELER* WINSHELL_SCHUELER(gui::Window* shell);
// Gives the main window its command SCHUELER.
void addSchuelerCommand(gui::Window& shell);

}  // namespace qx::projectdays
