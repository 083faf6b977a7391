#include "data/dbcheck.h"

#include <unistd.h>

#include "data/orders.h"
#include "data/reorganisation.h"
#include "data/systemcause.h"
#include "data/tablecheck.h"
#include "data/tools.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"

namespace qx::data {

namespace {

using xbase::Code;
using xbase::Status;

constexpr const char* kCheckCaption = "Datenbank überprüfen";

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Rebuilds the index file: held exclusively, the old file is erased and
// every order created anew; while others have the table open the orders
// are replaced in the existing file. False when not every order was built.
[[nodiscard]] bool rebuildIndex(const std::string& tableFile, const TableClass& cls, MaintenanceUi& ui,
                                ProgressTarget* given, const char* caption) {
  xbase::Table table;
  const bool exclusive = table.open(tableFile, {.exclusive = true}).ok();
  if (exclusive) {
    // One that cannot be erased keeps its name: its orders are replaced below.
    (void)xbase::eraseCompanionFiles(table, xbase::kCdx);
  } else if (!table.open(tableFile).ok()) {
    return false;
  }
  std::unique_ptr<ProgressTarget> own;
  ProgressTarget* window = given;
  if (!window && table.recCount() > kRebuildWindowAbove) {
    own = ui.progressWindow();
    own->setCaption(caption);
    own->Show();
    window = own.get();
  }
  if (window) {
    window->MESSAGE("Neuer Index anlegen für " + table.path() + ".");
    ui.processMessages();
  }
  const bool built = CREATEINDEX(table, &cls);
  if (own) own->EndDialog();
  const bool closed = table.close().ok();
  return built && closed;
}

enum class Variant { Current, Older };

// One check; the older variant hands back the table it holds. `ready`
// tells whether the table ends with the declared structure and orders.
std::unique_ptr<xbase::Table> runCheck(const std::string& tableFile, std::string_view className, MaintenanceUi& ui,
                                       ProgressTarget* progress, Variant variant, bool* ready) {
  QX_TRACE(variant == Variant::Older ? "DBCHECKALT" : "DBCHECK");
  *ready = false;
  if (blank(tableFile)) return nullptr;
  const TableClass* cls = findTableClass(className);
  if (!cls) return nullptr;
  const bool older = variant == Variant::Older;
  const std::string backup = globalSettingsFolder();

  auto table = std::make_unique<xbase::Table>();
  bool created = false;
  bool goOn = true;
  while (goOn) {
    goOn = false;
    QX_LINE();
    Status s = table->open(tableFile);
    if (!s.ok()) {
      // Recovery by the class of the error.
      if (s.code() == Code::MemoMissing) {
        if (!older) ui.alert("Ernster Fehler!", "Eine FPT-Datei fehlt!\r\nProgrammabbruch unvermeidbar!");
        QX_LINE();
        xbase::raiseError(s, "DBCHECK");
      } else if (s.osCode() == xbase::kOsFileNotFound && !created) {
        created = true;
        QX_LINE();
        if (!CREATEDB(tableFile, *cls)) {
          QX_LINE();
          xbase::raiseError(Status(Code::Io, tableFile, "create"), "DBCHECK");
        } else {
          xbase::Table fresh;
          QX_LINE();
          bool indexed = fresh.open(tableFile, {.exclusive = true}).ok() && CREATEINDEX(fresh, cls);
          indexed = fresh.close().ok() && indexed;
          if (indexed) goOn = true;
          else if (older) QX_LINE(), xbase::raiseError(Status(Code::Io, tableFile, "index"), "DBCHECK");
          else ui.alert(kCheckCaption, indexFailedText(tableFile));
        }
      } else if (s.osCode() != xbase::kOsSharingViolation && s.osCode() != xbase::kOsFileNotFound && older) {
        QX_LINE();
        xbase::raiseError(s, "DBCHECK");
      }
      continue;
    }

    QX_LINE();
    const Structure declared = FIELDDESC2STRUCT(cls->fieldDesc());
    if (!AEQUAL(declared, DBSTRUCT(*table))) {
      ui.alert("ACHTUNG", structureAlertText(tableFile));
      QX_LINE();
      if (!CHANGEDBSTRUCTURE(*table, *cls, declared, ui, progress, !older, backup)) {
        (void)table->close();  // closed by the conversion already
        break;
      }
      if (!table->open(tableFile).ok()) break;
    }
    *ready = true;
    if (ordersDiffer(*table, *cls)) {
      (void)table->close();  // only read here
      QX_LINE();
      *ready = rebuildIndex(tableFile, *cls, ui, progress, older ? "Database check" : kCheckCaption);
      if (!*ready) ui.alert(older ? "Database check" : kCheckCaption, indexFailedText(tableFile));
      // A table that does not open again is handed back as none (below).
      if (older) (void)table->open(tableFile);
    }
  }
  if (!older || !table->isOpen()) {
    (void)table->close();  // only read here
    return nullptr;
  }
  return table;
}

}  // namespace

std::string structureAlertText(const std::string& tableFile) {
  return "Die Struktur der Datenbank\r\n\r\n" + cp1252::upperUtf8(fileBaseName(ALLTRIM(tableFile))) +
         "\r\n\r\nmuss angepasst werden!";
}

std::string renameFailedText(const std::string& tableFile) {
  return "Umbenennen der Datei " + tableFile + " nicht möglich!\r\nDie Datei wird wahrscheinlich anderweitig gerade benutzt.";
}

std::string createFailedText(const std::string& tempPath) {
  return "Datei konnte nicht angelegt werden: \r\n" + tempPath;
}

std::string conversionRefusedText(const std::string& tableFile, const SystemCause& cause) {
  return "Die Struktur der Tabelle \u201E" + fileBaseName(ALLTRIM(tableFile)) +
         ".dbf\u201C konnte nicht angepasst werden. " + cause.cause + " Die Tabelle wurde nicht verändert.\r\n" +
         cause.todo;
}

std::string indexFailedText(const std::string& tableFile) {
  return "Der Index der Tabelle \u201E" + fileBaseName(ALLTRIM(tableFile)) +
         ".dbf\u201C konnte nicht neu angelegt werden; ihm fehlen Sortierungen, die das Programm braucht. Die "
         "Datensätze selbst sind davon nicht betroffen.\r\nBitte prüfen Sie, ob auf dem Datenträger genug Platz ist und "
         "der Datenordner beschrieben werden darf, und wählen Sie dann \"Weiteres\" > \"Daten reorganisieren\".";
}

bool DBCHECK(const std::string& tableFile, std::string_view className, MaintenanceUi& ui, ProgressTarget* progress) {
  bool ready = false;
  runCheck(tableFile, className, ui, progress, Variant::Current, &ready);
  return ready;
}

bool DBCHECK(const std::string& tableFile, std::string_view className, ProgressTarget* progress) {
  return DBCHECK(tableFile, className, maintenanceUi(), progress);
}

std::unique_ptr<xbase::Table> DBCHECKALT(const std::string& tableFile, std::string_view className,
                                         MaintenanceUi& ui, ProgressTarget* progress) {
  bool ready = false;
  return runCheck(tableFile, className, ui, progress, Variant::Older, &ready);
}

bool CHANGEDBSTRUCTURE(xbase::Table& table, const TableClass& cls, const Structure& declared, MaintenanceUi& ui,
                       ProgressTarget* progress, bool withResultInfo, const std::string& backupFolder) {
  QX_TRACE("CHANGEDBSTRUCTURE");
  const std::string path = table.path();
  const std::string memo = table.memoPath();
  const std::string folder = win::folderOf(path);
  const std::string base = fileBaseName(path);
  (void)table.close();  // the caller's, only read
  auto finish = [&](bool ok) {
    if (withResultInfo) ui.infoValue(ok ? "OK" : "Nicht OK");
    return ok;
  };

  // The first failure's Status; false once there is one.
  Status why;
  auto kept = [&why](Status s) {
    if (!s.ok() && why.ok()) why = std::move(s);
    return why.ok();
  };
  // Tells the reason the system gave for the failure, else `otherwise` (none when empty).
  auto tell = [&](const std::string& otherwise) {
    const SystemCause cause = systemCause(why);
    if (cause || !otherwise.empty())
      ui.info("Datenbankstruktur ändern", cause ? conversionRefusedText(path, cause) : otherwise);
  };

  // The new table, under a unique name beside the old one.
  std::string tmp;
  QX_LINE();
  if (kept(xbase::makeTempFile(folder.empty() ? "." : folder, ".dbf", &tmp)))
    kept(win::failAt(failpoint::kChangeCreate) ? Status(Code::Io, tmp, "change.create")
                                               : xbase::Table::create(tmp, toFieldDefs(declared)));
  if (!why.ok()) {
    // A temporary table left behind is tidied at the next start; the failure is told here.
    if (!tmp.empty()) (void)xbase::eraseTableFiles(tmp);
    tell(createFailedText(tmp));
    return finish(false);
  }
  // A temporary table left behind is tidied at the next start.
  auto dropTemp = [&] { (void)xbase::eraseTableFiles(tmp); };

  // The old table held exclusively: nobody changes it while it is copied.
  xbase::Table old;
  if (!kept(win::failAt(failpoint::kChangeLock) ? Status(Code::SharingViolation, path, "change.lock")
                                                : old.open(path, {.exclusive = true}))) {
    dropTemp();
    tell(renameFailedText(path));
    return finish(false);
  }
  xbase::Table fresh;
  bool ok = kept(fresh.open(tmp, {.exclusive = true}));
  std::unique_ptr<ProgressTarget> own;
  ProgressTarget* window = progress;
  if (ok && !window && old.recCount() > kConversionWindowAbove) {
    own = ui.progressWindow();
    own->setCaption("Datenbank überprüfen");
    own->Show();
    window = own.get();
  }
  if (window) {
    window->MESSAGE("Datenbankstruktur ändern für " + base + ".");
    ui.processMessages();
  }
  // A damaged record is never carried into a new table.
  if (ok) ok = damagedRecords(old).empty();
  QX_LINE();
  CopyResult copied;
  if (ok) ok = COPYDB(old, fresh, window, &copied) && !win::failAt(failpoint::kChangeCopy);
  if (!ok) kept(copied.status);
  if (own) own->EndDialog();
  ok = kept(fresh.close()) && ok;

  // The old files stay recoverable as "Alt_" copies.
  const std::string keep = win::withSlash(backupFolder.empty() ? folder : backupFolder);
  const std::string altDbf = keep + "Alt_" + base + ".dbf";
  const std::string altFpt = keep + "Alt_" + base + ".fpt";
  QX_LINE();
  if (ok) ok = !win::failAt(failpoint::kChangeBackup) && kept(copyPairAside(path, memo, altDbf, altFpt));
  // The exclusive hold lasts until the swap: nobody can change the table in between.
  if (ok) ok = sameContent(path, altDbf) && (memo.empty() || sameContent(memo, altFpt));
  QX_LINE();
  if (ok)
    ok = !win::failAt(failpoint::kChangeReplace) && kept(xbase::replaceTableFiles(old, tmp, xbase::kDbf | xbase::kFpt));
  (void)old.close();  // only read
  dropTemp();
  if (!ok) {
    tell({});  // the table as it was
    return finish(false);
  }

  // The records are converted; without its orders the table is not ready all the same.
  xbase::Table indexed;
  bool built = indexed.open(path, {.exclusive = true}).ok();
  if (built) {
    // One that cannot be erased keeps its name: CREATEINDEX replaces its orders.
    (void)xbase::eraseCompanionFiles(indexed, xbase::kCdx);
    QX_LINE();
    built = CREATEINDEX(indexed, &cls);
  }
  built = indexed.close().ok() && built;
  if (!built) ui.alert(kCheckCaption, indexFailedText(path));
  return finish(built);
}

bool CREATEDB(const std::string& tableFile, const TableClass& cls) {
  QX_TRACE("CREATEDB");
  QX_LINE();
  return createTable(tableFile, cls).ok();
}

Status createTable(const std::string& tableFile, const TableClass& cls) {
  if (win::failAt(failpoint::kCreateDb)) return Status(Code::Io, tableFile, failpoint::kCreateDb);
  return xbase::Table::create(tableFile, toFieldDefs(DBSTRUCTFROMSERVERCLASS(cls)));
}

bool ordersDiffer(xbase::Table& table, const TableClass& cls) {
  const IndexList list = cls.indexList();
  if (list.empty()) return false;
  for (const OrderEntry& e : list.front().orders) {
    OrderInfo info;
    if (!readOrder(table, e.name, &info)) return true;
    if (info.unique == e.duplicates || info.descending == e.ascending ||
        cp1252::upperUtf8(info.key) != cp1252::upperUtf8(e.key) ||
        cp1252::upperUtf8(info.condition) != cp1252::upperUtf8(e.condition))
      return true;
  }
  return false;
}

std::uint32_t& progressCounter() {
  static std::uint32_t counter = 0;
  return counter;
}

std::uint32_t expectedEvaluations(std::size_t orders, std::uint32_t records) {
  return static_cast<std::uint32_t>(orders * records / 100);
}

bool PROGRESS(ProgressTarget* progress, std::uint32_t expected) {
  QX_TRACE("PROGRESS");
  if (!progress) return true;
  ++progressCounter();
  QX_LINE();
  if (expected > 0) progress->PERCENT(progressCounter() * 100.0 / expected);
  return true;
}

bool CREATEINDEX_ALT(xbase::Table& table, const TableClass& cls, ProgressTarget* progress) {
  QX_TRACE("CREATEINDEX_ALT");
  progressCounter() = 0;
  const std::uint32_t records = table.recCount();
  for (const IndexFileEntry& file : cls.indexList()) {
    const std::uint32_t expected = expectedEvaluations(file.orders.size(), records);
    for (const OrderEntry& order : file.orders) {
      QX_LINE();
      if (!createOrder(table, order, [&] { PROGRESS(progress, expected); })) return false;
    }
  }
  return true;
}

}  // namespace qx::data
