// QXFeed's hidden window: it carries the news-feed operations and is never
// shown.
//
// It also carries the standard single-document window's members: its menu
// STANDARDSDIMENU (made and kept, never attached, so no item reaches a
// command), the file commands that open a DBF table into the window's grid
// and close it, print it and choose the printer, the two views of the
// table (the grid, or the current record as a form), and a plain
// information box.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "online/newsfeed.h"
#include "platform/report/document.h"
#include "platform/gui/menu.h"
#include "platform/gui/menutable.h"
#include "platform/gui/window.h"

class QStackedWidget;
class QTableWidget;

namespace qx::grid {
class BBROWSER;
}

namespace qx::feedviewer {

// The menu "StandardSDIMenu": File, Edit, View and Help with a flat
// toolbar and its keys.
std::unique_ptr<gui::Menu> STANDARDSDIMENU(gui::Window* target);

// The menu "EmptySDIMenu" of the window while no table is open: File with
// Open, Print Setup and Exit, and Help, a toolbar button to open and its
// keys (EMPTYSDIMENU_ACCELERATOR). The window never makes it.
std::unique_ptr<gui::Menu> EMPTYSDIMENU(gui::Window* target);
const std::vector<gui::KeyRow>& EMPTYSDIMENU_ACCELERATOR();

class STANDARDSDIWINDOW : public gui::Window {
 public:
  explicit STANDARDSDIWINDOW(feeds::FeedStore store = feeds::FeedStore());
  ~STANDARDSDIWINDOW() override;

  QWidget* widget() override { return &frame_; }
  gui::Menu* menu() const { return menu_.get(); }
  grid::BBROWSER* browser() const { return browser_; }

  // Asks, probes without a word and shows the feed (read or not).
  void GETFEED(const std::string& url);
  void GETQXFEED(const std::string& name, const std::string& url) { feed_.GETQXFEED(name, url); }
  void GETQXFEED2(const std::string& name, const std::string& url) { feed_.GETQXFEED2(name, url); }
  online::FeedWindow* SHOWWEB(const std::string& url) { return feed_.SHOWWEB(url); }
  // The news come from GETFEED only; the menu command does nothing here.
  void GETQXFEEDS() { QX_TRACE("STANDARDSDIWINDOW:GETQXFEEDS"); }

  // The file commands.
  void FILEOPEN();
  // Opens a file named "*.dbf" into the window's grid; false (and said in
  // a box) for any other name or a file that is no table.
  bool DOOPENFILE(const std::string& name);
  // A file dropped on the window: the first one is opened.
  void DROP(const std::vector<std::string>& files);
  void FILECLOSE();
  // Closes the table and the window; the program ends with it.
  void FILEEXIT();
  bool tableOpen() const;

  // Prints what the view shows: every row of the grid, or the current
  // record as a form. The printer chosen in the set-up, else the default
  // one, else a PDF file. False (and said in a box) without a table.
  bool FILEPRINT();
  // Chooses the printer FILEPRINT uses; without any printer a box says
  // that printing writes a PDF file.
  void FILEPRINTERSETUP();
  // The current record as a form: one line per field.
  void VIEWFORM();
  // The table in the grid.
  void VIEWTABLE();
  enum class View { Table, Form };
  View view() const { return view_; }
  const std::string& printer() const { return printer_; }
  // The pages FILEPRINT prints.
  report::Document printout() const;
  // The form: field captions and the current record's values.
  QTableWidget* form() const { return form_; }
  std::string caption() const { return frame_.windowTitle().toStdString(); }

 private:
  void fillForm();

  QWidget frame_;
  std::unique_ptr<gui::Menu> menu_;
  QStackedWidget* views_ = nullptr;
  grid::BBROWSER* browser_ = nullptr;
  QTableWidget* form_ = nullptr;
  View view_ = View::Table;
  std::string printer_;
  std::string file_;
  online::NewsFeed feed_;
};

// APP:INITIALIZE: the application object needs nothing before its start.
inline void INITIALIZE() { QX_TRACE("APP:INITIALIZE"); }

// An information box (caption "Information" unless given); the reply.
int MYMESSAGEINFO(const std::string& text = "", const std::string& caption = "Information");

// APP:START: the feed address from the program-level settings beside the
// program, the question, and the event loop for as long as the news window
// is open. Returns the exit code.
int START(const std::string& programFolder, feeds::FeedStore store = feeds::FeedStore());

}  // namespace qx::feedviewer
