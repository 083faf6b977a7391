// The progress boxes: DLGANZEIGE (one line of status text) and DLGPROGRESS
// (animation, text, percentage, bar and cancel button). Both are modeless
// for their callers but block input to every other window while they are
// open; each hand-over processes the pending window messages, so repaints,
// timers and the box's own cancel keep working.
#pragma once

#include "foundation/trace.h"
#include "platform/gui/dialog.h"

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qx::gui {
class AnimationControl;
}

namespace qx::ui {

// Layout "dlgAnzeige_vo".
class DLGANZEIGE_VO : public gui::Dialog {
public:
    explicit DLGANZEIGE_VO(gui::Window* owner);
    static gui::DialogTemplate layoutTable();
};

class DLGANZEIGE : public DLGANZEIGE_VO {
public:
    explicit DLGANZEIGE(gui::Window* owner = nullptr);
    ~DLGANZEIGE() override;

    void CAPTION(const std::string& caption) { QX_TRACE("DLGANZEIGE:CAPTION:ASSIGN"); setCaption(caption); }
    void SHOW();
    // Shows the text, processes the pending messages; the cancelled flag.
    bool ANZEIGE(const std::string& text);
    void ENABLECANCEL(bool enable);
    void PSHCANCEL();
    void ENDDIALOG(int result = 0);

    bool cancelled() const { return cancelled_; }
    bool cancelAllowed() const { return cancelAllowed_; }
    std::string text() const;

    void cancelCommand() override {}  // Esc does nothing; no system menu

private:
    bool cancelled_ = false;
    bool cancelAllowed_ = true;
};

// Layout "dlgProgress_vo".
class DLGPROGRESS_VO : public gui::Dialog {
public:
    explicit DLGPROGRESS_VO(gui::Window* owner);
    static gui::DialogTemplate layoutTable();
};

class DLGPROGRESS : public DLGPROGRESS_VO {
public:
    explicit DLGPROGRESS(gui::Window* owner = nullptr);
    ~DLGPROGRESS() override;

    unsigned COUNT() const { return count_; }
    void COUNT(unsigned steps) { count_ = steps; }
    bool PERCENT() const { return percent_; }
    void PERCENT(bool on) { percent_ = on; }
    void CANCEL(bool enable);
    void CAPTION(const std::string& caption) { QX_TRACE("DLGPROGRESS:CAPTION:ASSIGN"); setCaption(caption); }
    void CENTER() { QX_TRACE("DLGPROGRESS:CENTER"); center(); }
    void SHOW();

    void PSHCANCEL();
    // Esc (the dialog's cancel command): cancelled, also with the button disabled.
    void cancelCommand() override;

    // Processes the pending messages, moves the bar to n * 100 / COUNT and,
    // when the position changed, shows the text (when given) and the
    // percentage. False once the user has cancelled.
    bool UPDATE(unsigned n, std::optional<std::string> text = std::nullopt);
    bool UPDATEBAR(unsigned n) { QX_TRACE("DLGPROGRESS:UPDATEBAR"); return UPDATE(n); }
    bool UPDATETEXT(const std::string& text);
    void ENDDIALOG();

    bool cancelled() const { return cancelled_; }
    unsigned lastPercent() const { return last_; }
    std::string feedbackText() const;
    std::string percentText() const;
    int barPosition() const;
    gui::AnimationControl* animation() const { return animation_; }

private:
    unsigned count_ = 0;
    unsigned last_ = 0;
    bool cancelled_ = false;
    bool percent_ = true;
    bool cancelEnabled_ = true;
    gui::AnimationControl* animation_ = nullptr;
};

}  // namespace qx::ui
