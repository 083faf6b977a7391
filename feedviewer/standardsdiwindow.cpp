#include "feedviewer/standardsdiwindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <cctype>

#include "foundation/startini.h"
#include "foundation/ui/basewindows.h"
#include "online/feedwindow.h"
#include "platform/grid/bbrowser.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/server.h"
#include "platform/xbase/status.h"

namespace qx::feedviewer {
namespace {

FileChooser& chooser() {
  static FileChooser c;
  return c;
}

std::optional<std::string> platformChooser(gui::Window* owner, const std::string& folder, const std::string& pattern) {
  QString file = QFileDialog::getOpenFileName(owner ? owner->widget() : nullptr, QString(),
                                              QString::fromStdString(folder), QString::fromStdString(pattern));
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

}  // namespace

void setFileChooser(FileChooser c) { chooser() = std::move(c); }

std::unique_ptr<gui::Menu> STANDARDSDIMENU(gui::Window* target) {
  using E = gui::MenuEntry;
  std::vector<E> entries = {
      E::popup("&File", {E::item(1, "&Open...\tCtrl+O", "FILEOPEN", "Open a file"),
                         E::item(2, "&Close", "FILECLOSE", "Close the file"), E::separator(),
                         E::item(4, "&Print...\tCtrl+P", "FILEPRINT", "Print the file"),
                         E::item(5, "P&rint Setup...", "FILEPRINTERSETUP", "Set up the printer"), E::separator(),
                         E::item(7, "E&xit\tAlt+F4", "FILEEXIT", "End the program")}),
      E::popup("&Edit", {E::item(11, "Cu&t\tCtrl+X", "CUT", "Cut the selection"),
                         E::item(12, "&Copy\tCtrl+C", "COPY", "Copy the selection"),
                         E::item(13, "&Paste\tCtrl+V", "PASTE", "Paste from the clipboard")}),
      E::popup("&View", {E::item(21, "&Form", "VIEWFORM", "Form view"),
                         E::item(22, "&Table", "VIEWTABLE", "Table view")}),
      E::popup("&Help", {E::item(31, "&Index", "HELPINDEX", "Help topics"), E::separator(),
                         E::item(33, "&About...", "HELPABOUT", "About the program")}),
  };
  std::vector<gui::ToolbarButton> toolbar = {
      {"FILEOPEN", {}, "Open"}, {"FILECLOSE", {}, "Close"}, {"", {}, ""}, {"FILEPRINT", {}, "Print"}};
  std::vector<gui::Accelerator> keys = {
      {"Ctrl+O", "FILEOPEN"}, {"Ctrl+P", "FILEPRINT"}, {"Alt+F4", "FILEEXIT"},
      {"Ctrl+X", "CUT"},      {"Ctrl+C", "COPY"},      {"Ctrl+V", "PASTE"},
  };
  return std::make_unique<gui::Menu>(target, std::move(entries), std::move(toolbar), std::move(keys));
}

STANDARDSDIWINDOW::STANDARDSDIWINDOW(feeds::FeedStore store) : feed_(std::move(store)) {
  frame_.setWindowIcon(ui::APPICON().icon());
  frame_.resize(450, 250);
  browser_ = new grid::BBROWSER(this, 100, &frame_);
  auto* layout = new QVBoxLayout(&frame_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  // Made and kept; never attached to the window.
  menu_ = STANDARDSDIMENU(this);
  addCommand("FILEOPEN", [this] { FILEOPEN(); });
  addCommand("FILECLOSE", [this] { FILECLOSE(); });
  addCommand("FILEEXIT", [this] { FILEEXIT(); });
  addCommand("GETQXFEEDS", [this] { GETQXFEEDS(); });
}

STANDARDSDIWINDOW::~STANDARDSDIWINDOW() {
  browser_->USE(nullptr);
  menu_.reset();
}

void STANDARDSDIWINDOW::GETFEED(const std::string& url) {
  if (!gui::FABMESSAGEYESNO("Hiermit können Sie sich alle bisherigen Nachrichten zu den\r\nQX-Programmen im Internet "
                            "aufrufen und anzeigen lassen.\r\n\r\nSoll dies geschehen?",
                            "Abfrage", 2))
    return;
  if (online::CHECKINTERNETFILE(url, true)) GETQXFEED2(online::kSubscriptionName, url);
}

bool STANDARDSDIWINDOW::tableOpen() const { return browser_->SERVER() != nullptr; }

void STANDARDSDIWINDOW::FILEOPEN() {
  if (tableOpen()) {
    if (gui::TEXTBOX(this, "Warning", "A DBF file is already open!\nDo you want close it?",
                     gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
      return;
    FILECLOSE();
  }
  std::optional<std::string> file = chooser() ? chooser()(this, "", "*.dbf") : platformChooser(this, "", "*.dbf");
  if (file) DOOPENFILE(*file);
}

bool STANDARDSDIWINDOW::DOOPENFILE(const std::string& name) {
  std::string tail = name.size() > 3 ? name.substr(name.size() - 4) : std::string();
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (tail != ".DBF") {
    gui::TEXTBOX(this, "File Open Error", "Cannot open " + name + " - Not a DBF file", gui::MB_OK | gui::MB_ICONSTOP);
    return false;
  }
  std::shared_ptr<xbase::DBSERVER> table;
  try {
    // A file that is no table leads to the box below, not to the error dialog.
    xbase::ScopedErrorHandler quiet([](xbase::ErrorRecord&) { return xbase::ErrorAnswer::Default; });
    table = std::make_shared<xbase::DBSERVER>(name, true, true, "DBFCDX");
  } catch (...) {
    table.reset();
  }
  if (!table || !table->USED() || !browser_->USE(table)) {
    browser_->USE(nullptr);
    gui::TEXTBOX(this, "File Open Error", "Cannot open " + name + " - The file could not be read as a table",
                 gui::MB_OK | gui::MB_ICONSTOP);
    return false;
  }
  frame_.setWindowTitle(QString::fromStdString("Browse Database: " + name));
  return true;
}

void STANDARDSDIWINDOW::DROP(const std::vector<std::string>& files) {
  if (!files.empty()) DOOPENFILE(files.front());
}

void STANDARDSDIWINDOW::FILECLOSE() {
  browser_->USE(nullptr);
  frame_.setWindowTitle(QString());
}

void STANDARDSDIWINDOW::FILEEXIT() {
  FILECLOSE();
  frame_.close();
  // The window closes on quit: the program ends with it.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

int MYMESSAGEINFO(const std::string& text, const std::string& caption) {
  return gui::messageBox(nullptr, caption, text, gui::MB_OK | gui::MB_ICONINFORMATION);
}

int START(const std::string& programFolder, feeds::FeedStore store) {
  INITIALIZE();
  STANDARDSDIWINDOW window(std::move(store));
  window.GETFEED(rssAddress(programFolder));
  // The news window is ours, not another program's: stay until it closes.
  bool open = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<online::FeedWindow*>(w) && w->isVisible()) open = true;
  if (!open) return 0;
  QApplication::setQuitOnLastWindowClosed(true);
  return QApplication::exec();
}

}  // namespace qx::feedviewer
