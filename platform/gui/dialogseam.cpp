/*
 * Sends every dialog request through one process-wide answerer slot before any real dialog is
 * shown. Each public function fills a DialogShown describing the dialog, asks the answerer, and
 * returns its answer when one is set; only without an answerer does it ensure a QApplication and
 * show Qt's dialog. DialogAnswererScope saves the slot's content, installs its own answerer
 * (wrapped to filter by kind where one is given) and restores the saved one on destruction, so
 * scopes must end in reverse order of creation.
 */
#include "platform/gui/dialogseam.h"

#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/window.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>

#include <algorithm>

namespace qx::gui {

namespace {

DialogAnswerer& answererStore()
{
    // An empty function means no answerer is set.
    static DialogAnswerer answerer;
    return answerer;
}

}  // namespace

void setDialogAnswerer(DialogAnswerer answerer) { answererStore() = std::move(answerer); }
bool hasDialogAnswerer() { return static_cast<bool>(answererStore()); }

DialogAnswererScope::DialogAnswererScope(DialogAnswerer answerer) : previous_(answererStore())
{
    answererStore() = std::move(answerer);
}

DialogAnswererScope::DialogAnswererScope(DialogShown::Kind kind, DialogAnswerer answerer) : previous_(answererStore())
{
    // The previous answerer is captured by value, so the wrapper passes other kinds to the one set
    // before this scope; with none, they get a default answer (button 0, no choice).
    answererStore() = [kind, answerer = std::move(answerer), others = previous_](const DialogShown& shown) {
        if (shown.kind == kind)
            return answerer(shown);
        return others ? others(shown) : DialogAnswer();
    };
}

DialogAnswererScope::DialogAnswererScope(DialogAction action)
    : DialogAnswererScope(DialogShown::OwnDialog, [action = std::move(action)](const DialogShown& shown) {
          if (shown.dialog)
              action(*shown.dialog);
          return DialogAnswer();
      })
{
}

DialogAnswererScope::~DialogAnswererScope() { answererStore() = std::move(previous_); }

std::optional<DialogAnswer> askAnswerer(const DialogShown& shown)
{
    // A copy: the answerer may set another one while it answers.
    const DialogAnswerer answerer = answererStore();
    if (!answerer)
        return std::nullopt;
    return answerer(shown);
}

namespace {

DialogShown asking(DialogShown::Kind kind, Window* owner, const std::string& caption, const std::string& start)
{
    DialogShown asked;
    asked.kind = kind;
    asked.caption = caption;
    asked.start = start;
    asked.hasOwner = owner != nullptr;
    asked.owner = owner;
    return asked;
}

QWidget* parentOf(Window* owner) { return owner ? owner->widget() : nullptr; }

std::optional<std::string> chosenOrNone(const QString& chosen)
{
    // Qt's getters return an empty string on cancel, so an empty path also counts as none.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> fileDialog(DialogShown::Kind kind, Window* owner, const std::string& caption,
                                      const std::string& start, const std::string& pattern, const std::string& filter)
{
    DialogShown asked = asking(kind, owner, caption, start);
    asked.pattern = pattern;
    // The answerer's choice is returned as it stands, none or "" included, and no dialog appears.
    if (const auto answered = askAnswerer(asked))
        return answered->chosen;
    ensureQtApplication();
    // With no filter line the pattern itself is Qt's filter, e.g. "*.dbf".
    const QString qtFilter = QString::fromStdString(filter.empty() ? pattern : filter);
    // Both static getters share one signature, so a function pointer picks save or open.
    const auto show = kind == DialogShown::SaveFile ? &QFileDialog::getSaveFileName : &QFileDialog::getOpenFileName;
    return chosenOrNone(show(parentOf(owner), QString::fromStdString(caption), QString::fromStdString(start), qtFilter,
                             nullptr, QFileDialog::Options()));
}

}  // namespace

std::optional<std::string> openFileDialog(Window* owner, const std::string& caption, const std::string& start,
                                          const std::string& pattern, const std::string& filter)
{
    return fileDialog(DialogShown::OpenFile, owner, caption, start, pattern, filter);
}

std::optional<std::string> saveFileDialog(Window* owner, const std::string& caption, const std::string& start,
                                          const std::string& pattern, const std::string& filter)
{
    return fileDialog(DialogShown::SaveFile, owner, caption, start, pattern, filter);
}

std::optional<std::string> folderDialog(Window* owner, const std::string& caption, const std::string& start)
{
    // Folder dialogs have no pattern; the answer is returned as it stands.
    if (const auto answered = askAnswerer(asking(DialogShown::Folder, owner, caption, start)))
        return answered->chosen;
    ensureQtApplication();
    return chosenOrNone(QFileDialog::getExistingDirectory(parentOf(owner), QString::fromStdString(caption),
                                                          QString::fromStdString(start), QFileDialog::ShowDirsOnly));
}

std::optional<PrintChoice> printDialog(QPrinter& printer, Window* owner, const std::string& caption,
                                       const std::vector<std::string>& printers, const std::string& current,
                                       QWidget* parent)
{
    DialogShown asked = asking(DialogShown::Printer, owner, caption, current);
    asked.choices = printers;
    if (const auto answered = askAnswerer(asked)) {
        // None or an empty name cancels; an answered choice reports setUp false, as printer was
        // left untouched.
        if (!answered->chosen || answered->chosen->empty())
            return std::nullopt;
        return PrintChoice{*answered->chosen, false};
    }
    ensureQtApplication();
    if (!current.empty())
        printer.setPrinterName(QString::fromStdString(current));
    // An explicit parent wins over the owner's window.
    QPrintDialog dialog(&printer, parent ? parent : parentOf(owner));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Taken from printer after the dialog, which may have switched it.
    return PrintChoice{printer.printerName().toStdString(), true};
}

std::optional<std::string> printerListDialog(Window* owner, const std::string& caption, const std::string& label,
                                             const std::vector<std::string>& printers, const std::string& current)
{
    DialogShown asked = asking(DialogShown::Printer, owner, caption, current);
    asked.choices = printers;
    if (const auto answered = askAnswerer(asked))
        return answered->chosen;
    ensureQtApplication();
    QStringList items;
    for (const std::string& p : printers)
        items << QString::fromStdString(p);
    // indexOf gives -1 when current is not offered; max turns that into the first entry.
    const int at = std::max(0, static_cast<int>(items.indexOf(QString::fromStdString(current))));
    bool ok = false;
    // false: the list is not editable, so only an offered printer can be chosen.
    const QString chosen = QInputDialog::getItem(parentOf(owner), QString::fromStdString(caption),
                                                 QString::fromStdString(label), items, at, false, &ok);
    if (!ok)
        return std::nullopt;
    return chosen.toStdString();
}

}  // namespace qx::gui
