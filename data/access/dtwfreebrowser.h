// The free data access window: any DBF table of the data folder (or
// elsewhere) in a grid, browsed and edited directly.
//
// FREIERZUGRIFF is the body of the main window's command of that name: file
// choice starting in the data folder (the process's current folder is left
// as it is), shared open with the table's memo file and production index,
// the window with its grid, or the box "Datenbank öffnen" when the file
// cannot be opened as a table. A table the engine only reads (unknown field
// types, an index file it cannot use) is shown but not written.
#pragma once

#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ui/basewindows.h"
#include "platform/grid/bbrowser.h"
#include "platform/xbase/server.h"

class QResizeEvent;

namespace qx::data {

// The form "dtwFreeBrowser_vo" (525 x 284 dialog units).
gui::DialogTemplate freeBrowserForm();

class DTWFREEBROWSER_VO : public ui::DTAWINDOW {
 public:
  // Owner window, control id and table object, each optional; binds the
  // table when one is given and ends with POSTINIT.
  explicit DTWFREEBROWSER_VO(gui::Window* owner = nullptr, int id = 0,
                             std::shared_ptr<xbase::DBSERVER> table = nullptr);

  virtual void PREINIT() {}
  virtual void POSTINIT() {}

  grid::BBROWSER* BROWSER() const { return browser_; }
  QPushButton* closeButton() const { return close_; }
  QPushButton* helpButton() const { return help_; }
  const std::string& labelName() const { return label_; }
  const std::string& helpContext() const { return helpContext_; }
  const std::string& helpFile() const { return helpFile_; }
  bool htmlHelp() const { return htmlHelp_; }
  // The window's size at creation (the form's size).
  QSize designSize() const { return designSize_; }

 protected:
  struct Deferred {};
  // The layout without binding and without POSTINIT (for the subclass).
  DTWFREEBROWSER_VO(gui::Window* owner, Deferred);

  std::string helpFile_;
  bool htmlHelp_ = false;

 private:
  void build();

  grid::BBROWSER* browser_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* help_ = nullptr;
  std::string label_ = "DTWFREEBROWSER_VO";
  std::string helpContext_ = "Freier Datenzugriff";
  QSize designSize_;
};

class DTWFREEBROWSER : public DTWFREEBROWSER_VO {
 public:
  // The window with its grid set up, neither shown nor bound to a table.
  explicit DTWFREEBROWSER(gui::Window* owner);

  // Binds the table to the grid (all its fields when none are named).
  bool USE(std::shared_ptr<xbase::DBSERVER> table, const std::vector<std::string>& fields = {});
  void PSHCLOSE();
  void RESIZE(QResizeEvent* e);
  void PSHHILFE();
  bool showHelp() override;  // F1: as PSHHILFE
  void POSTINIT() override;

  static constexpr const char* kPlacement = "FreierZugriff";

 protected:
  void resizeEvent(QResizeEvent* e) override { RESIZE(e); }
};

// The command: returns the main window.
gui::Window* FREIERZUGRIFF(gui::Window* mainWindow);

}  // namespace qx::data
