/*
 * Qt MDI shell: ShellWindow holds DataWindows as sub-windows of its QMdiArea and shows one menu at
 * a time, that of the active data window or else its own. It does this by moving menu bars into a
 * host widget above the area and tool bars into its top tool bar area. Menus belong to Menu
 * objects elsewhere. The shell keeps plain pointers to them, checks through QPointer guards on
 * their bars whether the bars still exist, and is told by forgetMenu when a DataWindow goes away.
 * DataWindow lays out its controls from a dialog template, moves anchored controls relative to the
 * built form's size on each resize, and keeps its MDI frame inside the shell's visible area.
 * StatusBar adds a clock label.
 */
#include "platform/gui/shell.h"

#include "platform/gui/menu.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qx::gui {

// ---- StatusBar

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {}

void StatusBar::displayTime()
{
    // A repeated call returns early, so there is only ever one clock label and one timer.
    if (clock_)
        return;
    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setAlignment(Qt::AlignCenter);
    addPermanentWidget(clock_);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
    // Fills the label at once instead of one second later.
    tick();
}

QString StatusBar::clockText() const { return clock_ ? clock_->text() : QString(); }

void StatusBar::tick()
{
    if (clock_)
        clock_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

// ---- ShellWindow

ShellWindow::ShellWindow(CommandTarget* owner) : mdi_(new QMdiArea(this)), menuHost_(new QWidget(this))
{
    setOwner(owner);
    setCentralWidget(mdi_);
    // Menu bars are stacked in this margin-free layout; only the bar in use is shown.
    auto* lay = new QVBoxLayout(menuHost_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    setMenuWidget(menuHost_);
    QObject::connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { updateMenus(); });
    // F1 anywhere in the window (Shift+F1 stays with the edits): the active
    // data window's help, else the shell's own.
    auto* help = new QAction(this);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // WindowShortcut lets F1 fire wherever the focus is inside this window.
    help->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(help, &QAction::triggered, this, [this] {
        DataWindow* child = activeChild();
        if (!child || !child->showHelp())
            showHelp();
    });
    addAction(help);
}

ShellWindow::~ShellWindow()
{
    // Data windows go first, while this window is still whole (closed ones
    // waiting for their deferred deletion too).
    for (QMdiSubWindow* s : mdi_->findChildren<QMdiSubWindow*>())
        delete s;
    // Menus are owned by their creators; take their widgets back first.
    for (QObject* o : menuHost_->children()) {
        // Parentless bars are not deleted with menuHost_, so their menus can still delete them.
        if (auto* bar = qobject_cast<QMenuBar*>(o))
            bar->setParent(nullptr);
    }
    // Tool bars are released the same way, looking only at direct children.
    for (auto* tb : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        removeToolBar(tb);
        tb->setParent(nullptr);
    }
}

void ShellWindow::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

StatusBar* ShellWindow::enableStatusBar()
{
    if (!status_) {
        status_ = new StatusBar(this);
        setStatusBar(status_);
    }
    return status_;
}

void ShellWindow::setMenu(Menu* menu)
{
    menu_ = menu;
    // menuBar_ is a QPointer, so updateMenus can tell when the menu's bar has been deleted.
    menuBar_ = menu ? menu->menuBar() : nullptr;
    updateMenus();
}

void ShellWindow::showMenu(Menu* m)
{
    if (m == inUse_ && inUseBar_)
        return;
    // The old menu is hidden and its accelerators switched off only while its bar still exists.
    if (inUse_ && inUseBar_) {
        inUse_->menuBar()->hide();
        if (inUse_->toolBar())
            inUse_->toolBar()->hide();
        inUse_->setAcceleratorsActive(false);
    }
    inUse_ = m;
    inUseBar_ = m ? m->menuBar() : nullptr;
    if (!m)
        return;
    // Only the first showing moves the bar into the host layout; later showings just make it
    // visible.
    if (m->menuBar()->parentWidget() != menuHost_) {
        m->menuBar()->setParent(menuHost_);
        menuHost_->layout()->addWidget(m->menuBar());
    }
    m->menuBar()->show();
    if (QToolBar* tb = m->toolBar()) {
        if (tb->parentWidget() != this)
            addToolBar(Qt::TopToolBarArea, tb);
        tb->show();
    }
    // Only the shown menu's accelerators are active, so menus that are hidden cannot fire.
    m->setAcceleratorsActive(true);
}

void ShellWindow::forgetMenu(Menu* menu)
{
    // Only the pointers are dropped; nothing is hidden or shown here.
    if (inUse_ == menu) {
        inUse_ = nullptr;
        inUseBar_ = nullptr;
    }
    if (menu_ == menu) {
        menu_ = nullptr;
        menuBar_ = nullptr;
    }
}

void ShellWindow::updateMenus()
{
    if (menu_ && !menuBar_)
        menu_ = nullptr;  // the shell's menu was deleted
    DataWindow* child = activeChild();
    showMenu(child && child->menu() ? child->menu() : menu_);
}

std::vector<DataWindow*> ShellWindow::children() const
{
    std::vector<DataWindow*> out;
    for (QMdiSubWindow* s : mdi_->subWindowList()) {
        // Sub-windows whose widget is not a DataWindow are left out.
        if (auto* d = dynamic_cast<DataWindow*>(s->widget()))
            out.push_back(d);
    }
    return out;
}

DataWindow* ShellWindow::activeChild() const
{
    QMdiSubWindow* s = mdi_->activeSubWindow();
    return s ? dynamic_cast<DataWindow*>(s->widget()) : nullptr;
}

QRect ShellWindow::visibleArea() const
{
    // An empty area tells keepInView to leave the frame alone.
    if (!mdi_->isVisible())
        return {};
    return mdi_->viewport()->rect();
}

QRect fitInside(const QRect& r, const QRect& area)
{
    if (area.isEmpty() || r.isEmpty())
        return r;
    // Example: r at (180,10), 100x50, in area (0,0), 200x150 keeps its size, and left becomes
    // clamp(180, 0, 100) = 100. An oversized r is first cut to 200x150 and then lands at (0,0).
    QRect out(r.topLeft(), r.size().boundedTo(area.size()));
    out.moveLeft(std::clamp(out.left(), area.left(), area.left() + area.width() - out.width()));
    out.moveTop(std::clamp(out.top(), area.top(), area.top() + area.height() - out.height()));
    return out;
}

void ShellWindow::closeChildren()
{
    for (QMdiSubWindow* s : mdi_->subWindowList())
        s->close();
}

void ShellWindow::closeEvent(QCloseEvent* e)
{
    // In order: ask, close the children, accept, then onClose, which therefore runs after the
    // children.
    if (!queryClose()) {
        e->ignore();
        return;
    }
    closeChildren();
    e->accept();
    onClose();
}

// ---- DataWindow

DataWindow::DataWindow(Window* owner)
{
    setOwner(owner);
    // shell_ is set only when the owner really is a ShellWindow.
    shell_ = dynamic_cast<ShellWindow*>(owner);
    if (ShellWindow* s = shell_) {
        sub_ = s->mdiArea()->addSubWindow(this);
        // Delete-on-close sits on the frame, which owns this widget, so closing the frame deletes
        // both.
        sub_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        setAttribute(Qt::WA_DeleteOnClose);
    }
}

DataWindow::~DataWindow()
{
    // The menu may already be gone with the subclass: compare pointers only.
    if (ShellWindow* s = shell()) {
        if (menu_)
            s->forgetMenu(menu_);
        // Menus are chosen again on the next pass of the event loop, once this window has left the
        // MDI area. The shell is the context object, so the call is dropped if the shell is
        // destroyed first.
        QTimer::singleShot(0, s, [s] { s->updateMenus(); });
    }
}

QWidget* DataWindow::frame() { return sub_ ? static_cast<QWidget*>(sub_) : this; }

void DataWindow::buildForm(const DialogTemplate& layout)
{
    // The font is set first because dialog units are measured from it.
    QFont font = makeFont(layout.fontFace, layout.fontPoints);
    setFont(font);
    DialogUnits units = DialogUnits::of(font);
    setCaption(layout.caption);
    formSize_ = units.size(layout.w, layout.h);
    resize(formSize_);
    form_.build(this, *this, layout.controls, units);
    // The frame holds the form with its title bar and borders.
    if (sub_) {
        sub_->ensurePolished();
        // The frame's size hint includes its title bar; expandedTo keeps the frame at least as
        // large as the form.
        sub_->resize(sub_->sizeHint().expandedTo(formSize_));
    }
}

QSize DataWindow::sizeHint() const { return formSize_.isEmpty() ? QWidget::sizeHint() : formSize_; }

void DataWindow::anchor(QWidget* control, Anchor how)
{
    if (!control)
        return;
    // Anchoring a control again replaces its entry. The start rectangle is taken from the current
    // geometry, so anchor after buildForm and before any resize.
    for (Anchored& a : anchors_)
        if (a.control == control) {
            a = {control, control->geometry(), how};
            return;
        }
    anchors_.push_back({control, control->geometry(), how});
}

void DataWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (formSize_.isEmpty())
        return;
    // Each control is placed from its start rectangle plus the difference to the form's size, so
    // repeated resizes do not build up. Example: form 400x300, window 500x350 gives dw 100 and dh
    // 50; a Grow control of 100x80 becomes 200x130.
    const int dw = width() - formSize_.width();
    const int dh = height() - formSize_.height();
    // Narrower than the form (a small main window): the controls kept at
    // the bottom share the width in proportion instead of covering each other.
    const auto narrowed = [this](QRect r) {
        // With 300 px of width and a 400 px form, f = 0.75, so x 200 becomes 150 and width 100
        // becomes 75.
        const double f = static_cast<double>(width()) / formSize_.width();
        return QRect(static_cast<int>(r.x() * f), r.y(), static_cast<int>(r.width() * f), r.height());
    };
    for (const Anchored& a : anchors_) {
        // The QPointer is null once the control has been deleted.
        if (!a.control)
            continue;
        QRect r = a.start;
        switch (a.how) {
        case Anchor::Grow:
            r.setSize(QSize(std::max(0, r.width() + dw), std::max(0, r.height() + dh)));
            break;
        case Anchor::Bottom:
            // A window that is wider keeps the x of a Bottom control; only a narrower one scales
            // it.
            r = dw < 0 ? narrowed(r) : r;
            r.translate(0, dh);
            break;
        case Anchor::BottomRight:
            r = dw < 0 ? narrowed(r) : r.translated(dw, 0);
            r.translate(0, dh);
            break;
        }
        a.control->setGeometry(r);
    }
}

void DataWindow::setCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
    if (sub_)
        sub_->setWindowTitle(QString::fromStdString(caption));
}

void DataWindow::keepInView()
{
    if (!sub_ || !shell_)
        return;
    const QRect area = shell_->visibleArea();
    if (area.isEmpty())
        return;
    // Nothing is done without a shell frame, while the shell is hidden, or while the frame is
    // minimised.
    if (sub_->isMinimized())
        return;
    // Title bar and borders around the form.
    const QSize extra =
        ((sub_->isVisible() ? sub_->size() - size() : sub_->sizeHint() - sizeHint())).expandedTo(QSize(0, 0));
    const bool maximised = sub_->isMaximized();
    const QRect fitted = maximised ? area : fitInside(sub_->geometry(), area);
    // The form may be larger than what is seen: it gives way.
    const QSize room = (fitted.size() - extra).expandedTo(QSize(0, 0));
    // The minimum size is only ever lowered, so the form can fit into the room the frame has left.
    if (minimumWidth() > room.width() || minimumHeight() > room.height())
        setMinimumSize(minimumSize().boundedTo(room));
    if (fitted != sub_->geometry())
        sub_->setGeometry(fitted);
}

void DataWindow::showWindow()
{
    if (sub_) {
        sub_->show();
        // shell() is non-null here, because sub_ is only created when the owner is a shell.
        shell()->mdiArea()->setActiveSubWindow(sub_);
        shell()->updateMenus();
        // The window's menu and tool bar take their room in the shell first.
        if (QLayout* l = shell()->layout())
            l->activate();
        keepInView();
    } else {
        show();
    }
}

void DataWindow::closeWindow()
{
    // Closing the frame lets its delete-on-close take effect.
    if (sub_)
        sub_->close();
    else
        close();
}

void DataWindow::setMenu(Menu* menu)
{
    menu_ = menu;
    if (ShellWindow* s = shell())
        s->updateMenus();
}

void DataWindow::closeEvent(QCloseEvent* e)
{
    if (!queryClose()) {
        e->ignore();
        return;
    }
    e->accept();
}

}  // namespace qx::gui
