/*
 * Runs the news start-up and carries a DBF table viewer in one frame. The viewer stacks a grid
 * (BBROWSER) and a read-only two-column form. START builds the window, lets GETFEED ask and probe,
 * and enters the Qt event loop only while a visible FeedWindow exists. The constructor registers
 * the commands by name. DOOPENFILE and FILECLOSE change the grid's table and then call fillForm,
 * so the form follows the grid. FILEPRINT lays out the current view with printout and prints it on
 * the printer chosen in FILEPRINTERSETUP, through the installedPrinters hook.
 */
#include "feedviewer/standardsdiwindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <cctype>

#include "feedviewer/standardsdiwindow_testing.h"
#include "foundation/startini.h"
#include "foundation/trace.h"
#include "foundation/ui/basewindows.h"
#include "online/feedwindow.h"
#include "platform/grid/bbrowser.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/report/output.h"
#include "platform/xbase/server.h"
#include "platform/xbase/status.h"
#include "platform/win/text.h"

namespace qx::feedviewer {
namespace {

std::optional<std::string> chooseFile(gui::Window* owner, const std::string& folder, const std::string& pattern) {
  return gui::openFileDialog(owner, "", folder, pattern);
}

// Function-local static, so the hook exists on first use; it stays an empty function until
// setPrinterList stores one.
PrinterList& printerList() {
  static PrinterList l;
  return l;
}

std::vector<std::string> installedPrinters() {
  // A hook set through setPrinterList wins; an empty std::function tests false and the system's
  // printer names are used.
  if (printerList()) return printerList()();
  return gui::Printer::printers().names;
}

std::optional<std::string> choosePrinter(gui::Window* owner, const std::vector<std::string>& printers,
                                         const std::string& current) {
  return gui::printerListDialog(owner, "Print Setup", "Printer:", printers, current);
}

// A text cut to fit `width` millimetres.
std::string fitted(const report::FontSpec& font, std::string text, double width) {
  // Chops one QString character at a time from the end until the measured width fits or nothing is
  // left. Working on the QString instead of the std::string avoids cutting a UTF-8 byte sequence
  // in the middle.
  QString t = QString::fromStdString(text);
  while (!t.isEmpty() && report::textWidthMm(font, t.toStdString()) > width) t.chop(1);
  return t.toStdString();
}

report::Op textOp(const report::FontSpec& font, double x, double y, const std::string& text,
                  report::Align align = report::Align::Left) {
  // Only the text-related fields are set; every other field of the Op keeps its default.
  report::Op op;
  op.kind = report::Op::Text;
  op.font = font;
  op.x = x;
  op.y = y;
  op.text = text;
  op.align = align;
  return op;
}

report::Op lineOp(double x1, double y, double x2) {
  report::Op op;
  op.kind = report::Op::Line;
  op.x = x1;
  op.y = y;
  op.x2 = x2;
  // A horizontal rule: both ends share the same y.
  op.y2 = y;
  return op;
}

}  // namespace

// Affects every later installedPrinters call; an empty function brings back the system list.
void setPrinterList(PrinterList l) { printerList() = std::move(l); }

std::unique_ptr<gui::Menu> STANDARDSDIMENU(gui::Window* target) {
  QX_TRACE("STANDARDSDIMENU:INIT");
  using E = gui::MenuEntry;
  // Item ids are grouped by popup: 1 to 7 File, 11 to 13 Edit, 21 to 22 View, 31 to 33 Help. The
  // unused ids 3 and 6 fall where File has separators.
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

namespace {

const std::vector<gui::MenuRow>& emptySdiRows() {
  // Rows at level 0 with the trailing flag head the File and Help popups, and level-1 rows follow
  // under them. The rows with empty text sit where STANDARDSDIMENU has separators. The item ids
  // match those of STANDARDSDIMENU.
  static const std::vector<gui::MenuRow> rows = {
      {0, 0, "&File", "_FILE", "", true},
      {1, 1, "&Open...\tCtrl+O", "FILEOPEN", "Open a file"},
      {1, 5, "P&rint Setup...", "FILEPRINTERSETUP", "Set up the printer"},
      {1, 0, "", "", ""},
      {1, 7, "E&xit\tAlt+F4", "FILEEXIT", "End the program"},
      {0, 0, "&Help", "_HELP", "", true},
      {1, 31, "&Index", "HELPINDEX", "Help topics"},
      {1, 0, "", "", ""},
      {1, 33, "&About...", "HELPABOUT", "About the program"},
  };
  return rows;
}

const std::vector<gui::ToolRow>& emptySdiToolbar() {
  static const std::vector<gui::ToolRow> buttons = {{1, 1, "FILEOPEN", "Open"}};
  return buttons;
}

}  // namespace

const std::vector<gui::KeyRow>& EMPTYSDIMENU_ACCELERATOR() {
  QX_TRACE("EMPTYSDIMENU_ACCELERATOR:INIT");
  // Built once; each key row uses the same item id and command as its row in emptySdiRows (1
  // FILEOPEN, 7 FILEEXIT).
  static const std::vector<gui::KeyRow> keys = {{"Ctrl+O", 1, "FILEOPEN"}, {"Alt+F4", 7, "FILEEXIT"}};
  return keys;
}

std::unique_ptr<gui::Menu> EMPTYSDIMENU(gui::Window* target) {
  QX_TRACE("EMPTYSDIMENU:INIT");
  // The lambda gives every row an empty icon.
  return gui::tableMenu(target, emptySdiRows(), emptySdiToolbar(), EMPTYSDIMENU_ACCELERATOR(),
                        [](int) { return QIcon(); });
}

STANDARDSDIWINDOW::STANDARDSDIWINDOW(feeds::FeedStore store) : feed_(std::move(store)) {
  QX_TRACE("STANDARDSDIWINDOW:INIT");
  feed_.setViewerHost(true);
  frame_.setWindowIcon(ui::APPICON().icon());
  frame_.resize(450, 250);
  // views_ is a child of frame_, and browser_ and form_ are children of views_, so Qt deletes them
  // with frame_; the raw pointers do not own them.
  views_ = new QStackedWidget(&frame_);
  browser_ = new grid::BBROWSER(this, 100, views_);
  form_ = new QTableWidget(0, 2, views_);
  form_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  form_->horizontalHeader()->hide();
  form_->verticalHeader()->hide();
  form_->horizontalHeader()->setStretchLastSection(true);
  // The grid is added first, so it is the stack's current widget at start, which matches view_'s
  // default Table.
  views_->addWidget(browser_);
  views_->addWidget(form_);
  auto* layout = new QVBoxLayout(&frame_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(views_);
  // Made and kept; never attached to the window.
  QX_LINE();
  // Kept in menu_ so it lives as long as the window; the destructor releases it.
  menu_ = STANDARDSDIMENU(this);
  // Each lambda captures this, so a command may run only while the window exists. FILEPRINT's bool
  // result is dropped here.
  addCommand("FILEOPEN", [this] { FILEOPEN(); });
  addCommand("FILECLOSE", [this] { FILECLOSE(); });
  addCommand("FILEEXIT", [this] { FILEEXIT(); });
  addCommand("FILEPRINT", [this] { FILEPRINT(); });
  addCommand("FILEPRINTERSETUP", [this] { FILEPRINTERSETUP(); });
  addCommand("VIEWFORM", [this] { VIEWFORM(); });
  addCommand("VIEWTABLE", [this] { VIEWTABLE(); });
  addCommand("GETQXFEEDS", [this] { GETQXFEEDS(); });
}

STANDARDSDIWINDOW::~STANDARDSDIWINDOW() {
  // The grid lets go of its table while browser_ is still alive, before any member is destroyed.
  browser_->USE(nullptr);
  menu_.reset();
}

void STANDARDSDIWINDOW::GETFEED(const std::string& url) {
  QX_TRACE("STANDARDSDIWINDOW:GETFEED");
  if (!gui::FABMESSAGEYESNO("Hiermit können Sie sich alle bisherigen Nachrichten zu den\r\nQX-Programmen im Internet "
                            "aufrufen und anzeigen lassen.\r\n\r\nSoll dies geschehen?",
                            "Abfrage", 2))
    return;
  QX_LINE();
  // GETQXFEED2 runs only when the probe of the address reports true; otherwise nothing is shown.
  if (online::CHECKINTERNETFILE(url, true)) GETQXFEED2(online::kSubscriptionName, url);
}

// A table counts as open exactly when the grid holds a server; USE(nullptr) in FILECLOSE clears
// that.
bool STANDARDSDIWINDOW::tableOpen() const { return browser_->SERVER() != nullptr; }

void STANDARDSDIWINDOW::FILEOPEN() {
  QX_TRACE("STANDARDSDIWINDOW:FILEOPEN");
  // With a table open the user must confirm closing it. Any answer other than Yes keeps that table
  // and skips the file dialog.
  if (tableOpen()) {
    if (gui::TEXTBOX(this, "Warning", "A DBF file is already open!\nDo you want close it?",
                     gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
      return;
    QX_LINE();
    FILECLOSE();
  }
  // An empty folder leaves the start folder to the dialog; a cancelled dialog gives nullopt and
  // nothing is opened.
  std::optional<std::string> file = chooseFile(this, "", "*.dbf");
  QX_LINE();
  if (file) DOOPENFILE(*file);
}

bool STANDARDSDIWINDOW::DOOPENFILE(const std::string& name) {
  QX_TRACE("STANDARDSDIWINDOW:DOOPENFILE");
  // Checked by name before any file access. A wrong extension returns early and leaves any open
  // table in place.
  if (!win::hasExtension(name, ".dbf")) {
    gui::TEXTBOX(this, "File Open Error", "Cannot open " + name + " - Not a DBF file", gui::MB_OK | gui::MB_ICONSTOP);
    return false;
  }
  std::shared_ptr<xbase::DBSERVER> table;
  try {
    // A file that is no table leads to the box below, not to the error dialog.
    xbase::ScopedErrorHandler quiet([](xbase::ErrorRecord&) { return xbase::ErrorAnswer::Default; });
    QX_LINE();
    table = std::make_shared<xbase::DBSERVER>(name, true, true, "DBFCDX");
  } catch (...) {
    // An exception counts as a failed open, the same as a table that is not USED.
    table.reset();
  }
  QX_LINE();
  // Three failures take one path: no object, a server not in use, or a grid that refuses it. The
  // grid is then emptied, so a table that was open before is dropped as well.
  if (!table || !table->USED() || !browser_->USE(table)) {
    browser_->USE(nullptr);
    gui::TEXTBOX(this, "File Open Error", "Cannot open " + name + " - The file could not be read as a table",
                 gui::MB_OK | gui::MB_ICONSTOP);
    return false;
  }
  // The title is also what caption() returns, so it becomes the printout's title and the print
  // job's caption.
  frame_.setWindowTitle(QString::fromStdString("Browse Database: " + name));
  file_ = name;
  fillForm();
  return true;
}

void STANDARDSDIWINDOW::DROP(const std::vector<std::string>& files) {
  QX_TRACE("STANDARDSDIWINDOW:DROP");
  // Only the first of several dropped files is opened; an empty list does nothing. Unlike
  // FILEOPEN, no question is asked before an open table is replaced.
  if (!files.empty()) DOOPENFILE(files.front());
}

void STANDARDSDIWINDOW::FILECLOSE() {
  QX_TRACE("STANDARDSDIWINDOW:FILECLOSE");
  browser_->USE(nullptr);
  frame_.setWindowTitle(QString());
  file_.clear();
  // With no table, fillForm sets the row count to zero and the form is empty.
  fillForm();
}

void STANDARDSDIWINDOW::VIEWFORM() {
  view_ = View::Form;
  // Refilled before it is shown, because the grid's current row may have moved since the last
  // fill; VIEWTABLE needs no refill.
  fillForm();
  views_->setCurrentWidget(form_);
}

void STANDARDSDIWINDOW::VIEWTABLE() {
  view_ = View::Table;
  views_->setCurrentWidget(browser_);
}

void STANDARDSDIWINDOW::fillForm() {
  form_->clearContents();
  // The grid's current row is clamped to 0, or -1 without a table. Example: currentRow -1 on a
  // 5-row table gives row 0 and record true. An empty table gives rowCount 0, record false, and
  // captions with blank values.
  const int row = tableOpen() ? std::max(browser_->currentRow(), 0) : -1;
  const bool record = row < browser_->rowCount() && row >= 0;
  const int fields = tableOpen() ? browser_->openColumnCount() : 0;
  form_->setRowCount(fields);
  for (int c = 1; c <= fields; ++c) {
    // Grid columns count from 1 and form rows from 0, hence c - 1.
    form_->setItem(c - 1, 0, new QTableWidgetItem(QString::fromStdString(browser_->GETOPENCOLUMN(c)->CAPTION())));
    form_->setItem(c - 1, 1, new QTableWidgetItem(record ? browser_->cellText(row, c) : QString()));
  }
}

report::Document STANDARDSDIWINDOW::printout() const {
  constexpr double kMargin = 10;
  const report::FontSpec head{"Arial", 12, true, false, false};
  const report::FontSpec bold{"Courier New", 9, true, false, false};
  const report::FontSpec body{"Courier New", 9, false, false, false};
  const double line = report::lineHeightMm(body);
  report::Document doc;
  if (view_ == View::Table) {
    // Only the table view switches to landscape A4 (297 x 210 mm); the form view keeps the
    // Document's default size.
    doc.landscape = true;
    doc.widthMm = 297;
    doc.heightMm = 210;
  }
  // In landscape, right = 287 and bottom = 200, leaving 277 mm between the margins.
  const double right = doc.widthMm - kMargin;
  const double bottom = doc.heightMm - kMargin;
  const std::string title = STANDARDSDIWINDOW::caption();
  const int fields = browser_->openColumnCount();
  const int rows = browser_->rowCount();
  // Memos in full: the grid shows only their start.
  auto text = [&](int row, int column) { return browser_->cellFullText(row, column).toStdString(); };
  auto captionOf = [&](int column) { return browser_->GETOPENCOLUMN(column)->CAPTION(); };
  // A new page with the title and its number; the first free row.
  auto newPage = [&]() {
    doc.pages.emplace_back();
    auto& ops = doc.pages.back().ops;
    ops.push_back(textOp(head, kMargin, kMargin, title));
    ops.push_back(textOp(body, right, kMargin, "Page " + std::to_string(doc.pages.size()), report::Align::Right));
    return kMargin + report::lineHeightMm(head) + 2;
  };
  // The same top as newPage returns, but computed without adding a page; used only to test whether
  // a row fits on an empty page.
  const double newPageTop = kMargin + report::lineHeightMm(head) + 2;

  if (view_ == View::Form) {
    // Prints one record, the grid's current row clamped to 0.
    const int row = std::max(browser_->currentRow(), 0);
    double width = 0;
    for (int c = 1; c <= fields; ++c) width = std::max(width, report::textWidthMm(bold, captionOf(c)));
    // The caption column is as wide as the widest bold caption, but at most a third of the space
    // between the margins. For example, 190 mm between the margins caps it at 63.3 mm; values
    // start 4 mm to its right.
    width = std::min(width, (right - kMargin) / 3);
    const double valueX = kMargin + width + 4;
    double y = newPage();
    for (int c = 1; c <= fields; ++c) {
      const std::vector<std::string> lines =
          row < rows ? report::wrapText(body, text(row, c), right - valueX) : std::vector<std::string>{""};
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The page break is checked per line, so a long value goes on over the page; its caption
        // is printed only with the first line.
        if (y + line > bottom) y = newPage();
        auto& ops = doc.pages.back().ops;
        if (i == 0) ops.push_back(textOp(bold, kMargin, y, fitted(bold, captionOf(c), width)));
        ops.push_back(textOp(body, valueX, y, lines[i]));
        y += line;
      }
    }
    return doc;
  }

  // The table: as many columns as fit across the page, the others in
  // further bands below, each band with every row.
  constexpr double kGap = 3;
  const double usable = right - kMargin;
  // Indexed by column number from 1; slot 0 stays unused.
  std::vector<double> widths(static_cast<std::size_t>(fields) + 1, 0);
  for (int c = 1; c <= fields; ++c) {
    double w = report::textWidthMm(bold, captionOf(c));
    for (int r = 0; r < rows; ++r) w = std::max(w, report::textWidthMm(body, text(r, c)));
    // A column is as wide as its bold caption or its widest value, whichever is wider. The cap at
    // usable - kGap lets every column fit in a band on its own.
    widths[static_cast<std::size_t>(c)] = std::min(w, usable - kGap);
  }
  double y = newPage();
  bool pageHasRows = false;
  // Also runs once with no fields, so a page with the title and an empty caption rule is still
  // produced.
  for (int first = 1; first <= fields || (fields == 0 && first == 1);) {
    int last = first;
    // Bands are packed greedily. Example: 277 mm usable, columns of 100 mm each, 3 mm gap. The
    // first column takes 103 mm and the second makes 206 mm; a third would make 309 mm and exceed
    // 277, so the band is columns 1 to 2. Column 3 starts the next band.
    double used = fields == 0 ? 0 : widths[static_cast<std::size_t>(first)] + kGap;
    while (last < fields && used + widths[static_cast<std::size_t>(last) + 1] + kGap <= usable)
      used += widths[static_cast<std::size_t>(++last)] + kGap;
    // Writes the band's captions at y and a rule under them, then moves y down by a line plus 1
    // mm. It always draws on the last page, so it must follow any newPage.
    auto captions = [&] {
      auto& ops = doc.pages.back().ops;
      double x = kMargin;
      for (int c = first; c <= last && c <= fields; ++c) {
        ops.push_back(textOp(bold, x, y, fitted(bold, captionOf(c), widths[static_cast<std::size_t>(c)])));
        x += widths[static_cast<std::size_t>(c)] + kGap;
      }
      y += line;
      ops.push_back(lineOp(kMargin, y, right));
      y += 1;
    };
    // A later band moves to a new page only when fewer than three lines remain below a page that
    // already holds rows.
    if (pageHasRows && y + 3 * line > bottom) y = newPage();
    captions();
    for (int r = 0; r < rows && fields > 0; ++r) {
      // A long value wraps inside its column; the row takes the lines of
      // its longest cell and goes to the next page whole where it fits.
      std::vector<std::vector<std::string>> cells;
      std::size_t height = 1;
      for (int c = first; c <= last; ++c) {
        const std::string value = text(r, c);
        const double width = widths[static_cast<std::size_t>(c)];
        // A cell that fits its column stays one line; otherwise it wraps. The row's height is the
        // line count of its tallest cell.
        cells.push_back(report::textWidthMm(body, value) <= width ? std::vector<std::string>{value}
                                                                   : report::wrapText(body, value, width));
        height = std::max(height, cells.back().size());
      }
      // The space a fresh page leaves below the title, the caption line and the 1 mm rule gap.
      const bool fitsOnEmptyPage = static_cast<double>(height) * line <= bottom - newPageTop - line - 1;
      // A row that would cross the bottom goes to a new page whole if it fits on an empty one. A
      // taller row stays and breaks line by line, unless not even its first line fits here.
      if (y + static_cast<double>(height) * line > bottom && (fitsOnEmptyPage || y + line > bottom)) {
        y = newPage();
        captions();
      }
      for (std::size_t i = 0; i < height; ++i) {
        // Rows taller than a page continue on new pages, with the band's captions repeated.
        if (y + line > bottom) {
          y = newPage();
          captions();
        }
        auto& ops = doc.pages.back().ops;
        double x = kMargin;
        for (int c = first; c <= last; ++c) {
          const std::vector<std::string>& cell = cells[static_cast<std::size_t>(c - first)];
          // Empty lines, and cells with fewer lines than the row, are skipped, but x still
          // advances so the columns stay aligned.
          if (i < cell.size() && !cell[i].empty()) ops.push_back(textOp(body, x, y, cell[i]));
          x += widths[static_cast<std::size_t>(c)] + kGap;
        }
        y += line;
      }
      pageHasRows = true;
    }
    // One blank line separates a band from the next.
    y += line;
    first = last + 1;
  }
  return doc;
}

bool STANDARDSDIWINDOW::FILEPRINT() {
  // Refused without a table; the box names the reason.
  if (!tableOpen()) {
    gui::TEXTBOX(this, "Print", "No DBF file is open!", gui::MB_OK | gui::MB_ICONEXCLAMATION);
    return false;
  }
  report::OutputJob job =
      report::outputJob(caption(), {}, caption(), {}, std::filesystem::path(file_).stem().string(), this);
  job.subject = "Die Tabelle";
  // Empty until a printer is chosen in FILEPRINTERSETUP.
  job.printer = printer_;
  return report::printReport(printout(), job);
}

void STANDARDSDIWINDOW::FILEPRINTERSETUP() {
  // Goes through installedPrinters, so a hook from setPrinterList takes the system's place.
  const std::vector<std::string> printers = installedPrinters();
  if (printers.empty()) {
    gui::TEXTBOX(this, "Print Setup", "No printer is installed.\nPrint saves the table as a PDF file instead.",
                 gui::MB_OK | gui::MB_ICONINFORMATION);
    return;
  }
  std::string current = printer_;
  // The dialog starts on the printer chosen before, or else on the system's default printer.
  if (current.empty()) current = gui::Printer::printers().defaultName;
  std::optional<std::string> chosen = choosePrinter(this, printers, current);
  // A cancelled dialog keeps the previous choice.
  if (chosen) printer_ = *chosen;
}

void STANDARDSDIWINDOW::FILEEXIT() {
  QX_TRACE("STANDARDSDIWINDOW:FILEEXIT");
  FILECLOSE();
  frame_.close();
  // The window closes on quit: the program ends with it.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

int MYMESSAGEINFO(const std::string& text, const std::string& caption) {
  QX_TRACE("MYMESSAGEINFO");
  // The box has no owner window.
  return gui::messageBox(nullptr, caption, text, gui::MB_OK | gui::MB_ICONINFORMATION);
}

int START(const std::string& programFolder, feeds::FeedStore store) {
  QX_TRACE("APP:START");
  INITIALIZE();
  STANDARDSDIWINDOW window(std::move(store));
  QX_LINE();
  // programFolder arrives with a trailing slash from main.
  window.GETFEED(rssAddress(programFolder));
  // The news window is ours, not another program's: stay until it closes.
  bool open = false;
  // Only a visible FeedWindow keeps the program running. Answering No, a failed probe, or a feed
  // window that never appeared all return 0 without entering the loop.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<online::FeedWindow*>(w) && w->isVisible()) open = true;
  if (!open) return 0;
  // Closing the news window, the last one shown, then ends exec and with it START.
  QApplication::setQuitOnLastWindowClosed(true);
  QX_LINE();
  return QApplication::exec();
}

}  // namespace qx::feedviewer
