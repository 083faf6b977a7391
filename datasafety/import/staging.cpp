/*
 * Makes a private temporary folder in the data folder, and removes it with its contents on
 * `remove` or on destruction. It also puts a staged pupils table in place of the current one.
 * `commitPupilsTable` works in three steps. First an exclusive read-only open shows that nobody
 * holds the table. Then the .dbf, .cdx and .fpt files are copied to the safety folder. Last, one
 * `replaceTableFiles` call swaps in the staged files. Each failing step returns at once with a box
 * text and a log detail.
 */
#include "datasafety/import/staging.h"

#include <filesystem>

#include "platform/win/files.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

Staging::Staging(const std::string& dataFolder) {
  std::string base = dataFolder;
  // A slash is added only when it is missing, so "C:/Daten" and "C:/Daten/" give the same
  // template.
  if (!base.empty() && base.back() != '/') base += '/';
  std::string templ = base + "~qxImport-XXXXXX";
  // `mkdtemp` fills in the XXXXXX in place and creates the folder. On failure `folder_` stays
  // empty, so `ok()` is false and `remove()` does nothing.
  if (::mkdtemp(templ.data())) folder_ = templ + "/";
}

Staging::~Staging() { remove(); }

void Staging::remove() {
  if (folder_.empty()) return;
  std::error_code ec;
  // Errors are swallowed into `ec`, so the destructor cannot throw. Clearing `folder_` makes a
  // second call a no-op.
  fs::remove_all(folder_, ec);
  folder_.clear();
}

CommitOutcome commitPupilsTable(const Staging& stage, const std::string& dataFolder, const std::string& safetyFolder) {
  CommitOutcome out;
  const std::string unchanged = "Die Übernahme wurde abgebrochen, die Schülerdaten sind unverändert.";
  const std::string table = xbase::resolvePath(dataFolder + "Schueler.dbf");
  // Nobody may have the pupils table open: not a window of ours, not another workstation.
  {
    xbase::Table probe;
    const xbase::Status s = probe.open(table, {.exclusive = true, .readOnly = true});
    // Only a sharing violation stops the commit here. Any other failure to open goes on to the
    // copy and replace steps.
    if (!s && s.code() == xbase::Code::SharingViolation) {
      out.text = "Einlesen im Moment nicht möglich!\r\n\r\nDie Schülerdaten werden gerade benutzt (in einem Fenster "
                 "oder an einem anderen Arbeitsplatz).\r\nBitte schließen Sie alle Fenster mit Schülerdaten und "
                 "versuchen Sie es erneut.\r\n" +
                 unchanged;
      out.detail = s.toString();
      return out;
    }
  }
  // The safety copy of the current pupils table.
  std::error_code ec;
  fs::create_directories(safetyFolder, ec);
  const char* exts[] = {".dbf", ".cdx", ".fpt"};
  for (const char* ext : exts) {
    const std::string name = std::string("Schueler") + ext;
    // The .dbf is the resolved table path itself. The index and memo are looked up as its
    // companions and may come back empty.
    const std::string from = ext == std::string(".dbf") ? table : xbase::findCompanion(table, ext);
    const std::string to = safetyFolder + name;
    std::error_code fe;
    if (!from.empty() && fs::is_regular_file(from, fe)) {
      // A true `failAt("import.safety")` takes the same path as a failed copy.
      if (xbase::failAt("import.safety") || !win::copyFileSafely(from, to)) {
        out.text = "Die Sicherungskopie der Schülerdaten konnte nicht angelegt werden.\r\n" + unchanged +
                   "\r\n\r\nBitte prüfen Sie, ob im Einstellungsverzeichnis genug Platz frei ist.";
        out.detail = "safety copy " + to;
        return out;
      }
    } else {
      // A file the table no longer has is removed from the safety folder, so the copy never mixes
      // generations.
      fs::remove(to, fe);
    }
  }
  const xbase::Status s = xbase::replaceTableFiles(table, stage.folder() + "Schueler.dbf", xbase::kAllFiles);
  if (!s) {
    out.detail = s.toString();
    // A sharing violation here means someone opened the table after the probe above.
    if (s.code() == xbase::Code::SharingViolation)
      out.text = "Einlesen im Moment nicht möglich!\r\n\r\nDie Schülerdaten werden gerade benutzt.\r\n" + unchanged;
    else
      out.text = "Die neue Schülertabelle konnte nicht an ihren Platz gebracht werden.\r\n" + unchanged;
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace qx::datasafety
