// Reorganisation and index rebuild (`WINSHELL:REORGANISATION`, `CREATEINDEX`).
//
// Each table is opened exclusively first; only a table held so is packed
// and gets a new index file with every order its class declares. A table
// in use elsewhere is left exactly as it was, named in a box and marked
// ":  FEHLER" in the protocol, as is a table whose pack or orders failed.
#pragma once

#include <ctime>

#include "data/filecheck.h"
#include "data/schema.h"
#include "data/services.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

namespace qx::data {

// Who asks for the reorganisation. While other workstations work, the
// user's command is refused; the one after the check at start only waits,
// and the program is used as usual meanwhile.
enum class ReorgCaller { Command, AfterCheck };

// True when every table was packed and got all its orders.
[[nodiscard]] bool reorganisation(const MaintenanceFolders& folders, MaintenanceUi& ui, const std::tm& when,
                                  ReorgCaller caller = ReorgCaller::Command);
bool REORGANISATION(MaintenanceUi& ui);
bool REORGANISATION();

// `WINSHELL:REORGANISATION_ALT`: packs both tables only, with a two-step progress dialog.
bool reorganisationAlt(const MaintenanceFolders& folders, MaintenanceUi& ui);
bool REORGANISATION_ALT(MaintenanceUi& ui);
bool REORGANISATION_ALT();

// `CREATEINDEX`: creates every order of the class's index list, in list
// order, in the table's own index file; false at the first order that
// fails (the later ones are not created). No class: nothing, true.
[[nodiscard]] bool CREATEINDEX(xbase::Table& table, const TableClass* cls);
// The same on an open table server, through its order creation.
[[nodiscard]] bool CREATEINDEX(xbase::DBSERVER& server, const TableClass* cls);

// Makes the order `name` of the class's index list controlling. When the
// index lacks it, every declared order the index lacks (all of them when
// the index file is not usable) is built first, as CREATEINDEX builds them.
// False when `name` is not declared or cannot be built; the controlling
// order and the record are then the ones before the call.
[[nodiscard]] bool useDeclaredOrder(xbase::DBSERVER& server, const TableClass& cls, std::string_view name);

// The box of the reorganisation after the check while other workstations work.
std::string reorganisationWaitsText();

// The text of the box that names a table the reorganisation could not handle.
std::string reorganisationProblemText(const std::string& tableFile);

// Fail points of reorganisation (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kReorgPack[] = "reorg.pack";      // packing a table
inline constexpr char kIndexCreate[] = "index.create";  // creating an index order (asked per order)
}  // namespace failpoint

}  // namespace qx::data
