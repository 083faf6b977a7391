/*
 * Registers the four record-move commands; each calls `table()` anew when it runs, so it acts on
 * whatever table the getter returns at that moment.
 */
#include "data/ui/navigation.h"

#include <utility>

namespace qx::data {

void addRecordNavigation(gui::CommandTarget& target, std::function<xbase::DBSERVER*()> table) {
  target.addCommand("GOTOP", [table] { table()->GOTOP(); });
  target.addCommand("GOBOTTOM", [table] { table()->GOBOTTOM(); });
  target.addCommand("SKIPNEXT", [table] {
    xbase::DBSERVER* t = table();
    if (!t->SKIP(1) || t->EOF_()) t->GOBOTTOM();
  });
  // Only this last lambda takes `table` by move; the three before it hold copies, so it must stay
  // last.
  target.addCommand("SKIPPREVIOUS", [table = std::move(table)] {
    xbase::DBSERVER* t = table();
    if (!t->SKIP(-1) || t->BOF()) t->GOTOP();
  });
}

}  // namespace qx::data
