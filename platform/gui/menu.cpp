/*
 * Turns menu, toolbar and accelerator tables into Qt widgets whose actions send their command name
 * to the target window through routeCommand. actionFor keeps one QAction per upperName of a
 * command, parented to the menu bar, so the first table naming a command creates its action and
 * later tables reuse it; ids_ maps the same keys to menu item ids. The menu bar is created in the
 * initialiser list before any action needs it as parent, and deleting it in the destructor takes
 * every action with it.
 */
#include "platform/gui/menu.h"

#include "platform/gui/window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

namespace qx::gui {

MenuEntry MenuEntry::item(int id, std::string caption, std::string command, std::string status)
{
    MenuEntry e;
    e.kind = Kind::Item;
    e.id = id;
    e.caption = std::move(caption);
    e.command = std::move(command);
    e.statusText = std::move(status);
    return e;
}

MenuEntry MenuEntry::popup(std::string caption, std::vector<MenuEntry> children, std::string status)
{
    MenuEntry e;
    e.kind = Kind::Popup;
    e.caption = std::move(caption);
    e.children = std::move(children);
    e.statusText = std::move(status);
    return e;
}

MenuEntry MenuEntry::separator()
{
    MenuEntry e;
    e.kind = Kind::Separator;
    return e;
}

Menu::Menu(Window* target, std::vector<MenuEntry> entries, std::vector<ToolbarButton> toolbar,
           std::vector<Accelerator> accelerators)
    : target_(target), menuBar_(new QMenuBar)
{
    // Only popups and items reach the bar itself; a separator at the top level is dropped.
    for (const auto& e : entries) {
        if (e.kind == MenuEntry::Kind::Popup) {
            QMenu* m = menuBar_->addMenu(QString::fromStdString(e.caption));
            m->menuAction()->setStatusTip(QString::fromStdString(e.statusText));
            build(m, e.children);
        } else if (e.kind == MenuEntry::Kind::Item) {
            QAction* a = actionFor(e.command, e.caption);
            a->setStatusTip(QString::fromStdString(e.statusText));
            ids_[upperName(e.command)] = e.id;
            menuBar_->addAction(a);
        }
    }
    if (!toolbar.empty()) {
        toolBar_ = new QToolBar;
        toolBar_->setIconSize(QSize(16, 16));
        toolBar_->setMovable(false);
        for (const auto& b : toolbar) {
            if (b.command.empty()) {
                toolBar_->addSeparator();
                continue;
            }
            // Menu items are made first, so a command also found in a menu keeps the menu caption
            // as its text and gains only the icon and tool tip.
            QAction* a = actionFor(b.command, b.toolTip);
            if (!b.icon.isNull())
                a->setIcon(b.icon);
            // The button shows the action's tool tip (menus show none).
            if (!b.toolTip.empty())
                a->setToolTip(QString::fromStdString(b.toolTip));
            toolBar_->addAction(a);
        }
    }
    for (const auto& acc : accelerators) {
        // A command with no menu item or button gets a new action captioned with its own command
        // name.
        QAction* a = actionFor(acc.command, acc.command);
        // A command with a menu item keeps its item's action; the key goes to a
        // separate action when the item already has one, so the item's hint stays.
        if (a->shortcut().isEmpty()) {
            a->setShortcut(QKeySequence(QString::fromStdString(acc.keys), QKeySequence::PortableText));
            accelerators_.push_back(a);
        } else {
            auto* extra = new QAction(QString::fromStdString(acc.command), menuBar_);
            extra->setShortcut(QKeySequence(QString::fromStdString(acc.keys), QKeySequence::PortableText));
            // The extra action forwards its trigger to the shared one and follows its enabled
            // changes, so disabling the command silences this key too.
            QObject::connect(extra, &QAction::triggered, a, &QAction::trigger);
            QObject::connect(a, &QAction::enabledChanged, extra, &QAction::setEnabled);
            accelerators_.push_back(extra);
        }
    }
}

Menu::~Menu()
{
    // Deleting the actions takes them off every widget they were added to.
    delete toolBar_;
    delete menuBar_;  // owns the actions
}

QAction* Menu::actionFor(const std::string& command, const std::string& caption)
{
    const std::string key = upperName(command);
    auto it = actions_.find(key);
    if (it != actions_.end())
        return it->second;
    auto* a = new QAction(QString::fromStdString(caption), menuBar_);
    a->setObjectName(QString::fromStdString(command));
    Window* target = target_;
    // The lambda copies target and command; the menu bar as context ends the connection when the
    // bar is deleted, and a null target makes the action do nothing.
    QObject::connect(a, &QAction::triggered, menuBar_, [target, command] {
        if (target)
            routeCommand(*target, command);
    });
    actions_[key] = a;
    return a;
}

void Menu::build(QMenu* parentMenu, const std::vector<MenuEntry>& entries)
{
    for (const auto& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::Separator: parentMenu->addSeparator(); break;
        case MenuEntry::Kind::Popup: {
            QMenu* m = parentMenu->addMenu(QString::fromStdString(e.caption));
            m->menuAction()->setStatusTip(QString::fromStdString(e.statusText));
            build(m, e.children);
            break;
        }
        case MenuEntry::Kind::Item: {
            QAction* a = actionFor(e.command, e.caption);
            // The text is set again here, so when one command appears in several menu items the
            // shared action shows the caption of the last one built.
            a->setText(QString::fromStdString(e.caption));
            a->setStatusTip(QString::fromStdString(e.statusText));
            ids_[upperName(e.command)] = e.id;
            parentMenu->addAction(a);
            break;
        }
        }
    }
}

QAction* Menu::action(const std::string& command) const
{
    auto it = actions_.find(upperName(command));
    return it == actions_.end() ? nullptr : it->second;
}

int Menu::itemId(const std::string& command) const
{
    auto it = ids_.find(upperName(command));
    return it == ids_.end() ? 0 : it->second;
}

std::string Menu::command(int itemId) const
{
    // Linear scan in key order: if two commands share an id, the one whose key sorts first wins;
    // an unknown id gives an empty string. The object name keeps the command's spelling as first
    // passed to actionFor.
    for (const auto& [name, id] : ids_) {
        if (id == itemId)
            return action(name)->objectName().toStdString();
    }
    return {};
}

std::vector<std::string> Menu::commands() const
{
    std::vector<std::string> out;
    // Includes commands known only from the toolbar or the keys, in key order; the extra
    // accelerator actions are not in actions_ and are not listed.
    for (const auto& [name, a] : actions_)
        out.push_back(a->objectName().toStdString());
    return out;
}

void Menu::enableItem(const std::string& command, bool enable)
{
    if (QAction* a = action(command))
        a->setEnabled(enable);
}

bool Menu::isEnabled(const std::string& command) const
{
    QAction* a = action(command);
    return a && a->isEnabled();
}

void Menu::setAcceleratorsActive(bool active)
{
    QWidget* w = target_ ? target_->widget() : nullptr;
    if (!w)
        return;
    for (QAction* a : accelerators_) {
        if (active) {
            // The keys fire only while focus is inside the target window; deactivating removes
            // them but leaves this context set. Without a target or widget nothing changes.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            w->addAction(a);
        } else {
            w->removeAction(a);
        }
    }
}

}  // namespace qx::gui
