// The record moves of the data windows' menu: first, last, next, previous.
#pragma once

#include <functional>

#include "platform/gui/command.h"
#include "platform/xbase/server.h"

namespace qx::data {

// Registers GOTOP, GOBOTTOM, SKIPNEXT and SKIPPREVIOUS on `target`, acting on
// the table `table()` returns; a move past either end stays on the last or
// first record.
void addRecordNavigation(gui::CommandTarget& target, std::function<xbase::DBSERVER*()> table);

}  // namespace qx::data
