/*
 * Two progress boxes built from fixed layout tables that block input to other windows. DLGANZEIGE
 * shows one status line; DLGPROGRESS shows an animation in the place of a placeholder field, plus
 * feedback text, a percentage, a bar and a cancel button. The caller drives both from its own
 * loop: SHOW once, then ANZEIGE or UPDATE/UPDATETEXT at each step. Each of these calls processes
 * pending messages, so a click on cancel sets the cancelled flag, which the caller sees in the
 * return value. ENDDIALOG or destruction closes the box.
 */
#include "foundation/ui/progress.h"

#include "platform/gui/animation.h"
#include "platform/gui/app.h"
#include "foundation/trace.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace qx::ui {

using gui::ControlKind;

namespace {
// Blocks input to the other windows while the box is open.
void makeBlocking(gui::Dialog& d) { d.setWindowModality(Qt::ApplicationModal); }
}  // namespace

// ---- DLGANZEIGE

gui::DialogTemplate DLGANZEIGE_VO::layoutTable()
{
    gui::DialogTemplate t;
    t.resource = "dlgAnzeige_vo";
    t.caption = "";
    t.w = 263;
    t.h = 30;
    t.flags = gui::DlgNoSysMenu;
    t.controls = {
        {100, ControlKind::FixedText, "TXTANZEIGE", "Bearbeitung im Gange...", 10, 11, 238, 13, gui::AlignCenter, {}, {}},
        {101, ControlKind::PushButton, "PSHCANCEL", "Abbruch", 104, 35, 54, 15, 0, {}, {}},
        {102, ControlKind::GroupBox, "GROUPBOX1", "", 3, 1, 257, 25, 0, {}, {}},
    };
    return t;
}

DLGANZEIGE_VO::DLGANZEIGE_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), false) { QX_TRACE("DLGANZEIGE_VO:INIT"); }

DLGANZEIGE::DLGANZEIGE(gui::Window* owner) : DLGANZEIGE_VO(owner)
{
    QX_TRACE("DLGANZEIGE:INIT");
    makeBlocking(*this);
    // The command is bound by control name; the button only sets the flag and does not close the
    // box.
    addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
}

// A box still open when the object goes away is ended with result 0.
DLGANZEIGE::~DLGANZEIGE()
{
    if (!ended())
        endDialog(0);
}

void DLGANZEIGE::SHOW()
{
    QX_TRACE("DLGANZEIGE:SHOW");
    // Centred and painted at once: the work that follows lets no messages through.
    center();
    showDialog();
    repaint();
    // Without this, the box would not appear until the caller's work next lets messages through.
    gui::Application::processPendingMessages();
}

// Returns true once cancelled, which is the opposite sense to DLGPROGRESS::UPDATE, where true
// means continue.
bool DLGANZEIGE::ANZEIGE(const std::string& text)
{
    QX_TRACE("DLGANZEIGE:ANZEIGE");
    if (auto* l = controlAs<QLabel>("TXTANZEIGE")) {
        l->setText(QString::fromStdString(text));
        if (isVisible())
            repaint();
    }
    gui::Application::processPendingMessages();
    return cancelled_;
}

// Passing true only records the flag; a button already disabled is not enabled again here.
void DLGANZEIGE::ENABLECANCEL(bool enable)
{
    QX_TRACE("DLGANZEIGE:ENABLECANCEL");
    cancelAllowed_ = enable;
    if (!enable) {
        if (QWidget* b = control("PSHCANCEL"))
            b->setEnabled(false);
    }
}

void DLGANZEIGE::PSHCANCEL() { QX_TRACE("DLGANZEIGE:PSHCANCEL"); cancelled_ = true; }

void DLGANZEIGE::ENDDIALOG(int result)
{
    QX_TRACE("DLGANZEIGE:ENDDIALOG");
    // Setting the flag makes any later ANZEIGE report cancelled, so a caller's loop stops.
    cancelled_ = true;
    endDialog(result);
}

std::string DLGANZEIGE::text() const
{
    auto* l = controlAs<QLabel>("TXTANZEIGE");
    return l ? l->text().toStdString() : std::string();
}

// ---- DLGPROGRESS

gui::DialogTemplate DLGPROGRESS_VO::layoutTable()
{
    gui::DialogTemplate t;
    t.resource = "dlgProgress_vo";
    t.caption = "Feedback";
    t.w = 204;
    t.h = 73;
    t.flags = gui::DlgNoSysMenu;
    t.controls = {
        {100, ControlKind::FixedText, "TXTAVI", "", 8, 2, 186, 34, gui::Border, {}, {}},
        {101, ControlKind::FixedText, "TXTFEEDBACK", "...", 8, 41, 105, 10, 0, {}, {}},
        {102, ControlKind::FixedText, "TXTPERCENT", "99 %", 118, 41, 21, 10, gui::AlignRight, {}, {}},
        {103, ControlKind::ProgressBar, "BARFEEDBACK", "", 8, 54, 131, 8, 0, "Laufbalken 1-100%", {}},
        {104, ControlKind::PushButton, "PSHCANCEL", "&Abbruch", 152, 51, 42, 11, 0, "Abbruch des Prozesses [Esc]", {}},
    };
    return t;
}

DLGPROGRESS_VO::DLGPROGRESS_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), false) { QX_TRACE("DLGPROGRESS_VO:INIT"); }

DLGPROGRESS::DLGPROGRESS(gui::Window* owner) : DLGPROGRESS_VO(owner)
{
    QX_TRACE("DLGPROGRESS:INIT");
    makeBlocking(*this);
    addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
    if (auto* bar = controlAs<QProgressBar>("BARFEEDBACK")) {
        // The range starts at 1, so the bar's lowest shown position is 1; reset leaves it empty
        // until the first UPDATE.
        bar->setRange(1, 100);
        bar->reset();
    }
    QWidget* avi = control("TXTAVI");
    animation_ = new gui::AnimationControl(this);
    animation_->setObjectName(QStringLiteral("animation"));
    // The animation takes the placeholder's rectangle and the placeholder is hidden. Without a
    // TXTAVI control the animation keeps its default geometry.
    if (avi) {
        animation_->setGeometry(avi->geometry());
        avi->hide();
    }
    animation_->show();
}

// Going through ENDDIALOG also stops the animation before the box closes with result 99.
DLGPROGRESS::~DLGPROGRESS()
{
    if (!ended())
        ENDDIALOG();
}

void DLGPROGRESS::SHOW()
{
    QX_TRACE("DLGPROGRESS:SHOW");
    showDialog();
    gui::Application::processPendingMessages();
}

void DLGPROGRESS::CANCEL(bool enable)
{
    QX_TRACE("DLGPROGRESS:CANCEL:ASSIGN");
    cancelEnabled_ = enable;
    if (!enable) {
        if (QWidget* b = control("PSHCANCEL"))
            b->setEnabled(false);
    }
}

void DLGPROGRESS::PSHCANCEL() { QX_TRACE("DLGPROGRESS:PSHCANCEL"); cancelled_ = true; }

// Sets the flag even while the button is disabled, so Esc can still stop the work.
void DLGPROGRESS::cancelCommand() { cancelled_ = true; }

bool DLGPROGRESS::UPDATE(unsigned n, std::optional<std::string> text)
{
    QX_TRACE("DLGPROGRESS:UPDATE");
    gui::Application::processPendingMessages();
    // No steps counts as done: a full bar instead of a division by zero.
    const unsigned long long pos = count_ == 0 ? 100ULL : static_cast<unsigned long long>(n) * 100ULL / count_;
    auto* bar = controlAs<QProgressBar>("BARFEEDBACK");
    if (bar) {
        // The bar keeps its position within its range, as the system's bar does.
        const int clamped = static_cast<int>(std::clamp<unsigned long long>(pos, 1ULL, 100ULL));
        bar->setValue(clamped);
        // Text and percentage are redrawn only when the bar position changes, so a text passed
        // with an unchanged position is not shown; UPDATETEXT shows text regardless. last_ starts
        // at 0, below the bar minimum, so the first UPDATE always counts as a change.
        const unsigned shown = static_cast<unsigned>(bar->value());
        if (shown != last_) {
            last_ = std::min(shown, 100u);
            if (text) {
                if (auto* l = controlAs<QLabel>("TXTFEEDBACK"))
                    l->setText(QString::fromStdString(*text));
            }
            if (percent_) {
                if (auto* l = controlAs<QLabel>("TXTPERCENT"))
                    l->setText(QString::number(last_) + QStringLiteral(" %"));
            }
            if (isVisible())
                repaint();
        }
    }
    return !cancelled_;
}

bool DLGPROGRESS::UPDATETEXT(const std::string& text)
{
    QX_TRACE("DLGPROGRESS:UPDATETEXT");
    gui::Application::processPendingMessages();
    if (auto* l = controlAs<QLabel>("TXTFEEDBACK"))
        l->setText(QString::fromStdString(text));
    return !cancelled_;
}

void DLGPROGRESS::ENDDIALOG()
{
    QX_TRACE("DLGPROGRESS:ENDDIALOG");
    // A second call after a close with result 99 returns at once; a box ended with another result
    // is still given 99.
    if (ended() && dialogResult() == 99)
        return;
    if (animation_)
        animation_->stop();
    endDialog(99);
}

std::string DLGPROGRESS::feedbackText() const
{
    auto* l = controlAs<QLabel>("TXTFEEDBACK");
    return l ? l->text().toStdString() : std::string();
}

std::string DLGPROGRESS::percentText() const
{
    auto* l = controlAs<QLabel>("TXTPERCENT");
    return l ? l->text().toStdString() : std::string();
}

int DLGPROGRESS::barPosition() const
{
    auto* bar = controlAs<QProgressBar>("BARFEEDBACK");
    return bar ? bar->value() : 0;
}

}  // namespace qx::ui
