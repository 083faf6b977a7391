#include "projectdays/print/rptstatistik.h"

#include <QColor>
#include <QDate>

#include <algorithm>

#include "foundation/ui/windowroutines.h"
#include "foundation/trace.h"

namespace qx::projectdays {

namespace {

constexpr const char* kFace = "Arial";

double boldTenHeight(double spacing) { return report::lineHeightMm({kFace, 10, true, false, false}) * spacing; }

constexpr std::size_t kTitleLines = 2;
constexpr std::size_t kSubtitleLines = 3;

// Text wrapped into lines of at most `width` mm; past `maxLines` the last
// line shows the cut with "…".
std::vector<std::string> wrapped(const report::FontSpec& font, const std::string& text, double width,
                                 std::size_t maxLines) {
  std::vector<std::string> lines = report::wrapText(font, text, width);
  if (lines.empty()) lines.emplace_back();
  if (lines.size() <= maxLines) return lines;
  lines.resize(std::max<std::size_t>(maxLines, 1));
  QString last = QString::fromStdString(lines.back());
  while (!last.isEmpty() && report::textWidthMm(font, (last + QChar(0x2026)).toStdString()) > width) last.chop(1);
  lines.back() = (last + QChar(0x2026)).toStdString();
  return lines;
}

// The columns of the rows: the name ends left of the boys' numbers and of
// the heading "m".
constexpr double kNameColumn = 1;
constexpr double kBoysColumn = 100;
constexpr double kMColumn = 98;
constexpr double kColumnGap = 2;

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
  const double width = device.PrintAreaWidth();
  // The title keeps clear of the date; long texts wrap inside the area.
  device.SetFont(kFace, 24, true);
  const double titleHeight = lineHeight(device);
  const std::vector<std::string> title = wrapped(device.font(), title_, width - 32, kTitleLines);
  for (std::size_t i = 0; i < title.size(); ++i) device.TextOut(titleHeight * static_cast<double>(i), 0, title[i]);
  device.SetFont(kFace, 10);
  device.TextOut(0, width - 30, "Stand: " + QDate::currentDate().toString("dd.MM.yyyy").toStdString());
  device.PRow += lineHeight(device);
  device.PRow += lineHeight(device);
  // A title of more lines puts the subtitle below its last line's whole
  // height; further lines of either push the body down (row 15 when each
  // takes one line).
  const double oneLine = device.PRow;
  const double titleMore =
      title.size() > 1 ? titleHeight * static_cast<double>(title.size()) - oneLine : 0.0;
  device.PRow += titleMore;
  device.SetFont(kFace, 14, true);
  const double subtitleHeight = lineHeight(device);
  const std::vector<std::string> subtitle = wrapped(device.font(), subtitle_, width, kSubtitleLines);
  for (std::size_t i = 0; i < subtitle.size(); ++i)
    device.TextOut(device.PRow + subtitleHeight * static_cast<double>(i), 0, subtitle[i]);
  device.SetFont(kFace, 10);
  device.PRow = 15 + titleMore + subtitleHeight * static_cast<double>(subtitle.size() - 1);
  return -1;
}

void RPTSTATISTIK::heading(report::RpPrinter& device, int section) {
  const double width = device.PrintAreaWidth();
  const double top = device.PRow - 1.2;
  device.DrawRectangle(top, 0, top + lineHeight(device), width, 1, 0, Qt::black, -2, Qt::white);
  device.PRow = top;
  device.SetFont(kFace, 10, true);
  device.TextOut(std::nullopt, 3, kHeadings[section]);
  device.TextOut(std::nullopt, kMColumn, "m", 1);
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

double RPTSTATISTIK::nameColumnWidth(const report::RpPrinter& device, const StatistikAbschnitt& list) const {
  double numbers = 0;
  for (const StatistikEintrag& e : list)
    numbers = std::max(numbers, report::textWidthMm(device.font(), std::to_string(e.boys)));
  const double m = report::textWidthMm({kFace, 10, true, false, false}, "m");
  const double right = std::min(kBoysColumn - numbers, kMColumn - m / 2) - kColumnGap;
  return std::max(right - kNameColumn, 20.0);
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
    const double nameWidth = nameColumnWidth(device, list);
    for (; entry_ < list.size(); ++entry_) {
      // Each page takes at least one row, so a short print area still ends.
      if (device.PRow > limit && rowsHere > 0) return -1;
      const StatistikEintrag& e = list[entry_];
      if (e.boys + e.girls <= 0) continue;
      const double lh = lineHeight(device);
      // A long name wraps in its column; the row keeps to one page.
      const auto maxLines = static_cast<std::size_t>(std::max(1.0, (device.PrintAreaLength() - 40) / lh));
      const std::vector<std::string> name = wrapped(device.font(), e.name, nameWidth, maxLines);
      const double h = lh * static_cast<double>(name.size());
      if (device.PRow + h > device.PrintAreaLength() && rowsHere > 0) return -1;
      if (++shown_ % 2 == 0)
        device.DrawRectangle(device.PRow, 0, device.PRow + h, width, 1, 0, Qt::white, -1, QColor(230, 230, 230));
      device.TextOut(std::nullopt, kNameColumn, name[0]);
      device.TextOut(std::nullopt, kBoysColumn, std::to_string(e.boys), 2);
      device.TextOut(std::nullopt, 110, std::to_string(e.girls), 2);
      device.TextOut(std::nullopt, 130, std::to_string(e.boys + e.girls), 2);
      for (std::size_t i = 1; i < name.size(); ++i)
        device.TextOut(device.PRow + lh * static_cast<double>(i), kNameColumn, name[i]);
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
