/*
 * Prints a one-page system error protocol. RPTCLASS keeps the lines and a page block. For each
 * page, printerExpose sets the canvas, builds the page area and calls the block, whose return
 * value says whether another page follows. DRUCKERROR is such a block: LISTENKOPF draws the header
 * downwards from area[0] and returns the y where the body starts. The call-stack lines are then
 * drawn until they reach the lowest allowed y. canvas() is usable only while the block runs.
 */
#include "foundation/ui/rptclass.h"

#include "foundation/error.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/strings.h"
#include "platform/gui/fonts.h"
#include "foundation/trace.h"

#include <QString>

namespace qx::ui {

RPTCLASS::RPTCLASS(const std::string& jobName, const std::string& device, std::vector<std::string> lines,
                   PageBlock block)
    : report::CanvasPrinter(jobName, device), lines_(std::move(lines)), block_(std::move(block))
{
    QX_TRACE("RPTCLASS:INIT");
    // The six fonts are made once here and reused on every page.
    titel_ = gui::predefinedFont(2, gui::FontBold | gui::FontUnderline);
    fett_ = gui::predefinedFont(2, gui::FontBold);
    big_ = gui::predefinedFont(13, gui::FontBold);
    datum_ = gui::predefinedFont(1);
    col_ = gui::predefinedFont(0, gui::FontUnderline);
    list_ = gui::predefinedFont(0);
}

bool RPTCLASS::printerExpose(report::PrintCanvas& canvas)
{
    QX_TRACE("RPTCLASS:PRINTEREXPOSE");
    canvas_ = &canvas;
    // A non-zero basic style selects the date font as the base font, otherwise the list font. The
    // line height in area[2] is measured after this, so it follows the same font.
    canvas.setFont(basicStyle_ != 0 ? datum_ : list_);
    PageArea area = {canvas.height() - 150, canvas.originY(), canvas.sizeText("TESTTEXT").height(),
                     canvas.width()};
    // Without a block one page is printed. The page number is passed before it is incremented, so
    // the first page is 1.
    bool more = block_ ? block_(*this, lines_, page_, area) : false;
    ++page_;
    canvas_ = nullptr;
    return more;
}

std::vector<std::string> wrapProtocolLines(const std::string& message, int width)
{
    QString text = QString::fromStdString(message);
    // Windows and old Mac line ends become "\n". One trailing newline is dropped so it does not
    // add an empty last line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    std::vector<std::string> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.size() > width) {
            // Breaks at the last blank at or before width. "aaaa bbbbbb cc" with width 10 gives
            // "aaaa" and "bbbbbb cc". With no blank, or only one at position 0, the cut is hard at
            // width. Widths count QString units, and an empty message gives one empty line.
            int cut = line.lastIndexOf(QLatin1Char(' '), width);
            if (cut <= 0)
                cut = width;
            out.push_back(line.left(cut).toStdString());
            line = line.mid(cut);
            if (line.startsWith(QLatin1Char(' ')))
                line.remove(0, 1);
        }
        out.push_back(line.toStdString());
    }
    return out;
}

std::string supportFaxNumber()
{
    std::string folder = globalSettingsFolder();
    if (folder.empty())
        return {};
    INIFILE ini(folder + "QXProjekt.ini");
    std::string area = ALLTRIM(ini.GETSTRING("Setup", "SupportFaxVorwahl"));
    std::string number = ALLTRIM(ini.GETSTRING("Setup", "SupportFaxNummer"));
    // When only one part is set, the other side of " / " stays empty, for example " / 12345".
    if (area.empty() && number.empty())
        return {};
    return area + " / " + number;
}

int LISTENKOPF(RPTCLASS& printer, int /*page*/, PageArea& area, const std::string& title,
               const std::string& message)
{
    QX_TRACE("LISTENKOPF");
    report::PrintCanvas& c = printer.canvas();
    const int h = area[2];
    const int x = 200;
    int y = area[0];
    // step lowers y by one line height plus gap g: with h 50, step(20) moves 70 down.
    auto step = [&](int g) { y -= h + g; };
    auto print = [&](const std::string& text) { c.textPrint(text, x, y); };

    ErrorReportFacts f = currentReportFacts();
    // The data folder in two parts of 80 characters (UTF-8: cut by characters).
    QString dataQ = QString::fromStdString(f.dataFolder).leftJustified(160, QLatin1Char(' '), true);
    const std::string part1 = dataQ.left(80).toStdString();
    const std::string part2 = dataQ.mid(80, 80).toStdString();

    c.setFont(printer.TITELFONT());
    print(title + "  " + f.programName + " " + f.version);
    step(20);
    step(20);
    c.setFont(printer.FETTFONT());
    print("Dieses Systemprotokoll hilft uns, den bei Ihnen aufgetretenen");
    step(40);
    print("Fehler schneller zu beheben.");
    step(80);
    print("1. Tragen Sie Ihre Telefon- und FAX-Nummer ein.");
    step(40);
    print("2. Notieren Sie unten auf dem Blatt,");
    step(40);
    print("   unter welchen Umständen der Fehler auftrat.");
    step(40);
    print("3. Faxen Sie bitte dieses Protokoll an folgende Nummer:");
    step(100);
    c.setFont(printer.BIGFONT());
    print(std::string(24, ' ') + supportFaxNumber());
    step(80);
    c.setFont(printer.DATUMFONT());
    print("Datum    : " + f.date.toText());
    step(20);
    print("Uhrzeit  : " + f.time);
    step(60);
    c.setFont(printer.FETTFONT());
    print("Ihre Tel-Nr.: ______________________  Ihre FAX-Nr.: ______________________");
    c.setFont(printer.DATUMFONT());
    step(60);
    print("Programmname: " + f.programName + " " + f.version);
    step(20);
    print("Erstellungsdatum: " + f.buildDate);
    step(20);
    print("Programmdatei: " + f.exeName);
    step(20);
    print("Programmpfad: " + f.programFolder);
    step(20);
    print("Datenpfad: " + part1);
    step(20);
    print(std::string(11, ' ') + part2);
    step(20);
    print("Betriebssystem: " + f.osText);
    step(20);
    print("Prozessortyp: " + std::to_string(f.processorType));
    step(20);
    // Bytes are divided down to whole MB with 1 always added: 8589934592 bytes print as 8193 MB.
    print("Arbeitsspeicher: " + std::to_string(f.memoryA / 1048576ULL + 1) + " MB / " +
          std::to_string(f.memoryB / 1048576ULL + 1) + " MB");
    step(20);
    step(40);
    step(40);
    const std::vector<std::string> lines = wrapProtocolLines(message);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        print(lines[i]);
        step(40);
        // Only the first wrapped line of the message is followed by a row of "=" and a larger gap.
        if (i == 0) {
            print(std::string(70, '='));
            step(60);
        }
    }
    step(40);
    print("Protokoll: ");
    step(40);
    print(std::string(70, '='));
    step(60);
    return y;
}

bool DRUCKERROR(RPTCLASS& printer, const std::vector<std::string>& lines, int page, PageArea& area,
                const std::string& message)
{
    QX_TRACE("DRUCKERROR");
    QX_LINE();
    // The header's end is written to area[0] before the list begins, and again after it, so the
    // caller sees where drawing stopped.
    int y = LISTENKOPF(printer, page, area, "Systemprotokoll", message);
    area[0] = y;
    report::PrintCanvas& c = printer.canvas();
    c.setFont(printer.LISTFONT());
    const int h = area[2];
    const int lowest = area[1];
    for (const std::string& line : lines) {
        // A line is printed only where it fits above the lowest y.
        const int next = y - (h + 3);
        // Each line takes the line height plus 3. Drawing stops when y is no longer above one line
        // height or the next line would fall below the lowest y; the remaining lines are not
        // printed.
        if (!(h < y) || next < lowest)
            break;
        y = next;
        c.textPrint(line, 200, y);
    }
    area[0] = y;
    return false;
}

}  // namespace qx::ui
