// Base classes of the program's dialogs and data windows, the fixed text of
// the forms and the program icon.
#pragma once

#include "platform/gui/dialog.h"
#include "platform/gui/shell.h"

#include <QIcon>
#include <QLabel>
#include <vector>

namespace qx::ui {

// Base of the program's own modal dialogs (subclasses pass true for modal).
class DLGWINDOW : public gui::Dialog {
public:
    DLGWINDOW(gui::Window* owner, const gui::DialogTemplate& layout, bool modal);
    int Result() const { return dialogResult(); }
};

// Base of a data window whose read-only state is that of its owner and
// which can make itself the only enabled window among its siblings.
class DTAWINDOW : public gui::DataWindow {
public:
    // layout may be null: the window lays itself out later.
    explicit DTAWINDOW(gui::Window* owner, const gui::DialogTemplate* layout = nullptr);
    ~DTAWINDOW() override;

    // The owner's READONLY.
    bool READONLY() const;
    void READONLY(bool value);

    // true: every sibling window (every other MDI child) disabled, this one
    // enabled; false: all enabled again.
    void SETMODAL(bool modal = true);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    std::vector<QWidget*> siblings() const;
    bool modal_ = false;
};

// Fixed text of the forms: "Courier New" 9 on light grey (RGB 236, 236, 236).
class MYFIXEDTEXT : public QLabel {
public:
    explicit MYFIXEDTEXT(QWidget* owner, int id = 0);
    int id() const { return id_; }

protected:
    void setBackground(const QColor& color);

private:
    int id_;
};

// The same with a brush of its own.
class STAT_FIXEDTEXT : public MYFIXEDTEXT {
public:
    explicit STAT_FIXEDTEXT(QWidget* owner, int id = 0);
};

// The program icon "APPICON", drawn in code.
class APPICON {
public:
    // The main program's sizes: 16, 32, 48, 64, 128 and 256 pixels.
    APPICON();
    // Other sizes (the feed viewer's icon: 48, 32, 24 and 16).
    explicit APPICON(const std::vector<int>& sizes);
    const QIcon& icon() const { return icon_; }
    operator const QIcon&() const { return icon_; }
    static QImage draw(int size);

private:
    QIcon icon_;
};

}  // namespace qx::ui
