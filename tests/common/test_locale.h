// Locales of the C library for tests: the system's own, else one built
// with localedef into the build folder (and LOCPATH pointed there).
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qx::test {

// The folder for LOCPATH holding `name` (e.g. "tr_TR.ISO-8859-9") built
// from the locale source `input` and the character map `charmap`; "" when
// it cannot be built. Every test runs as a process of its own, so a locale
// is built once and kept for the following ones.
inline std::string builtLocale(const std::string& input, const std::string& charmap, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
#ifdef QX_BINARY_DIR
  const fs::path kept = fs::path(QX_BINARY_DIR) / "test-locale";
#else
  const fs::path kept = fs::temp_directory_path() / "qx-test-locale";
#endif
  const auto built = [&] { return fs::is_regular_file(kept / name / "LC_CTYPE", ec); };
  if (built()) return kept.string();
  fs::create_directories(kept, ec);
  std::string tmpl = (kept / ".build.XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return std::string();
  const std::string cmd =
      "localedef -i '" + input + "' -f '" + charmap + "' '" + tmpl + "/" + name + "' >/dev/null 2>&1";
  // Another test may have put its copy in place first; either will do.
  if (std::system(cmd.c_str()) == 0) ::rename((tmpl + "/" + name).c_str(), (kept / name).c_str());
  fs::remove_all(tmpl, ec);
  return built() ? kept.string() : std::string();
}

// Puts one category of the C library's locale to `name` for its lifetime
// (the system's locale, else the built one); back to "C" at the end.
class ScopedLocale {
 public:
  ScopedLocale(int category, const std::string& input, const std::string& charmap)
      : category_(category), name_(input + "." + charmap) {
    if (std::setlocale(category_, name_.c_str())) {
      active_ = true;
      return;
    }
    const std::string dir = builtLocale(input, charmap, name_);
    if (dir.empty()) return;
    ::setenv("LOCPATH", dir.c_str(), 1);
    ownPath_ = true;
    active_ = std::setlocale(category_, name_.c_str()) != nullptr;
  }
  ~ScopedLocale() {
    std::setlocale(category_, "C");
    if (ownPath_) ::unsetenv("LOCPATH");
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool active() const { return active_; }
  const std::string& name() const { return name_; }

 private:
  int category_;
  std::string name_;
  bool active_ = false;
  bool ownPath_ = false;
};

}  // namespace qx::test
