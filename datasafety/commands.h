// The main window's backup and restore commands and the windows behind
// them (message boxes, picker, restore dialog, folder chooser, status box).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "datasafety/core/backup.h"

namespace qx::gui {
class ShellWindow;
}
namespace qx::ui {
class DLGANZEIGE;
}

namespace qx::datasafety {

class QtSafetyUi : public SafetyUi {
 public:
  explicit QtSafetyUi(gui::ShellWindow* shell);
  ~QtSafetyUi() override;
  void alert(const std::string& text, const std::string& caption) override;
  void info(const std::string& text, const std::string& caption) override;
  void libraryInfo(const std::string& caption, const std::string& text) override;
  std::string pickDrive() override;
  bool restoreDialog(std::string* drive, int* day) override;
  std::string chooseFolder() override;
  zip::Progress beginStatus(const std::string& caption, const std::string& text) override;
  void endStatus() override;
  bool closeDataWindows() override;
  void fileCheck() override;
  void reorganisation() override;

 private:
  gui::ShellWindow* shell_;
  std::unique_ptr<ui::DLGANZEIGE> status_;
};

// WINSHELL:BACKUP / RESTORE: ISBACKUP := true, then the command.
void WINSHELL_BACKUP(gui::ShellWindow* shell);
void WINSHELL_RESTORE(gui::ShellWindow* shell);
bool WINSHELL_BACKUP_ZIP(gui::ShellWindow* shell);
bool WINSHELL_RESTORE_ZIP(gui::ShellWindow* shell);

}  // namespace qx::datasafety
