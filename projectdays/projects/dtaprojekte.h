// The projects window: every project in a grid with the counters of the
// assignment, rows alternating light blue and white; new, edit, delete,
// reset of the counters, the analysis of wishes, print and close. Closing
// with "&Schließen" checks the numbering of the projects.
#pragma once

#include <QRect>
#include <QSize>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/tableclasses.h"
#include "platform/grid/bbrowser.h"
#include "platform/gui/shell.h"
#include "projectdays/projects/dlgeditprojekt.h"

class QPushButton;

namespace qx::projectdays {

// Layout "dtaProjekte_vo": the controls, caption, menu and table.
class DTAPROJEKTE_VO : public gui::DataWindow, public ProjectTableOwner {
 public:
  explicit DTAPROJEKTE_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();

  grid::BBROWSER* PROJEKTBROWSER = nullptr;
  QPushButton* button(const std::string& name) const;

  // The window's own projects table.
  const std::shared_ptr<data::DBPROJEKTE>& Server() const { return server_; }
  xbase::DBSERVER* projectTable() override { return server_.get(); }

 protected:
  std::shared_ptr<data::DBPROJEKTE> server_;
  std::unique_ptr<gui::Menu> menu_;
};

class DTAPROJEKTE : public DTAPROJEKTE_VO {
 public:
  explicit DTAPROJEKTE(gui::Window* owner);
  ~DTAPROJEKTE() override;

  void POSTINIT();
  void PSHNEU();
  void PSHEDIT();
  void PSHKILL();
  void PSHBACK();
  void PSHANALYSE();
  void PSHDRUCKEN();
  void PSHHILFE();
  bool showHelp() override;  // F1: as PSHHILFE
  void PSHCLOSE();
  // The numbering check; warns when the k-th project in stored order does
  // not carry the number k, or says that the table could not be read.
  // Returns whether the numbering was read and is sound.
  bool CHECKPROJEKTE();

  std::string caption() const;

 private:
  std::string dataFolder() const;
  // False when the table stands on no project.
  bool onProject() const;
  // Brings the stored order back to the numbers' order (see
  // projectdays/core/projectorder.h); the current project stays current.
  void keepNumberOrder();
  void resizeEvent(QResizeEvent* e) override;

  // The text columns at their computed widths, for fitting the grid.
  std::vector<grid::BBROWSER::FitColumn> textColumns_;
};

// `WINSHELL:PROJEKTE`: a new projects window owned by the main window, shown.
DTAPROJEKTE* WINSHELL_PROJEKTE(gui::Window* shell);
// Gives the main window its command PROJEKTE.
void addProjekteCommand(gui::Window& shell);

}  // namespace qx::projectdays
