// Base windows and small controls, and the desktop, cursor and
// information routines.
#include "foundation/ui/basewindows.h"

#include "foundation/ui/windowroutines.h"
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <stdexcept>
#include <vector>

using namespace qx::ui;
namespace gui = qx::gui;

namespace {

// Collects the enabled flag of each MDI subwindow of the shell in list order, so a test can
// compare the whole state in one check.
std::vector<bool> enabledStates(gui::ShellWindow& shell)
{
    std::vector<bool> out;
    for (QMdiSubWindow* s : shell.mdiArea()->subWindowList())
        out.push_back(s->isEnabled());
    return out;
}

void flush()
{
    // Closed windows are deleted through deferred events; sending DeferredDelete explicitly
    // removes them from the subwindow list before the next check.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(DTAWINDOW, ReadOnlyIsTheOwners)
{
    gui::ensureQtApplication();
    gui::ShellWindow shell;
    auto* a = new DTAWINDOW(&shell);
    auto* b = new DTAWINDOW(&shell);
    EXPECT_FALSE(a->READONLY());
    // Setting read-only on one data window writes the shell's flag, so every data window of that
    // shell, b included, reads it.
    a->READONLY(true);
    EXPECT_TRUE(shell.readOnly());
    EXPECT_TRUE(b->READONLY());  // every data window of the owner reads it
    shell.setReadOnly(false);
    EXPECT_FALSE(a->READONLY());
    EXPECT_FALSE(b->READONLY());
}

TEST(DTAWINDOW, SetModalDisablesTheSiblingsAndFreesThemAgain)
{
    gui::ensureQtApplication();
    gui::ShellWindow shell;
    shell.show();
    std::vector<DTAWINDOW*> w;
    for (int i = 0; i < 3; ++i) {
        w.push_back(new DTAWINDOW(&shell));
        w.back()->showWindow();
    }
    // w[2] is disabled before SETMODAL, yet the release below enables it too, so releasing does
    // not restore the earlier states.
    w[2]->frame()->setEnabled(false);  // disabled before the first call
    w[1]->SETMODAL();
    EXPECT_EQ(enabledStates(shell), (std::vector<bool>{false, true, false}));
    w[1]->SETMODAL(false);
    EXPECT_EQ(enabledStates(shell), (std::vector<bool>{true, true, true}));

    // A window that closes while modal leaves its siblings enabled.
    w[0]->SETMODAL(true);
    // The modal w[0] disables every sibling, so w[2] is disabled again here.
    EXPECT_EQ(enabledStates(shell), (std::vector<bool>{true, false, false}));
    w[0]->closeWindow();
    flush();
    // After w[0] closes, two subwindows remain and both are enabled again.
    EXPECT_EQ(enabledStates(shell), (std::vector<bool>{true, true}));
}

TEST(DTAWINDOW, LaysItselfOutFromATable)
{
    gui::ensureQtApplication();
    gui::ShellWindow shell;
    gui::DialogTemplate t;
    t.resource = "dtaFrei";
    t.caption = "Freier Zugriff";
    t.w = 300;
    t.h = 200;
    t.controls = {{100, gui::ControlKind::FixedText, "TXTINFO", "Info", 5, 5, 100, 10, 0, {}, {}}};
    auto* w = new DTAWINDOW(&shell, &t);
    ASSERT_NE(w->control("TXTINFO"), nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Freier Zugriff"));
    // The control is reached both by its id 100 and by its name, and both give the same widget.
    EXPECT_EQ(w->control(100), w->control("TXTINFO"));
}

TEST(MYFIXEDTEXT, CourierOnLightGrey)
{
    gui::ensureQtApplication();
    QWidget host;
    MYFIXEDTEXT a(&host, 101);
    STAT_FIXEDTEXT b(&host, 102);
    // STAT_FIXEDTEXT is checked through its MYFIXEDTEXT base, and both get the same light grey
    // fill and the 9-point monospaced font.
    for (MYFIXEDTEXT* t : {&a, static_cast<MYFIXEDTEXT*>(&b)}) {
        EXPECT_EQ(t->palette().color(QPalette::Window), QColor(236, 236, 236));
        EXPECT_TRUE(t->autoFillBackground());
        EXPECT_EQ(t->font().pointSize(), 9);
        EXPECT_EQ(t->font().family(), QStringLiteral("Liberation Mono"));
    }
    EXPECT_EQ(b.id(), 102);
}

TEST(MYFIXEDTEXT, ReplacesAFixedTextOfALayout)
{
    gui::ensureQtApplication();
    gui::DialogTemplate t;
    t.resource = "dlgRestore";
    t.w = 100;
    t.h = 50;
    // The last field is a factory. The layout builds a MYFIXEDTEXT in place of the plain fixed
    // text and gives it the template's position and size.
    t.controls = {{100, gui::ControlKind::FixedText, "TXTLW", "A:", 5, 5, 50, 10, 0, {},
                   [](QWidget* parent) { return new MYFIXEDTEXT(parent, 100); }}};
    DLGWINDOW dlg(nullptr, t, true);
    auto* text = dlg.controlAs<MYFIXEDTEXT>("TXTLW");
    ASSERT_NE(text, nullptr);
    // The expected rectangle is built with the dialog's own units, because the template gives
    // dialog units, not pixels.
    EXPECT_EQ(text->geometry(), QRect(dlg.units().point(5, 5), dlg.units().size(50, 10)));
    // The dialog is never run, so its result stays 0.
    EXPECT_EQ(dlg.Result(), 0);
}

TEST(APPICON, AllSizesDrawn)
{
    gui::ensureQtApplication();
    APPICON icon;
    std::vector<int> sizes;
    for (QSize s : icon.icon().availableSizes())
        sizes.push_back(s.width());
    // A default APPICON carries six sizes; a list passed in gives just those sizes.
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
    APPICON feed({48, 32, 24, 16});
    EXPECT_EQ(feed.icon().availableSizes().size(), 4u);
    // Not a blank image: the centre is opaque, the corner transparent.
    QImage img = APPICON::draw(64);
    // A drawn image must have an opaque centre and a transparent corner, so a blank image fails.
    EXPECT_EQ(qAlpha(img.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}

TEST(WindowRoutines, CenterOnDesktopKeepsTheSize)
{
    gui::ensureQtApplication();
    gui::ShellWindow w;
    w.resize(300, 200);
    w.show();
    w.move(0, 0);
    const QSize before = w.size();
    CENTERONDESKTOP(&w);
    const QRect frame = w.frameGeometry();
    const QSize desk = QGuiApplication::primaryScreen()->geometry().size();
    // Centering uses the frame, not the client size. x is half the desktop width minus half the
    // frame width: a desktop 1920 wide and a frame 310 wide give 960 - 155 = 805.
    EXPECT_EQ(frame.x(), (desk.width() >> 1) - (frame.width() >> 1));
    EXPECT_EQ(frame.y(), (desk.height() >> 1) - (frame.height() >> 1));
    EXPECT_EQ(w.size(), before);
    // A null window is accepted, and nothing happens.
    CENTERONDESKTOP(static_cast<gui::Window*>(nullptr));  // left alone
    // GETSCREENX reports the width of the primary screen.
    EXPECT_EQ(GETSCREENX(), desk.width());
}

TEST(WindowRoutines, SanduhrWaitAndArrow)
{
    gui::ensureQtApplication();
    struct Step {
        int mode;
        bool wait;
    };
    // Mode 0 turns the wait cursor on and mode 1 turns it off. Calls do not stack, since one 1
    // after two 0 already clears it, and mode 5 also ends without a wait cursor.
    for (Step s : {Step{0, true}, Step{0, true}, Step{1, false}, Step{1, false}, Step{0, true}, Step{5, false}}) {
        SANDUHR(s.mode);
        EXPECT_EQ(sanduhrActive(), s.wait) << s.mode;
    }
    // No override cursor is left on the application's cursor stack.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow: nothing left over
}

TEST(WindowRoutines, WaitCursorGoesWithItsScope)
{
    gui::ensureQtApplication();
    try {
        // WaitCursor turns the wait cursor on for its scope, and its destructor clears it even
        // when an exception leaves the scope.
        WaitCursor wait;
        EXPECT_TRUE(sanduhrActive());
        throw std::runtime_error("abort");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(sanduhrActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WindowRoutines, InfoShowsAnyValueWithoutCaption)
{
    gui::ensureQtApplication();
    std::vector<gui::DialogShown> seen;
    {
        // The answerer takes the place of the message box for this scope and answers IDOK. It is
        // removed when hook is destroyed, as hasDialogAnswerer confirms below.
        gui::DialogAnswererScope hook(gui::DialogShown::MessageBox, [&](const gui::DialogShown& s) {
            seen.push_back(s);
            return gui::IDOK;
        });
        EXPECT_EQ(__INFO(qx::Value("Tabelle geprüft")), gui::IDOK);
        __INFO(qx::Value(42));
        __INFO(qx::Value(true));
    }
    EXPECT_FALSE(gui::hasDialogAnswerer());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "Tabelle geprüft");
    // Values that are not texts reach the box in their asText form, so 42 shows as "42" and true
    // as ".T.".
    EXPECT_EQ(seen[1].text, "42");
    EXPECT_EQ(seen[2].text, ".T.");
    for (const auto& s : seen) {
        EXPECT_EQ(s.caption, "");
        EXPECT_EQ(s.icon, static_cast<unsigned>(gui::MB_ICONINFORMATION));
        // __INFO uses the information icon, no caption and no owner window.
        EXPECT_FALSE(s.hasOwner);
    }
}
