// One computer, one name: the register entry, the writer lease and the
// updater's record name this workstation alike, and the start takes its
// user folder's computer name from the same host name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/core/startsequence.h"
#include "data/liveness.h"
#include "data/liveness_testing.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "online/core/updaterprocess.h"
#include "platform/win/failpoint.h"
#include "platform/win/process.h"
#include "platform/win/process_testing.h"
#include "platform/xbase/writegate.h"
#include "tests/data/register_entries.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of `key` in a register file ("" when it has none).
std::string field(const std::string& text, const std::string& key) {
  const std::string k = "\n" + key + "=";
  const auto at = text.find(k);
  if (at == std::string::npos) return {};
  const auto from = at + k.size();
  return text.substr(from, text.find('\n', from) - from);
}

pid_t endedPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

class WorkstationName : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qx-workstation-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    data = root + "/Daten/";
    fs::create_directories(data);
  }
  void TearDown() override {
    data::leaveRegister();
    win::setHostName(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root, data;
};

TEST_F(WorkstationName, IsTheSameForTheRegisterTheLeaseAndTheUpdateAndTheStartCutsTheDomain) {
  struct Case {
    std::optional<std::string> host;  // nothing: the system gives none
    std::string workstation;          // register entry, lease holder, updater record
    std::string computer;             // the start's computer name (user folder)
  };
  const std::string seventy(70, 'r');
  const std::vector<Case> cases = {
      {"pc1", "pc1", "pc1"},
      {"pc-lehrer.schule.local", "pc-lehrer.schule.local", "pc-lehrer"},
      {"Rechner-M\u00fcller.gymnasium.de", "Rechner-M__ller.gymnasium.de", "Rechner-M\u00fcller"},
      {"R\u00c4UM 3.schule", "R__UM_3.schule", "R\u00c4UM 3"},
      {seventy + ".de", std::string(64, 'r'), seventy},
      {"", "pc", "pc"},
      {std::nullopt, "pc", "pc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.value_or("(no host name)"));
    win::setHostName(c.host.value_or("wird-nicht-gegeben.example"));
    win::FailPointScope fail([&](std::string_view step) { return !c.host && step == win::failpoint::kHostName; });

    EXPECT_EQ(win::workstationName(), c.workstation);
    EXPECT_EQ(app::SYSINFO_GETCOMPUTERNAME(), c.computer);

    // The register entry this program makes, and the lease it takes.
    ASSERT_TRUE(data::enterRegister(data, std::chrono::seconds(0)));
    data::requireWriterLease(data);
    EXPECT_TRUE(xbase::writeGateOpen(data + "Schueler.dbf"));
    ASSERT_TRUE(data::holdsWriterLease());
    const fs::path reg = fs::path(data) / data::kRegisterFolder;
    std::string entryName;
    for (const auto& e : fs::directory_iterator(reg))
      if (e.path().extension() == ".qxu") entryName = e.path().filename().string();
    ASSERT_FALSE(entryName.empty());
    EXPECT_EQ(entryName.rfind(c.workstation.substr(0, 32) + "-", 0), 0u) << entryName;
    EXPECT_EQ(field(slurp(reg / entryName), "host"), c.workstation);
    EXPECT_EQ(field(slurp(reg / data::kWriterLease), "host"), c.workstation);
    // Taken again at the next write: still this program's own.
    EXPECT_TRUE(xbase::writeGateOpen(data + "Schueler.dbf"));
    EXPECT_TRUE(data::holdsWriterLease());

    // The updater's record, and whether the update finds it on this computer.
    const online::update::UpdaterProcess self = online::update::describeProcess(::getpid());
    EXPECT_EQ(self.host, c.workstation);
    EXPECT_TRUE(online::update::updaterRuns(self));

    // An entry that an earlier run of this computer left: recognised as this
    // computer's, its process ended.
    const std::string left = data::test::entry(c.workstation, win::bootId(), endedPid(), std::time(nullptr),
                                               win::pidNamespace());
    EXPECT_EQ(data::judgeHolder((reg / "left.qxu").string(), left), data::Liveness::Ended);
    data::leaveRegister();
  }
}

}  // namespace
}  // namespace qx
