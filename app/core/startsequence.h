// The start sequence of QX-Projekt, from the command line to the main
// window and back, without windows of its own: everything the user sees
// goes through StartUi, which the program fills with its windows and the
// tests with a recording fake.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx::app {

class InstanceGuard;

// The five ways a start ends.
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
  std::function<pid_t(const std::string&)> startProgram;
  // Change the process's current folder to the user folder (C.10).
  bool changeFolder = true;
};

// The decided text for an update that fails its checks.
inline constexpr const char* kUntrustedUpdate =
    "Das Update ist nicht vertrauenswürdig und wird nicht installiert.";

class StartSequence {
 public:
  StartSequence(StartUi& ui, StartOptions options);
  ~StartSequence();

  StartEnd run();

  // Facts of the last run, for the program and the tests.
  const std::string& school() const { return school_; }
  const std::string& userFolder() const { return userFolder_; }
  pid_t updaterPid() const { return updaterPid_; }
  // The lock stays held as long as this object lives.
  InstanceGuard* instanceGuard() const { return guard_.get(); }

 private:
  bool handOverUpdate();
  // After a hand-over of this version that did not lead to it: whether to
  // try once more (asked after the first, refused after the second).
  bool tryAgain(const std::string& newVersion, int attempts, bool& told);
  bool diskSpaceEnds();

  StartUi& ui_;
  StartOptions o_;
  std::string school_;
  std::string userFolder_;
  std::string currentFolder_;
  pid_t updaterPid_ = -1;
  std::unique_ptr<InstanceGuard> guard_;
};

// The computer's short name, the user's login name (never empty) and the
// program's folder (ending with "/").
std::string SYSINFO_GETCOMPUTERNAME();
std::string SYSINFO_GETUSERNAME();
std::string SYSINFO_GETEXEPATH();

}  // namespace qx::app
