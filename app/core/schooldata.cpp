#include "app/core/schooldata.h"

#include "app/core/folders.h"
#include "app/core/password.h"
#include "app/core/schooldata_testing.h"
#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

// Stands in CWP for a store that cannot be read: no record matches it.
constexpr const char* kUnreadable = "unlesbar";
int iterations = password::kDefaultIterations;

std::string storePath() { return win::resolveCase(globalSettingsFolder() + kSchoolStoreName); }

}  // namespace

void setPasswordIterations(int n) { iterations = n; }

void LOADSCHULDATEN() {
  QX_TRACE("LOADSCHULDATEN");
  std::string path = storePath();
  std::string name, place, record;
  if (win::existsNoCase(path)) {
    const auto bytes = win::isRegularFile(path) ? win::readFile(path) : std::nullopt;
    // A store whose last line has no line end was cut short: damaged, even
    // when what is left reads as an empty password.
    if (!bytes || (!bytes->empty() && bytes->back() != '\n')) {
      record = kUnreadable;
    } else {
      name = win::profileString(path, "Schule", "Name").value_or("");
      place = win::profileString(path, "Schule", "Ort").value_or("");
      // A store without its password entry is damaged, not a store without password.
      record = win::profileString(path, "Schule", "Passwort").value_or(kUnreadable);
      if (!record.empty() && !password::isRecord(record)) record = kUnreadable;
    }
  }
  QX_LINE();
  SETGLOBAL("CNS", name);
  QX_LINE();
  SETGLOBAL("CSO", place);
  QX_LINE();
  SETGLOBAL("CWP", record);
}

bool SAVEPASSWORT(const std::string& newPassword) {
  QX_TRACE("SAVEPASSWORT");
  std::size_t len = utf8Length(ALLTRIM(newPassword));
  if (len < 4 || utf8Length(RTRIM(newPassword)) > password::kMaxLength) return false;
  std::string record = password::makeRecord(newPassword, iterations);
  if (record.empty()) return false;
  std::string path = storePath();
  if (win::existsNoCase(path) && !win::isRegularFile(path)) return false;
  auto st = win::writeProfileString(path, "Schule", "Passwort", record);
  if (st != win::ProfileStatus::Ok) return false;
  if (win::profileString(path, "Schule", "Passwort").value_or("") != record) return false;
  QX_LINE();
  SETGLOBAL("CWP", record);
  return true;
}

bool schoolStoreRefusesAll() { return globalText("CWP") == kUnreadable; }

std::string schoolStorePath() { return storePath(); }

bool CHECKPASSWORT(const std::string& /*user*/, const std::string& password) {
  QX_TRACE("CHECKPASSWORT");
  return password::verify(password, globalText("CWP"));
}

}  // namespace qx::app
