/*
 * Connects the import and the version-3 restore to the drive table, the main window and the safe
 * commit. A drive letter gives a folder only when that drive is ready. Closing the data windows
 * also processes their pending deletes. A commit is handed that closing step, and its failure is
 * logged and shown in a box.
 */
#include "datasafety/import/services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include "foundation/drives.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "platform/win/drivetable.h"

namespace qx::datasafety {

std::string readyDriveFolder(const std::string& letter) {
  if (letter.empty()) return {};
  // Only the first character is used, so "C", "C:" and "C:\\" all give the same folder.
  const auto folder = DRIVEFOLDER(letter.substr(0, 1));
  if (!folder || !win::folderReady(*folder)) return {};
  return *folder;
}

bool closeDataWindows(gui::Window* owner) {
  auto* shell = dynamic_cast<gui::ShellWindow*>(owner);
  // A window that is not the shell has no data windows to close, so the caller may go on.
  if (!shell) return true;
  shell->closeChildren();
  // Closed windows give up their tables when they are deleted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return shell->children().empty();
}

bool commitWithBox(data::SafeCommit& commit, gui::Window* owner, const std::string& safetyFolder, const std::string& caption) {
  data::CommitOptions options;
  options.closeWindows = [owner] { return closeDataWindows(owner); };
  options.safetyFolder = safetyFolder;
  const data::CommitResult r = commit.commit(options);
  if (r) return true;
  // File and detail go only to the log; the user sees the commit's own message.
  qWarning("commit: %s %s", r.file.c_str(), r.detail.c_str());
  gui::FABMESSAGEALERT(r.message(), caption);
  return false;
}

}  // namespace qx::datasafety
