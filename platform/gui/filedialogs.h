#pragma once
// Qt's own file dialogs (save, open, folder, the print dialog's file choice)
// show file sizes and dates in the system's locale, which is English on a
// machine set to C or English. This makes them use the program's German
// locale, as the program's other texts and the dialogs' own words do.

class QAbstractProxyModel;

namespace qx::gui {

// Installs, once per application, a watcher that gives every file dialog of
// Qt's own kind the German columns before it is first shown.
void germanFileDialogColumns();

// The proxy the watcher sets (for tests): sizes and dates of the file
// system model below it in QLocale() (the program's default locale).
QAbstractProxyModel* makeGermanFileColumns();

}  // namespace qx::gui
