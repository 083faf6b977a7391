#include "platform/gui/filedialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>

namespace qx::gui {

namespace {

// Column 1 is the size, column 3 the date of change (QFileSystemModel).
class GermanFileColumns : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3)) {
            const auto* fs = qobject_cast<const QFileSystemModel*>(sourceModel());
            const QModelIndex source = mapToSource(index);
            if (fs && source.isValid()) {
                const QLocale german;  // the program's default locale
                if (index.column() == 3)
                    return german.toString(fs->lastModified(source), QLocale::ShortFormat);
                if (!fs->isDir(source))
                    return german.formattedDataSize(fs->size(source));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

class FileDialogWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // At the first show Qt has made the dialog's widgets; a native dialog
        // has none and keeps the desktop's own columns (setProxyModel does nothing).
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            if (dialog && !dialog->proxyModel()) {
                QAbstractProxyModel* proxy = makeGermanFileColumns();
                dialog->setProxyModel(proxy);
                if (dialog->proxyModel() != proxy)
                    delete proxy;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QAbstractProxyModel* makeGermanFileColumns() { return new GermanFileColumns; }

void germanFileDialogColumns()
{
    static QPointer<FileDialogWatcher> watcher;
    if (watcher || !QApplication::instance())
        return;
    watcher = new FileDialogWatcher(QApplication::instance());
    QApplication::instance()->installEventFilter(watcher);
}

}  // namespace qx::gui
