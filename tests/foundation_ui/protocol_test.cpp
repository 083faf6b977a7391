// The printed error protocol: line breaking of the message and the page
// limit of the call stack.
#include "foundation/ui/rptclass.h"

#include "foundation/globals.h"
#include "platform/gui/app.h"
#include "platform/report/output_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace qx::ui;
namespace gui = qx::gui;
namespace fs = std::filesystem;

// The cases are traced through wrapProtocolLines: a trailing CR LF adds no empty last line, two CR
// LF in a row give an empty line, and a message without any blank is cut hard after 80 characters,
// so 85 letters become 80 and 5.
TEST(ProtocolLines, WrapAtEightyCharactersAndAtLineBreaks)
{
    // Nine letters and a blank make ten characters, so eight copies give 80 characters that end in
    // a blank.
    const std::string word10 = "abcdefghi ";  // 10 characters with the blank
    std::string eighty;
    for (int i = 0; i < 8; ++i)
        eighty += word10;
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> lines;
    };
    // In "word wrap", 84 characters break at the last blank within the first 80. That blank is
    // dropped, which leaves 79 characters on line one and "Ende" on line two.
    const std::vector<Case> cases = {
        {"short", "Fehlermeldung: X\r\n", {"Fehlermeldung: X"}},
        {"line breaks", "a\r\nb\r\n\r\nc", {"a", "b", "", "c"}},
        {"exactly 80", std::string(80, 'x'), {std::string(80, 'x')}},
        {"word wrap", eighty + "Ende", {eighty.substr(0, 79), "Ende"}},
        {"no blank: hard break", std::string(85, 'y'), {std::string(80, 'y'), std::string(5, 'y')}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to any failure reported inside the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapProtocolLines(c.message), c.lines);
    }
    // Characters are counted, not bytes: 80 umlauts fit on one line.
    std::string umlauts;
    // In UTF-8 each "ü" is two bytes, so 80 of them are 160 bytes on one line; an 81st character
    // must start a second line.
    for (int i = 0; i < 80; ++i)
        umlauts += "ü";
    EXPECT_EQ(wrapProtocolLines(umlauts), std::vector<std::string>{umlauts});
    EXPECT_EQ(wrapProtocolLines(umlauts + "ü").size(), 2u);
}

namespace {

// Prints the protocol for a given stack and message into a temporary PDF. It keeps the texts
// printed, the page count and the values the page callback found in its PageArea.
struct Job {
    fs::path pdf;
    std::vector<qx::report::PrintedText> printed;
    int pages = 0;
    int lineHeight = 0;
    int startY = 0;
    int width = 0;
    Job(const std::vector<std::string>& stack, const std::string& message)
    {
        // A Qt application must exist before RPTCLASS can draw fonts and pages.
        gui::ensureQtApplication();
        // The process id in the file name keeps test processes running at the same time apart.
        pdf = fs::temp_directory_path() / ("qx_protocol_" + std::to_string(::getpid()) + ".pdf");
        // The callback runs once per page and writes lineHeight, startY and width from the area
        // before DRUCKERROR draws the page. The later tests compare printed positions against
        // these values.
        RPTCLASS job("Fehlerprotokoll", pdf.string(), stack,
                     [&](RPTCLASS& p, const std::vector<std::string>& lines, int page, PageArea& area) {
                         lineHeight = area[2];
                         startY = area[0];
                         width = area[3];
                         EXPECT_EQ(area[1], 0);
                         EXPECT_EQ(p.pageNumber(), page);
                         // DRUCKERROR's result goes back to RPTCLASS as the page callback's
                         // result.
                         return DRUCKERROR(p, lines, page, area, message);
                     });
        EXPECT_TRUE(job.isValid());
        EXPECT_TRUE(job.start());
        // The results are copied out here because the RPTCLASS object ends with this constructor.
        printed = job.printed();
        pages = job.pagesPrinted();
        EXPECT_EQ(job.pageNumber(), 2);  // raised after the one page
    }
    // fs::remove returns false without throwing when the file is not there.
    ~Job() { fs::remove(pdf); }
};

}  // namespace

// With 200 stack lines the stack cannot fit, so it must be cut on the single page rather than run
// below the lowest y.
TEST(DRUCKERROR, TheStackStopsAboveTheBottomOnOnePage)
{
    std::vector<std::string> stack;
    for (int i = 1; i <= 200; ++i)
        stack.push_back("ROUTINE" + std::to_string(i) + " (Zeile: " + std::to_string(i) + ")");
    Job job(stack, "Fehlermeldung: X\r\n");
    EXPECT_EQ(job.pages, 1);
    int stackLines = 0;
    for (const auto& t : job.printed) {
        EXPECT_GE(t.y, 0) << t.text;  // nothing below the lowest y
        // rfind with position 0 only matches at the start, so this counts the texts that begin
        // with "ROUTINE".
        if (t.text.rfind("ROUTINE", 0) == 0)
            ++stackLines;
    }
    // More than 10 lines shows the stack was printed at all; fewer than 200 shows it was cut.
    EXPECT_GT(stackLines, 10);
    EXPECT_LT(stackLines, 200);
    // The header starts 150 below the top, and lines step down by h + 3.
    ASSERT_FALSE(job.printed.empty());
    EXPECT_EQ(job.printed.front().y, job.startY);
    EXPECT_EQ(job.printed.front().x, 200);
    // The last two texts are both stack lines, so their distance is the plain line step, h + 3.
    const auto& a = job.printed[job.printed.size() - 2];
    const auto& b = job.printed.back();
    EXPECT_EQ(a.y - b.y, job.lineHeight + 3);
}

TEST(LISTENKOPF, HeaderLinesInOrder)
{
    // The header reads these globals while the job prints. AXITGLOBAL runs only after the Job has
    // finished.
    qx::SETGLOBAL("QXPRGNAME", "QX-Projekt");
    qx::SETGLOBAL("QXVERSION", "4.0.001");
    // The path "/daten/" + 90 d's + "/" is too long for one line. It splits after 73 d's, and the
    // other 17 d's and the slash go on a continuation line indented by 11 blanks, under the value;
    // 73 + 17 = 90.
    qx::SETGLOBAL("CDATPFAD", "/daten/" + std::string(90, 'd') + "/");
    Job job({"A (Zeile: 1)"}, "Fehlermeldung: X\r\nZweite\r\n");
    qx::AXITGLOBAL();
    // Texts as printed, up to the first blank of a varying value.
    const std::vector<std::string> expected = {
        "Systemprotokoll  QX-Projekt 4.0.001",
        "Dieses Systemprotokoll hilft uns, den bei Ihnen aufgetretenen",
        "Fehler schneller zu beheben.",
        "1. Tragen Sie Ihre Telefon- und FAX-Nummer ein.",
        "2. Notieren Sie unten auf dem Blatt,",
        "   unter welchen Umständen der Fehler auftrat.",
        "3. Faxen Sie bitte dieses Protokoll an folgende Nummer:",
        std::string(24, ' '),
        "Datum    : ",
        "Uhrzeit  : ",
        "Ihre Tel-Nr.: ______________________  Ihre FAX-Nr.: ______________________",
        "Programmname: QX-Projekt 4.0.001",
        "Erstellungsdatum: ",
        "Programmdatei: ",
        "Programmpfad: ",
        "Datenpfad: /daten/" + std::string(73, 'd'),
        std::string(11, ' ') + std::string(17, 'd') + "/" + std::string(62, ' '),
        "Betriebssystem: ",
        "Prozessortyp: ",
        "Arbeitsspeicher: ",
        "Fehlermeldung: X",
        std::string(70, '='),
        "Zweite",
        "Protokoll: ",
        std::string(70, '='),
        "A (Zeile: 1)",
    };
    // One printed text per expected line, in the same order, so an extra or missing line fails
    // here.
    ASSERT_EQ(job.printed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // rfind(prefix, 0) == 0 is a starts-with test, since each expected entry stops before its
        // varying part.
        EXPECT_EQ(job.printed[i].text.rfind(expected[i], 0), 0u) << i << ": " << job.printed[i].text;
        // Every line fits across the page, the top one below the top edge.
        EXPECT_LE(job.printed[i].x + job.printed[i].width, job.width) << job.printed[i].text;
    }
    EXPECT_LE(job.printed.front().y + job.printed.front().height, job.startY + 150);
    // y falls from line to line by the steps between them: n line heights plus the gaps.
    const int h = job.lineHeight;
    // Each entry is the drop in y between two printed texts: lines times the line height plus a
    // fixed extra. For example, {2, 40} with h = 50 is a drop of 140.
    struct Gap {
        int lines, extra;
    };
    const std::vector<Gap> gaps = {{2, 40}, {1, 40}, {1, 80}, {1, 40}, {1, 40}, {1, 40}, {1, 100},
                                   {1, 80}, {1, 20}, {1, 60}, {1, 60}, {1, 20}, {1, 20}, {1, 20},
                                   {1, 20}, {1, 20}, {1, 20}, {1, 20}, {1, 20}, {3, 100}, {1, 40},
                                   {1, 60}, {2, 80}, {1, 40}, {2, 63}};
    // There are 26 texts, so there are 25 gaps; a table of the wrong length stops the test before
    // indexing past the end.
    ASSERT_EQ(gaps.size(), expected.size() - 1);
    for (std::size_t i = 0; i < gaps.size(); ++i)
        EXPECT_EQ(job.printed[i].y - job.printed[i + 1].y, gaps[i].lines * h + gaps[i].extra)
            << "after " << job.printed[i].text;
}

// A 120-line message fills the page. The header and the message's last line are still printed, and
// the stack gets no room.
TEST(DRUCKERROR, ALongMessageStillDrawsTheHeaderAndNoStack)
{
    std::string message;
    for (int i = 0; i < 120; ++i)
        message += "Zeile " + std::to_string(i) + "\r\n";
    Job job({"A (Zeile: 1)", "B (Zeile: 2)"}, message);
    EXPECT_EQ(job.pages, 1);
    // Each flag only turns true, so each one records whether any printed text matched.
    bool header = false, stack = false, last = false;
    for (const auto& t : job.printed) {
        header = header || t.text == "Protokoll: ";
        stack = stack || t.text == "A (Zeile: 1)";
        last = last || t.text == "Zeile 119";
    }
    EXPECT_TRUE(header);
    EXPECT_TRUE(last);
    EXPECT_FALSE(stack);
}

TEST(RPTCLASS, FontsAndBasicStyle)
{
    gui::ensureQtApplication();
    // This job has an empty stack and no page callback and is never started, so the PDF path is
    // never written.
    RPTCLASS job("x", "/tmp/unused.pdf", {}, nullptr);
    EXPECT_TRUE(job.TITELFONT().bold());
    EXPECT_TRUE(job.TITELFONT().underline());
    EXPECT_TRUE(job.FETTFONT().bold());
    EXPECT_FALSE(job.FETTFONT().underline());
    EXPECT_TRUE(job.BIGFONT().bold());
    EXPECT_GT(job.BIGFONT().pointSize(), job.FETTFONT().pointSize());
    EXPECT_TRUE(job.COLFONT().underline());
    EXPECT_FALSE(job.LISTFONT().underline());
    // Without an argument BASICSTYLE reports the current style, which starts at 0. With an
    // argument it sets the style and returns the new value.
    EXPECT_EQ(job.BASICSTYLE(), 0u);
    EXPECT_EQ(job.BASICSTYLE(1), 1u);
    EXPECT_EQ(job.BASICSTYLE(), 1u);
}

// The protocol goes the one output path: its preview and its print carry
// the job's name; the PDF file is named after it.
TEST(RPTCLASS, PreviewAndPrintGoTheOneOutputPath)
{
    gui::ensureQtApplication();
    std::vector<qx::report::OutputRequest> requests;
    std::vector<qx::report::Document> docs;
    // The hook captures every output request and keeps its own copy of the document the request
    // points to.
    qx::report::setOutputHook([&](const qx::report::OutputRequest& r) {
        requests.push_back(r);
        docs.push_back(*r.document);
    });
    auto page = [](RPTCLASS& p, const std::vector<std::string>& lines, int n, PageArea& area) {
        return DRUCKERROR(p, lines, n, area, "Fehlermeldung: X\r\n");
    };
    // The job has an empty PDF path, yet pdfName is still built from the job name as
    // "Fehlerprotokoll.pdf".
    RPTCLASS job("Fehlerprotokoll", "", {"A (Zeile: 1)"}, page);
    EXPECT_TRUE(job.preview());
    EXPECT_TRUE(job.start());
    // The hook is reset so that output in later tests is not captured here.
    qx::report::setOutputHook(nullptr);
    // Two requests, one per call, are expected in call order: the preview first, then the print.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, qx::report::OutputRequest::Preview);
    EXPECT_EQ(requests[1].kind, qx::report::OutputRequest::Print);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].previewTitle, "Fehlerprotokoll");
        EXPECT_EQ(requests[i].pdfName, "Fehlerprotokoll.pdf");
        ASSERT_EQ(docs[i].pages.size(), 1u);
        const auto texts = docs[i].texts(0);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "A (Zeile: 1)"), texts.end());
    }
}
