#include "data/orders.h"

namespace qx::data {

// Filled in over the index layer of the table server.
bool createOrder(xbase::Table&, const OrderEntry&, const std::function<void()>&) { return false; }
bool readOrder(xbase::Table&, const std::string&, OrderInfo*) { return false; }

}  // namespace qx::data
