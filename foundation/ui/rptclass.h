// RPTCLASS: a small list-printing job on the printer. It owns six fonts,
// counts pages and lets a page block draw each page. LISTENKOPF and
// DRUCKERROR draw the printed error protocol.
#pragma once

#include "platform/report/canvasprinter.h"

#include <QFont>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qx::ui {

// Page area handed to a page block, in canvas units (y counts upwards):
// [0] current y (starts 150 below the top), [1] lowest allowed y,
// [2] line height (the height of "TESTTEXT"), [3] width of the page area.
using PageArea = std::array<int, 4>;

class RPTCLASS : public report::CanvasPrinter {
public:
    using PageBlock = std::function<bool(RPTCLASS& printer, const std::vector<std::string>& lines,
                                         int page, PageArea& area)>;

    // device: empty for the default printer (see report::CanvasPrinter).
    RPTCLASS(const std::string& jobName, const std::string& device, std::vector<std::string> lines,
             PageBlock block);

    bool printerExpose(report::PrintCanvas& canvas) override;

    // The canvas of the page being drawn (valid inside the page block).
    report::PrintCanvas& canvas() { return *canvas_; }

    const QFont& TITELFONT() const { return titel_; }
    const QFont& FETTFONT() const { return fett_; }
    const QFont& BIGFONT() const { return big_; }
    const QFont& DATUMFONT() const { return datum_; }
    const QFont& COLFONT() const { return col_; }
    const QFont& LISTFONT() const { return list_; }
    unsigned BASICSTYLE() const { return basicStyle_; }
    unsigned BASICSTYLE(unsigned style) { return basicStyle_ = style; }
    int pageNumber() const { return page_; }

private:
    std::vector<std::string> lines_;
    PageBlock block_;
    int page_ = 1;
    unsigned basicStyle_ = 0;
    QFont titel_, fett_, big_, datum_, col_, list_;
    report::PrintCanvas* canvas_ = nullptr;
};

// Draws the protocol's header; returns the y below it.
int LISTENKOPF(RPTCLASS& printer, int page, PageArea& area, const std::string& title,
               const std::string& message);
// Draws the protocol page: header, then the call-stack lines that fit.
// Always false: the protocol is one page.
bool DRUCKERROR(RPTCLASS& printer, const std::vector<std::string>& lines, int page, PageArea& area,
                const std::string& message);

// The message broken into printed lines: at most 80 characters, word wrap,
// line breaks in the message start new lines.
std::vector<std::string> wrapProtocolLines(const std::string& message, int width = 80);

// The support fax number of the protocol ("area / number") from the
// settings file; empty when not set.
std::string supportFaxNumber();

}  // namespace qx::ui
