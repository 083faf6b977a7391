#include "projectdays/print/rptstatistik.h"

#include <QColor>
#include <QDate>

#include "foundation/ui/windowroutines.h"
#include "foundation/trace.h"

namespace qx::projectdays {

namespace {

constexpr const char* kFace = "Arial";

double boldTenHeight(double spacing) { return report::lineHeightMm({kFace, 10, true, false, false}) * spacing; }

}  // namespace

RPTSTATISTIK::RPTSTATISTIK(StatistikAbschnitte sections, std::string subtitle, std::string title)
    : sections_(std::move(sections)), subtitle_(std::move(subtitle)), title_(std::move(title)) { QX_TRACE("RPTSTATISTIK:INIT"); }

RPTSTATISTIK::RPTSTATISTIK(gui::Window* owner, bool preview, StatistikAbschnitte sections, std::string subtitle,
                           std::string title)
    : RPTSTATISTIK(std::move(sections), std::move(subtitle), std::move(title)) {
  QX_TRACE("RPTSTATISTIK:INIT");
  ui::WaitCursor wait;
  printed_ = report::printDrawnList(owner, this, preview, title_);
}

double RPTSTATISTIK::lineHeight(const report::RpPrinter& device) const { return device.AvgCharHeight() * spacing_; }

int RPTSTATISTIK::PRINTSTART(report::RpPrinter& device) {
  QX_TRACE("RPTSTATISTIK:PRINTSTART");
  device.UnitOfMeasure = 3;
  device.TopMargin = 10;
  device.BottomMargin = 10;
  device.LeftMargin = 20;
  device.RightMargin = 10;
  section_ = 0;
  entry_ = 0;
  shown_ = 0;
  sumBoys_ = sumGirls_ = 0;
  return -1;
}

int RPTSTATISTIK::PRINTPAGEHEADER(report::RpPrinter& device) {
  QX_TRACE("RPTSTATISTIK:PRINTPAGEHEADER");
  device.SetFont(kFace, 24, true);
  device.TextOut(0, 0, title_);
  device.SetFont(kFace, 10);
  device.TextOut(0, device.PrintAreaWidth() - 30,
                 "Stand: " + QDate::currentDate().toString("dd.MM.yyyy").toStdString());
  device.PRow += lineHeight(device);
  device.PRow += lineHeight(device);
  device.SetFont(kFace, 14, true);
  device.TextOut(std::nullopt, 0, subtitle_);
  device.SetFont(kFace, 10);
  device.PRow = 15;
  return -1;
}

void RPTSTATISTIK::heading(report::RpPrinter& device, int section) {
  const double width = device.PrintAreaWidth();
  const double top = device.PRow - 1.2;
  device.DrawRectangle(top, 0, top + lineHeight(device), width, 1, 0, Qt::black, -2, Qt::white);
  device.PRow = top;
  device.SetFont(kFace, 10, true);
  device.TextOut(std::nullopt, 3, kHeadings[section]);
  device.TextOut(std::nullopt, 98, "m", 1);
  device.TextOut(std::nullopt, 108, "w", 1);
  device.TextOut(std::nullopt, 127, "Summe", 1);
  device.PRow += lineHeight(device);
  device.SetFont(kFace, 10);
}

void RPTSTATISTIK::rowFont(report::RpPrinter& device, int section) const {
  // Many home towns: the long sections in a smaller type.
  const bool small = section == 0 || section == 1 || section == 2 || section == 5;
  if (small && sections_[5].size() > 40) device.SetFont(kFace, 8, true);
}

void RPTSTATISTIK::sums(report::RpPrinter& device) {
  const double width = device.PrintAreaWidth();
  device.DrawLine(std::nullopt, 1, std::nullopt, width);
  device.SetFont(kFace, 10, true);
  device.PRow += 1;
  device.TextOut(std::nullopt, 60, "Summe:");
  device.TextOut(std::nullopt, 100, std::to_string(sumBoys_), 2);
  device.TextOut(std::nullopt, 110, std::to_string(sumGirls_), 2);
  device.TextOut(std::nullopt, 130, std::to_string(sumBoys_ + sumGirls_), 2);
  device.PRow += lineHeight(device);
  device.PRow += 1;
  device.DrawLine(std::nullopt, 1, std::nullopt, width);
  device.SetFont(kFace, 10);
  device.PRow += lineHeight(device);
}

int RPTSTATISTIK::PRINTPAGEBODY(report::RpPrinter& device) {
  QX_TRACE("RPTSTATISTIK:PRINTPAGEBODY");
  const double width = device.PrintAreaWidth();
  const double limit = device.PrintAreaLength() - 10;
  bool firstOnPage = true;  // the next heading is the first thing of the body on this page
  for (; section_ < 6; ++section_) {
    const StatistikAbschnitt& list = sections_[static_cast<std::size_t>(section_)];
    // A heading (new or carried on) only where a row still fits below it.
    if (!firstOnPage && device.PRow - 1.2 + boldTenHeight(spacing_) > limit) return -1;
    const bool headingFirst = firstOnPage;
    heading(device, section_);
    firstOnPage = false;
    rowFont(device, section_);
    int rowsHere = 0;
    for (; entry_ < list.size(); ++entry_) {
      // Each page takes at least one row, so a short print area still ends.
      if (device.PRow > limit && rowsHere > 0) return -1;
      const StatistikEintrag& e = list[entry_];
      if (e.boys + e.girls <= 0) continue;
      const double h = lineHeight(device);
      if (++shown_ % 2 == 0)
        device.DrawRectangle(device.PRow, 0, device.PRow + h, width, 1, 0, Qt::white, -1, QColor(230, 230, 230));
      device.TextOut(std::nullopt, 1, e.name);
      device.TextOut(std::nullopt, 100, std::to_string(e.boys), 2);
      device.TextOut(std::nullopt, 110, std::to_string(e.girls), 2);
      device.TextOut(std::nullopt, 130, std::to_string(e.boys + e.girls), 2);
      device.PRow += h;
      sumBoys_ += e.boys;
      sumGirls_ += e.girls;
      ++rowsHere;
    }
    // The totals with their two lines stay inside the print area; else they
    // follow under the heading on the next page.
    const bool alone = headingFirst && rowsHere == 0;
    if (!alone && device.PRow + 2 + boldTenHeight(spacing_) > device.PrintAreaLength()) return -1;
    sums(device);
    entry_ = 0;
    shown_ = 0;
    sumBoys_ = sumGirls_ = 0;
  }
  device.SetFont(kFace, 10);
  return -2;
}

}  // namespace qx::projectdays
