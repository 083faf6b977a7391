#pragma once
// Message boxes behind one service: the library's TEXTBOX / INFOBOX /
// WARNINGBOX and the Fab kit's boxes. Styles and results use the system's
// message-box numbering. Every box is modal, centred on the desktop and has
// German button texts. Tests answer the boxes through the dialog seam.
#include <string>

#include "platform/gui/dialogseam.h"

class QWidget;

namespace qx::gui {

class Window;

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// How many boxes were shown so far (lets a caller tell whether a step it ran
// has already said something).
unsigned long messageBoxesShown();

// The one entry point: caption, text ("\r\n" line ends allowed), style.
int messageBox(Window* owner, const std::string& caption, const std::string& text, unsigned style);

// The GUI library's boxes.
int TEXTBOX(Window* owner, const std::string& caption, const std::string& text, unsigned type);
int INFOBOX(Window* owner, const std::string& caption, const std::string& text);
int WARNINGBOX(Window* owner, const std::string& caption, const std::string& text);

// The Fab kit's boxes (no owner; English default captions).
void FABMESSAGEALERT(const std::string& text, const std::string& caption = "Attention");
void FABMESSAGEINFO(const std::string& text, const std::string& caption = "Information");
void FABMESSAGESTOP(const std::string& text, const std::string& caption = "Stop !");
// True only on Yes; defaultButton 2 preselects No, anything else Yes.
bool FABMESSAGEYESNO(const std::string& text, const std::string& caption = "Question", int defaultButton = 1);
// The reply: IDYES, IDNO or IDCANCEL (stop icon).
int FABMESSAGEYESNOCANCEL(const std::string& text, const std::string& caption = "Question", int defaultButton = 1);
// True only on OK; defaultButton 2 preselects Cancel.
bool FABMESSAGEOKCANCEL(const std::string& text, const std::string& caption = "Confirm", int defaultButton = 1);

}  // namespace qx::gui
