// The error dialog: its buttons as the error allows them, its choices, the
// printed protocol, and the dialog plugged into the error handler with the
// log entry it leaves.
#include "foundation/ui/dlgerror.h"

#include "foundation/error.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/trace.h"
#include "foundation/ui/windowroutines.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/gui/printer_testing.h"
#include "platform/report/output.h"
#include "platform/report/document.h"
#include "platform/win/cp1252.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qx::ui;
namespace gui = qx::gui;
namespace fs = std::filesystem;

namespace {

// Records every message box the code shows and answers each one with IDOK. The destructor removes
// the answerer, so later tests run without this hook.
struct MessageHook {
    std::vector<gui::DialogShown> seen;
    MessageHook()
    {
        gui::setDialogAnswerer([this](const gui::DialogShown& s) {
            seen.push_back(s);
            return gui::IDOK;
        });
    }
    ~MessageHook() { gui::setDialogAnswerer(nullptr); }
};

// Clicks a named push button of an open dialog, as a user would.
void click(gui::Dialog& d, const char* name) { d.controlAs<QPushButton>(name)->click(); }

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string pdfText(const fs::path& pdf)
{
    fs::path txt = pdf;
    txt.replace_extension(".txt");
    // -layout keeps the page layout, so protocol lines can be found as text. The paths are quoted
    // for the shell. If the command fails, the function returns an empty text.
    std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return readFile(txt);
}

// pdftotext lays out proportional text with single blanks.
std::string singleBlanks(std::string s)
{
    // Runs of blanks shrink to one, so "a   b" becomes "a b" and both sides of a find compare
    // alike.
    std::string out;
    for (char c : s) {
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += c;
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // Counts matches that do not overlap: the search resumes after each match, so "aaaa" holds
    // "aa" twice.
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++n;
    return n;
}

// A data and settings folder with the named values the protocol shows.
struct Folders {
    fs::path root;
    Folders()
    {
        gui::ensureQtApplication();
        // The process id keeps the folder apart from other test runs in the temp directory, and
        // any leftover folder is removed first.
        root = fs::temp_directory_path() / ("qx_dlgerror_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "daten");
        fs::create_directories(root / "ini");
        // The paths end in a slash because file names are appended to them. The named globals
        // below supply the header lines the protocol test checks.
        qx::SETGLOBAL("CDATPFAD", (root / "daten").string() + "/");
        qx::SETGLOBAL("CINIPFAD", (root / "ini").string() + "/");
        qx::SETGLOBAL("QXPRGNAME", "QX-Projekt");
        qx::SETGLOBAL("QXVERSION", "4.0.001");
        qx::SETGLOBAL("ERSTELLUNGSDATUM", "14.12.2026");
        qx::SETGLOBAL("QXEXE", "qxprojekt");
        qx::SETGLOBAL("CPRGPFAD", "/opt/qxprojekt/");
    }
    ~Folders()
    {
        qx::AXITGLOBAL();
        fs::remove_all(root);
    }
    // The error handler writes its log into the data folder under this name.
    fs::path log() const { return root / "daten" / "VOERROR.LOG"; }
};

}  // namespace

TEST(DLGERROR, ButtonsAsTheErrorAllowsThem)
{
    gui::ensureQtApplication();
    struct Case {
        int ignore, retry;
        bool ignoreShown, retryShown;
    };
    // Each case passes the ignore and retry arguments: 0 hides the matching button, and the given
    // 1 or 2 shows it.
    for (Case c : {Case{1, 2, true, true}, Case{0, 2, false, true}, Case{1, 0, true, false}, Case{0, 0, false, false}}) {
        SCOPED_TRACE(std::to_string(c.ignore) + "," + std::to_string(c.retry));
        DLGERROR dlg(nullptr, "Fehlermeldung: X\r\nZweite Zeile\r\n", {"A (Zeile: 3)", "B (Zeile: 7)"}, "Fehler",
                     c.ignore, c.retry, 1);
        // The answerer runs while the dialog is open and acts for the user; clicking PSHCANCEL
        // ends showDialog.
        gui::DialogAnswererScope hook([&](gui::Dialog& d) {
            EXPECT_EQ(d.caption(), "Fehler");  // never "Systemmeldung" once open
            EXPECT_TRUE(d.control("PSHPRINT")->isVisible());
            EXPECT_TRUE(d.control("PSHCANCEL")->isVisible());
            EXPECT_EQ(d.control("PSHIGNORE")->isVisible(), c.ignoreShown);
            EXPECT_EQ(d.control("PSHRETRY")->isVisible(), c.retryShown);
            // Visible buttons keep their fixed places.
            const auto& u = d.units();
            EXPECT_EQ(d.control("PSHPRINT")->geometry(), QRect(u.point(1, 249), u.size(57, 13)));
            EXPECT_EQ(d.control("PSHCANCEL")->geometry(), QRect(u.point(184, 249), u.size(56, 13)));
            // CR LF in the message becomes a plain LF in the label.
            EXPECT_EQ(d.controlAs<QLabel>("FTFEHLER")->text(), QStringLiteral("Fehlermeldung: X\nZweite Zeile\n"));
            auto* list = d.controlAs<QListWidget>("LBCALLSTACK");
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("B (Zeile: 7)"));
            click(d, "PSHCANCEL");
        });
        dlg.showDialog();
        // Cancel gives CHOICE 3, whichever buttons are shown.
        EXPECT_EQ(dlg.CHOICE, 3u);
    }
}

TEST(DLGERROR, ChoiceOfEachWayOut)
{
    gui::ensureQtApplication();
    struct Case {
        const char* how;
        unsigned choice;
    };
    // Ignore, retry and cancel map to 1, 2 and 3, and closing the window without a button leaves
    // 0.
    for (Case c : {Case{"PSHIGNORE", 1}, Case{"PSHRETRY", 2}, Case{"PSHCANCEL", 3}, Case{"close", 0}}) {
        SCOPED_TRACE(c.how);
        DLGERROR dlg(nullptr, "m", {}, "Warnung", 1, 2, 1);
        EXPECT_EQ(dlg.resourceName(), "dlgError_vo");
        gui::DialogAnswererScope hook([&](gui::Dialog& d) {
            if (std::string(c.how) == "close")
                d.close();
            else
                click(d, c.how);
        });
        dlg.showDialog();
        EXPECT_EQ(dlg.CHOICE, c.choice);
        // The caption passed in is still the dialog's caption after it closes.
        EXPECT_EQ(dlg.caption(), "Warnung");
    }
}

// Without a printer "Drucken" says so and saves the protocol as a PDF file
// the user names; cancelling that writes nothing. The dialog stays open.
TEST(DLGERROR, PrintWithoutPrinterOffersAPdfAndStaysOpen)
{
    gui::ensureQtApplication();
    // A default printer would take the print job, so this path runs only on a machine without one.
    if (gui::Printer::hasSystemDefaultPrinter())
        GTEST_SKIP() << "this machine has a default printer";
    MessageHook boxes;
    const fs::path pdf = fs::path(testing::TempDir()) / ("qx_protokoll_ohne_drucker_" + std::to_string(::getpid()) + ".pdf");
    fs::remove(pdf);
    // The save question is answered twice: first with an empty name, which counts as cancelling,
    // then with the PDF path.
    std::vector<std::string> answers = {"", pdf.string()};
    std::vector<std::string> suggested;
    gui::DialogAnswererScope pdfFile(gui::DialogShown::SaveFile, [&](const gui::DialogShown& asked) {
        suggested.push_back(asked.start);
        std::string a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    DLGERROR dlg(nullptr, "Fehlermeldung: FILE OPEN ERROR\r\nSubsystem: DBFCDX\r\n", {"A (Zeile: 1)"}, "Fehler", 1,
                 2, 1);
    std::vector<bool> open;
    std::vector<bool> written;
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
        // Print is clicked twice. The first offer is cancelled and writes nothing, the second
        // writes the file, and the dialog stays visible after both.
        for (int i = 0; i < 2; ++i) {
            click(d, "PSHPRINT");
            open.push_back(d.isVisible());
            written.push_back(fs::exists(pdf));
        }
        click(d, "PSHIGNORE");
    });
    dlg.showDialog();
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    EXPECT_EQ(written, (std::vector<bool>{false, true}));
    EXPECT_EQ(dlg.CHOICE, 1u);
    ASSERT_EQ(suggested.size(), 2u);
    // The save question proposes Fehlerprotokoll.pdf as the file name.
    EXPECT_EQ(fs::path(suggested[0]).filename(), "Fehlerprotokoll.pdf");
    // The tests' print service never answers; the cancelled file question
    // says that nothing was printed or saved.
    ASSERT_EQ(boxes.seen.size(), 3u);
    // The first box says the print service does not answer, offers the PDF and has the dialog as
    // its owner. The second reports that the cancelled question saved nothing.
    EXPECT_EQ(boxes.seen[0].caption, "Druckdienst antwortet nicht");
    EXPECT_EQ(boxes.seen[1].text, "Es wurde nichts gedruckt und nichts gespeichert.");
    EXPECT_NE(boxes.seen[0].text.find("als PDF-Datei gespeichert"), std::string::npos) << boxes.seen[0].text;
    EXPECT_TRUE(boxes.seen[0].hasOwner);
    const std::string text = singleBlanks(pdfText(pdf));
    EXPECT_NE(text.find("Subsystem: DBFCDX"), std::string::npos) << text;
    EXPECT_NE(text.find("A (Zeile: 1)"), std::string::npos) << text;
    fs::remove(pdf);
}

TEST(DLGERROR, PrintsTheProtocolTwiceAndStaysOpen)
{
    Folders f;
    // The support fax number printed in the protocol comes from the Setup section of this INI
    // file.
    qx::INIFILE(f.root.string() + "/ini/QXProjekt.ini")
        .WRITESTRING("Setup", "SupportFaxVorwahl", "0711")
        .WRITESTRING("Setup", "SupportFaxNummer", "987654");
    const fs::path pdf = f.root / "qx_fehlerprotokoll.pdf";
    fs::remove(pdf);
    // With a default output file set, printing writes that PDF without asking, so each click can
    // be checked on disk.
    gui::setDefaultOutputFile(pdf.string());
    const std::string message =
        "Fehlermeldung: FILE OPEN ERROR\r\nSubsystem: DBFCDX\r\nDatei: Schueler.dbf\r\n"
        "Erläuterung: Eine sehr lange Erläuterung, die weit über achtzig Zeichen hinausgeht und darum "
        "umbrochen werden muss.\r\n";
    DLGERROR dlg(nullptr, message, {"DBSCHUELER:INIT (Zeile: 12)", "WINSHELL:SCHUELER (Zeile: 4)"}, "Fehler", 1, 2,
                 1);
    std::vector<bool> open;
    std::vector<bool> written;
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
        for (int i = 0; i < 2; ++i) {
            // The file is removed before each click, which shows that the second print writes it
            // anew.
            fs::remove(pdf);
            click(d, "PSHPRINT");
            open.push_back(d.isVisible());
            written.push_back(fs::exists(pdf));
        }
        click(d, "PSHCANCEL");
    });
    dlg.showDialog();
    gui::setDefaultOutputFile("");
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    EXPECT_EQ(written, (std::vector<bool>{true, true}));
    EXPECT_EQ(dlg.CHOICE, 3u);

    const std::string text = singleBlanks(pdfText(pdf));
    ASSERT_FALSE(text.empty());
    // Each line is searched after both sides are reduced to single blanks, so the column gaps
    // pdftotext lays out do not matter.
    for (const char* line : {"Systemprotokoll  QX-Projekt 4.0.001",
                             "Dieses Systemprotokoll hilft uns, den bei Ihnen aufgetretenen",
                             "Fehler schneller zu beheben.", "1. Tragen Sie Ihre Telefon- und FAX-Nummer ein.",
                             "unter welchen Umständen der Fehler auftrat.",
                             "3. Faxen Sie bitte dieses Protokoll an folgende Nummer:", "0711 / 987654",
                             "Datum    : ", "Uhrzeit  : ", "Ihre Tel-Nr.: ______________________",
                             "Programmname: QX-Projekt 4.0.001", "Erstellungsdatum: 14.12.2026",
                             "Programmdatei: qxprojekt", "Programmpfad: /opt/qxprojekt/", "Datenpfad: /",
                             "Betriebssystem: ", "Prozessortyp: ", "Arbeitsspeicher: ",
                             "Fehlermeldung: FILE OPEN ERROR", "Subsystem: DBFCDX", "Protokoll:",
                             "DBSCHUELER:INIT (Zeile: 12)", "WINSHELL:SCHUELER (Zeile: 4)"}) {
        EXPECT_NE(text.find(singleBlanks(line)), std::string::npos) << line << "\n" << text;
    }
    // The rule of 70 "=" stands after the first message line and under "Protokoll: ".
    EXPECT_EQ(count(text, std::string(70, '=')), 2u);
    EXPECT_LT(text.find(std::string(70, '=')), text.find("Subsystem: DBFCDX"));
    EXPECT_GT(text.find(std::string(70, '=')), text.find("Fehlermeldung: FILE OPEN ERROR"));
    EXPECT_LT(text.find("Protokoll:"), text.find("DBSCHUELER:INIT"));
    // A form feed ends a page. When the first and the last one are found at the same place there
    // is at most one, so the long wrapped explanation stays on one page.
    EXPECT_EQ(text.find('\f'), text.rfind('\f'));  // one page
}

TEST(DLGERROR, PluggedIntoTheHandlerLeavesALogEntry)
{
    Folders f;
    // installFoundationUi plugs the dialog into the error handler that raiseError calls;
    // setErrorDialog({}) at the end unplugs it.
    installFoundationUi();
    struct Case {
        const char* name;
        bool canDefault, canRetry, canSubstitute;
        unsigned gencode;
        const char* press;
        bool ignoreShown, retryShown;
        qx::ErrorAction action;
    };
    // The error's flags decide the buttons. CANDEFAULT or CANSUBSTITUTE shows Ignore, and CANRETRY
    // shows Retry, except with gencode NOVAR, where Retry stays hidden.
    const std::vector<Case> cases = {
        {"ignore", true, true, false, qx::gencode::WRITE, "PSHIGNORE", true, true, qx::ErrorAction::Default},
        {"retry", false, true, false, qx::gencode::WRITE, "PSHRETRY", false, true, qx::ErrorAction::Retry},
        {"substitute", false, false, true, qx::gencode::DATATYPE, "PSHIGNORE", true, false,
         qx::ErrorAction::Substitute},
        {"no retry for 14", true, true, false, qx::gencode::NOVAR, "PSHIGNORE", true, false,
         qx::ErrorAction::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed so that each case can check it holds exactly one entry.
        fs::remove(f.log());
        auto e = std::make_shared<qx::ERROR>();
        e->GENCODE = c.gencode;
        e->CANDEFAULT = c.canDefault;
        e->CANRETRY = c.canRetry;
        e->CANSUBSTITUTE = c.canSubstitute;
        e->SUBSTITUTETYPE = qx::vt::LONG;
        e->SUBSYSTEM = "DBFCDX";
        e->FILENAME = (f.root / "daten" / "Schueler.dbf").string();
        qx::TraceScope trace("DBSCHUELER:INIT");
        trace.setLine(5);
        int shown = 0;
        gui::DialogAnswererScope hook([&](gui::Dialog& d) {
            ++shown;
            EXPECT_EQ(d.resourceName(), "dlgError_vo");
            EXPECT_EQ(d.caption(), "Fehler");
            EXPECT_EQ(d.control("PSHIGNORE")->isVisible(), c.ignoreShown);
            EXPECT_EQ(d.control("PSHRETRY")->isVisible(), c.retryShown);
            auto* list = d.controlAs<QListWidget>("LBCALLSTACK");
            ASSERT_GE(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("DBSCHUELER:INIT (Zeile: 5)"));
            click(d, c.press);
        });
        // raiseError shows the dialog once and turns the pressed button into an ErrorAction.
        qx::ErrorOutcome r = qx::raiseError(e);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(r.action, c.action);
        // Substitute returns the empty value of SUBSTITUTETYPE, which is 0 for LONG.
        if (c.action == qx::ErrorAction::Substitute) {
            EXPECT_TRUE(r.value.isNumber());
            EXPECT_EQ(r.value.number(), 0);
        }
        // The log is written in CP1252, so it is converted to UTF-8 before it is searched.
        const std::string log = qx::cp1252::toUtf8(readFile(f.log()));
        // rfind from position 0 tests that the log begins with 60 asterisks followed by "Fehler
        // :".
        EXPECT_EQ(log.rfind(std::string(60, '*') + "Fehler :", 0), 0u) << log;
        EXPECT_NE(log.find("Subsystem: DBFCDX\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Datei: Schueler.dbf\r\n"), std::string::npos) << log;
        // Lines end in CR LF, and the call stack lists the trace frame with its line.
        EXPECT_NE(log.find("Callstack: \r\nDBSCHUELER:INIT (Zeile: 5)\r\n"), std::string::npos) << log;
        EXPECT_EQ(count(log, std::string(60, '*')), 1u);
    }
    qx::setErrorDialog({});
}

// An error with a sentence for the user: the box shows the sentence whole
// (no technical lines), "Drucken" prints the technical lines as well.
TEST(DLGERROR, AUserSentenceIsShownWholeAndTheProtocolKeepsTheDetail)
{
    Folders f;
    installFoundationUi();
    const fs::path pdf = f.root / "qx_fehlerprotokoll_satz.pdf";
    fs::remove(pdf);
    gui::setDefaultOutputFile(pdf.string());
    auto e = std::make_shared<qx::ERROR>();
    e->GENCODE = qx::gencode::OPEN;
    e->CANDEFAULT = true;
    e->SUBSYSTEM = "DBFCDX";
    e->OPERATION = "OPEN";
    e->DESCRIPTION = "not a table";
    e->FILENAME = (f.root / "daten" / "Schueler.dbf").string();
    // USERTEXT is the sentence for the user; the dialog shows it in place of the technical lines,
    // and the printed protocol keeps both.
    e->USERTEXT =
        "Die Datei \u201ESchueler.dbf\u201C ist keine Tabelle, die das Programm lesen kann. Es wurde nichts "
        "verändert. Haben Sie die Datei selbst ausgewählt, wählen Sie bitte eine Tabelle (.dbf). Ist es eine "
        "Tabelle des Programms, wurde sie vielleicht durch eine andere Datei ersetzt: Bitte spielen Sie dann eine "
        "Sicherheitskopie zurück (\"Weiteres\" > \"Sicherheitskopie\" > \"Lesen\").";
    std::string shownText;
    int needed = 0, room = 0;
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
        auto* label = d.controlAs<QLabel>("FTFEHLER");
        shownText = label->text().toStdString();
        // heightForWidth at the label's present width gives the height the wrapped text needs,
        // which is compared below with the height the label has.
        needed = label->heightForWidth(label->width());
        room = label->height();
        click(d, "PSHPRINT");
        click(d, "PSHIGNORE");
    });
    qx::raiseError(e);
    gui::setDefaultOutputFile("");
    qx::setErrorDialog({});
    EXPECT_NE(shownText.find("ist keine Tabelle"), std::string::npos) << shownText;
    // The shown text also names the log file.
    EXPECT_NE(shownText.find("VOERROR.LOG"), std::string::npos) << shownText;
    EXPECT_EQ(shownText.find("Subsystem"), std::string::npos) << shownText;
    EXPECT_EQ(shownText.find("not a table"), std::string::npos) << shownText;
    // The label holds the whole text at its size.
    EXPECT_GT(needed, 0);
    EXPECT_LE(needed, room);
    const std::string printed = singleBlanks(pdfText(pdf));
    for (const char* line : {"ist keine Tabelle", "Subsystem: DBFCDX", "not a table"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
}

TEST(DLGERROR, CursorRestoredAndNoSecondDialogForANestedError)
{
    Folders f;
    installFoundationUi();
    fs::remove(f.log());
    // The wait cursor is on when the error arrives.
    SANDUHR(0);
    ASSERT_TRUE(sanduhrActive());
    int shown = 0;
    bool waitCursorInDialog = true;
    qx::ErrorOutcome nested;
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
        ++shown;
        // The dialog must appear with the normal cursor, so the wait cursor must be gone before it
        // opens.
        waitCursorInDialog = sanduhrActive();
        // An error raised while the dialog is open (a timer, a repaint) is
        // logged and given up without a second dialog.
        auto inner = std::make_shared<qx::ERROR>();
        inner->GENCODE = qx::gencode::READ;
        inner->CANDEFAULT = true;
        inner->CANRETRY = true;
        // This inner error is raised while the dialog is open; it must return Default without a
        // second dialog, so shown stays 1.
        nested = qx::raiseError(inner);
        click(d, "PSHIGNORE");
    });
    auto e = std::make_shared<qx::ERROR>();
    e->GENCODE = qx::gencode::WRITE;
    e->CANDEFAULT = true;
    qx::ErrorOutcome r = qx::raiseError(e);
    EXPECT_EQ(r.action, qx::ErrorAction::Default);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(waitCursorInDialog);
    EXPECT_EQ(nested.action, qx::ErrorAction::Default);
    // Both errors are logged, giving two rules of 60 asterisks.
    EXPECT_EQ(count(readFile(f.log()), std::string(60, '*')), 2u);
    qx::setErrorDialog({});
}

TEST(DLGERROR, AbortOrCloseInsideARecoverPointReachesItsRecovery)
{
    Folders f;
    installFoundationUi();
    // The dialog is left once by Cancel and once by closing the window.
    for (const char* how : {"PSHCANCEL", "close"}) {
        SCOPED_TRACE(how);
        gui::DialogAnswererScope hook([&](gui::Dialog& d) {
            if (std::string(how) == "close")
                d.close();  // CHOICE 0 counts as Abbruch
            else
                click(d, how);
        });
        bool recovered = false;
        bool after = false;
        // withRecoverPoint runs the first function and returns false when an error aborts it,
        // handing that error to the second function.
        bool ok = qx::withRecoverPoint(
            [&] {
                auto e = std::make_shared<qx::ERROR>();
                e->GENCODE = qx::gencode::WRITE;
                e->CANDEFAULT = true;
                qx::raiseError(e);
                // Cancel or close makes raiseError leave the function for the recovery, so this
                // line is never reached.
                after = true;
            },
            [&](const qx::ErrorRef& e) { recovered = e && e->GENCODE == qx::gencode::WRITE; });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(recovered);
        EXPECT_FALSE(after);
        // The dialog is gone by the time recovery has run, and no modal widget is left.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    qx::setErrorDialog({});
}
