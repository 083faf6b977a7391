// The print job of the read-me viewer: a text printed line by line under a
// header with title, date and page number, drawn by code on RpPrinter.
#pragma once

#include <string>
#include <vector>

#include "platform/report/rpprinter.h"

namespace qx::gui {
class Window;
}

namespace qx::online {

class RPTBITTELESEN : public report::RpPrinterJob {
 public:
  // Hands the job to the printer device at once (or to the preview).
  RPTBITTELESEN(gui::Window* owner, bool preview, std::vector<std::string> lines, std::string title);
  // Builds the job without printing (for the device of a caller).
  RPTBITTELESEN(std::vector<std::string> lines, std::string title);

  int PRINTSTART(report::RpPrinter& device) override;
  int PRINTPAGEHEADER(report::RpPrinter& device) override;
  int PRINTPAGEBODY(report::RpPrinter& device) override;

  bool printed() const { return printed_; }

 private:
  std::vector<std::string> lines_;
  double spacing_ = 1.0;
  std::string title_;
  std::size_t next_ = 0;  // index of the next line to print
  bool printed_ = false;
};

}  // namespace qx::online
