#pragma once
// The one seam through which tests answer the program's dialogs in the
// user's place: message boxes, file and folder dialogs, the printer choice.
//
// A test sets one answerer (best with DialogAnswererScope); it is asked
// with every dialog and tells the kind apart by `kind`:
//
//     gui::DialogAnswererScope answers([](const gui::DialogShown& d) -> gui::DialogAnswer {
//         if (d.kind == gui::DialogShown::Folder) return std::string("/tmp/ziel");
//         return gui::IDYES;
//     });
//
// A scope for one kind answers that kind and leaves the others to the
// answerer before it:
//
//     gui::DialogAnswererScope pdf(gui::DialogShown::SaveFile, [&](const gui::DialogShown&) { return pdfPath; });
//
// A message box is shown and then answered; a file, folder or printer
// dialog is not shown at all while an answerer is set. Without one, every
// dialog waits for the user. GUI thread only.
#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx::gui {

class Window;

// What a dialog shows or asks.
struct DialogShown {
    enum Kind { MessageBox, OpenFile, SaveFile, Folder, Printer } kind = MessageBox;
    std::string caption;  // the title
    // Message boxes, read back from the shown box:
    std::string text;
    unsigned icon = 0;  // MB_ICONSTOP, MB_ICONQUESTION, ... or 0
    std::vector<std::pair<int, std::string>> buttons;  // result id and text, in order
    int defaultButton = 0;  // result id of the preselected button
    bool hasOwner = false;
    Window* owner = nullptr;  // the owner when it is one of the program's windows
    QRect frame;   // the box's window rectangle while shown
    QRect screen;  // the desktop's rectangle
    // File, folder and printer dialogs:
    std::string start;    // the suggested file, the starting folder or the preselected printer
    std::string pattern;  // file dialogs: the files offered ("*.dbf")
    std::vector<std::string> choices;  // the printer dialog: the printers offered
};

// The answer. A message box takes `button`: the result id of the button to
// press, 0 closes it as Esc would (Cancel where there is one, else OK, else
// No). The other dialogs take `chosen`: the file, folder or printer; none
// (or, where the dialog's caller takes an empty text for it, "") cancels.
struct DialogAnswer {
    DialogAnswer(int pressed = 0) : button(pressed) {}
    DialogAnswer(std::nullopt_t) {}
    DialogAnswer(std::optional<std::string> choice) : chosen(std::move(choice)) {}
    DialogAnswer(std::string choice) : chosen(std::move(choice)) {}
    DialogAnswer(const char* choice) : chosen(std::string(choice)) {}
    int button = 0;
    std::optional<std::string> chosen;
};

using DialogAnswerer = std::function<DialogAnswer(const DialogShown&)>;
void setDialogAnswerer(DialogAnswerer answerer);  // null: dialogs wait for the user
bool hasDialogAnswerer();

// Sets an answerer for its lifetime and puts the one before back after.
// With a kind, it answers only dialogs of that kind and passes the others
// on to the one before (none: a box closes as with Esc, a dialog cancels).
class DialogAnswererScope {
public:
    explicit DialogAnswererScope(DialogAnswerer answerer);
    DialogAnswererScope(DialogShown::Kind kind, DialogAnswerer answerer);
    ~DialogAnswererScope();
    DialogAnswererScope(const DialogAnswererScope&) = delete;
    DialogAnswererScope& operator=(const DialogAnswererScope&) = delete;

private:
    DialogAnswerer previous_;
};

// For the dialogs: the answerer's answer to `shown`, or none when no
// answerer is set (the real dialog is shown then).
std::optional<DialogAnswer> askAnswerer(const DialogShown& shown);

}  // namespace qx::gui
