#pragma once
// Menus, toolbar and accelerators declared in tables. Items carry command
// names; a menu item, its toolbar button and its accelerator share one action,
// so enabling or disabling a command greys all three. A triggered command is
// routed by name from the window the menu belongs to.
#include <QIcon>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace qx::gui {

class Window;

struct MenuEntry {
    enum class Kind { Item, Popup, Separator };
    Kind kind = Kind::Item;
    int id = 0;
    std::string caption;     // with "&" and an optional "\t" key hint
    std::string command;     // command name of an item
    std::string statusText;  // shown in the status bar
    std::vector<MenuEntry> children;  // of a popup

    static MenuEntry item(int id, std::string caption, std::string command, std::string status = {});
    static MenuEntry popup(std::string caption, std::vector<MenuEntry> children, std::string status = {});
    static MenuEntry separator();
};

struct ToolbarButton {
    std::string command;  // empty: a separator
    QIcon icon;
    std::string toolTip;
};

struct Accelerator {
    std::string keys;  // portable key sequence, e.g. "F5", "Alt+F4", "Ctrl+S"
    std::string command;
};

class Menu {
public:
    Menu(Window* target, std::vector<MenuEntry> entries, std::vector<ToolbarButton> toolbar = {},
         std::vector<Accelerator> accelerators = {});
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    Window* target() const { return target_; }
    QMenuBar* menuBar() const { return menuBar_; }
    QToolBar* toolBar() const { return toolBar_; }  // null without buttons
    QAction* action(const std::string& command) const;
    int itemId(const std::string& command) const;  // 0 when unknown
    std::string command(int itemId) const;
    std::vector<std::string> commands() const;

    void enableItem(const std::string& command, bool enable = true);
    void disableItem(const std::string& command) { enableItem(command, false); }
    bool isEnabled(const std::string& command) const;

    // Activates the menu's accelerators (installs them on the target window).
    void setAcceleratorsActive(bool active);

private:
    QAction* actionFor(const std::string& command, const std::string& caption);
    void build(QMenu* parentMenu, const std::vector<MenuEntry>& entries);

    Window* target_;
    QMenuBar* menuBar_;
    QToolBar* toolBar_ = nullptr;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, int> ids_;
    std::vector<QAction*> accelerators_;
};

}  // namespace qx::gui
