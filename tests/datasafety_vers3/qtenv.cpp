// One QApplication for the whole test program.
#include <gtest/gtest.h>

#include "platform/gui/app.h"

namespace {
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { qx::gui::ensureQtApplication(); }
};
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
