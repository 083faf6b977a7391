// A workstation in a process of its own that holds the data folder and is
// paused at a point of its work, and the shares the tests run on.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/liveness.h"
#include "data/liveness_testing.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "foundation/strings.h"
#include "platform/win/files.h"
#include "platform/xbase/server.h"
#include "platform/xbase/writegate.h"
#include "tests/multiuser/workstations.h"

namespace qx::multiuser {

// Reads one line from `fd` (a line break inside it came as a NUL); empty
// when nothing came within a minute.
inline std::string readLine(int fd) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c == '\0' ? '\n' : c;
  }
  return line;
}

inline void writeLine(int fd, std::string line) {
  for (char& c : line)
    if (c == '\n') c = '\0';
  line += '\n';
  (void)!::write(fd, line.data(), line.size());
}

// The holder: a process of the program's own code on `view` that runs
// `work` and, at the point `work` marks by calling pause(), tells the test
// and waits until it is told to go on; its last line is what `work` returns.
// `enter` steps into the data folder (by default: the register with a
// heartbeat of a second, writes only under the lease).
class Holder {
 public:
  using Work = std::function<std::string(const std::function<void()>& pause)>;
  Holder(const std::string& view, const Work& work, const std::function<bool(const std::string&)>& enter = {}) {
    if (::pipe(report_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report_[0]);
      ::close(go_[1]);
      std::string result = "no register entry";
      const bool entered = enter ? enter(view) : data::enterRegister(view, std::chrono::seconds(1));
      if (entered) {
        if (!enter) data::requireWriterLease(view);
        result = work([this] {
          writeLine(report_[1], "paused");
          char c = 0;
          (void)!::read(go_[0], &c, 1);
        });
      }
      writeLine(report_[1], result);
      data::leaveRegister();
      ::_exit(0);
    }
    ::close(report_[1]);
    ::close(go_[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_[0]);
    ::close(go_[1]);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  // Waits until it reached its pause (it waits there, its heartbeat going on).
  bool atItsPause() { return pid_ > 0 && readLine(report_[0]) == "paused"; }
  // Waits until it reached its pause, then stops it there.
  bool stopAtItsPause() {
    if (!atItsPause() || ::kill(pid_, SIGSTOP) != 0) return false;
    int status = 0;
    return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  // Lets it go on; what its work answered, once it has ended.
  std::string goOn() {
    ::kill(pid_, SIGCONT);
    (void)!::write(go_[1], "g", 1);
    const std::string result = readLine(report_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int report_[2] = {-1, -1}, go_[2] = {-1, -1};
};

// This process takes the lease on `view` once the paused holder counts as
// gone (its entry unchanged for the stale age as watched here).
inline bool takeTheLease(const std::string& view) {
  if (!data::enterRegister(view, std::chrono::seconds(1))) return false;
  data::requireWriterLease(view);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < until) {
    if (xbase::writeGateOpen(view + "Schueler.dbf")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

inline std::string text(const xbase::Value& v) {
  const auto* t = std::get_if<std::string>(&v);
  return t ? ALLTRIM(*t) : std::string();
}

// The other workstation's rows: three new pupils and a first name changed.
inline bool writeOtherRows(const std::string& view) {
  xbase::DBSERVER s(view + "Schueler.dbf");
  bool ok = s.USED() && s.indexStatus().ok();
  for (int i = 1; ok && i <= 3; ++i)
    ok = s.APPEND() && s.FIELDPUT("KLASSE", xbase::Value(std::string("7b"))) &&
         s.FIELDPUT("ZUNAME_S", xbase::Value("Andere " + std::to_string(i))) &&
         s.FIELDPUT("WUNSCH1", xbase::Value(1.0));
  ok = ok && s.GOTO(5) && s.FIELDPUT("VORNAME_S", xbase::Value(std::string("\u00DCbernommen")));
  return s.CLOSE() && ok;
}

// Tests of workstations that pause: a short stale age, and schools of
// their own, removed afterwards.
class PausingWorkstations : public ::testing::Test {
 protected:
  void SetUp() override {
    stale_ = data::staleAge();
    data::setStaleAge(std::chrono::seconds(4));
  }
  void TearDown() override {
    data::leaveRegister();
    data::setStaleAge(stale_);
    for (const std::string& f : made_) std::filesystem::remove_all(f);
  }
  // A school of `pupils` in a new folder "<prefix>-XXXXXX" on `base` (ends
  // with '/'); empty when none could be made.
  std::string newSchool(const std::string& base, const char* prefix, int pupils) {
    std::string tmpl = (std::filesystem::path(base) / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return {};
    const std::string folder = tmpl + "/";
    made_.push_back(folder);
    RunOptions o;
    o.pupils = pupils;
    makeSchool(folder, o);
    return folder;
  }

 private:
  std::chrono::seconds stale_{};
  std::vector<std::string> made_;
};

// A share mounted twice, as two workstations mount a server folder:
// QX_TEST_SHARE_MOUNTS="name=server folder:first mount:second mount;...".
struct MountedTwice {
  std::string name, server, first, second;
  // A folder made in the server folder, as each mount shows it.
  std::pair<std::string, std::string> views(const std::string& folder) const {
    const std::string base = std::filesystem::path(folder.substr(0, folder.size() - 1)).filename().string() + "/";
    return {win::withSlash(first) + base, win::withSlash(second) + base};
  }
};

inline std::vector<MountedTwice> sharesMountedTwice() {
  std::vector<MountedTwice> out;
  const char* list = std::getenv("QX_TEST_SHARE_MOUNTS");
  const std::string all = list ? list : "";
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    const std::string share = all.substr(start, end - start);
    start = end + 1;
    if (share.empty()) continue;
    const std::size_t eq = share.find('=');
    const std::string folders = eq == std::string::npos ? share : share.substr(eq + 1);
    const std::size_t a = folders.find(':'), b = folders.find(':', a + 1);
    EXPECT_NE(b, std::string::npos) << "not a share mounted twice: " << share;
    if (b == std::string::npos) continue;
    out.push_back({share.substr(0, eq == std::string::npos ? 0 : eq), folders.substr(0, a),
                   folders.substr(a + 1, b - a - 1), folders.substr(b + 1)});
  }
  return out;
}

}  // namespace qx::multiuser
