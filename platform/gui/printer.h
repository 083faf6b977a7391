#pragma once
// The printer layer: the print service's printers (CUPS, through libcups)
// and the hand-over of a finished PDF document to one of them. The report
// layer (platform/report) draws the jobs and decides what the user is told.
//
// Contract:
// - printers() asks the print service (CUPS_SERVER, else the system's);
//   `answered` is false when it cannot be reached (its reason in `error`).
// - submitPdf() hands a PDF file to a printer as one job named `title`;
//   the job counts as printed only when the service gave it a job number.
//   A job the service refuses comes back with jobId 0, the reason in German
//   (`reason`) and the service's own words (`detail`, for the log). A job
//   taken by a stopped printer waits in its queue: `stopped` tells.
//   The job names its paper (PrintOptions::media) and is printed unscaled.
// - paper() says whether a printer has the sheet a document is laid out
//   for, and else which paper it prints on.
// - Every wait for the service has a deadline (kServiceTimeoutMs).
#include <optional>
#include <string>
#include <vector>

namespace qx::gui {

struct PrinterList {
    bool answered = false;           // the print service answered
    std::vector<std::string> names;  // its printers
    std::string defaultName;         // empty: none is the default
    std::string error;               // why it did not answer
};

struct PrintOptions {
    int copies = 1;
    bool collate = true;
    std::string pageRanges;  // "1-3,5"; empty: every page
    std::string sides;       // "two-sided-long-edge", ...; empty: the printer's
    bool monochrome = false;
    std::string media;       // the paper's name ("iso_a4_210x297mm"); empty: the printer's
};

struct PrintResult {
    int jobId = 0;           // > 0: the printer took the job
    bool answered = true;    // false: the print service could not be reached
    std::string reason;      // why not, in German ("nimmt zurzeit keine Aufträge an")
    std::string detail;      // the service's own words
    bool stopped = false;    // taken, but the printer is stopped: the job waits
};

// The paper a printer prints a sheet on: that sheet (`asked`) where the
// printer has it or the service does not say, else the printer's own paper
// (its default). Measures in mm, upright.
struct PrinterPaper {
    bool asked = true;
    std::string media;  // the name a job gives it (PWG, "iso_a4_210x297mm")
    double widthMm = 0, heightMm = 0;
};

// What a printer cannot print at the edges of a sheet, in mm.
struct PrinterBorder {
    double left = 0, top = 0, right = 0, bottom = 0;
};

class Printer {
public:
    Printer() = delete;
    static constexpr int kServiceTimeoutMs = 15000;

    // The PDF file that stands in for the system's default printer
    // (printer_testing.h); empty: none.
    static std::string defaultOutputFile();
    static bool hasSystemDefaultPrinter();

    static PrinterList printers();
    static PrintResult submitPdf(const std::string& printer, const std::string& pdfFile, const std::string& title,
                                 const PrintOptions& options = {});
    // The border of `printer` for a sheet of widthMm x heightMm (portrait
    // measures); none when the service does not say.
    static std::optional<PrinterBorder> border(const std::string& printer, double widthMm, double heightMm);
    // The paper `printer` prints a sheet of widthMm x heightMm on.
    static PrinterPaper paper(const std::string& printer, double widthMm, double heightMm);
};

}  // namespace qx::gui
