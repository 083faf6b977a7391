// Qt's own file dialog shows sizes and dates in German, whatever the
// system's locale (here: C).
#include "platform/gui/app.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qx::gui;

namespace {

// Searches only the top-level rows under the view's root, in column 0, by exact display text. It
// returns an invalid index while the model has not listed the file yet.
QModelIndex rowOf(QTreeView* tree, const QString& name)
{
    QAbstractItemModel* m = tree->model();
    const QModelIndex root = tree->rootIndex();
    for (int r = 0; r < m->rowCount(root); ++r)
        if (m->index(r, 0, root).data().toString() == name)
            return m->index(r, 0, root);
    return {};
}

}  // namespace

TEST(FileDialogs, SizesAndDatesInTheProgramsGerman)
{
    ensureQtApplication();
    const QLocale german(QLocale::German, QLocale::Germany);
    // Relies on ensureQtApplication having set the default locale to German, whatever locale the
    // system has.
    ASSERT_EQ(QLocale(), german);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QStringLiteral("Klassenliste 5a.pdf");
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds 2048 bytes, so the size column must match German formatting of 2048, not a
    // raw byte count.
    f.write(QByteArray(2048, 'x'));
    f.close();
    const QDateTime changed(QDate(2026, 12, 15), QTime(8, 30));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // setFileTime needs an open file, which is why the file is reopened read-only after writing.
    ASSERT_TRUE(f.setFileTime(changed, QFileDevice::FileModificationTime));
    f.close();

    // Qt's own dialog, as the program gets it where the desktop offers none.
    QFileDialog d(nullptr, QStringLiteral("Speichern unter"), dir.path());
    // Forces Qt's widget dialog; a native one would have no "treeView" child to inspect.
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.show();
    auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    QModelIndex row;
    // The file system model lists folders asynchronously, so this polls for up to 10 s until the
    // row appears.
    QTRY_VERIFY_WITH_TIMEOUT((row = rowOf(tree, name)).isValid(), 10000);
    // In the file system model, column 1 holds the size and column 3 the modification date.
    const QString size = row.siblingAtColumn(1).data().toString();
    const QString date = row.siblingAtColumn(3).data().toString();
    EXPECT_EQ(size.toStdString(), german.formattedDataSize(2048).toStdString());
    EXPECT_EQ(date.toStdString(), german.toString(changed, QLocale::ShortFormat).toStdString());
    EXPECT_TRUE(date.startsWith(QStringLiteral("15.12."))) << date.toStdString();
    EXPECT_FALSE(date.contains(QStringLiteral("Dec"))) << date.toStdString();
    EXPECT_FALSE(size.contains(QStringLiteral("bytes"))) << size.toStdString();
    // Folders keep the model's own (empty) size; the name column is untouched.
    EXPECT_EQ(row.data().toString(), name);
    d.close();
}
