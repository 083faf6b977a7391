// The shell window with its data windows and the status bar clock.
#include "platform/gui/app.h"
#include "platform/gui/shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>

using namespace qx::gui;

namespace {
// Handles pending events and the deletions they left behind.
void flush()
{
    // Outside an event loop, processEvents does not run deleteLater deletions, so they are sent
    // explicitly here.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

namespace {

// queryClose decides whether a close goes ahead; onClose counts how many closes went through.
class Shell : public ShellWindow {
public:
    bool allowClose = true;
    int closed = 0;
    bool queryClose() override { return allowClose; }
    void onClose() override { ++closed; }
};

class Data : public DataWindow {
public:
    using DataWindow::DataWindow;
    bool allowClose = true;
    bool queryClose() override { return allowClose; }
};

}  // namespace

TEST(ShellWindow, DataWindowsAreMdiChildrenWithTheShellAsOwner)
{
    ensureQtApplication();
    Shell shell;
    shell.show();
    // Created with the shell as owner and never deleted here; closing destroys it, as the check
    // after closeWindow shows.
    auto* a = new Data(&shell);
    auto* b = new Data(&shell);
    a->setCaption("Schüler");
    a->showWindow();
    b->showWindow();
    EXPECT_EQ(a->owner(), &shell);
    EXPECT_EQ(a->shell(), &shell);
    ASSERT_NE(a->subWindow(), nullptr);
    EXPECT_EQ(a->subWindow()->windowTitle(), QStringLiteral("Schüler"));
    EXPECT_EQ(shell.children().size(), 2u);
    // The window shown last becomes the active child.
    EXPECT_EQ(shell.activeChild(), b);

    QPointer<Data> pa(a);
    a->closeWindow();
    flush();
    // QPointer turns null once the object is destroyed, so this proves the window was deleted and
    // not just hidden.
    EXPECT_TRUE(pa.isNull());  // a data window is destroyed when it closes
    EXPECT_EQ(shell.children().size(), 1u);
}

TEST(ShellWindow, CloseAskedFirstThenChildrenClosed)
{
    ensureQtApplication();
    Shell shell;
    shell.show();
    auto* a = new Data(&shell);
    a->showWindow();
    shell.allowClose = false;
    // A refused close returns false, skips onClose and leaves the children open.
    EXPECT_FALSE(shell.close());
    EXPECT_EQ(shell.closed, 0);
    EXPECT_EQ(shell.children().size(), 1u);
    shell.allowClose = true;
    EXPECT_TRUE(shell.close());
    // Children are removed only after flush, once their deferred deletions have run.
    flush();
    EXPECT_EQ(shell.closed, 1);
    EXPECT_TRUE(shell.children().empty());
}

TEST(ShellWindow, ADataWindowThatRefusesStaysOpen)
{
    ensureQtApplication();
    Shell shell;
    shell.show();
    auto* a = new Data(&shell);
    a->showWindow();
    a->allowClose = false;
    a->closeWindow();
    flush();
    EXPECT_EQ(shell.children().size(), 1u);
    // Reset so the window no longer refuses any later close.
    a->allowClose = true;
}

TEST(ShellWindow, ADataWindowFrameHoldsItsForm)
{
    ensureQtApplication();
    Shell shell;
    shell.resize(1000, 800);
    shell.show();
    auto* a = new Data(&shell);
    DialogTemplate layout;
    layout.caption = "Schülerdaten";
    layout.w = 434;
    layout.h = 284;
    // A 434×284 form with one button near its bottom-right corner, at 360,264 with a size of
    // 66×16.
    layout.controls = {layoutRow(109, ControlKind::PushButton, "PSHCLOSE", "&Schließen", 360, 264, 66, 16)};
    a->buildForm(layout);
    // The form's size is taken before showing, so the check can prove that the frame does not
    // shrink it.
    const QSize form = a->size();
    a->showWindow();
    flush();
    ASSERT_NE(a->subWindow(), nullptr);
    const QSize outer = a->subWindow()->size();
    // Not a bare title bar: the frame holds the whole form, which keeps its size.
    EXPECT_GE(outer.width(), form.width());
    EXPECT_GE(outer.height(), form.height());
    EXPECT_EQ(a->size(), form);
    // The button must lie inside the frame's contents, so the form is not clipped by the title
    // bar.
    EXPECT_TRUE(a->subWindow()->contentsRect().contains(a->control("PSHCLOSE")->geometry()));
}

TEST(StatusBar, ShowsTheTimeOfDay)
{
    ensureQtApplication();
    Shell shell;
    StatusBar* bar = shell.enableStatusBar();
    // enableStatusBar is idempotent: a second call returns the same bar.
    EXPECT_EQ(shell.enableStatusBar(), bar);
    // The clock stays empty until displayTime is called.
    EXPECT_FALSE(bar->showsTime());
    EXPECT_TRUE(bar->clockText().isEmpty());
    bar->displayTime();
    EXPECT_TRUE(bar->showsTime());
    const QString text = bar->clockText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(text).hasMatch())
        << text.toStdString();
    // The regex checks the shape only; parsing as HH:mm:ss also rejects values that are out of
    // range.
    EXPECT_TRUE(QTime::fromString(text, QStringLiteral("HH:mm:ss")).isValid());
}
