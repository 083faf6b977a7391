// The error dialog "Systemmeldung" of the error handler: the message, the
// call stack and the buttons Drucken, Ignorieren, Wiederholen and Abbruch.
#pragma once

#include "platform/gui/dialog.h"

#include <string>
#include <vector>

namespace qx::ui {

// Layout "dlgError_vo".
class DLGERROR_VO : public gui::Dialog {
public:
    explicit DLGERROR_VO(gui::Window* owner);
    static gui::DialogTemplate layoutTable();
};

class DLGERROR : public DLGERROR_VO {
public:
    // ignore: 0 hides "&Ignorieren"; retry: 0 hides "&Wiederholen";
    // brk: 0 hides "&Abbruch" (the handler never passes 0).
    DLGERROR(gui::Window* owner, const std::string& message, std::vector<std::string> callStack,
             const std::string& caption, int ignore, int retry, int brk);

    // 1 Ignorieren, 2 Wiederholen, 3 Abbruch; 0 when closed without them.
    unsigned CHOICE = 0;

    void PSHIGNORE();
    void PSHRETRY();
    void PSHCANCEL();
    // Prints the protocol on the default printer; the dialog stays open.
    void PSHPRINT();

    const std::string& message() const { return message_; }
    // What "Drucken" prints in place of the message (the technical lines).
    void setPrintedMessage(const std::string& text) { printed_ = text; }
    const std::vector<std::string>& callStack() const { return stack_; }

private:
    std::vector<std::string> stack_;
    std::string message_;
    std::string printed_;
};

// Plugs DLGERROR in as the error handler's dialog, the system beep as its
// warning sound and the message boxes as the foundation's boxes.
void installFoundationUi();

}  // namespace qx::ui
