/*
 * Gives the data-safety commands their windows: QtSafetyUi answers each SafetyUi call with message
 * boxes, the drive picker, the restore dialog, a folder chooser, a single status box or a shell
 * command. Each WINSHELL entry point builds one on the stack around the shell window and hands it
 * to BACKUP_ZIP or RESTORE_ZIP, so a status box still open ends with that call at the latest.
 */
#include "datasafety/commands.h"

#include "datasafety/dlgkopierziel.h"
#include "datasafety/dlgrestore.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/windowroutines.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "platform/win/files.h"

namespace qx::datasafety {

QtSafetyUi::QtSafetyUi(gui::ShellWindow* shell) : shell_(shell) {}
QtSafetyUi::~QtSafetyUi() { endStatus(); }

void QtSafetyUi::alert(const std::string& text, const std::string& caption) { gui::FABMESSAGEALERT(text, caption); }
void QtSafetyUi::info(const std::string& text, const std::string& caption) { gui::FABMESSAGEINFO(text, caption); }
void QtSafetyUi::libraryInfo(const std::string& caption, const std::string& text) {
  gui::INFOBOX(nullptr, caption, text);
}

std::string QtSafetyUi::pickDrive() { return GETKOPIERZIEL(); }

bool QtSafetyUi::restoreDialog(std::string* drive, int* day) {
  DLGRESTORE dlg(shell_);
  // Any result but 1 gives false and leaves drive and day untouched.
  if (dlg.showDialog() != 1) return false;
  *drive = dlg.LAUFWERK();
  *day = std::stoi(dlg.TAG());
  return true;
}

std::string QtSafetyUi::chooseFolder() {
  return gui::folderDialog(shell_, "", win::homeFolder()).value_or("");
}

zip::Progress QtSafetyUi::beginStatus(const std::string& caption, const std::string& text) {
  // Only one status box stands at a time: an open one is ended first.
  endStatus();
  status_ = std::make_unique<ui::DLGANZEIGE>(shell_);
  status_->CAPTION(caption);
  status_->SHOW();
  status_->ANZEIGE(text);
  // Paired with SANDUHR(1) in endStatus.
  ui::SANDUHR(0);
  ui::DLGANZEIGE* box = status_.get();
  // The progress ignores the fraction and shows the same text again; it returns false once ANZEIGE
  // returns true. It holds a raw pointer, so it must not be called after endStatus.
  return [box, text](double) { return !box->ANZEIGE(text); };
}

void QtSafetyUi::endStatus() {
  if (!status_) return;
  status_->ENDDIALOG();
  status_.reset();
  ui::SANDUHR(1);
}

bool QtSafetyUi::closeDataWindows() {
  if (!shell_) return true;
  shell_->closeChildren();
  // True only when no child window stayed open.
  return shell_->children().empty();
}

void QtSafetyUi::fileCheck() {
  if (shell_) shell_->runCommand("FILECHECK");
}

void QtSafetyUi::reorganisation() {
  if (shell_) shell_->runCommand("REORGANISATION");
}

bool WINSHELL_BACKUP_ZIP(gui::ShellWindow* shell) {
  QX_TRACE("WINSHELL:BACKUP_ZIP");
  QtSafetyUi ui(shell);
  return BACKUP_ZIP(ui);
}

bool WINSHELL_RESTORE_ZIP(gui::ShellWindow* shell) {
  QX_TRACE("WINSHELL:RESTORE_ZIP");
  QtSafetyUi ui(shell);
  return RESTORE_ZIP(ui);
}

void WINSHELL_BACKUP(gui::ShellWindow* shell) {
  QX_TRACE("WINSHELL:BACKUP");
  // ISBACKUP is set before either command runs, and the command's result is dropped.
  SETGLOBAL("ISBACKUP", true);
  QX_LINE();
  WINSHELL_BACKUP_ZIP(shell);
}

void WINSHELL_RESTORE(gui::ShellWindow* shell) {
  QX_TRACE("WINSHELL:RESTORE");
  SETGLOBAL("ISBACKUP", true);
  QX_LINE();
  WINSHELL_RESTORE_ZIP(shell);
}

}  // namespace qx::datasafety
