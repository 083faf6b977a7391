/*
 * Creates one index order in a table's .cdx file and reads one back through xbase::IndexBag.
 * createOrder opens the existing companion index file, or creates one at the path bagPathOf
 * derives. It then adds the order and closes the bag, and it sets the table's structural-index
 * flag only when it holds the table exclusively and may write. readOrder opens the file read-only
 * and copies one tag's key, condition and flags.
 */
#include "data/orders.h"

#include "platform/xbase/files.h"
#include "platform/xbase/server_bag.h"

namespace qx::data {

namespace {

// The table's own index file: folder and base name of the table, ".cdx".
std::string bagPathOf(const xbase::Table& table) {
  const std::string found = xbase::findCompanion(table.path(), ".cdx");
  // An existing companion file keeps the name findCompanion found; otherwise the table's path with
  // ".cdx" is used.
  return found.empty() ? xbase::withExtension(table.path(), ".cdx") : found;
}

}  // namespace

bool createOrder(xbase::Table& table, const OrderEntry& order, const std::function<void()>& step) {
  if (!table.isOpen()) return false;
  const std::string path = bagPathOf(table);
  xbase::IndexBag bag(table);
  xbase::Status s;
  if (xbase::findCompanion(table.path(), ".cdx").empty()) {
    s = bag.create(path);
  } else {
    s = bag.open(path, false);
    // An index file that cannot be read is only replaced by its sole user.
    if (!s.ok() && table.exclusive()) s = bag.create(path);
  }
  if (!s.ok()) return false;
  xbase::OrderSpec spec;
  spec.name = order.name;
  spec.key = order.key;
  spec.condition = order.condition;
  // The entry's flags are the opposite of the spec's: duplicates true gives unique false, and
  // ascending true gives descending false.
  spec.unique = !order.duplicates;
  spec.descending = !order.ascending;
  s = bag.createOrders({spec}, step);
  bag.close();
  // On a shared or read-only open, the order is still created and true is returned, but the table
  // header is left unchanged.
  if (s.ok() && table.exclusive() && !table.readOnly())
    s = table.setFlags(table.flags() | xbase::Table::kFlagStructuralIndex);
  return s.ok();
}

bool readOrder(xbase::Table& table, const std::string& name, OrderInfo* out) {
  if (!table.isOpen()) return false;
  const std::string path = xbase::findCompanion(table.path(), ".cdx");
  if (path.empty()) return false;
  xbase::IndexBag bag(table);
  // Opened read-only, so reading an order never alters the index file.
  if (!bag.open(path, true).ok()) return false;
  const int i = bag.find(name);
  // An order that is not found gives false and leaves out untouched.
  if (i < 0) return false;
  const xbase::BagTag& t = bag.tags()[static_cast<std::size_t>(i)];
  out->key = t.key.text();
  // An invalid condition is returned as an empty string.
  out->condition = t.condition.valid() ? t.condition.text() : std::string();
  out->unique = t.unique;
  out->descending = t.descending;
  return true;
}

}  // namespace qx::data
