// Puts the C library's LC_NUMERIC to German (decimal comma) for its
// lifetime, as Qt does at start on a system with LANG=de_DE.UTF-8. Builds
// the locale with localedef when the system has none.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qx::test {

class GermanNumbers {
 public:
  GermanNumbers() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      active_ = true;
      return;
    }
    const std::string& dir = builtLocale();
    if (dir.empty()) return;
    ::setenv("LOCPATH", dir.c_str(), 1);
    ownPath_ = true;
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~GermanNumbers() {
    std::setlocale(LC_NUMERIC, "C");
    if (ownPath_) ::unsetenv("LOCPATH");
  }
  GermanNumbers(const GermanNumbers&) = delete;
  GermanNumbers& operator=(const GermanNumbers&) = delete;

  bool active() const { return active_; }

 private:
  // The folder with the built locale, "" when it cannot be built. Every
  // test runs as a process of its own, so the locale is built once into the
  // build folder and kept there for the following ones.
  static const std::string& builtLocale() {
    static const std::string dir = [] {
      namespace fs = std::filesystem;
      std::error_code ec;
#ifdef QX_BINARY_DIR
      const fs::path kept = fs::path(QX_BINARY_DIR) / "test-locale";
#else
      const fs::path kept = fs::temp_directory_path() / "qx-test-locale";
#endif
      if (fs::is_regular_file(kept / "de_DE.UTF-8" / "LC_NUMERIC", ec)) return kept.string();
      std::string tmpl = (kept.parent_path() / "test-locale.XXXXXX").string();
      if (!::mkdtemp(tmpl.data())) return std::string();
      const std::string cmd = "localedef -i de_DE -f UTF-8 '" + tmpl + "/de_DE.UTF-8' >/dev/null 2>&1";
      const bool built = std::system(cmd.c_str()) == 0;
      // Another test may have put its copy in place first; either will do.
      if (built && ::rename(tmpl.c_str(), kept.c_str()) == 0) return kept.string();
      fs::remove_all(tmpl, ec);
      return fs::is_regular_file(kept / "de_DE.UTF-8" / "LC_NUMERIC", ec) ? kept.string() : std::string();
    }();
    return dir;
  }

  bool active_ = false;
  bool ownPath_ = false;
};

}  // namespace qx::test
