#include "data/reorganisation.h"

#include "data/orders.h"
#include "data/protocol.h"
#include "data/tablecheck.h"
#include "data/tools.h"
#include "platform/xbase/files.h"

namespace qx::data {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Pack and rebuild one table; false when it could not be held exclusively
// or a step failed.
bool reorganiseTable(const std::string& file, const TableClass& cls) {
  xbase::Table table;
  if (!table.open(file, {.exclusive = true}).ok()) return false;
  if (!damagedRecords(table).empty()) return false;  // packing would make the damage permanent
  // The old index file goes first, so no index can outlive the record numbers it points to.
  if (!xbase::eraseCompanionFiles(table, xbase::kCdx).ok()) return false;
  const bool packed = !xbase::failAt("reorg.pack") && table.pack().ok();
  // A failed pack leaves the records as they were; they get their orders all the same.
  const bool indexed = CREATEINDEX(table, &cls);
  const bool ok = packed && indexed;
  table.close();
  return ok;
}

}  // namespace

std::string reorganisationProblemText(const std::string& tableFile) {
  return "Es ist ein Problem beim Reorganisieren der folgenden Datei aufgetreten:\r\n" + tableFile;
}

bool CREATEINDEX(xbase::Table& table, const TableClass* cls) {
  if (!cls) return true;
  const IndexList list = DBINDEXLISTFROMSERVERCLASS(*cls);
  for (const IndexFileEntry& file : list)
    for (const OrderEntry& order : file.orders)
      if (xbase::failAt("index.create") || !createOrder(table, order)) return false;
  return true;
}

bool CREATEINDEX(xbase::DBSERVER& server, const TableClass* cls) {
  if (!cls) return true;
  if (!server.USED()) return false;
  const IndexList list = DBINDEXLISTFROMSERVERCLASS(*cls);
  for (const IndexFileEntry& file : list) {
    for (const OrderEntry& order : file.orders) {
      if (!server.SETORDERCONDITION(order.condition, !order.ascending)) return false;
      if (xbase::failAt("index.create") || !server.CREATEORDER(order.name, "", order.key, !order.duplicates))
        return false;
    }
  }
  return true;
}

// The first damaged or unreadable table of the list; the reorganisation
// then touches none of them.
bool refuseDamaged(const std::vector<std::pair<std::string, const TableClass*>>& list, MaintenanceUi& ui,
                   const std::string& caption) {
  for (const auto& [file, cls] : list) {
    if (!fileExists(file)) continue;
    const TableCheck check = checkTable(file);
    if (check.status.ok() || check.status.code() == xbase::Code::SharingViolation) continue;
    ui.alert(caption, refusalText(check));
    return true;
  }
  return false;
}

bool reorganisation(const MaintenanceFolders& folders, MaintenanceUi& ui, const std::tm& when) {
  const auto list = tableList(1, folders.data);
  ui.waitCursor(true);
  ProtocolFile proto(withSlash(folders.settings) + std::string(kReorgProtocolName), kReorgProtocolTitle, when);
  if (refuseDamaged(list, ui, "Reorganisation")) {
    for (const auto& [file, cls] : list) proto.writeLine(protocolName30(trimmed(fileBaseName(file))) + std::string(kReorgFailed));
    proto.close();
    ui.waitCursor(false);
    return false;
  }
  bool all = true;
  for (const auto& [file, cls] : list) {
    proto.write(protocolName30(trimmed(fileBaseName(file))));
    const bool ok = reorganiseTable(file, *cls);
    if (!ok) ui.info("Information", reorganisationProblemText(file));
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
  const std::string data = withSlash(folders.data);
  if (refuseDamaged(tableList(1, data), ui, "Reorganisation")) return false;
  auto progress = ui.stepProgress("Reorganisation", 2);
  bool all = true;
  const std::pair<const char*, const char*> steps[] = {{"Schüler", "Schueler.DBF"}, {"Projekte", "Projekte.DBF"}};
  for (int n = 0; n < 2; ++n) {
    progress->step(n + 1, steps[n].first);
    // The server's pack rebuilds the orders of its open index file.
    xbase::DBSERVER table(data + steps[n].second, false);
    const bool ok = table.USED() && !xbase::failAt("reorg.pack") && table.PACK();
    table.CLOSE();
    all = all && ok;
  }
  progress->ENDDIALOG();
  return all;
}

bool REORGANISATION_ALT(MaintenanceUi& ui) { return reorganisationAlt(currentFolders(), ui); }
bool REORGANISATION_ALT() { return REORGANISATION_ALT(maintenanceUi()); }

}  // namespace qx::data
