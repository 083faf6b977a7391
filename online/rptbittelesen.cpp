/*
 * Prints a list of text lines as a drawn report. PRINTSTART sets the margins and rewinds next_ to
 * the first line. PRINTPAGEHEADER draws the title, date and page number above a rule.
 * PRINTPAGEBODY then prints from next_ onward: it returns -1 when the page is full and lines are
 * left, and -2 once none is left.
 */
#include "online/rptbittelesen.h"

#include <QDate>

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "foundation/ui/windowroutines.h"

namespace qx::online {

RPTBITTELESEN::RPTBITTELESEN(std::vector<std::string> lines, std::string title)
    : lines_(std::move(lines)), title_(std::move(title)) {}

RPTBITTELESEN::RPTBITTELESEN(gui::Window* owner, bool preview, std::vector<std::string> lines, std::string title)
    : RPTBITTELESEN(std::move(lines), std::move(title)) {
  QX_TRACE("RPTBITTELESEN:INIT");
  ui::WaitCursor wait;
  // Prints or previews at once under a wait cursor, and keeps the result for printed().
  printed_ = report::printDrawnList(owner, this, preview, title_, "Der Text");
}

int RPTBITTELESEN::PRINTSTART(report::RpPrinter& device) {
  QX_TRACE("RPTBITTELESEN:PRINTSTART");
  device.UnitOfMeasure = 3;
  device.TopMargin = 10;
  device.BottomMargin = 10;
  device.LeftMargin = 20;
  device.RightMargin = 10;
  // Rewinding here means a second run of the same job starts again at the first line instead of
  // printing nothing.
  next_ = 0;
  return -1;
}

int RPTBITTELESEN::PRINTPAGEHEADER(report::RpPrinter& device) {
  QX_TRACE("RPTBITTELESEN:PRINTPAGEHEADER");
  // The date and page number are drawn in a column that starts 30 units short of the print area's
  // width.
  const double right = device.PrintAreaWidth() - 30;
  device.SetFont("Arial", 24, true);
  device.TextOut(0, 0, title_ + " " + globalText("QXPRGNAME"));
  device.SetFont("Arial", 10);
  device.TextOut(0, right, "Ausdruck: " + QDate::currentDate().toString("dd.MM.yyyy").toStdString());
  device.TextOut(4, right, "Seite: " + std::to_string(device.CurrentPageNumber()));
  device.PRow += device.AvgCharHeight() * spacing_;
  device.PRow += device.AvgCharHeight() * spacing_;
  device.DrawLine(std::nullopt, 1, std::nullopt, device.PrintAreaWidth());
  device.SetFont("Arial", 10);
  device.PRow = 15;
  return -1;
}

int RPTBITTELESEN::PRINTPAGEBODY(report::RpPrinter& device) {
  QX_TRACE("RPTBITTELESEN:PRINTPAGEBODY");
  bool printedOnPage = false;
  while (next_ < lines_.size()) {
    // Every page takes at least one line, so a small print area still ends.
    if (device.PRow > device.PrintAreaLength() - 10 && printedOnPage) return -1;
    device.TextOut(std::nullopt, 1, lines_[next_]);
    device.PRow += device.AvgCharHeight() * spacing_;
    ++next_;
    printedOnPage = true;
  }
  // Returns -2 straight away for an empty list.
  return -2;
}

}  // namespace qx::online
