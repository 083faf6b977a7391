// Commands by name through the owner chain: the window's own method, an
// owner's method, a class created by name with the window as owner; from a
// menu item, a toolbar button, an accelerator and a dialog's push button.
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/shell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

using namespace qx::gui;

namespace {
// Handles pending events and the deletions they left behind.
void flush()
{
    // Pending events are handled first, and the second call then delivers the deferred deletions
    // they queued, so objects removed with deleteLater are gone before a test checks what is left.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

namespace {

// Calls are recorded in the order they happen, and the tests compare the whole vector, so both the
// order and the count of calls matter.
struct Log {
    std::vector<std::string> calls;
};

// A bare target with no window at the top of the chain; the fixture gives it QUIT, two owners
// above the data window.
class Root : public CommandTarget {};

// The shell also defines SCHUELER, which the data window defines too, so the tests can show that
// the nearer method wins.
class TestShell : public ShellWindow {
public:
    // The lambdas keep a reference to log, so the Log must outlive the shell; the Fixture declares
    // log first, so it is destroyed last.
    TestShell(CommandTarget* owner, Log& log) : ShellWindow(owner)
    {
        addCommand("ENDE", [&log] { log.calls.push_back("shell:ENDE"); });
        addCommand("SCHUELER", [&log] { log.calls.push_back("shell:SCHUELER"); });
    }
};

class TestData : public DataWindow {
public:
    TestData(Window* owner, Log& log) : DataWindow(owner)
    {
        addCommand("GOTOP", [&log] { log.calls.push_back("data:GOTOP"); });
        addCommand("SCHUELER", [&log] { log.calls.push_back("data:SCHUELER"); });
    }
};

// Builds the chain root, then shell, then data window, each owned by the one before, and registers
// a class named HOTLINE whose factory records the owner it was given.
struct Fixture {
    Log log;
    Root root;
    std::unique_ptr<TestShell> shell;
    TestData* data = nullptr;
    // Stays null unless the HOTLINE factory runs, so a test can check both whether a class was
    // created and which owner it received.
    CommandTarget* createdOwner = nullptr;
    Fixture()
    {
        ensureQtApplication();
        root.addCommand("QUIT", [this] { log.calls.push_back("app:QUIT"); });
        shell = std::make_unique<TestShell>(&root, log);
        data = new TestData(shell.get(), log);
        // The registry is reached through static calls, and the factory captures this; the
        // destructor removes the entry so that no registration outlives the Fixture it points
        // into.
        ClassRegistry::add("HOTLINE", [this](CommandTarget* owner) {
            createdOwner = owner;
            log.calls.push_back("created:HOTLINE");
        });
    }
    ~Fixture() { ClassRegistry::remove("HOTLINE"); }
};

}  // namespace

TEST(CommandRouting, ByNameThroughTheOwnerChain)
{
    struct Case {
        const char* command;
        Route route;
        std::string call;
        bool createdWithWindow;
    };
    const std::vector<Case> cases = {
        {"GOTOP", Route::Method, "data:GOTOP", false},
        {"gotop", Route::Method, "data:GOTOP", false},          // names match without regard to case
        {"SCHUELER", Route::Method, "data:SCHUELER", false},    // the window's own method comes first
        {"ENDE", Route::Owner, "shell:ENDE", false},            // the owner's method
        {"QUIT", Route::Owner, "app:QUIT", false},              // the owner's owner
        {"HOTLINE", Route::Created, "created:HOTLINE", true},   // a class created by name
        {"UNBEKANNT", Route::None, "", false},
    };
    // Each case builds a fresh Fixture, so the log is empty and createdOwner is null before each
    // routing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Fixture f;
        // The returned Route names the step that handled the name: the window's own method, an
        // owner's method, a created class, or nothing.
        EXPECT_EQ(routeCommand(*f.data, c.command), c.route);
        if (c.call.empty())
            EXPECT_TRUE(f.log.calls.empty());
        else
            EXPECT_EQ(f.log.calls, std::vector<std::string>{c.call});
        // The created class gets the window where routing began, here the data window, as its
        // owner, not the shell that owns that window.
        EXPECT_EQ(f.createdOwner, c.createdWithWindow ? static_cast<CommandTarget*>(f.data) : nullptr);
    }
}

// Routing climbs from a window through its owners and never goes down to the windows it owns, so
// GOTOP, which only the data window defines, is not found from the shell.
TEST(CommandRouting, FromTheShellTheDataWindowsMethodsAreNotReached)
{
    Fixture f;
    EXPECT_EQ(routeCommand(*f.shell, "GOTOP"), Route::None);
    EXPECT_EQ(routeCommand(*f.shell, "SCHUELER"), Route::Method);
    EXPECT_EQ(f.log.calls, std::vector<std::string>{"shell:SCHUELER"});
}

TEST(Menu, ItemToolbarButtonAndAcceleratorShareOneCommand)
{
    Fixture f;
    Menu menu(f.data,
              {MenuEntry::popup("&Datei", {MenuEntry::item(12890, "&Beenden\tAlt+F4", "ENDE", "Programm beenden"),
                                           MenuEntry::separator(),
                                           MenuEntry::item(12895, "&Erster\tF5", "GOTOP", "Zum ersten Schüler")})},
              {{"GOTOP", QIcon(), "Erster Schüler"}, {"", QIcon(), ""}, {"HOTLINE", QIcon(), "Hotline"}},
              {{"F5", "GOTOP"}, {"Alt+F4", "ENDE"}});
    // Item ids and command names map both ways: 12895 is GOTOP and 12890 is ENDE, as given in the
    // entries.
    EXPECT_EQ(menu.itemId("GOTOP"), 12895);
    EXPECT_EQ(menu.command(12890), "ENDE");
    ASSERT_NE(menu.action("GOTOP"), nullptr);
    EXPECT_EQ(menu.action("GOTOP")->statusTip(), QStringLiteral("Zum ersten Schüler"));

    // The item is on the data window's menu, but the data window has no ENDE, so the command
    // climbs to the shell.
    menu.action("ENDE")->trigger();  // the menu item: reaches the owner
    ASSERT_NE(menu.toolBar(), nullptr);
    auto* button = qobject_cast<QToolButton*>(menu.toolBar()->widgetForAction(menu.action("GOTOP")));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Erster Schüler"));
    button->click();  // the toolbar button: the window's own method
    // HOTLINE has no menu item, only a toolbar button, yet action() still finds it by command
    // name, and triggering it creates the class.
    menu.action("HOTLINE")->trigger();  // the toolbar button of a class
    EXPECT_EQ(f.log.calls, (std::vector<std::string>{"shell:ENDE", "data:GOTOP", "created:HOTLINE"}));

    // Disabling by command name greys the item and the button.
    menu.disableItem("GOTOP");
    // disableItem works by command name, so the menu item and the toolbar button that share GOTOP
    // are both greyed.
    EXPECT_FALSE(menu.isEnabled("GOTOP"));
    EXPECT_FALSE(button->isEnabled());
    menu.enableItem("GOTOP");
    EXPECT_TRUE(button->isEnabled());
}

TEST(Menu, AcceleratorsAreInstalledOnTheWindowInUseOnly)
{
    Fixture f;
    Menu shellMenu(f.shell.get(), {MenuEntry::item(1, "&Schüler", "SCHUELER")}, {}, {{"Alt+F4", "ENDE"}});
    f.shell->setMenu(&shellMenu);
    auto* menu = new Menu(f.data, {MenuEntry::item(2, "&Erster\tF5", "GOTOP")}, {}, {{"F5", "GOTOP"}});
    f.data->setMenu(menu);
    f.shell->show();
    f.data->showWindow();
    // Once the data window is shown, the shell uses the data window's menu, and only that menu's
    // accelerators are installed.
    ASSERT_EQ(f.shell->menuInUse(), menu);
    auto keysOn = [](QWidget* w, const QString& keys) {
        for (QAction* a : w->actions())
            if (a->shortcut() == QKeySequence(keys))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    QAction* f5 = keysOn(f.data, QStringLiteral("F5"));
    ASSERT_NE(f5, nullptr);
    // Scoped to the data window, so two open data windows do not clash.
    EXPECT_EQ(f5->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    // The shell's Alt+F4 accelerator is not installed while another menu is in use.
    EXPECT_EQ(keysOn(f.shell.get(), QStringLiteral("Alt+F4")), nullptr);
    f5->trigger();
    EXPECT_EQ(f.log.calls, std::vector<std::string>{"data:GOTOP"});
    // The item keeps its key hint as text.
    EXPECT_EQ(menu->action("GOTOP")->text(), QStringLiteral("&Erster\tF5"));

    // After the window closes and its menu is deleted, flush lets the deferred deletions run; the
    // shell then falls back to its own menu and installs Alt+F4 on itself.
    f.data->closeWindow();
    delete menu;
    flush();
    EXPECT_EQ(f.shell->menuInUse(), &shellMenu);
    QAction* altF4 = keysOn(f.shell.get(), QStringLiteral("Alt+F4"));
    ASSERT_NE(altF4, nullptr);
    altF4->trigger();
    EXPECT_EQ(f.log.calls, (std::vector<std::string>{"data:GOTOP", "shell:ENDE"}));
}

TEST(Menu, TheShellShowsTheActiveChildsMenuAndFallsBack)
{
    Fixture f;
    Menu shellMenu(f.shell.get(), {MenuEntry::item(1, "&Schüler", "SCHUELER")});
    f.shell->setMenu(&shellMenu);
    EXPECT_EQ(f.shell->menuInUse(), &shellMenu);
    auto* dataMenu = new Menu(f.data, {MenuEntry::item(2, "&Erster", "GOTOP")});
    f.data->setMenu(dataMenu);
    f.shell->show();
    f.data->showWindow();
    EXPECT_EQ(f.shell->activeChild(), f.data);
    EXPECT_EQ(f.shell->menuInUse(), dataMenu);
    // isVisibleTo judges visibility relative to the shell, so the result holds whether or not the
    // shell itself is exposed on screen.
    EXPECT_TRUE(dataMenu->menuBar()->isVisibleTo(f.shell.get()));
    EXPECT_FALSE(shellMenu.menuBar()->isVisibleTo(f.shell.get()));
    f.data->closeWindow();
    delete dataMenu;
    flush();
    EXPECT_EQ(f.shell->menuInUse(), &shellMenu);
    EXPECT_TRUE(shellMenu.menuBar()->isVisibleTo(f.shell.get()));
}

// A push button's name is its command: PSHOK is handled by the dialog's own method, while ENDE is
// not defined there and climbs to the shell, which owns the dialog.
TEST(Dialog, PushButtonsRunTheCommandOfTheirName)
{
    Fixture f;
    DialogTemplate t;
    t.resource = "dlgTest";
    t.caption = "Test";
    t.w = 100;
    t.h = 40;
    t.controls = {{1, ControlKind::PushButton, "PSHOK", "OK", 5, 20, 40, 14, 0, {}, {}},
                  {2, ControlKind::PushButton, "ENDE", "Ende", 50, 20, 40, 14, 0, {}, {}}};
    Dialog dlg(f.shell.get(), t, false);
    dlg.addCommand("PSHOK", [&f] { f.log.calls.push_back("dialog:PSHOK"); });
    dlg.controlAs<QPushButton>("PSHOK")->click();
    dlg.controlAs<QPushButton>("ENDE")->click();
    EXPECT_EQ(f.log.calls, (std::vector<std::string>{"dialog:PSHOK", "shell:ENDE"}));
}

TEST(Menu, AMenuDeletedWhileInUseIsNoLongerUsed)
{
    Fixture f;
    auto* shellMenu = new Menu(f.shell.get(), {MenuEntry::item(1, "&Schüler", "SCHUELER")});
    f.shell->setMenu(shellMenu);
    f.shell->show();
    ASSERT_EQ(f.shell->menuInUse(), shellMenu);
    // No flush is needed here: deleting the menu clears menuInUse at once.
    delete shellMenu;
    EXPECT_EQ(f.shell->menuInUse(), nullptr);
    f.shell->updateMenus();  // nothing left to show, nothing touched
    EXPECT_EQ(f.shell->menuInUse(), nullptr);
    // Declared after f, so it is destroyed before the shell it belongs to.
    Menu other(f.shell.get(), {MenuEntry::item(2, "&Ende", "ENDE")});
    f.shell->setMenu(&other);
    EXPECT_EQ(f.shell->menuInUse(), &other);
}

TEST(DataWindow, PushButtonsOfItsFormRouteFromTheWindow)
{
    Fixture f;
    DialogTemplate t;
    t.resource = "dtaSchueler";
    t.caption = "Schüler";
    t.w = 200;
    t.h = 100;
    t.controls = {{1, ControlKind::PushButton, "GOTOP", "Erster", 5, 80, 40, 14, 0, {}, {}},
                  {2, ControlKind::PushButton, "ENDE", "Ende", 50, 80, 40, 14, 0, {}, {}},
                  {3, ControlKind::PushButton, "HOTLINE", "Hotline", 95, 80, 40, 14, 0, {}, {}}};
    // The form's push buttons route from the data window: GOTOP is its own method, ENDE belongs to
    // its owner, and HOTLINE is created with the data window as owner.
    f.data->buildForm(t);
    for (const char* name : {"GOTOP", "ENDE", "HOTLINE"})
        dynamic_cast<QPushButton*>(f.data->control(name))->click();
    EXPECT_EQ(f.log.calls, (std::vector<std::string>{"data:GOTOP", "shell:ENDE", "created:HOTLINE"}));
    EXPECT_EQ(f.createdOwner, f.data);
    // The template's caption becomes the window title.
    EXPECT_EQ(f.data->windowTitle(), QStringLiteral("Schüler"));
}
