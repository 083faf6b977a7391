// Puts the C library's LC_NUMERIC to German (decimal comma) for its
// lifetime, as Qt does at start on a system with LANG=de_DE.UTF-8. Builds
// the locale into a temporary folder with localedef when the system has none.
#pragma once

#include <clocale>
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
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxlocale.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    ::setenv("LOCPATH", dir_.c_str(), 1);
    ownPath_ = true;
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~GermanNumbers() {
    std::setlocale(LC_NUMERIC, "C");
    if (ownPath_) ::unsetenv("LOCPATH");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  GermanNumbers(const GermanNumbers&) = delete;
  GermanNumbers& operator=(const GermanNumbers&) = delete;

  bool active() const { return active_; }

 private:
  std::string dir_;
  bool active_ = false;
  bool ownPath_ = false;
};

}  // namespace qx::test
