/*
 * Sends every box through one replaceable handler held in a function-local static. With no handler
 * set, the caption and text go to stderr and the box answers 1 (OK) at once. showInfoBox fixes the
 * caption "Information" and the type 0x40.
 */
#include "foundation/boxes.h"

#include <cstdio>
#include <utility>

namespace qx {

namespace {

BoxHandler& handler() {
  static BoxHandler h;
  return h;
}

int show(BoxKind kind, const std::string& caption, const std::string& text, unsigned type) {
  if (handler()) return handler()(kind, caption, text, type);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return 1;
}

}  // namespace

BoxHandler setBoxHandler(BoxHandler h) {
  // The old handler is moved out first and returned, so a caller can put it back later.
  BoxHandler prev = std::move(handler());
  handler() = std::move(h);
  return prev;
}

int showTextBox(const std::string& caption, const std::string& text, unsigned type) {
  return show(BoxKind::Text, caption, text, type);
}

void showInfoBox(const std::string& text) { show(BoxKind::Info, "Information", text, 0x40); }

}  // namespace qx
