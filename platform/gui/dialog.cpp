/*
 * Builds dialog windows and their controls from layout tables in dialog units. The Dialog
 * constructor sizes itself from its template's font, widens for its title, and lets Form create
 * each control, wire push buttons to routeCommand and index them by name and id. showDialog shows
 * a modeless dialog or runs a modal loop that ends through endDialog, which stores the result;
 * with a test answerer set, a zero-delay timer hands the running dialog to it.
 */
#include "platform/gui/dialog.h"

#include "platform/gui/animation.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

namespace qx::gui {

namespace {
Qt::WindowFlags flagsFor(unsigned flags)
{
    // CustomizeWindowHint turns off Qt's default title-bar buttons, so without DlgSysMenu the
    // dialog has a title but no system menu or close button.
    Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (flags & DlgSysMenu)
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return f;
}
}  // namespace

bool isCancelButton(QWidget* w)
{
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button)
        return false;
    // Inside a QDialogButtonBox the role decides: reject and destructive buttons count as cancel.
    if (auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget())) {
        const auto role = box->buttonRole(button);
        return role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::DestructiveRole;
    }
    // Elsewhere a button counts only when it is the control named PSHCANCEL of the Dialog it sits
    // in.
    const auto* dialog = dynamic_cast<const Dialog*>(button->window());
    return dialog && dialog->control("PSHCANCEL") == button;
}

Dialog::Dialog(Window* owner, const DialogTemplate& layout, bool modal)
    : QDialog(owner ? owner->widget() : nullptr, flagsFor(layout.flags)),
      layout_(layout),
      modal_(modal)
{
    // The owner is both the Qt parent and the command owner, so commands the dialog lacks go on to
    // the owner window.
    setOwner(owner);
    setObjectName(QString::fromStdString(layout.resource));
    QFont font = makeFont(layout.fontFace, layout.fontPoints);
    setFont(font);
    units_ = DialogUnits::of(font);
    setWindowTitle(QString::fromStdString(layout.caption));
    setFixedSize(units_.size(layout.w, layout.h));
    // After setFixedSize, minimum equals maximum, so widenForTitle keeps the dialog fixed at the
    // wider width.
    widenForTitle();
    setModal(modal);
    // Built last, as widenCutChoices measures each choice against the host's final width.
    form_.build(this, *this, layout.controls, units_);
}

Dialog::~Dialog() = default;

void Form::build(QWidget* host, CommandTarget& target, const std::vector<ControlTemplate>& controls,
                 const DialogUnits& units)
{
    for (const auto& c : controls) {
        QWidget* w = c.create ? c.create(host) : makeStandardControl(c, host);
        w->setParent(host);
        w->setObjectName(QString::fromStdString(c.name));
        w->setGeometry(QRect(units.point(c.x, c.y), units.size(c.w, c.h)));
        if (!c.toolTip.empty())
            w->setToolTip(QString::fromStdString(c.toolTip));
        if (c.style & Disabled)
            w->setEnabled(false);
        if (c.style & Hidden)
            w->setVisible(false);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            const std::string name = c.name;
            CommandTarget* t = &target;
            // Clicks route from the dialog as target, so its own method of the button's name runs
            // first, then its owners', then a class of that name.
            QObject::connect(b, &QPushButton::clicked, host, [t, name] { routeCommand(*t, name); });
        }
        if (!c.name.empty())
            byName_[upperName(c.name)] = w;
        byId_[c.id] = w;
        controls_.push_back(c);
    }
    widenCutChoices(host, controls);
}

// The fonts here run wider than those the templates were laid out for: a
// standard one-line check box or radio button whose text would be cut takes
// the room it needs, up to the host's edge, where that covers no other
// control (the frame of a group box around it aside).
void Form::widenCutChoices(QWidget* host, const std::vector<ControlTemplate>& controls)
{
    for (const auto& c : controls) {
        QWidget* w = control(c.id);
        if (c.create || !w || !(qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)))
            continue;
        // Capped at the host's right edge: sizeHint 140, x 20 and host width 150 give 130.
        const int needed = std::min(w->sizeHint().width(), host->width() - w->x());
        // Nothing to do when the text already fits, or when the control is at least two text lines
        // tall and so not a one-line choice.
        if (needed <= w->width() || w->height() >= 2 * w->fontMetrics().height())
            continue;
        const QRect wider(w->pos(), QSize(needed, w->height()));
        bool free = true;
        for (const auto& other : controls) {
            QWidget* o = control(other.id);
            if (!o || o == w || !o->geometry().intersects(wider))
                continue;
            // A group box wholly holding the choice is its frame, not an obstacle.
            if (qobject_cast<QGroupBox*>(o) && o->geometry().contains(w->geometry()))
                continue;
            free = false;
            break;
        }
        if (free)
            w->setGeometry(wider);
    }
}

QWidget* Form::control(const std::string& name) const
{
    auto it = byName_.find(upperName(name));
    return it == byName_.end() ? nullptr : it->second;
}

QWidget* Form::control(int id) const
{
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

QWidget* makeStandardControl(const ControlTemplate& c, QWidget* parent)
{
    QWidget* const this_ = parent;
    const QString text = QString::fromStdString(c.text);
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* b = new QPushButton(text, this_);
        // Without auto-default a focused button does not become the Enter button; only
        // DefPushButton rows are default.
        b->setAutoDefault(false);
        b->setDefault(c.kind == ControlKind::DefPushButton);
        return b;
    }
    case ControlKind::SingleLineEdit: {
        auto* e = new QLineEdit(text, this_);
        e->setReadOnly(c.style & ReadOnly);
        if (c.style & Password)
            e->setEchoMode(QLineEdit::Password);
        return e;
    }
    case ControlKind::MultiLineEdit: {
        auto* e = new QPlainTextEdit(text, this_);
        e->setReadOnly(c.style & ReadOnly);
        return e;
    }
    case ControlKind::FixedText: {
        auto* l = new QLabel(text, this_);
        l->setTextFormat(Qt::PlainText);
        // Right-aligned text stays on one line; other fixed text wraps within its width.
        l->setWordWrap(!(c.style & AlignRight));
        Qt::Alignment a = Qt::AlignTop;
        a |= (c.style & AlignCenter) ? Qt::AlignHCenter
             : (c.style & AlignRight) ? Qt::AlignRight
                                      : Qt::AlignLeft;
        l->setAlignment(a);
        if (c.style & Border)
            l->setFrameStyle(QFrame::Box | QFrame::Plain);
        return l;
    }
    case ControlKind::ComboBox: {
        auto* b = new QComboBox(this_);
        return b;
    }
    case ControlKind::ListBox: {
        auto* l = new QListWidget(this_);
        if (c.style & VScrollAlways)
            l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        if (c.style & SunkenEdge)
            l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        return l;
    }
    case ControlKind::CheckBox: return new QCheckBox(text, this_);
    case ControlKind::RadioButton: return new QRadioButton(text, this_);
    case ControlKind::GroupBox: return new QGroupBox(text, this_);
    case ControlKind::ProgressBar: {
        auto* p = new QProgressBar(this_);
        p->setTextVisible(false);
        return p;
    }
    case ControlKind::Animation: return new AnimationControl(this_);
    }
    return new QWidget(this_);
}

int titleBarWidth(const QString& caption)
{
    QFont font = QApplication::font();
    // Fonts under 9 points are measured at 9; a font sized in pixels reports -1 and stays as it
    // is.
    if (font.pointSizeF() > 0 && font.pointSizeF() < 9)
        font.setPointSizeF(9);
    font.setBold(true);
    const QFontMetrics fm(font);
    // Icon and buttons are about as wide as the bar is high.
    const int button = fm.height() + 8;
    // With a 16 px line height each button is 24 px, so a 200 px caption needs 200 + 96 + 24 = 320
    // px.
    return fm.horizontalAdvance(caption) + 4 * button + 24;
}

void Dialog::widenForTitle()
{
    if (windowFlags() & Qt::FramelessWindowHint)
        return;
    const int need = titleBarWidth(windowTitle());
    if (width() >= need)
        return;
    // A fixed-size dialog stays fixed at the new width; a resizable one is just widened.
    if (minimumWidth() == maximumWidth())
        setFixedWidth(need);
    else
        resize(need, height());
}

void Dialog::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowTitleChange)
        widenForTitle();
}

void Dialog::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

std::string Dialog::caption() const { return windowTitle().toStdString(); }

int Dialog::showDialog()
{
    if (!modal_) {
        QWidget::show();
        return 0;
    }
    // Reset so the answerer's check below sees only this run's end.
    ended_ = false;
    if (hasDialogAnswerer()) {
        QPointer<Dialog> self(this);
        // The zero-delay timer fires inside the exec() loop started below, so the answerer gets
        // the dialog already shown and running; the QPointer turns null if the dialog is destroyed
        // first.
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            DialogShown shown;
            shown.kind = DialogShown::OwnDialog;
            shown.caption = self->caption();
            shown.owner = self->ownerWindow();
            shown.hasOwner = shown.owner != nullptr;
            shown.dialog = self;
            askAnswerer(shown);
            // An answerer that leaves the dialog open would block the test: end it.
            if (self && !self->ended_)
                self->endDialog(0);
        });
    }
    // exec()'s own return is ignored: the result is what endDialog stored, 0 when Esc, the close
    // box or the answerer's fallback ended it.
    QDialog::exec();
    return result_;
}

void Dialog::endDialog(int result)
{
    result_ = result;
    ended_ = true;
    // Marks the end as the program's own, so a close event arriving during done() is accepted
    // rather than turned back.
    ending_ = true;
    QDialog::done(result);
    ending_ = false;
}

void Dialog::cancelCommand() { endDialog(0); }

void Dialog::reject() { cancelCommand(); }

void Dialog::closeEvent(QCloseEvent* e)
{
    if (ending_) {
        e->accept();
        return;
    }
    // Without a system menu a close request from the user is refused.
    if (!(layout_.flags & DlgSysMenu)) {
        e->ignore();  // no system menu: only the program ends it
        return;
    }
    // The close box ends the dialog without a result.
    e->accept();
    endDialog(0);
}

}  // namespace qx::gui
