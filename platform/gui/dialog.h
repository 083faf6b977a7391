#pragma once
// Dialog windows laid out from tables in dialog units, modal or modeless.
// A click on a push button routes the command of the button's name (the
// dialog's method of that name first).
#include "platform/gui/dialogseam.h"
#include "platform/gui/fonts.h"
#include "platform/gui/window.h"

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qx::gui {

enum class ControlKind {
    PushButton,
    DefPushButton,
    SingleLineEdit,
    MultiLineEdit,
    FixedText,
    ComboBox,
    ListBox,
    CheckBox,
    RadioButton,
    GroupBox,
    ProgressBar,
    Animation,
};

enum ControlStyle : unsigned {
    StyleNone = 0,
    AlignCenter = 1,      // fixed text, centred
    AlignRight = 2,       // fixed text, right-aligned
    Border = 4,           // fixed text with a border; list box border
    VScrollAlways = 8,    // list box: vertical scroll bar always shown
    ReadOnly = 16,        // edits
    Password = 32,        // single-line edit
    Disabled = 64,
    Hidden = 128,
    SunkenEdge = 256,
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::FixedText;
    std::string name;  // e.g. "PSHCANCEL"; the command of a push button
    std::string text;  // initial text (UTF-8)
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    unsigned style = StyleNone;
    std::string toolTip;
    // Creates the control in place of the kind's standard class (for the
    // program's own control classes); null: the kind's standard control.
    std::function<QWidget*(QWidget* parent)> create;
};

// One row of a layout table in dialog units.
inline ControlTemplate layoutRow(int id, ControlKind kind, std::string name, std::string text, int x, int y, int w,
                                 int h, unsigned style = StyleNone, std::string toolTip = {})
{
    ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.name = std::move(name);
    c.text = std::move(text);
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.style = style;
    c.toolTip = std::move(toolTip);
    return c;
}

enum DialogFlags : unsigned {
    DlgSysMenu = 1,    // title bar with system menu and close box
    DlgNoSysMenu = 0,  // title bar without system menu: the user cannot close it
};

struct DialogTemplate {
    std::string resource;  // e.g. "dlgError_vo"
    std::string caption;
    int w = 0, h = 0;  // client area in dialog units
    std::string fontFace = "MS Shell Dlg";
    int fontPoints = 8;
    unsigned flags = DlgSysMenu;
    std::vector<ControlTemplate> controls;  // in creation order
};

// The controls of one window, created from a table in dialog units. A push
// button's click routes the command of its name from `target`.
class Form {
public:
    void build(QWidget* host, CommandTarget& target, const std::vector<ControlTemplate>& controls,
               const DialogUnits& units);
    QWidget* control(const std::string& name) const;
    QWidget* control(int id) const;
    const std::vector<ControlTemplate>& controls() const { return controls_; }

private:
    void widenCutChoices(QWidget* host, const std::vector<ControlTemplate>& controls);

    std::vector<ControlTemplate> controls_;
    std::map<std::string, QWidget*> byName_;
    std::map<int, QWidget*> byId_;
};

QWidget* makeStandardControl(const ControlTemplate& c, QWidget* parent);

// A button that leaves its window without taking its entries: the push
// button "PSHCANCEL" of a dialog from a table, or a reject button of a
// button box. A check on leaving an entry skips a move to one of them.
bool isCancelButton(QWidget* w);

// The width a window needs to show `caption` whole in its title bar: the
// text in a bold title font (the application's font, at least 9 points)
// plus room for the window menu icon, three buttons and the margins.
int titleBarWidth(const QString& caption);

class Dialog : public QDialog, public Window {
public:
    // `owner` may be null (no owner window). `modal` decides how show() shows it.
    Dialog(Window* owner, const DialogTemplate& layout, bool modal);
    ~Dialog() override;

    QWidget* widget() override { return this; }

    QWidget* control(const std::string& name) const { return form_.control(name); }
    QWidget* control(int id) const { return form_.control(id); }
    template <class T>
    T* controlAs(const std::string& name) const { return dynamic_cast<T*>(control(name)); }
    const std::vector<ControlTemplate>& layout() const { return layout_.controls; }
    const std::string& resourceName() const { return layout_.resource; }
    const DialogUnits& units() const { return units_; }

    void setCaption(const std::string& caption);
    std::string caption() const;
    bool isModalDialog() const { return modal_; }

    // Shows the dialog: a modal one runs until it ends and returns its result;
    // a modeless one returns 0 at once.
    int showDialog();
    void endDialog(int result);
    int dialogResult() const { return result_; }
    bool ended() const { return ended_; }
    void center() { centerOnDesktop(this); }

    // The dialog's cancel command (Esc). Default: end with result 0.
    virtual void cancelCommand();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // A dialog is at least as wide as its title needs (titleBarWidth).
    void widenForTitle();

    DialogTemplate layout_;
    Form form_;
    DialogUnits units_;
    bool modal_;
    int result_ = 0;
    bool ended_ = false;
    bool ending_ = false;
};

}  // namespace qx::gui
