// QXFeed's hidden window: it carries the news-feed operations and is never
// shown.
//
// It also carries the standard single-document window's members: its menu
// STANDARDSDIMENU (made and kept, never attached, so no item reaches a
// command), the file commands that open a DBF table into the window's grid
// and close it, and a plain information box.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/newsfeed.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"

namespace qx::grid {
class BBROWSER;
}

namespace qx::feedviewer {

// The menu "StandardSDIMenu": File, Edit, View and Help with a flat
// toolbar and its keys.
std::unique_ptr<gui::Menu> STANDARDSDIMENU(gui::Window* target);

// The open-file dialog, replaceable for tests: owner, start folder, pattern
// -> the chosen file, nothing on cancel.
using FileChooser =
    std::function<std::optional<std::string>(gui::Window* owner, const std::string& folder, const std::string& pattern)>;
void setFileChooser(FileChooser chooser);  // null: the platform's dialog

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
  void GETQXFEEDS() {}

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
  std::string caption() const { return frame_.windowTitle().toStdString(); }

 private:
  QWidget frame_;
  std::unique_ptr<gui::Menu> menu_;
  grid::BBROWSER* browser_ = nullptr;
  online::NewsFeed feed_;
};

// APP:INITIALIZE: the application object needs nothing before its start.
inline void INITIALIZE() {}

// An information box (caption "Information" unless given); the reply.
int MYMESSAGEINFO(const std::string& text = "", const std::string& caption = "Information");

// APP:START: the feed address from the program-level settings beside the
// program, the question, and the event loop for as long as the news window
// is open. Returns the exit code.
int START(const std::string& programFolder, feeds::FeedStore store = feeds::FeedStore());

}  // namespace qx::feedviewer
