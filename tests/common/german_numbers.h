// Puts the C library's LC_NUMERIC to German (decimal comma) for its
// lifetime, as Qt does at start on a system with LANG=de_DE.UTF-8. Builds
// the locale with localedef when the system has none.
#pragma once

#include "tests/common/test_locale.h"

namespace qx::test {

class GermanNumbers {
 public:
  GermanNumbers() : locale_(LC_NUMERIC, "de_DE", "UTF-8") {}

  bool active() const { return locale_.active(); }

 private:
  ScopedLocale locale_;
};

}  // namespace qx::test
