#include "platform/win/regstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tempdir.h"

using qx::test::EnvVar;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;
using namespace qx::win::reg;

namespace {

class RegStore : public ::testing::Test {
 protected:
  TempDir user, system;
  EnvVar userDir{"QX_REGISTRY_DIR", user.path()};
  EnvVar systemDir{"QX_REGISTRY_SYSTEM_DIR", system.path()};
  EnvVar proxy{"http_proxy", nullptr};
  EnvVar proxyUpper{"HTTP_PROXY", nullptr};
};

TEST_F(RegStore, HivesLiveInTheirFolders) {
  EXPECT_EQ(hiveFile(HKEY_CURRENT_USER), user.path() + "HKEY_CURRENT_USER.reg");
  EXPECT_EQ(hiveFile(HKEY_LOCAL_MACHINE), system.path() + "HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(hiveFile(HKEY_CLASSES_ROOT), system.path() + "HKEY_CLASSES_ROOT.reg");
  EXPECT_EQ(hiveFile(HKEY_USERS), "");
  RegValue v;
  EXPECT_EQ(queryValue(HKEY_USERS, "x", "y", v), NOT_FOUND);
  EXPECT_EQ(setValue(HKEY_CURRENT_CONFIG, "x", "y", RegValue::text("z")), ACCESS_DENIED);
}

TEST_F(RegStore, ValuesOfEveryTypeSurviveTheFile) {
  const std::string key = "Software\\WOX-Soft\\Test";
  struct Case {
    std::string name;
    RegValue value;
  };
  const Case cases[] = {
      {"Text", RegValue::text("Grüße aus Köln")},
      {"", RegValue::text("Standardwert")},
      {"Sonder%=[]@", RegValue::text("50% = \"halb\"\r\nzweite Zeile\t ")},
      {"@", RegValue::text("@")},
      {"Zahl", RegValue::dword(0xDEADBEEF)},
      {"Pfad", RegValue{REG_EXPAND_SZ, "%SystemRoot%\\x"}},
      {"Binär", RegValue{REG_BINARY, std::string("\0\x01\xFF\n", 4)}},
      {"Liste", RegValue{REG_MULTI_SZ, std::string("a\0b\0\0", 5)}},
  };
  for (const auto& c : cases) ASSERT_EQ(setValue(HKEY_CURRENT_USER, key, c.name, c.value), SUCCESS) << c.name;
  for (const auto& c : cases) {
    RegValue got;
    ASSERT_EQ(queryValue(HKEY_CURRENT_USER, key, c.name, got), SUCCESS) << c.name;
    EXPECT_EQ(got.type, c.value.type) << c.name;
    EXPECT_EQ(got.data, c.value.data) << c.name;
  }
  // Key and value names match without regard to case and keep their spelling.
  RegValue got;
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "SOFTWARE\\wox-soft\\TEST", "TEXT", got), SUCCESS);
  std::vector<std::string> names;
  EXPECT_EQ(subkeyNames(HKEY_CURRENT_USER, "software", names), SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"Microsoft", "WOX-Soft"}));  // Microsoft holds defaults
  // Each line of the file is one value.
  const std::string text = readBytes(hiveFile(HKEY_CURRENT_USER));
  EXPECT_EQ(text.rfind("QX-Registry 1\n", 0), 0u);
  EXPECT_NE(text.find("[Software\\WOX-Soft\\Test]\n"), std::string::npos);
  EXPECT_NE(text.find("Zahl=dword:DEADBEEF\n"), std::string::npos);
}

TEST_F(RegStore, SizesAsWindowsReportsThem) {
  EXPECT_EQ(RegValue::text("abc").windowsSize(), 4u);
  EXPECT_EQ(RegValue::text("äöü").windowsSize(), 4u);
  EXPECT_EQ(RegValue::dword(1).windowsSize(), 4u);
  EXPECT_EQ(RegValue::dword(0x01020304).asDword(), 0x01020304u);
  EXPECT_EQ(RegValue::text("x").asDword(), 0u);
  EXPECT_EQ(setValue(HKEY_CURRENT_USER, "K", "kurz", RegValue{REG_DWORD, "ab"}), INVALID_PARAMETER);
  RegValue v;
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "K", "kurz", v), NOT_FOUND);
}

TEST_F(RegStore, KeysAreCreatedDeletedAndListed) {
  EXPECT_EQ(createKey(HKEY_CURRENT_USER, "A\\b\\C"), SUCCESS);
  EXPECT_EQ(createKey(HKEY_CURRENT_USER, "a\\Zweig"), SUCCESS);
  EXPECT_EQ(createKey(HKEY_CURRENT_USER, "A\\äst"), SUCCESS);
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, "a\\B"), SUCCESS);
  std::vector<std::string> names;
  EXPECT_EQ(subkeyNames(HKEY_CURRENT_USER, "A", names), SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "Zweig", "äst"}));
  EXPECT_EQ(subkeyNames(HKEY_CURRENT_USER, "A\\b\\C", names), SUCCESS);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(subkeyNames(HKEY_CURRENT_USER, "fehlt", names), NOT_FOUND);
  EXPECT_EQ(deleteKey(HKEY_CURRENT_USER, "A\\B"), ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, "A\\B\\c"), SUCCESS);
  EXPECT_EQ(deleteKey(HKEY_CURRENT_USER, "a\\b\\c"), SUCCESS);
  EXPECT_EQ(deleteKey(HKEY_CURRENT_USER, "A\\B"), SUCCESS);
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, "A\\B"), NOT_FOUND);
  EXPECT_EQ(deleteKey(HKEY_CURRENT_USER, "A\\B"), NOT_FOUND);
  EXPECT_EQ(deleteKey(HKEY_CURRENT_USER, ""), ACCESS_DENIED);
  RegValue v;
  EXPECT_EQ(setValue(HKEY_CURRENT_USER, "A", "x", RegValue::text("1")), SUCCESS);
  EXPECT_EQ(deleteValue(HKEY_CURRENT_USER, "a", "X"), SUCCESS);
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "A", "x", v), NOT_FOUND);
  EXPECT_EQ(deleteValue(HKEY_CURRENT_USER, "A", "x"), NOT_FOUND);
  EXPECT_EQ(deleteValue(HKEY_CURRENT_USER, "fehlt", "x"), NOT_FOUND);
}

TEST_F(RegStore, DefaultsDescribeThisHost) {
  RegValue v;
  ASSERT_EQ(queryValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", v), SUCCESS);
  EXPECT_EQ(v.type, REG_SZ);
  EXPECT_EQ(v.data, "11.0");
  ASSERT_EQ(queryValue(HKEY_LOCAL_MACHINE, "software\\microsoft\\net framework setup\\ndp\\v3.5", "install", v),
            SUCCESS);
  EXPECT_EQ(v.asDword(), 1u);
  const std::string inet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  ASSERT_EQ(queryValue(HKEY_CURRENT_USER, inet, "ProxyEnable", v), SUCCESS);
  EXPECT_EQ(v.asDword(), 0u);
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, inet, "ProxyServer", v), NOT_FOUND);
  // Defaults are not written and cannot be removed.
  EXPECT_EQ(deleteValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version"), ACCESS_DENIED);
  EXPECT_EQ(deleteKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer"), ACCESS_DENIED);
  EXPECT_EQ(setValue(HKEY_LOCAL_MACHINE, "Software\\WOX-Soft", "x", RegValue::text("y")), SUCCESS);
  const std::string text = readBytes(hiveFile(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(text.find("Internet Explorer"), std::string::npos) << text;
  // A stored value wins over the default.
  EXPECT_EQ(setValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version",
                     RegValue::text("9.0")), SUCCESS);
  ASSERT_EQ(queryValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", v), SUCCESS);
  EXPECT_EQ(v.data, "9.0");
  EXPECT_EQ(deleteValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version"), SUCCESS);
  ASSERT_EQ(queryValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", v), SUCCESS);
  EXPECT_EQ(v.data, "11.0");
}

TEST_F(RegStore, ProxyComesFromTheStoreElseTheEnvironment) {
  const std::string inet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  const std::pair<const char*, const char*> cases[] = {
      {"http://proxy.schule.invalid:3128/", "proxy.schule.invalid:3128"},
      {"http://nutzer:geheim@proxy.schule.invalid:8080", "proxy.schule.invalid:8080"},
      {"10.0.0.1:3128", "10.0.0.1:3128"},
  };
  for (const auto& [env, server] : cases) {
    EnvVar p("http_proxy", env);
    RegValue v;
    ASSERT_EQ(queryValue(HKEY_CURRENT_USER, inet, "ProxyEnable", v), SUCCESS);
    EXPECT_EQ(v.asDword(), 1u);
    ASSERT_EQ(queryValue(HKEY_CURRENT_USER, inet, "ProxyServer", v), SUCCESS);
    EXPECT_EQ(v.data, server);
  }
  EnvVar p("http_proxy", "http://env.invalid:1/");
  ASSERT_EQ(setValue(HKEY_CURRENT_USER, inet, "ProxyServer", RegValue::text("store.invalid:2")), SUCCESS);
  ASSERT_EQ(setValue(HKEY_CURRENT_USER, inet, "ProxyEnable", RegValue::dword(0)), SUCCESS);
  RegValue v;
  ASSERT_EQ(queryValue(HKEY_CURRENT_USER, inet, "ProxyServer", v), SUCCESS);
  EXPECT_EQ(v.data, "store.invalid:2");
  ASSERT_EQ(queryValue(HKEY_CURRENT_USER, inet, "ProxyEnable", v), SUCCESS);
  EXPECT_EQ(v.asDword(), 0u);
}

TEST_F(RegStore, AForeignFileIsLeftAlone) {
  const std::string file = hiveFile(HKEY_CURRENT_USER);
  writeBytes(file, "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n");
  RegValue v;
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "x", "y", v), NOT_FOUND);
  EXPECT_EQ(setValue(HKEY_CURRENT_USER, "x", "y", RegValue::text("z")), BAD_DB);
  EXPECT_EQ(readBytes(file), "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n");
}

TEST_F(RegStore, MalformedLinesAreSkipped) {
  const std::string file = hiveFile(HKEY_CURRENT_USER);
  writeBytes(file,
             "QX-Registry 1\n"
             "waise=sz:ohne Schlüssel\n"
             "[K]\n"
             "gut=sz:ja\n"
             "kaputt\n"
             "zahl=dword:12\n"
             "hex=hex(3):ABC\n"
             "esc=sz:%G1\n"
             "typ=unbekannt:1\n"
             "[%ZZ]\n"
             "x=sz:y\n"
             "auch=dword:0000002A\n");
  RegValue v;
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "K", "gut", v), SUCCESS);
  EXPECT_EQ(v.data, "ja");
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "K", "auch", v), NOT_FOUND);  // its key line was bad
  for (const char* bad : {"waise", "kaputt", "zahl", "hex", "esc", "typ"})
    EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "K", bad, v), NOT_FOUND) << bad;
  EXPECT_EQ(setValue(HKEY_CURRENT_USER, "K", "neu", RegValue::dword(42)), SUCCESS);
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, "K", "gut", v), SUCCESS);
}

TEST_F(RegStore, ReadOnlyFolderIsAccessDenied) {
  ASSERT_EQ(::chmod(user.path().c_str(), 0555), 0);
  EXPECT_EQ(setValue(HKEY_CURRENT_USER, "K", "x", RegValue::text("y")), ACCESS_DENIED);
  EXPECT_EQ(createKey(HKEY_CURRENT_USER, "K"), ACCESS_DENIED);
  EXPECT_TRUE(user.names().empty());
  ::chmod(user.path().c_str(), 0755);
}

TEST_F(RegStore, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 3;
  constexpr int kValues = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
        if (setValue(HKEY_CURRENT_USER, "Software\\Test\\P" + std::to_string(p), name,
                     RegValue::text(name + "=Wert")) != SUCCESS)
          ++failures;
        if (setValue(HKEY_CURRENT_USER, "Software\\Test\\Gemeinsam", name, RegValue::dword(static_cast<std::uint32_t>(i))) !=
            SUCCESS)
          ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kValues; ++i) {
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
      RegValue v;
      ASSERT_EQ(queryValue(HKEY_CURRENT_USER, "Software\\Test\\P" + std::to_string(p), name, v), SUCCESS) << name;
      EXPECT_EQ(v.data, name + "=Wert");
      ASSERT_EQ(queryValue(HKEY_CURRENT_USER, "Software\\Test\\Gemeinsam", name, v), SUCCESS) << name;
      EXPECT_EQ(v.asDword(), static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::string> names;
  EXPECT_EQ(subkeyNames(HKEY_CURRENT_USER, "Software\\Test", names), SUCCESS);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kProcesses + 1));
  // Only the hive and its lock file are left.
  EXPECT_EQ(user.names(), (std::set<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
  struct stat st{};
  ASSERT_EQ(::stat(hiveFile(HKEY_CURRENT_USER).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
