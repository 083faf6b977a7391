// The start sequence of QX-Projekt, from the command line to the main
// window and back, without windows of its own: everything the user sees
// goes through StartUi, which the program fills with its windows and the
// tests with a recording fake.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::app {

// How a start ends: handed over to the updater, another instance runs, too
// little disk space, the login refused, no data folder, damaged settings,
// or the program ran and was closed (Normal).
enum class StartEnd { HandOver, OtherInstance, DiskFull, LoginRefused, NoDataFolder, SettingsDamaged, Normal };

// The box text for a data folder that is not there (mistyped in the settings).
std::string missingDataFolderText(const std::string& folder, const std::string& settingsFile);

class StartUi {
 public:
  virtual ~StartUi() = default;
  virtual void initialize() {}       // the splash screen
  virtual void runtimeSettings() {}  // German formats, language files
  virtual void makeDrawingObjects() {}  // EDITFONT, BRUSHFOCUS, BRUSHNOTFOCUS
  // Message boxes: exclamation, information (Fab kit), TEXTBOX, INFOBOX.
  virtual void alert(const std::string& caption, const std::string& text) = 0;
  virtual void info(const std::string& caption, const std::string& text) = 0;
  virtual void textBox(const std::string& caption, const std::string& text, int type) = 0;
  virtual void infoBox(const std::string& caption, const std::string& text) = 0;
  // A question with Yes (the default) and No; true on Yes.
  virtual bool yesNo(const std::string& caption, const std::string& text) = 0;
  // The same with No as the default.
  virtual bool noYes(const std::string& caption, const std::string& text) = 0;
  virtual bool officeIndexerRuns() { return false; }
  virtual void showIndexerNotice() {}
  // In the running instance: another start asked it to come to the front.
  virtual void raiseRunningWindow() {}
  using Check = std::function<bool(const std::string& user, const std::string& password)>;
  // The login dialog; its result (1 = accepted).
  virtual int login(const std::string& caption, const std::string& school, const std::string& user,
                    const Check& check) = 0;
  virtual void showMainWindow() = 0;  // creates, shows and checks the tables
  virtual void checkUpdateStart() {}
  virtual void getFeed() {}
  virtual int exec() = 0;  // the event loop until the main window closes
};

struct StartOptions {
  std::vector<std::string> args;  // without the program name
  std::string programFolder;      // ends with "/"
  std::string exeName = "qxprojekt";
  std::string computerName;
  std::string userName;
  // Free megabytes of the folder's file system.
  std::function<double(const std::string&)> freeMegabytes;
  // Where the instance lock lives; empty = the user's run-time folder.
  std::string instanceFolder;
  // Starts the updater copy without a shell; its process id or -1.
  // Empty: the hand-over's own start without a shell.
  std::function<pid_t(const std::string&)> startProgram;
  // Make the user folder the process's current folder once it exists
  // (tests that share one process switch this off).
  bool changeFolder = true;

  // What the program adds (app/starthooks.h); unset, the start has neither.
  // The hand-over to a downloaded update: true when this start ends for the
  // updater, whose process id it sets.
  std::function<bool(StartUi& ui, const StartOptions& options, const std::string& userFolder, pid_t& updaterPid)>
      handOverUpdate;
  // The single-instance rule: the held lock, kept while the sequence lives,
  // or null when another instance runs (it was asked to come to the front).
  // raise runs when a later start asks this one to come to the front.
  std::function<std::shared_ptr<void>(const std::string& folder, std::function<void()> raise)> holdInstance;
};

class StartSequence {
 public:
  StartSequence(StartUi& ui, StartOptions options);
  ~StartSequence();

  StartEnd run();

  // Facts of the last run, for the program and the tests.
  const std::string& school() const { return school_; }
  const std::string& userFolder() const { return userFolder_; }
  pid_t updaterPid() const { return updaterPid_; }

 private:
  // The steps of run(); a step that ends the start gives how.
  std::optional<StartEnd> enterSettingsFolder(const std::string& computer, const std::string& user);
  std::optional<StartEnd> openDataFolder();
  void loadSettings();
  std::optional<StartEnd> claimStart();
  bool diskSpaceEnds();
  void recordCardIndexFolder();
  bool loggedIn(const std::string& user);
  void enterRegister();
  void recountCutAssignment();
  void offerUpdateAndFeed();

  StartUi& ui_;
  StartOptions o_;
  std::string school_;
  std::string settings_;  // the school's settings folder
  std::string userFolder_;
  std::string currentFolder_;
  pid_t updaterPid_ = -1;
  std::shared_ptr<void> instance_;  // the instance lock, held while this lives
};

// The computer's short name, the user's login name (never empty) and the
// program's folder (ending with "/").
std::string SYSINFO_GETCOMPUTERNAME();
std::string SYSINFO_GETUSERNAME();
std::string SYSINFO_GETEXEPATH();

}  // namespace qx::app
