/*
 * Sets up the application object, which doubles as the StartUi that the start sequence calls back
 * into. The constructor fills options_ with the command-line arguments, the program folder and the
 * program file name, and then lets addStartHooks add the update hand-over and the single-instance
 * hook. START builds a StartSequence over this object and those options and runs it. The sequence
 * then reaches the splash screen, the message boxes, the login, the main window and the event loop
 * through the overrides below. shell_ and login_ record which window is up, and the free START
 * returns exitCode_.
 */
#include "app/myapp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QWidget>

#include "app/dlgmsi.h"
#include "app/dlgpasswort.h"
#include "app/splashscreen.h"
#include "app/starthooks.h"
#include "app/winshell.h"
#include "data/writerlease.h"
#include "foundation/globals.h"
#include "foundation/sysinfo.h"
#include "foundation/trace.h"
#include "foundation/ui/commandtrace.h"
#include "foundation/ui/dlgerror.h"
#include "foundation/ui/palettes.h"
#include "platform/gui/messagebox.h"
#include "platform/report/language.h"

namespace qx::app {

MYAPP::MYAPP(int& argc, char** argv) : gui::Application(argc, argv) {
  QX_TRACE("MYAPP:INIT");
  // argv[0] is skipped, so args holds only the real arguments, decoded from the local 8-bit
  // encoding.
  for (int i = 1; i < argc; ++i) options_.args.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
  // The trailing "/" lets callers append a file name directly.
  options_.programFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
  options_.exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  // The hooks must be in options_ before START hands options_ to the sequence.
  addStartHooks(options_);
  ui::traceCommands();
}

MYAPP::~MYAPP() {
  // The main window goes first. splash_ is a QPointer and is null once the splash screen has
  // deleted itself on close, so this delete then does nothing.
  shell_.reset();
  delete splash_.data();
}

StartEnd MYAPP::START() {
  QX_TRACE("MYAPP:START");
  // The sequence is kept in sequence_, so it lives as long as the application object.
  sequence_ = std::make_unique<StartSequence>(*this, options_);
  return sequence_->run();
}

void MYAPP::INITIALIZE() {
  QX_TRACE("MYAPP:INITIALIZE");
  QX_LINE();
  splash_ = new SPLASHSCREEN(this);
  splash_->SHOW(1);
}

// The file name is ignored. The result is only whether Qt's own translations could be loaded.
bool SETLANGUAGEDLL(const std::string& /*file*/) {
  QX_TRACE("SETLANGUAGEDLL");
  // The run time's German texts: Qt's own translations, where installed.
  return gui::loadGermanQtTexts();
}

void SETRPLANGDLL(const std::string& file) {
  QX_TRACE("SETRPLANGDLL");
  // An empty name changes nothing and writes no warning.
  if (file.empty()) return;
  std::string why;
  QX_LINE();
  if (!report::setRunLanguageFile(file, &why))
    qWarning("report language file left as it was: %s", why.c_str());
}

void MYAPP::runtimeSettings() {
  gui::setupLookAndFeel();
  // Number and date formatting through QLocale follows the German (Germany) locale from here on.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ui::installFoundationUi();  // the error dialog behind the error handler
  SETRPLANGDLL(report::kGermanLanguageFile);
  SETLANGUAGEDLL("GERMAN.DLL");
}

void MYAPP::makeDrawingObjects() {
  SETGLOBAL("EDITFONT", std::make_shared<ui::FONT>(QStringLiteral("Courier New"), 9));
  SETGLOBAL("BRUSHFOCUS", std::make_shared<ui::BRUSH>(ui::COLOR(158, 211, 253)));
  SETGLOBAL("BRUSHNOTFOCUS", std::make_shared<ui::BRUSH>(ui::COLOR::predefined(7)));
}

void MYAPP::alert(const std::string& caption, const std::string& text) { gui::FABMESSAGEALERT(text, caption); }
void MYAPP::info(const std::string& caption, const std::string& text) { gui::FABMESSAGEINFO(text, caption); }
void MYAPP::textBox(const std::string& caption, const std::string& text, int type) {
  gui::TEXTBOX(nullptr, caption, text, static_cast<unsigned>(type));
}
void MYAPP::infoBox(const std::string& caption, const std::string& text) { gui::INFOBOX(nullptr, caption, text); }
bool MYAPP::yesNo(const std::string& caption, const std::string& text) {
  return gui::FABMESSAGEYESNO(text, caption);
}
bool MYAPP::noYes(const std::string& caption, const std::string& text) {
  // The only difference from yesNo is the extra argument 2. In both calls the text comes before
  // the caption.
  return gui::FABMESSAGEYESNO(text, caption, 2);
}

void MYAPP::raiseRunningWindow() {
  // An open login dialog wins over the main window. With neither, the active window is used, and
  // with none at all nothing happens.
  QWidget* w = login_ ? static_cast<QWidget*>(login_.data()) : static_cast<QWidget*>(shell_.get());
  if (!w) w = QApplication::activeWindow();
  if (!w) return;
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
  QApplication::beep();
}

bool MYAPP::officeIndexerRuns() { return CHECKMSINDEX(); }

void MYAPP::showIndexerNotice() {
  DLGMSI dlg(nullptr);
  dlg.setOwner(this);
  dlg.center();
  dlg.showDialog();
}

int MYAPP::login(const std::string& caption, const std::string& school, const std::string& user,
                 const Check& check) {
  DLGPASSWORT dlg(nullptr);
  // login_ points at this stack dialog only while it is shown, so raiseRunningWindow can bring it
  // forward during the login.
  login_ = &dlg;
  dlg.setCaption(caption);
  dlg.SCHULE(school);
  dlg.BENUTZER(Value(user));
  dlg.CHECK(CodeBlock([check](const std::vector<Value>& a) {
    // Missing arguments become empty strings. For example, a call with one value checks that user
    // with the password "".
    return Value(check(a.size() > 0 ? a[0].asText() : std::string(), a.size() > 1 ? a[1].asText() : std::string()));
  }));
  dlg.center();
  int result = dlg.showDialog();
  login_ = nullptr;
  return result;
}

void MYAPP::showMainWindow() {
  shell_ = std::make_unique<WINSHELL>(this);
  shell_->SHOW(1);
  // The file check runs as soon as the window is shown.
  shell_->FILECHECK();
  // The start's check and reorganisation do not keep the data folder for this
  // workstation; what cannot be given back now goes with the idle watch.
  if (!data::releaseWriterLease()) std::fprintf(stderr, "start: the writer lease is given back once idle\n");
}

void MYAPP::checkUpdateStart() {
  if (shell_) gui::routeCommand(*shell_, "CHECKUPDATESTART");
}

void MYAPP::getFeed() {
  if (shell_) gui::routeCommand(*shell_, "GETFEED");
}

int MYAPP::exec() {
  // Closed already while the table check pumped messages: a quit before the
  // loop runs would be lost, so do not enter it.
  if (!shell_ || !shell_->isVisible()) return exitCode_;
  // exitCode_ keeps the loop's result for exitCode(). If the loop is skipped, it keeps its earlier
  // value, 0 unless something set it.
  return exitCode_ = gui::Application::exec();
}

int START(int argc, char** argv) {
  QX_TRACE("START");
  MYAPP app(argc, argv);
  setProgramPath(QCoreApplication::applicationFilePath().toStdString());
  QX_LINE();
  app.START();
  // This is exitCode_, not the StartEnd that START returned.
  return app.exitCode();
}

}  // namespace qx::app
