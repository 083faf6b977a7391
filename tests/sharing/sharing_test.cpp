// Several office logins on one data folder. Each replace path runs as one
// login, then another login of the same group writes to every shared file
// (the table, index and memo files, the settings file, the error log, a
// register entry, the registry hive), both real processes of the program's
// code under their own user ids. The folders are group-writable but not
// setgid, so the group of every new file is the program's doing; the case
// of the first start has setgid folders as the README sets them up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kOffice = 47100;  // the office's group
constexpr unsigned kFirst = 47101;   // the first login, with a group of its own
constexpr unsigned kSecond = 47102;  // the second login, likewise
constexpr unsigned kStranger = 47109;  // a group neither login is in
constexpr const char* kSetpriv = "/usr/bin/setpriv";

struct Case {
  const char* name;  // as the child knows it
  bool setgid;       // the shared folders setgid (else only group-writable)
  std::vector<std::string> replaced;  // files the path replaces (the first login's afterwards)
  // A file of a group neither login is in (open to all, as a file copied
  // from a Windows medium): once replaced, it has the folder's group.
  std::string foreign = {};
};

const Case kCases[] = {
    {"pack", false, {"daten/Schueler.dbf", "daten/Projekte.dbf"}},
    {"index rebuild", false, {"daten/Schueler.cdx"}},
    {"start: check and reorganisation", false,
     {"daten/Schueler.dbf", "daten/Schueler.cdx", "daten/Projekte.dbf", "daten/Projekte.cdx"}},
    {"structure conversion", false, {"daten/Schueler.dbf", "daten/Schueler.cdx"}},
    {"restore", false,
     {"daten/Schueler.dbf", "daten/Schueler.cdx", "daten/Projekte.dbf", "daten/Projekte.fpt", "daten/Projekte.cdx",
      "daten/VOERROR.LOG", "daten/Report/PROJEKTE.RPT"}},
    {"restore", false, {"daten/Report/PROJEKTE.RPT"}, "daten/Report/PROJEKTE.RPT"},
    {"card-index takeover", false, {"daten/Schueler.dbf", "daten/Schueler.cdx"}},
    {"medium import", false, {"daten/Schueler.dbf", "daten/Schueler.cdx"}},
    {"data folder copied to the server", false, {"settings/QXProjekt.ini"}},
    {"settings file", false, {"settings/QXProjekt.ini"}},
    {"registry file", false, {"registry/HKEY_LOCAL_MACHINE.reg"}},
    {"first start", true, {}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << (c.foreign.empty() ? "" : ", a file of another group"); }

// Permission bits (with the set-group-id bit) and group of every entry
// below the shared folders, by path relative to the root.
struct Entry {
  unsigned mode = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  bool folder = false;
};
using Snapshot = std::map<std::string, Entry>;

const char* const kShared[] = {"settings", "daten", "registry", "server"};

Snapshot snapshot(const std::string& root) {
  Snapshot s;
  for (const char* top : kShared) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root + top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      struct stat st{};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      s[fs::relative(it->path(), root).string()] = {static_cast<unsigned>(st.st_mode & 02777), st.st_uid, st.st_gid,
                                                    S_ISDIR(st.st_mode)};
    }
  }
  return s;
}

std::string octal(unsigned mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", mode);
  return buf;
}

// A folder every login can reach: the temporary folder, unless a folder on
// its way is closed to others.
std::string reachableTemp() {
  std::string t = fs::temp_directory_path().string();
  for (fs::path p = t; p.has_relative_path(); p = p.parent_path()) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/tmp";
  }
  return t;
}

// Sanitizer options with the file of each suppressions= copied to `folder`
// (readable for all) and named there instead. Read as the sanitizers read
// them: options apart at ':', ',' or blanks, a value may be quoted.
std::string withCopiedSuppressions(const std::string& options, const std::string& folder, const std::string& name) {
  const std::string key = "suppressions=";
  const auto separator = [](char c) { return c == ':' || c == ',' || c == ' ' || c == '\t' || c == '\n'; };
  std::string out;
  int copies = 0;
  for (std::size_t at = 0; at < options.size();) {
    if (separator(options[at])) {
      out += options[at++];
      continue;
    }
    std::size_t end = at;
    while (end < options.size() && !separator(options[end]) && options[end] != '=') ++end;
    std::size_t value = end, valueEnd = end;
    if (end < options.size() && options[end] == '=') {
      value = ++end;
      if (const char q = end < options.size() ? options[end] : '\0'; q == '"' || q == '\'') {
        const std::size_t close = options.find(q, end + 1);
        value = end + 1;
        valueEnd = close == std::string::npos ? options.size() : close;
        end = close == std::string::npos ? options.size() : close + 1;
      } else {
        while (end < options.size() && !separator(options[end])) ++end;
        valueEnd = end;
      }
    }
    std::string option = options.substr(at, end - at);
    if (option.starts_with(key)) {
      const std::string copy = folder + name + "-" + std::to_string(++copies) + ".supp";
      std::error_code ec;
      fs::copy_file(options.substr(value, valueEnd - value), copy, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::permissions(copy, fs::perms(0644), ec);
      if (!ec) option = key + '"' + copy + '"';
    }
    out += option;
    at = end;
  }
  return out;
}

constexpr const char* kSanitizerOptions[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};

// Two logins of the office, each started as a real process of its own.
class Logins : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the other logins are started with setpriv and numeric user ids, which needs root";
    if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is missing";
    std::string templ = reachableTemp() + "/qxshare.XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ + "/";
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    for (unsigned uid : {0u, kFirst, kSecond}) {
      const std::string home = homeOf(uid);
      fs::create_directories(home);
      ASSERT_EQ(::chown(home.c_str(), uid, uid), 0);
      ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    }
    // The child program and the sanitizers' suppressions, copied where the
    // other logins reach them: the build and the checkout may lie in a
    // folder closed to them (a root login's home).
    const std::string bin = root + "bin/";
    fs::create_directories(bin);
    ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
    program = bin + "qx_share_child";
    ASSERT_TRUE(fs::copy_file(QX_SHARE_CHILD, program));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    for (const char* name : kSanitizerOptions)
      if (const char* options = std::getenv(name)) sanitizerOptions[name] = withCopiedSuppressions(options, bin, name);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  std::string homeOf(unsigned uid) const { return root + "home/" + std::to_string(uid) + "/"; }

  // Runs the child program as `uid` (0: as root, without setpriv); its
  // exit code, with what it wrote in `output`.
  int child(unsigned uid, const std::vector<std::string>& args, std::string* output) {
    const std::string out = root + "child.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(root.c_str()) != 0) ::_exit(126);
      for (const auto& [name, options] : sanitizerOptions) ::setenv(name.c_str(), options.c_str(), 1);
      const std::string home = homeOf(uid);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + ".config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home + ".cache").c_str(), 1);
      ::setenv("QX_COMMON_APPDATA", (home + "appdata").c_str(), 1);
      std::vector<std::string> all;
      if (uid != 0)
        all = {kSetpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
               "--groups=" + std::to_string(kOffice), "--"};
      all.push_back(program);
      all.insert(all.end(), args.begin(), args.end());
      all.push_back(root);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The folders as an office sets them up: the office's group, group-writable
  // (setgid when asked); every file the second login's, read and write for the group.
  void shareFolders(bool setgid) {
    for (const char* top : kShared) {
      const std::string folder = root + top;
      fs::create_directories(folder);
      ASSERT_EQ(::chown(folder.c_str(), 0, kOffice), 0);
      ASSERT_EQ(::chmod(folder.c_str(), setgid ? 02775 : 0775), 0);
      for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const bool isFolder = e.is_directory();
        ASSERT_EQ(::lchown(e.path().c_str(), isFolder ? 0 : kSecond, kOffice), 0);
        ASSERT_EQ(::chmod(e.path().c_str(), isFolder ? (setgid ? 02775 : 0775) : 0660), 0);
      }
    }
    // What the first login reads from (the stick, the card-index program).
    for (const char* own : {"stick", "mero"}) {
      std::error_code ec;
      if (!fs::exists(root + own)) continue;
      ASSERT_EQ(::chown((root + own).c_str(), kFirst, kFirst), 0);
      for (const auto& e : fs::recursive_directory_iterator(root + own, ec))
        ASSERT_EQ(::lchown(e.path().c_str(), kFirst, kFirst), 0);
    }
  }

  // Every entry there before is as it was; every new one is the office's,
  // with read and write for it and no more for others than its folder gives.
  void expectShared(const Snapshot& before, const std::string& after, const std::string& foreign) {
    const Snapshot now = snapshot(root);
    for (const auto& [path, was] : before) {
      const auto it = now.find(path);
      if (it == now.end()) continue;  // removed by the path (a replaced table's companion)
      EXPECT_EQ(octal(it->second.mode), octal(was.mode)) << after << ": mode of " << path;
      EXPECT_EQ(it->second.gid, path == foreign ? kOffice : was.gid) << after << ": group of " << path;
    }
    for (const auto& [path, e] : now) {
      if (before.count(path)) continue;
      const std::string parent = fs::path(path).parent_path().string();
      struct stat folder{};
      ASSERT_EQ(::stat((root + parent).c_str(), &folder), 0);
      const unsigned group = e.folder ? 0070u : 0060u;
      EXPECT_EQ(e.gid, kOffice) << after << ": group of the new " << path;
      EXPECT_EQ(e.mode & group, group) << after << ": the new " << path << " is " << octal(e.mode);
      EXPECT_EQ(e.mode & 0007 & ~folder.st_mode, 0u) << after << ": the new " << path << " is " << octal(e.mode);
      if (e.folder) EXPECT_EQ(e.mode & 02000, folder.st_mode & 02000) << after << ": the new " << path;
    }
  }

  std::string root;
  std::string program;                                  // the copy of the child program
  std::map<std::string, std::string> sanitizerOptions;  // the children's, naming the copies
};

class SharedFolder : public Logins, public ::testing::WithParamInterface<Case> {};

TEST_P(SharedFolder, TheOtherLoginStillWritesEveryFileAfterTheFirstRanThePath) {
  const Case& c = GetParam();
  std::string output;
  ASSERT_EQ(child(0, {c.name, "prepare"}, &output), 0) << output;
  shareFolders(c.setgid);
  if (!c.foreign.empty()) {
    ASSERT_EQ(::chown((root + c.foreign).c_str(), kSecond, kStranger), 0);
    ASSERT_EQ(::chmod((root + c.foreign).c_str(), 0666), 0);
  }
  const Snapshot before = snapshot(root);
  ASSERT_EQ(child(kFirst, {c.name, "act"}, &output), 0) << output;
  const Snapshot after = snapshot(root);
  for (const std::string& file : c.replaced) {
    ASSERT_TRUE(before.count(file) && after.count(file)) << file;
    EXPECT_EQ(after.at(file).uid, kFirst) << file << " was not replaced";
  }
  expectShared(before, "after the first login", c.foreign);
  EXPECT_EQ(child(kSecond, {"write"}, &output), 0) << output;
  expectShared(before, "after the second login's writes", c.foreign);
}

INSTANTIATE_TEST_SUITE_P(EveryReplacePath, SharedFolder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return info.param.foreign.empty() ? n : n + "AFileOfAnotherGroup";
                         });

// The bytes of every file below `folder`, by path relative to it.
std::map<std::string, std::string> contents(const std::string& folder) {
  std::map<std::string, std::string> c;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    c[fs::relative(e.path(), folder).string()] = bytes.str();
  }
  return c;
}

// A restore of the first login cut short half way through its commit (one
// table in place, the next moved aside): the second login's start rolls it
// back and removes the work folder, and then writes to every shared file.
TEST_F(Logins, TheSecondLoginsStartRollsBackACommitTheFirstLoginLeftAtACrash) {
  std::string output;
  ASSERT_EQ(child(0, {"restore", "prepare"}, &output), 0) << output;
  shareFolders(true);
  const auto before = contents(root + "daten");
  ASSERT_EQ(child(kFirst, {"restore", "crash"}, &output), 3) << output;
  ASSERT_TRUE(fs::exists(root + "daten/.qxcommit/journal"));
  ASSERT_NE(contents(root + "daten"), before);
  EXPECT_EQ(child(kSecond, {"recover"}, &output), 0) << output;
  EXPECT_FALSE(fs::exists(root + "daten/.qxcommit"));
  EXPECT_EQ(contents(root + "daten"), before);
  EXPECT_EQ(child(kSecond, {"write"}, &output), 0) << output;
}

// On a folder without locks between workstations the first login takes
// the writer lease and ends without giving it back or leaving the
// register: the second login takes the lease over, writes under it and
// keeps its own entry beating.
TEST_F(Logins, TheSecondLoginTakesOverTheWriterLeaseTheFirstLoginLeftAtACrash) {
  std::string output;
  ASSERT_EQ(child(0, {"pack", "prepare"}, &output), 0) << output;
  shareFolders(true);
  ASSERT_EQ(child(kFirst, {"lease", "crash"}, &output), 3) << output;
  ASSERT_TRUE(fs::exists(root + "daten/QXUser/writer.qxl"));
  EXPECT_EQ(child(kSecond, {"lease", "take"}, &output), 0) << output;
  EXPECT_FALSE(fs::exists(root + "daten/QXUser/writer.qxl"));
}

}  // namespace
