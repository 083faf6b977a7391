// The pupil statistics drawn by code on the printer device: six sections
// (nationality, denomination, religious education, profile or compulsory
// elective area, elective subject, home town), each with its entries'
// boys, girls and their sum, and the section's totals.
//
// Long texts wrap: the title and subtitle inside the print area, an entry's
// name in its column left of the numbers (the row grows by its lines).
// Pages follow each other: a section that does not fit goes on at the top
// of the next page under its heading again, with its band order and sums
// carried on, so every entry is printed exactly once and the job ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/rpprinter.h"

namespace qx::gui {
class Window;
}

namespace qx::projectdays {

// One entry of a section: the name printed and the numbers of boys and girls.
struct StatistikEintrag {
  std::string name;
  std::int64_t boys = 0;
  std::int64_t girls = 0;
};
using StatistikAbschnitt = std::vector<StatistikEintrag>;
using StatistikAbschnitte = std::array<StatistikAbschnitt, 6>;

class RPTSTATISTIK : public report::RpPrinterJob {
 public:
  static constexpr const char* kHeadings[6] = {
      "Nationalitätszugehörigkeit:",  "Bekenntniszugehörigkeit:", "Religionsunterricht:",
      "Profil / Wahlpflichtbereich:", "Wahlfach:",                "Schüler kommen aus den Orten:"};

  // Shows the wait cursor and hands the job to the printer device at once:
  // the preview when `preview` is set, else the default printer.
  RPTSTATISTIK(gui::Window* owner, bool preview, StatistikAbschnitte sections, std::string subtitle,
               std::string title);
  // Builds the job without printing (for the device of a caller).
  RPTSTATISTIK(StatistikAbschnitte sections, std::string subtitle, std::string title);

  int PRINTSTART(report::RpPrinter& device) override;
  int PRINTPAGEHEADER(report::RpPrinter& device) override;
  int PRINTPAGEBODY(report::RpPrinter& device) override;

  // The preview or print call succeeded.
  bool printed() const { return printed_; }

 private:
  double lineHeight(const report::RpPrinter& device) const;
  void heading(report::RpPrinter& device, int section);
  void rowFont(report::RpPrinter& device, int section) const;
  void sums(report::RpPrinter& device);
  // The width of the names in the section's row font.
  double nameColumnWidth(const report::RpPrinter& device, const StatistikAbschnitt& list) const;

  StatistikAbschnitte sections_;
  double spacing_ = 1.0;
  std::string subtitle_;
  std::string title_;
  bool printed_ = false;

  // Where the next page goes on.
  int section_ = 0;
  std::size_t entry_ = 0;
  int shown_ = 0;  // printed entries of the section so far (for the bands)
  std::int64_t sumBoys_ = 0, sumGirls_ = 0;
};

}  // namespace qx::projectdays
