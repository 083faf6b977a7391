// The program's application object and its start (MYAPP:START).
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/core/startsequence.h"
#include "app/dlgpasswort.h"
#include "app/splashscreen.h"
#include "platform/gui/app.h"

namespace qx::app {

class WINSHELL;

class MYAPP : public gui::Application, public StartUi {
 public:
  MYAPP(int& argc, char** argv);
  ~MYAPP() override;

  // The start sequence; returns how it ended.
  StartEnd START();
  // APP:INITIALIZE: the splash screen.
  void INITIALIZE();

  // Options of the start (tests set folders and the disk figure).
  StartOptions& options() { return options_; }
  WINSHELL* mainWindow() const { return shell_.get(); }
  SPLASHSCREEN* splash() const { return splash_; }
  int exitCode() const { return exitCode_; }

  // StartUi
  void initialize() override { INITIALIZE(); }
  void runtimeSettings() override;
  void makeDrawingObjects() override;
  void alert(const std::string& caption, const std::string& text) override;
  void info(const std::string& caption, const std::string& text) override;
  void textBox(const std::string& caption, const std::string& text, int type) override;
  void infoBox(const std::string& caption, const std::string& text) override;
  bool yesNo(const std::string& caption, const std::string& text) override;
  bool noYes(const std::string& caption, const std::string& text) override;
  void raiseRunningWindow() override;
  bool officeIndexerRuns() override;
  void showIndexerNotice() override;
  int login(const std::string& caption, const std::string& school, const std::string& user,
            const Check& check) override;
  void showMainWindow() override;
  void checkUpdateStart() override;
  void getFeed() override;
  int exec() override;

 private:
  StartOptions options_;
  std::unique_ptr<StartSequence> sequence_;
  std::unique_ptr<WINSHELL> shell_;
  QPointer<SPLASHSCREEN> splash_;
  QPointer<DLGPASSWORT> login_;
  int exitCode_ = 0;
};

// Selects the German texts of the run time; true when they were loaded.
bool SETLANGUAGEDLL(const std::string& file);
// The language file of the report layer's windows (preview, print set-up):
// a Qt translation catalog. An empty name does nothing; a file that cannot
// be used leaves their texts as they were, and the log says why.
void SETRPLANGDLL(const std::string& file);

// The program entry: creates MYAPP, runs its START and returns the exit code.
int START(int argc, char** argv);

}  // namespace qx::app
