// Dialogs laid out in dialog units; modal dialogs answered by the dialog
// hook; results of buttons, the close box and Esc.
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>

using namespace qx::gui;

namespace {

// Builds a fresh template for each test that uses it: five controls in dialog units, with a
// scrolled list box, a push button whose value after the flags shows up as its tool tip, a hidden
// button and a disabled progress bar.
DialogTemplate sample()
{
    DialogTemplate t;
    t.resource = "dlgSample";
    t.caption = "Beispiel";
    t.w = 200;
    t.h = 100;
    t.controls = {
        {100, ControlKind::FixedText, "TXTA", "Links", 6, 6, 100, 10, 0, {}, {}},
        {101, ControlKind::ListBox, "LBLISTE", "", 6, 20, 100, 50, VScrollAlways, {}, {}},
        {102, ControlKind::PushButton, "PSHOK", "OK", 120, 80, 40, 14, 0, "Übernehmen", {}},
        {103, ControlKind::PushButton, "PSHHIDDEN", "Weg", 160, 80, 38, 14, Hidden, {}, {}},
        {104, ControlKind::ProgressBar, "BAR", "", 6, 80, 100, 8, Disabled, {}, {}},
    };
    return t;
}

}  // namespace

TEST(DialogUnits, ConvertFromTheDialogFont)
{
    ensureQtApplication();
    // The checks pin the conversion only at its base: four horizontal units make one baseX and
    // eight vertical units make one baseY, and size() converts each axis on its own.
    DialogUnits u = DialogUnits::of(makeFont("MS Shell Dlg", 8));
    // A metric-compatible face gives base units close to Windows' 6 x 13 at 96 dpi.
    EXPECT_GE(u.baseX, 5);
    EXPECT_LE(u.baseX, 7);
    EXPECT_GE(u.baseY, 11);
    EXPECT_LE(u.baseY, 15);
    EXPECT_EQ(u.x(4), static_cast<int>(u.baseX));
    EXPECT_EQ(u.y(8), static_cast<int>(u.baseY));
    EXPECT_EQ(u.size(200, 80), QSize(u.x(200), u.y(80)));
    EXPECT_EQ(substituteFace("Courier New"), "Liberation Mono");
    EXPECT_EQ(substituteFace("Arial"), "Liberation Sans");
}

TEST(Dialog, ControlsStandWhereTheTableSays)
{
    ensureQtApplication();
    // The third argument is true only in the modal-result test below.
    Dialog dlg(nullptr, sample(), false);
    const DialogUnits& u = dlg.units();
    EXPECT_EQ(dlg.size(), u.size(200, 100));
    EXPECT_EQ(dlg.caption(), "Beispiel");
    struct Case {
        int id;
        const char* name;
        int x, y, w, h;
    };
    for (Case c : {Case{100, "TXTA", 6, 6, 100, 10}, Case{101, "LBLISTE", 6, 20, 100, 50},
                   Case{102, "PSHOK", 120, 80, 40, 14}, Case{103, "PSHHIDDEN", 160, 80, 38, 14}}) {
        SCOPED_TRACE(c.name);
        QWidget* w = dlg.control(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dlg.control(c.id), w);
        // Each control, the hidden one included, must sit exactly at the pixel rectangle converted
        // from its template row.
        EXPECT_EQ(w->geometry(), QRect(u.point(c.x, c.y), u.size(c.w, c.h)));
    }
    // A lookup by name ignores case, since "pshok" finds the control named PSHOK.
    EXPECT_EQ(dlg.control("pshok"), dlg.control(102));
    EXPECT_EQ(dlg.control("PSHOK")->toolTip(), QStringLiteral("Übernehmen"));
    // The VScrollAlways flag of the template becomes an always-on vertical scroll bar.
    EXPECT_EQ(dlg.controlAs<QListWidget>("LBLISTE")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(dlg.control("PSHHIDDEN")->isHidden());
    EXPECT_FALSE(dlg.control("BAR")->isEnabled());
    EXPECT_EQ(dlg.control("NICHTDA"), nullptr);
}

// A standard one-line check box or radio button whose text needs more than
// its row gives takes what it needs, up to the dialog's edge, where it covers
// no other control but a group box around it; any other keeps its row.
TEST(Dialog, ChoiceTextsAreNotCut)
{
    ensureQtApplication();
    DialogTemplate t;
    t.resource = "dlgChoices";
    t.w = 179;
    t.h = 120;
    const std::string longText = "Pfad zur Sicherheitskopie selbst bestimmen";
    // This row has its own create function; the test expects it to keep its row even though its
    // text is long.
    ControlTemplate own = layoutRow(106, ControlKind::CheckBox, "CHKEIGEN", longText, 17, 104, 60, 12);
    own.create = [](QWidget* parent) -> QWidget* { return new QCheckBox(parent); };
    t.controls = {
        layoutRow(99, ControlKind::GroupBox, "GRP", "Wochentag", 6, 2, 165, 44),
        layoutRow(100, ControlKind::RadioButton, "RBDKURZ", "Montag", 17, 4, 53, 11),
        layoutRow(101, ControlKind::RadioButton, "RBDLANG", longText, 17, 18, 60, 12),
        layoutRow(102, ControlKind::CheckBox, "CHKLANG", longText, 17, 32, 60, 12),
        layoutRow(103, ControlKind::RadioButton, "RBDRAND", longText, 150, 50, 20, 12),
        layoutRow(104, ControlKind::CheckBox, "CHKNACHBAR", longText, 17, 66, 60, 12),
        layoutRow(105, ControlKind::PushButton, "PSHNACHBAR", "OK", 90, 66, 40, 12),
        layoutRow(107, ControlKind::CheckBox, "CHKZWEIZEILIG", longText, 17, 80, 60, 24),
        own,
    };
    Dialog dlg(nullptr, t, false);
    const DialogUnits& u = dlg.units();
    struct Kept {
        const char* name;
        int x, y, w, h;
    };
    // These keep their rows: the short text fits, CHKNACHBAR would run past x 77 into the button
    // at x 90, CHKZWEIZEILIG is 24 units high and so two rows, and CHKEIGEN has its own widget.
    for (const Kept& k : {Kept{"RBDKURZ", 17, 4, 53, 11}, Kept{"CHKNACHBAR", 17, 66, 60, 12},
                          Kept{"CHKZWEIZEILIG", 17, 80, 60, 24}, Kept{"CHKEIGEN", 17, 104, 60, 12}}) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(dlg.control(k.name)->geometry(), QRect(u.point(k.x, k.y), u.size(k.w, k.h)));
    }
    // These lie inside the group box (x 6 to 171), so they may widen; position and height stay,
    // and the width reaches at least the text's size hint.
    for (const char* name : {"RBDLANG", "CHKLANG"}) {
        SCOPED_TRACE(name);
        QWidget* w = dlg.control(name);
        EXPECT_EQ(w->pos(), u.point(17, name[0] == 'R' ? 18 : 32));
        EXPECT_EQ(w->height(), u.y(12));
        EXPECT_GE(w->width(), w->sizeHint().width());
    }
    // At the edge: as wide as the dialog allows, never beyond it.
    QWidget* edge = dlg.control("RBDRAND");
    // At x 150 with width 20 in a dialog 179 units wide, the button widens only up to the dialog's
    // right edge.
    EXPECT_GT(edge->width(), u.x(20));
    EXPECT_EQ(edge->geometry().right(), dlg.width() - 1);
}

TEST(Dialog, ModalResultsFromButtonCloseBoxAndEsc)
{
    ensureQtApplication();
    struct Case {
        const char* name;
        std::function<void(Dialog&)> act;
        int expected;
    };
    // Each case gives how the hook answers the open dialog and the result showDialog must return;
    // a hook that does nothing still yields 0 with the dialog hidden afterwards.
    const std::vector<Case> cases = {
        {"button ends with 1", [](Dialog& d) { d.controlAs<QPushButton>("PSHOK")->click(); }, 1},
        {"close box", [](Dialog& d) { d.close(); }, 0},
        {"Esc",
         [](Dialog& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &esc);
         },
         0},
        {"hook leaves it open", [](Dialog&) {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dlg(nullptr, sample(), true);
        // Only the OK button's command ends the dialog with 1; the close box and Esc end it with
        // 0.
        dlg.addCommand("PSHOK", [&dlg] { dlg.endDialog(1); });
        bool visibleInHook = false;
        // The hook runs while showDialog has the dialog open, so it can see it visible and act on
        // it.
        DialogAnswererScope hook([&](Dialog& d) {
            visibleInHook = d.isVisible();
            c.act(d);
        });
        EXPECT_EQ(dlg.showDialog(), c.expected);
        EXPECT_TRUE(visibleInHook);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.dialogResult(), c.expected);
    }
}

TEST(Dialog, WithoutSystemMenuOnlyTheProgramEndsIt)
{
    ensureQtApplication();
    DialogTemplate t = sample();
    t.flags = DlgNoSysMenu;
    Dialog dlg(nullptr, t, false);
    // With DlgNoSysMenu the close button is gone and close() leaves the dialog open; only
    // endDialog ends it and sets the result.
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    dlg.showDialog();
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    dlg.endDialog(5);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.dialogResult(), 5);
}

TEST(Dialog, CentresOnTheDesktop)
{
    ensureQtApplication();
    Dialog dlg(nullptr, sample(), false);
    dlg.showDialog();
    // Centring runs after showing, on the frame; with a desktop 1920 wide and a frame 401 wide, x
    // is 960 - 200 = 760, halves rounded down by the shifts.
    dlg.center();
    QSize desk = desktopSize();
    QRect frame = dlg.frameGeometry();
    EXPECT_EQ(frame.x(), (desk.width() >> 1) - (frame.width() >> 1));
    EXPECT_EQ(frame.y(), (desk.height() >> 1) - (frame.height() >> 1));
    dlg.endDialog(0);
}
