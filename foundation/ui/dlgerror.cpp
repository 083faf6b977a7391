/*
 * Builds the error dialog from a fixed layout table and plugs it into the error handler. DLGERROR
 * fills in the message and the call stack and binds its four buttons by name to methods that set
 * CHOICE and end the dialog. "Drucken" prints the stack as a report. installFoundationUi registers
 * the dialog, the beep and the message-box handler as callbacks, and the dialog callback reads
 * CHOICE once showDialog returns.
 */
#include "foundation/ui/dlgerror.h"

#include "foundation/boxes.h"
#include "foundation/error.h"
#include "foundation/ui/rptclass.h"
#include "foundation/ui/windowroutines.h"
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "foundation/trace.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>

namespace qx::ui {

using gui::ControlKind;

gui::DialogTemplate DLGERROR_VO::layoutTable()
{
    gui::DialogTemplate t;
    t.resource = "dlgError_vo";
    t.caption = "Systemmeldung";
    t.w = 244;
    t.h = 265;
    t.flags = gui::DlgSysMenu;
    t.controls = {
        {100, ControlKind::FixedText, "FTFEHLER", "Fehlermeldung:", 6, 6, 234, 86, 0, {}, {}},
        {101, ControlKind::ListBox, "LBCALLSTACK", "", 6, 98, 234, 148,
         gui::VScrollAlways | gui::Border | gui::SunkenEdge, {}, {}},
        {102, ControlKind::PushButton, "PSHPRINT", "&Drucken", 1, 249, 57, 13, 0, {}, {}},
        {103, ControlKind::PushButton, "PSHIGNORE", "&Ignorieren", 62, 249, 57, 13, 0, {}, {}},
        {104, ControlKind::PushButton, "PSHRETRY", "&Wiederholen", 123, 249, 57, 13, 0, {}, {}},
        {105, ControlKind::PushButton, "PSHCANCEL", "&Abbruch", 184, 249, 56, 13, 0, {}, {}},
    };
    return t;
}

DLGERROR_VO::DLGERROR_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) { QX_TRACE("DLGERROR_VO:INIT"); }

DLGERROR::DLGERROR(gui::Window* owner, const std::string& message, std::vector<std::string> callStack,
                   const std::string& caption, int ignore, int retry, int brk)
    : DLGERROR_VO(owner), stack_(std::move(callStack)), message_(message)
{
    QX_TRACE("DLGERROR:INIT");
    addCommand("PSHIGNORE", [this] { PSHIGNORE(); });
    addCommand("PSHRETRY", [this] { PSHRETRY(); });
    addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
    addCommand("PSHPRINT", [this] { PSHPRINT(); });
    if (auto* text = controlAs<QLabel>("FTFEHLER")) {
        QString m = QString::fromStdString(message);
        // Message texts are written with CR LF; they become plain LF line breaks for the label.
        m.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text->setText(m);
    }
    if (auto* list = controlAs<QListWidget>("LBCALLSTACK")) {
        for (const auto& line : stack_)
            list->addItem(QString::fromStdString(line));
    }
    setCaption(caption);
    // Hidden buttons leave their places empty; the others stay where they are.
    if (ignore == 0)
        control("PSHIGNORE")->hide();
    if (retry == 0)
        control("PSHRETRY")->hide();
    if (brk == 0)
        control("PSHCANCEL")->hide();
}

void DLGERROR::PSHIGNORE()
{
    QX_TRACE("DLGERROR:PSHIGNORE");
    // CHOICE mirrors the dialog result so that the caller can read it after the dialog has ended;
    // the other buttons do the same with 2 and 3.
    CHOICE = 1;
    endDialog(1);
}

void DLGERROR::PSHRETRY()
{
    QX_TRACE("DLGERROR:PSHRETRY");
    CHOICE = 2;
    endDialog(2);
}

void DLGERROR::PSHCANCEL()
{
    QX_TRACE("DLGERROR:PSHCANCEL");
    CHOICE = 3;
    endDialog(3);
}

void DLGERROR::PSHPRINT()
{
    QX_TRACE("DLGERROR:PSHPRINT");
    // Prints the detail text from setPrintedMessage when there is one, otherwise the shown
    // message. The stack lines are the report's lines, and DRUCKERROR lays out each page with the
    // message.
    const std::string message = printed_.empty() ? message_ : printed_;
    auto page = [message](RPTCLASS& printer, const std::vector<std::string>& lines, int n, PageArea& area) {
        return DRUCKERROR(printer, lines, n, area, message);
    };
    RPTCLASS job("Fehlerprotokoll", "", stack_, page);
    if (!job.isValid()) {
        gui::INFOBOX(this, "Druckerfehler", "Das gewählte Ausgabegerät ist ungültig!");
        return;
    }
    // Without a printer the output path saves the protocol as a PDF file.
    job.setOwner(this);
    job.setSubject("Das Protokoll");
    // One page; a printer's or file's failure is told in "Druckerfehler" there.
    (void)job.start();
}

void installFoundationUi()
{
    gui::ensureQtApplication();
    setErrorDialog([](const ErrorDialogRequest& r) -> unsigned {
        // The user must see a usable cursor in the dialog.
        SANDUHR(1);
        // Ignorieren shows only when the request allows ignoring, and Wiederholen only when it
        // allows a retry. brk is 2 or 1, never 0, so Abbruch always shows.
        DLGERROR dlg(nullptr, r.message, r.stack, r.caption, r.ignore ? 1 : 0, r.retry ? 2 : 0,
                     r.recoverActive ? 2 : 1);
        if (!r.detail.empty())
            dlg.setPrintedMessage(r.detail);
        dlg.showDialog();
        return dlg.CHOICE;
    });
    setErrorBeep([] { QApplication::beep(); });
    setBoxHandler([](BoxKind kind, const std::string& caption, const std::string& text, unsigned type) {
        // Info boxes go to the platform's info message and always answer OK; every other kind
        // becomes a text box whose answer is passed on.
        if (kind == BoxKind::Info) {
            gui::FABMESSAGEINFO(text);
            return static_cast<int>(gui::IDOK);
        }
        return gui::TEXTBOX(nullptr, caption, text, type);
    });
}

}  // namespace qx::ui
