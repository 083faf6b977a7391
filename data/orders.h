// Index orders of a table's production index file, as the maintenance
// needs them: create one order, read one back.
#pragma once

#include <functional>
#include <string>

#include "data/fielddesc.h"
#include "platform/xbase/table.h"

namespace qx::data {

// Creates (or replaces) the order in the table's own index file
// (folder and base name of the table, ".cdx"); the table is open.
// `step`, when given, is called once per 100 records evaluated.
[[nodiscard]] bool createOrder(xbase::Table& table, const OrderEntry& order, const std::function<void()>& step = {});

struct OrderInfo {
  std::string key;
  std::string condition;
  bool unique = false;
  bool descending = false;
};

// Reads the order of that name (case ignored) from the index file of the
// table; false when the file or the order is missing or unreadable.
[[nodiscard]] bool readOrder(xbase::Table& table, const std::string& name, OrderInfo* out);

}  // namespace qx::data
