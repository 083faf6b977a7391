// The canvas printer: pages drawn by the owner until it says no more, y
// counting upwards, PDF output readable by pdftotext; an unknown printer is
// reported, no printer at all gives a PDF file.
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/gui/printer_testing.h"
#include "platform/report/canvasprinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace qx::gui;
using qx::report::CanvasPrinter;
using qx::report::PrintCanvas;
namespace fs = std::filesystem;

namespace {

// Runs pdftotext in layout mode and writes the text beside the PDF, with the extension swapped to
// ".txt"; the text comes back in page order with a form feed between pages.
std::string pdfText(const fs::path& pdf)
{
    fs::path txt = pdf;
    txt.replace_extension(".txt");
    std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
    // A nonzero exit yields an empty string, so the later find assertions fail and print the empty
    // text.
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::ifstream in(txt);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Draws a two-page job and records what the canvas reported, so the tests can check sizes after
// start() returns.
class TwoPages : public CanvasPrinter {
public:
    using CanvasPrinter::CanvasPrinter;
    int exposed = 0;
    int width = 0, height = 0, lineHeight = 0;
    bool printerExpose(PrintCanvas& c) override
    {
        // Counts the calls, which equal the pages requested, since each call draws one page.
        ++exposed;
        width = c.width();
        height = c.height();
        c.setFont(QFont(QStringLiteral("Liberation Mono"), 10));
        // Measured after setFont, so the height belongs to the 10-point font.
        lineHeight = c.sizeText("TESTTEXT").height();
        // y 300 lies near the bottom because y counts upwards; the line drawn at height - 300 lies
        // near the top and carries an umlaut to test the text encoding.
        c.textPrint("Seite " + std::to_string(c.page()) + " unten", 200, 300);
        c.textPrint("Seite " + std::to_string(c.page()) + " oben Müller", 200, height - 300);
        // Returning true asks for another page; page 2 returns false, so the job ends with exactly
        // two pages.
        return c.page() < 2;
    }
};

fs::path tempDir()
{
    // The process id keeps folders of parallel test runs apart.
    fs::path d = fs::temp_directory_path() / ("qx_printer_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

}  // namespace

TEST(CanvasPrinter, PrintsPagesToPdfWithYCountingUpwards)
{
    ensureQtApplication();
    fs::path pdf = tempDir() / "job.pdf";
    TwoPages job("Testauftrag", pdf.string());
    ASSERT_TRUE(job.isValid());
    ASSERT_TRUE(job.start());
    EXPECT_EQ(job.exposed, 2);
    EXPECT_EQ(job.pagesPrinted(), 2);
    // A4 at 600 units per inch, less the margins.
    EXPECT_GT(job.height, 6000);
    EXPECT_LT(job.height, 7100);
    EXPECT_GT(job.width, 4000);
    EXPECT_LT(job.width, 5000);
    EXPECT_GT(job.lineHeight, 60);  // 10 points are 83 units
    EXPECT_LT(job.lineHeight, 120);
    const std::string text = pdfText(pdf);
    // pdftotext reads each sheet from top to bottom, so the "oben" line must come before the
    // "unten" line of the same page.
    const auto top1 = text.find("Seite 1 oben Müller");
    const auto bottom1 = text.find("Seite 1 unten");
    const auto top2 = text.find("Seite 2 oben");
    ASSERT_NE(top1, std::string::npos) << text;
    ASSERT_NE(bottom1, std::string::npos);
    ASSERT_NE(top2, std::string::npos);
    EXPECT_LT(top1, bottom1);  // the higher y is nearer the top of the sheet
    EXPECT_LT(bottom1, top2);
    EXPECT_NE(text.find('\f'), std::string::npos);  // two pages
    // Two textPrint calls per page give four entries; entry 1 is page 1's top line, and its y
    // equals the value passed in, unflipped.
    ASSERT_EQ(job.printed().size(), 4u);
    EXPECT_EQ(job.printed()[1].y, job.height - 300);
    fs::remove_all(pdf.parent_path());
}

TEST(CanvasPrinter, DefaultOutputFileStandsInForTheDefaultPrinter)
{
    ensureQtApplication();
    fs::path pdf = tempDir() / "default.pdf";
    // A job without a printer name should write to this file instead of a printer.
    setDefaultOutputFile(pdf.string());
    TwoPages job("Standard");
    EXPECT_TRUE(job.isValid());
    EXPECT_EQ(job.outputFile(), pdf.string());
    EXPECT_TRUE(job.start());
    EXPECT_TRUE(fs::exists(pdf));
    // EXPECT rather than ASSERT above keeps this reset reachable, so later tests are not sent to
    // this file.
    setDefaultOutputFile("");
    fs::remove_all(pdf.parent_path());
}

TEST(CanvasPrinter, AnUnknownPrinterIsNotValidAndPrintsNothing)
{
    ensureQtApplication();
    // The second argument names a printer that does not exist.
    TwoPages job("Nirgends", "Kein Drucker dieses Namens");
    EXPECT_FALSE(job.isValid());
    EXPECT_FALSE(job.start());
    // Nothing is drawn for an invalid job.
    EXPECT_EQ(job.exposed, 0);
}

// Without a print service (the tests' own never answers) the default
// printer's job is offered as a PDF file named after the job; a cancelled
// file dialog writes nothing and says so.
TEST(CanvasPrinter, NoPrinterGivesAPdfNamedAfterTheJob)
{
    ensureQtApplication();
    // With a real default printer the job would print instead of offering a file.
    if (Printer::hasSystemDefaultPrinter())
        GTEST_SKIP() << "this machine has a default printer";
    const fs::path pdf = tempDir() / "ohne.pdf";
    std::vector<std::string> suggested;
    std::string answer;
    std::vector<DialogShown> boxes;
    DialogAnswererScope hook(DialogShown::MessageBox, [&](const DialogShown& b) {
        boxes.push_back(b);
        return IDOK;
    });
    // Records the suggested path; the empty first answer acts as a cancelled dialog.
    DialogAnswererScope pdfFile(DialogShown::SaveFile, [&](const DialogShown& asked) {
        suggested.push_back(asked.start);
        return answer;
    });
    TwoPages job("Testauftrag");
    job.setSubject("Der Testauftrag");
    EXPECT_TRUE(job.isValid());
    // The first start is cancelled: notice box, then the nothing-saved box.
    EXPECT_FALSE(job.start());
    EXPECT_FALSE(fs::exists(pdf));
    answer = pdf.string();
    EXPECT_TRUE(job.start());
    ASSERT_EQ(suggested.size(), 2u);
    EXPECT_EQ(fs::path(suggested[0]).filename(), "Testauftrag.pdf");
    // Two boxes from the cancelled start and the notice again from the second.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Druckdienst antwortet nicht");
    // rfind at position 0 is a prefix check; the text uses the subject set by setSubject, not the
    // job name.
    EXPECT_EQ(boxes[0].text.rfind("Der Druckdienst antwortet nicht, es kann zurzeit nicht gedruckt werden. "
                                  "Der Testauftrag wird deshalb als PDF-Datei gespeichert", 0), 0u) << boxes[0].text;
    EXPECT_EQ(boxes[1].text, "Es wurde nichts gedruckt und nichts gespeichert.");
    EXPECT_EQ(boxes[2].caption, "Druckdienst antwortet nicht");
    EXPECT_NE(pdfText(pdf).find("Seite 2 oben"), std::string::npos);
    fs::remove_all(pdf.parent_path());
}
