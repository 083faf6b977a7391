// One QApplication for the whole test program (sockets, timers, windows).
#include <gtest/gtest.h>

#include "platform/gui/app.h"

namespace {
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { qx::gui::ensureQtApplication(); }
};
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

// Leaks inside the system's font configuration library are none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
