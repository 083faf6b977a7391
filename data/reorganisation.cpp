#include "data/reorganisation.h"

#include "data/orders.h"
#include "data/protocol.h"
#include "data/tablecheck.h"
#include "data/tools.h"
#include "data/userregister.h"
#include "data/writeprotect.h"
#include "data/writerlease.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"

namespace qx::data {

namespace {

// Stopped: a step the data folder's gate or fence refused (another
// workstation holds the folder, or this one's right to write lapsed on the
// way) ended it there; StoppedIndexGone: after the old index was erased.
enum class Reorg { Done, Failed, InUse, Stopped, StoppedIndexGone };

bool refusedStep(const xbase::Status& s) {
  return s.code() == xbase::Code::Fenced || s.code() == xbase::Code::LockRefused || s.code() == xbase::Code::Replaced;
}

// Pack and rebuild one table, under one right to write (writegate.h) asked
// before every step: a refused step ends it.
Reorg reorganiseTable(const std::string& file, const TableClass& cls) {
  xbase::WriteRight right;
  if (!right.take(file)) return Reorg::Stopped;
  xbase::Table table;
  if (const xbase::Status s = table.open(file, {.exclusive = true}); !s.ok()) {
    if (!right.holds()) return Reorg::Stopped;
    return s.code() == xbase::Code::SharingViolation ? Reorg::InUse : Reorg::Failed;
  }
  if (!damagedRecords(table).empty()) return Reorg::Failed;  // packing would make the damage permanent
  // The old index file goes first, so no index can outlive the record numbers it points to.
  if (const xbase::Status s = xbase::eraseCompanionFiles(table, xbase::kCdx); !s)
    return refusedStep(s) || !right.holds() ? Reorg::Stopped : Reorg::Failed;
  bool packed = false;
  if (!win::failAt(failpoint::kReorgPack)) {
    const xbase::Status s = table.pack();
    if ((!s && refusedStep(s)) || !right.holds()) {
      (void)table.close();  // nothing more is written
      return Reorg::StoppedIndexGone;
    }
    packed = s.ok();
  }
  // A failed pack leaves the records as they were; they get their orders all the same.
  const bool indexed = CREATEINDEX(table, &cls);
  const bool closed = table.close().ok();
  if (!right.holds()) return Reorg::StoppedIndexGone;
  return packed && indexed && closed ? Reorg::Done : Reorg::Failed;
}

// What a reorganisation that stopped at `file` tells: why, and what was left as it was.
std::string stoppedText(const std::string& dataFolder, const std::string& file, bool indexGone) {
  const std::optional<std::string> refused = writeRefusalText(dataFolder);
  if (!indexGone && refused && *refused != kLeaseLapsedText) return *refused;  // held elsewhere: nothing was done
  return "Die Reorganisation wurde bei der Tabelle \u201E" + fileBaseName(file) +
         "\u201C abgebrochen: Dieser Arbeitsplatz war eine Weile angehalten oder ohne Verbindung zum "
         "Datenverzeichnis (zum Beispiel im Ruhezustand), oder ein anderer Arbeitsplatz \u00E4ndert gerade die "
         "Daten.\r\n" +
         (indexGone ? std::string("Ihre Datens\u00E4tze sind alle erhalten; nur ihr Index war schon entfernt oder "
                                  "nicht mehr vollst\u00E4ndig und wird neu aufgebaut, sobald die Tabelle wieder "
                                  "ge\u00F6ffnet wird.")
                    : std::string("Die Tabelle blieb, wie sie war.")) +
         " Die \u00FCbrigen Tabellen wurden nicht reorganisiert.\r\nDie Reorganisation wird beim n\u00E4chsten "
         "Start wiederholt.";
}

constexpr const char* kReorgNotNow = "Datenbankreorganisation";

}  // namespace

std::string reorganisationWaitsText() {
  return std::string(kOthersActive) + "\r\n" + kReorgNotNow + " im Moment nicht möglich!\r\n\r\n" +
         "Sie können trotzdem ganz normal mit dem Programm arbeiten. Nur das Aufräumen der Tabellen wartet, bis "
         "QX-Projekt an den anderen Arbeitsplätzen beendet ist; die Tabellen bleiben bis dahin, wie sie sind. Das "
         "Aufräumen geschieht von selbst beim nächsten Start, an dem sonst niemand mit QX-Projekt arbeitet.";
}

std::string reorganisationProblemText(const std::string& tableFile) {
  return "Es ist ein Problem beim Reorganisieren der folgenden Datei aufgetreten:\r\n" + tableFile;
}

bool CREATEINDEX(xbase::Table& table, const TableClass* cls) {
  QX_TRACE("CREATEINDEX");
  if (!cls) return true;
  QX_LINE();
  const IndexList list = DBINDEXLISTFROMSERVERCLASS(*cls);
  for (const IndexFileEntry& file : list) {
    for (const OrderEntry& order : file.orders) {
      QX_LINE();
      if (win::failAt(failpoint::kIndexCreate) || !createOrder(table, order)) return false;
    }
  }
  return true;
}

bool CREATEINDEX(xbase::DBSERVER& server, const TableClass* cls) {
  QX_TRACE("CREATEINDEX");
  if (!cls) return true;
  QX_LINE();
  if (!server.USED()) return false;
  QX_LINE();
  const IndexList list = DBINDEXLISTFROMSERVERCLASS(*cls);
  for (const IndexFileEntry& file : list) {
    for (const OrderEntry& order : file.orders) {
      QX_LINE();
      if (!server.SETORDERCONDITION(order.condition, !order.ascending)) return false;
      QX_LINE();
      if (win::failAt(failpoint::kIndexCreate) || !server.CREATEORDER(order.name, "", order.key, !order.duplicates))
        return false;
    }
  }
  return true;
}

bool useDeclaredOrder(xbase::DBSERVER& server, const TableClass& cls, std::string_view name) {
  QX_TRACE("useDeclaredOrder");
  if (server.SETORDER(name)) return true;
  if (!server.USED()) return false;
  const IndexList list = DBINDEXLISTFROMSERVERCLASS(cls);
  bool declared = false;
  for (const IndexFileEntry& file : list)
    for (const OrderEntry& order : file.orders) declared = declared || cp1252::equalNoCase(order.name, name);
  if (!declared) return false;
  const std::string before = server.ORDERNAME();
  const std::uint32_t recno = server.EOF_() ? 0 : server.RECNO();
  bool built = true;
  for (const IndexFileEntry& file : list)
    for (const OrderEntry& order : file.orders) {
      if (!built || server.ORDERINFO(order.name)) continue;
      QX_LINE();
      (void)server.SETORDERCONDITION(order.condition, !order.ascending);  // always true
      built = !win::failAt(failpoint::kIndexCreate) && server.CREATEORDER(order.name, "", order.key, !order.duplicates);
    }
  if (built && server.SETORDER(name)) return true;
  // Back where the caller stood; an order that cannot be set again leaves the natural one.
  if (!server.SETORDER(before)) (void)server.SETORDER(0);
  if (recno != 0) (void)server.GOTO(recno);
  else (void)server.GOTOP();
  return false;
}

// Write protection, or the first damaged or unreadable table of the list,
// told in a box; the reorganisation then touches none of them.
bool refuseUnusable(const std::string& dataFolder, const std::vector<std::pair<std::string, const TableClass*>>& list,
                    MaintenanceUi& ui, const std::string& caption) {
  if (const auto locked = writeProtectedTables(dataFolder); !locked.empty()) {
    ui.alert(caption, writeProtectedRefusal(locked, dataFolder));
    return true;
  }
  for (const auto& [file, cls] : list) {
    if (const auto special = specialFilesOf(file); !special.empty()) {
      ui.alert(caption, specialFilesText(special));
      return true;
    }
    if (!win::isRegularFileNoCase(file)) continue;
    const TableCheck check = checkTable(file);
    if (check.status.ok() || check.status.code() == xbase::Code::SharingViolation) continue;
    ui.alert(caption, refusalText(check));
    return true;
  }
  return false;
}

bool reorganisation(const MaintenanceFolders& folders, MaintenanceUi& ui, const std::tm& when, ReorgCaller caller) {
  QX_TRACE("WINSHELL:REORGANISATION");
  // Empty while no other workstation works.
  const auto othersBusy = [&] {
    std::string refusal = othersActiveRefusal(folders.data, kReorgNotNow);
    return (refusal.empty() || caller == ReorgCaller::Command) ? refusal : reorganisationWaitsText();
  };
  // Another workstation at work: its tables are not replaced under it, whatever its locks reach.
  if (const std::string busy = othersBusy(); !busy.empty()) {
    ui.info("Hinweis", busy);
    return false;
  }
  const auto list = tableList(1, folders.data);
  ui.waitCursor(true);
  ProtocolFile proto(win::withSlash(folders.settings) + std::string(kReorgProtocolName), kReorgProtocolTitle, when);
  if (refuseUnusable(folders.data, list, ui, "Reorganisation")) {
    for (const auto& [file, cls] : list) proto.writeLine(protocolName30(ALLTRIM(fileBaseName(file))) + std::string(kReorgFailed));
    proto.close();
    ui.waitCursor(false);
    return false;
  }
  bool all = true;
  bool toldBusy = false;
  bool stopped = false;
  for (const auto& [file, cls] : list) {
    QX_LINE();
    proto.write(protocolName30(ALLTRIM(fileBaseName(file))));
    // A refused step ended the reorganisation: the other tables are left as they are.
    if (stopped) {
      proto.writeLine(kReorgFailed);
      continue;
    }
    const Reorg r = reorganiseTable(file, *cls);
    if (r == Reorg::Stopped || r == Reorg::StoppedIndexGone) {
      stopped = true;
      all = false;
      ui.info("Hinweis", stoppedText(folders.data, file, r == Reorg::StoppedIndexGone));
      proto.writeLine(kReorgFailed);
      continue;
    }
    const bool ok = r == Reorg::Done;
    // A table held elsewhere while another workstation entered meanwhile: that is what the user is told.
    std::string busy = r == Reorg::InUse ? othersBusy() : std::string();
    // Refused by this workstation's own gate (the data folder held elsewhere, an unusable register folder).
    if (busy.empty() && !ok)
      if (const auto refused = writeRefusalText(folders.data)) busy = *refused;
    if (!busy.empty()) {
      if (!toldBusy) ui.info("Hinweis", busy);
      toldBusy = true;
    } else if (!ok) {
      ui.info("Information", reorganisationProblemText(file));
    }
    proto.writeLine(ok ? kReorgOk : kReorgFailed);
    all = all && ok;
  }
  proto.close();
  ui.waitCursor(false);
  return all;
}

bool REORGANISATION(MaintenanceUi& ui) { return reorganisation(currentFolders(), ui, localNow()); }
bool REORGANISATION() { return REORGANISATION(maintenanceUi()); }

bool reorganisationAlt(const MaintenanceFolders& folders, MaintenanceUi& ui) {
  QX_TRACE("WINSHELL:REORGANISATION_ALT");
  const std::string data = win::withSlash(folders.data);
  if (const std::string busy = othersActiveRefusal(data, kReorgNotNow); !busy.empty()) {
    ui.info("Hinweis", busy);
    return false;
  }
  if (refuseUnusable(data, tableList(1, data), ui, "Reorganisation")) return false;
  auto progress = ui.stepProgress("Reorganisation", 2);
  bool all = true;
  const std::pair<const char*, const char*> steps[] = {{"Schüler", "Schueler.DBF"}, {"Projekte", "Projekte.DBF"}};
  // One right to write for both packs: a step it refuses ends the reorganisation.
  xbase::WriteRight right;
  const bool may = right.take(data + steps[0].second).ok();
  for (int n = 0; n < 2 && may; ++n) {
    progress->step(n + 1, steps[n].first);
    // The server's pack rebuilds the orders of its open index file.
    QX_LINE();
    xbase::DBSERVER table(data + steps[n].second, false);
    QX_LINE();
    const bool opened = table.USED() && right.holds();
    bool ok = opened && !win::failAt(failpoint::kReorgPack) && table.PACK();
    const bool refused = !ok && (!right.holds() || refusedStep(table.status()));
    QX_LINE();
    ok = table.CLOSE() && ok;
    all = all && ok;
    if (refused) {
      progress->ENDDIALOG();
      // Packed tables carry the write-pending mark until their orders are rebuilt: the next open does it.
      ui.info("Hinweis", stoppedText(data, data + steps[n].second, opened));
      return false;
    }
  }
  progress->ENDDIALOG();
  if (!may) ui.info("Hinweis", stoppedText(data, data + steps[0].second, false));
  return all && may;
}

bool REORGANISATION_ALT(MaintenanceUi& ui) { return reorganisationAlt(currentFolders(), ui); }
bool REORGANISATION_ALT() { return REORGANISATION_ALT(maintenanceUi()); }

}  // namespace qx::data
