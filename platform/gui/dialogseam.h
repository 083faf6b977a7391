#pragma once
// The one seam through which tests answer the program's dialogs in the
// user's place: message boxes, file and folder dialogs, the printer choice
// and the program's own dialogs. The program asks for a dialog only through
// the functions below (and messageBox, Dialog::showDialog), which ask the
// answerer first and show the real dialog only without one.
//
// A test sets one answerer (setDialogAnswerer in dialogseam_testing.h, best
// with DialogAnswererScope); it is asked with every dialog and tells the
// kind apart by `kind`:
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
// The program's own dialogs are answered by acting on them once they run
// (pressing their buttons); a scope with such an action answers only them:
//
//     gui::DialogAnswererScope ok([](gui::Dialog& d) { d.runCommand("PSHOK"); });
//
// A message box or an own dialog is shown and then answered; a file, folder
// or printer dialog is not shown at all while an answerer is set. Without
// one, every dialog waits for the user. GUI thread only.
#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPrinter;
class QWidget;

namespace qx::gui {

class Dialog;
class Window;

// What a dialog shows or asks.
struct DialogShown {
    enum Kind { MessageBox, OpenFile, SaveFile, Folder, Printer, OwnDialog } kind = MessageBox;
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
    // The program's own dialogs: the running dialog, to act on. One the
    // answerer leaves open is ended with result 0.
    Dialog* dialog = nullptr;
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
bool hasDialogAnswerer();

// Acts on one of the program's own dialogs in the user's place.
using DialogAction = std::function<void(Dialog&)>;

// Sets an answerer for its lifetime and puts the one before back after.
// With a kind (or an action: the own dialogs), it answers only dialogs of
// that kind and passes the others on to the one before (none: a box closes
// as with Esc, a dialog cancels).
class DialogAnswererScope {
public:
    explicit DialogAnswererScope(DialogAnswerer answerer);
    DialogAnswererScope(DialogShown::Kind kind, DialogAnswerer answerer);
    explicit DialogAnswererScope(DialogAction action);
    ~DialogAnswererScope();
    DialogAnswererScope(const DialogAnswererScope&) = delete;
    DialogAnswererScope& operator=(const DialogAnswererScope&) = delete;

private:
    DialogAnswerer previous_;
};

// For the dialogs: the answerer's answer to `shown`, or none when no
// answerer is set (the real dialog is shown then).
std::optional<DialogAnswer> askAnswerer(const DialogShown& shown);

// One function per kind of dialog: each asks the answerer with what the
// dialog shows and, without one, shows Qt's dialog over `owner`'s window.
// Answered, they give the answerer's choice as it stands; shown, the chosen
// file or folder, none when cancelled. `pattern` is the files offered
// ("*.dbf"); `filter` Qt's filter line for it when that says more
// ("PDF (*.pdf)"), else the pattern.
std::optional<std::string> openFileDialog(Window* owner, const std::string& caption, const std::string& start,
                                          const std::string& pattern, const std::string& filter = {});
std::optional<std::string> saveFileDialog(Window* owner, const std::string& caption, const std::string& start,
                                          const std::string& pattern, const std::string& filter = {});
std::optional<std::string> folderDialog(Window* owner, const std::string& caption, const std::string& start);

// Qt's print dialog on `printer`, offering `printers` with `current`
// preselected, over `parent` (default: `owner`'s window). None when
// cancelled (or answered with none or ""). `setUp` tells that the real
// dialog set `printer` up: its printer or PDF file, sides and colour.
struct PrintChoice {
    std::string printer;  // answered: the answerer's printer
    bool setUp = false;
};
std::optional<PrintChoice> printDialog(QPrinter& printer, Window* owner, const std::string& caption,
                                       const std::vector<std::string>& printers, const std::string& current,
                                       QWidget* parent = nullptr);

// A printer picked from the list `printers` (`label` above the list,
// `current` preselected); none when cancelled.
std::optional<std::string> printerListDialog(Window* owner, const std::string& caption, const std::string& label,
                                             const std::vector<std::string>& printers, const std::string& current);

}  // namespace qx::gui
