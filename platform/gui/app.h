#pragma once
// The application object: owns the QApplication, runs the event loop and is
// the last link of every owner chain.
#include "platform/gui/command.h"

#include <memory>

class QApplication;

namespace qx::gui {

class Application : public CommandTarget {
public:
    // Uses the running QApplication, or creates one from argc/argv.
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    int exec();   // the main event loop
    void quit();  // ends the main event loop
    // Handles the pending window messages and returns when none is left.
    static void processPendingMessages();

private:
    std::unique_ptr<QApplication> own_;
};

// Creates a QApplication when none exists (tests, tools); sets up the
// program-wide look (German locale, font substitutes) once.
void ensureQtApplication();
void setupLookAndFeel();
// Loads Qt's German texts for its own dialogs (package qt6-translations-l10n);
// false when they are not installed.
bool loadGermanQtTexts();

}  // namespace qx::gui
