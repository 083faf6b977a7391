/*
 * Wraps the process's QApplication in an Application object and runs the program-wide German setup
 * once. The constructor creates a QApplication only when none exists, keeping ownership in own_,
 * then applies setupLookAndFeel and records itself as the object that instance() returns.
 * ensureQtApplication gives tests and tools the same setup without an Application.
 */
#include "platform/gui/app.h"

#include "platform/gui/filedialogs.h"
#include "platform/gui/fonts.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qx::gui {

namespace {
Application* g_app = nullptr;
}

Application::Application(int& argc, char** argv)
{
    if (!QApplication::instance())
        own_ = std::make_unique<QApplication>(argc, argv);
    setupLookAndFeel();
    g_app = this;
}

Application::~Application()
{
    // Cleared only when it still points here, so destroying an older Application does not unset a
    // newer one.
    if (g_app == this)
        g_app = nullptr;
}

Application* Application::instance() { return g_app; }

int Application::exec() { return QApplication::exec(); }

void Application::quit() { QApplication::quit(); }

void Application::processPendingMessages() { QApplication::processEvents(QEventLoop::AllEvents); }

void ensureQtApplication()
{
    if (!QApplication::instance()) {
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "qxprojekt";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives for the rest of the process
    }
    setupLookAndFeel();
}

void setupLookAndFeel()
{
    static bool done = false;
    if (done)
        return;
    // Set before the steps run, so repeated calls from the constructor and ensureQtApplication do
    // nothing.
    done = true;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    installFontSubstitutes();
    loadGermanQtTexts();
    germanFileDialogColumns();
}

bool loadGermanQtTexts()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    // Without an application nothing is installed and translator stays null, so a later call tries
    // again.
    if (!QCoreApplication::instance())
        return false;
    // Qt's own dialogs (print, save, preview, buttons) from the installed translations.
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

}  // namespace qx::gui
