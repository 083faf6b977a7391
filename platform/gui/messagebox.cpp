/*
 * Shows a modal QMessageBox chosen by MB_ style bits: they pick an icon and a button set with
 * German labels, the box is centred on the desktop, and the result is the ID of the pressed
 * button. When a dialog answerer is installed, Box answers itself from the event loop after it is
 * shown, reporting what it shows and clicking the button the answerer names. The remaining
 * functions are fixed-style wrappers around messageBox.
 */
#include "platform/gui/messagebox.h"

#include "platform/gui/app.h"
#include "platform/gui/fonts.h"
#include "platform/gui/window.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace qx::gui {

namespace {

QString displayText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    // Texts with CRLF breaks display with single breaks: "a\r\nb" becomes "a\nb".
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

class Box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    std::vector<std::pair<int, QAbstractButton*>> buttonsById;
    unsigned iconStyle = 0;
    Window* owner = nullptr;
    int hookAnswer = -1;

    // The id Esc stands for: Cancel if offered, else OK, else No, so a Yes/No box answers No.
    int escapeId() const
    {
        for (auto id : {IDCANCEL, IDOK, IDNO}) {
            for (const auto& [bid, b] : buttonsById) {
                if (bid == id)
                    return id;
            }
        }
        return IDOK;
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        centerOnDesktop(this);
        if (hasDialogAnswerer()) {
            QPointer<Box> self(this);
            // The answer waits for a zero timer so exec has started its event loop and the box is
            // on screen; the guarded pointer skips a box already destroyed.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->answer();
            });
        }
    }

private:
    void answer()
    {
        DialogShown shown;
        shown.kind = DialogShown::MessageBox;
        shown.caption = windowTitle().toStdString();
        shown.text = text().toStdString();
        shown.icon = iconStyle;
        for (const auto& [id, b] : buttonsById) {
            shown.buttons.emplace_back(id, b->text().toStdString());
            if (b == defaultButton())
                shown.defaultButton = id;
        }
        shown.hasOwner = owner != nullptr;
        shown.owner = owner;
        shown.frame = frameGeometry();
        shown.screen = QRect(QPoint(0, 0), desktopSize());
        const std::optional<DialogAnswer> answered = askAnswerer(shown);
        // No answer, or an answer of 0, is treated as pressing Esc.
        int id = answered ? answered->button : 0;
        if (id == 0)
            id = escapeId();
        for (const auto& [bid, b] : buttonsById) {
            if (bid == id) {
                b->click();
                return;
            }
        }
        // An answer the box does not offer: close it as Esc would.
        hookAnswer = escapeId();
        for (const auto& [bid, b] : buttonsById) {
            if (bid == hookAnswer)
                b->click();
        }
    }
};

}  // namespace

namespace {
// Counts every call of messageBox, incremented before the box is shown.
unsigned long g_boxesShown = 0;
}

unsigned long messageBoxesShown() { return g_boxesShown; }

int messageBox(Window* owner, const std::string& caption, const std::string& text, unsigned style)
{
    ensureQtApplication();
    ++g_boxesShown;
    Box box(owner ? owner->widget() : nullptr);
    box.owner = owner;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(displayText(text));
    box.setTextFormat(Qt::PlainText);
    // With an owner the box blocks only that window; without one, the whole application.
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // The high nibble selects the icon, the low nibble the button set; an unknown icon value is
    // stored as 0 so answerers see no icon.
    box.iconStyle = style & 0xF0;
    switch (box.iconStyle) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.iconStyle = 0; box.setIcon(QMessageBox::NoIcon); break;
    }
    std::vector<std::pair<int, QMessageBox::ButtonRole>> kinds;
    switch (style & 0x0F) {
    case MB_OKCANCEL: kinds = {{IDOK, QMessageBox::AcceptRole}, {IDCANCEL, QMessageBox::RejectRole}}; break;
    case MB_YESNOCANCEL:
        kinds = {{IDYES, QMessageBox::YesRole}, {IDNO, QMessageBox::NoRole}, {IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MB_YESNO: kinds = {{IDYES, QMessageBox::YesRole}, {IDNO, QMessageBox::NoRole}}; break;
    default: kinds = {{IDOK, QMessageBox::AcceptRole}}; break;
    }
    for (const auto& [id, role] : kinds) {
        const char* label = id == IDOK ? "OK" : id == IDCANCEL ? "Abbrechen" : id == IDYES ? "&Ja" : "&Nein";
        QPushButton* b = box.addButton(QString::fromUtf8(label), role);
        box.buttonsById.emplace_back(id, b);
    }
    // DEFBUTTON3 is tested first; an index beyond the set falls back to the first button, so a
    // Yes/No box asked for button 3 defaults to Yes.
    std::size_t def = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def >= box.buttonsById.size())
        def = 0;
    box.setDefaultButton(static_cast<QPushButton*>(box.buttonsById[def].second));
    // Esc: Cancel where offered, OK in a single-button box; a Yes/No box has none.
    const bool hasCancel = (style & 0x0F) == MB_OKCANCEL || (style & 0x0F) == MB_YESNOCANCEL;
    if (hasCancel || box.buttonsById.size() == 1)
        box.setEscapeButton(box.buttonsById.back().second);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [id, b] : box.buttonsById) {
        if (b == clicked)
            return id;
    }
    // When no offered button was clicked, the hook's answer or the Esc id is returned.
    return box.hookAnswer > 0 ? box.hookAnswer : box.escapeId();
}


int TEXTBOX(Window* owner, const std::string& caption, const std::string& text, unsigned type)
{
    return messageBox(owner, caption, text, type);
}

int INFOBOX(Window* owner, const std::string& caption, const std::string& text)
{
    return messageBox(owner, caption, text, MB_OK | MB_ICONINFORMATION);
}

int WARNINGBOX(Window* owner, const std::string& caption, const std::string& text)
{
    return messageBox(owner, caption, text, MB_OK | MB_ICONEXCLAMATION);
}

void FABMESSAGEALERT(const std::string& text, const std::string& caption)
{
    messageBox(nullptr, caption, text, MB_OK | MB_ICONEXCLAMATION);
}

void FABMESSAGEINFO(const std::string& text, const std::string& caption)
{
    messageBox(nullptr, caption, text, MB_OK | MB_ICONINFORMATION);
}

void FABMESSAGESTOP(const std::string& text, const std::string& caption)
{
    messageBox(nullptr, caption, text, MB_OK | MB_ICONSTOP);
}

bool FABMESSAGEYESNO(const std::string& text, const std::string& caption, int defaultButton)
{
    unsigned style = MB_YESNO | MB_ICONQUESTION | (defaultButton == 2 ? MB_DEFBUTTON2 : 0u);
    // defaultButton 2 makes No the default; any other value keeps Yes.
    return messageBox(nullptr, caption, text, style) == IDYES;
}

int FABMESSAGEYESNOCANCEL(const std::string& text, const std::string& caption, int defaultButton)
{
    // The kit's Yes/No/Cancel box carries the stop icon.
    unsigned style = MB_YESNOCANCEL | MB_ICONSTOP |
                     (defaultButton == 2 ? MB_DEFBUTTON2 : defaultButton == 3 ? MB_DEFBUTTON3 : 0u);
    return messageBox(nullptr, caption, text, style);
}

bool FABMESSAGEOKCANCEL(const std::string& text, const std::string& caption, int defaultButton)
{
    unsigned style = MB_OKCANCEL | MB_ICONQUESTION | (defaultButton == 2 ? MB_DEFBUTTON2 : 0u);
    // True only when OK was pressed; Cancel or Esc gives false.
    return messageBox(nullptr, caption, text, style) == IDOK;
}

}  // namespace qx::gui
