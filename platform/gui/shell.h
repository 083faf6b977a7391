#pragma once
// The shell (MDI) window, its data windows (MDI children) and the status bar
// with its clock.
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <vector>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;

namespace qx::gui {

class DataWindow;
class Menu;

class StatusBar : public QStatusBar {
public:
    explicit StatusBar(QWidget* parent = nullptr);
    // Shows the time of day ("HH:mm:ss") in a field of its own, kept current
    // by a one-second timer.
    void displayTime();
    bool showsTime() const { return clock_ != nullptr; }
    QString clockText() const;
    void tick();  // updates the clock field now

private:
    QLabel* clock_ = nullptr;
    QTimer* timer_ = nullptr;
};

class ShellWindow : public QMainWindow, public Window {
public:
    explicit ShellWindow(CommandTarget* owner = nullptr);
    ~ShellWindow() override;

    QWidget* widget() override { return this; }
    QMdiArea* mdiArea() const { return mdi_; }

    void setCaption(const std::string& caption);
    StatusBar* enableStatusBar();
    StatusBar* statusBarOf() const { return status_; }

    // The shell's own menu; shown while no data window with a menu is active.
    void setMenu(Menu* menu);
    Menu* menu() const { return menu_; }
    Menu* menuInUse() const { return inUseBar_ ? inUse_ : nullptr; }

    std::vector<DataWindow*> children() const;
    DataWindow* activeChild() const;
    // Where children are seen: the MDI area's viewport, in its coordinates;
    // empty while the window is not shown.
    QRect visibleArea() const;
    void closeChildren();

    // Asked before the window closes; false keeps it open.
    virtual bool queryClose() { return true; }
    // Called once the window closes (after its children).
    virtual void onClose() {}

    // Shows the menu of the active data window, or the shell's own.
    void updateMenus();
    // Called when a menu goes away; the shell stops using it.
    void forgetMenu(Menu* menu);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void showMenu(Menu* m);

    QMdiArea* mdi_;
    QWidget* menuHost_;
    StatusBar* status_ = nullptr;
    // A menu's bar goes with the menu: the guards tell whether it still exists.
    Menu* menu_ = nullptr;
    QPointer<QMenuBar> menuBar_;
    Menu* inUse_ = nullptr;
    QPointer<QMenuBar> inUseBar_;
};

// `r` made no larger than `area` and moved, at that size, wholly inside it;
// unchanged when either is empty.
QRect fitInside(const QRect& r, const QRect& area);

// A data window: a child window in the shell's MDI area (or a top-level
// window when its owner is no shell).
class DataWindow : public QWidget, public Window {
public:
    explicit DataWindow(Window* owner);
    ~DataWindow() override;

    QWidget* widget() override { return this; }
    ShellWindow* shell() const { return shell_; }
    // The MDI frame around the window (null before show or without shell).
    QMdiSubWindow* subWindow() const { return sub_; }
    // The widget that is moved and sized as the window: the MDI frame or itself.
    QWidget* frame();

    // Lays the window out from a table in dialog units (size, caption,
    // controls); the MDI frame takes the form's size.
    void buildForm(const DialogTemplate& layout);
    // The form's size once built.
    QSize sizeHint() const override;
    QWidget* control(const std::string& name) const { return form_.control(name); }
    QWidget* control(int id) const { return form_.control(id); }

    // How a control follows a resize of the window: Grow keeps its distance
    // to the right and bottom edges by growing, Bottom keeps the distance to
    // the bottom edge, BottomRight to both edges.
    enum class Anchor { Grow, Bottom, BottomRight };
    // Anchors a control at its current place in the built form.
    void anchor(QWidget* control, Anchor how);

    void setCaption(const std::string& caption);
    // Shows and activates the window, wholly inside the shell's visible
    // area once its menu is in place (keepInView).
    void showWindow();
    // Moves the frame, and shrinks it where the area is smaller, wholly into
    // the shell's visible area; a maximised frame keeps its state, and its
    // content fits the area too.
    void keepInView();
    void closeWindow();

    void setMenu(Menu* menu);
    Menu* menu() const { return menu_; }

    // Asked before the window closes; false keeps it open.
    virtual bool queryClose() { return true; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Anchored {
        QPointer<QWidget> control;
        QRect start;  // its place in the form
        Anchor how;
    };

    ShellWindow* shell_ = nullptr;  // the owner when it is a shell
    QMdiSubWindow* sub_ = nullptr;
    Menu* menu_ = nullptr;
    Form form_;
    QSize formSize_;
    std::vector<Anchored> anchors_;
};

}  // namespace qx::gui
