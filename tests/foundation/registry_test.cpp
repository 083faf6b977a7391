/*
 * Tests the registry classes, which keep keys and values in stores below the folders named by
 * QX_REGISTRY_DIR and QX_REGISTRY_SYSTEM_DIR and share them with qx::win::reg. _CLASS_REGISTRY
 * holds a root key, a working subkey and the result of its last call, while CLASS_HKCU, CLASS_HKLM
 * and CLASS_HKCR fix the root. Each call joins the working subkey with the given subkey, reads or
 * writes there and records its result code, which LASTERROR returns.
 */
#include "foundation/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/win/tempdir.h"

using qx::test::EnvVar;
using qx::test::TempDir;

namespace {

using qx::_CLASS_REGISTRY;
using qx::CLASS_HKCR;
using qx::CLASS_HKCU;
using qx::CLASS_HKLM;

class Registry : public ::testing::Test {
 protected:
  // Each test gets fresh store folders, and both proxy variables are unset so that the proxy
  // values below start empty.
  TempDir user, system;
  EnvVar userDir{"QX_REGISTRY_DIR", user.path()};
  EnvVar systemDir{"QX_REGISTRY_SYSTEM_DIR", system.path()};
  EnvVar proxy{"http_proxy", nullptr};
  EnvVar proxyUpper{"HTTP_PROXY", nullptr};
};

TEST_F(Registry, WorkingSubkeyIsTrimmed) {
  // Blanks and backslashes are trimmed from both ends, except that a key of backslashes only keeps
  // one backslash.
  const std::pair<const char*, const char*> cases[] = {
      {" \\Software\\Test\\ ", "Software\\Test"},
      {"\\", "\\"},
      {"\\\\\\", "\\"},
      {"  ", ""},
      {"Software\\\\", "Software"},
      {"\\\\Software", "Software"},
      {"a", "a"},
  };
  for (const auto& [given, stored] : cases) {
    _CLASS_REGISTRY r;
    EXPECT_EQ(r.WORKING_SUBKEY(given), stored) << given;
    EXPECT_EQ(r.WORKING_SUBKEY(), stored) << given;
  }
}

TEST_F(Registry, FullSubkeyJoinsWorkingSubkeyAndSubkey) {
  struct Case {
    const char* working;
    const char* subkey;
    const char* full;
  };
  // The two parts are joined by one backslash; a part that is empty after trimming, or only a
  // backslash, is left out.
  const Case cases[] = {
      {"Software", "\\Test\\", "Software\\Test"},
      {"", "\\Test\\", "Test"},
      {"Software", "\\", "Software"},
      {"Software", "", "Software"},
      {"Software", "  ", "Software"},
      {"", "", ""},
      {"Software\\WOX", " A\\B ", "Software\\WOX\\A\\B"},
  };
  for (const auto& c : cases) {
    CLASS_HKLM r;
    r.WORKING_SUBKEY(c.working);
    EXPECT_EQ(r.BUILD_FULL_SUBKEY(c.subkey), c.full) << c.working << " + " << c.subkey;
  }
}

TEST_F(Registry, RootKeyAssignment) {
  // The fixed-root classes ignore a new root and return their own.
  CLASS_HKCU cu;
  EXPECT_EQ(cu.HKEY(), qx::HKEY_CURRENT_USER);
  EXPECT_EQ(cu.HKEY(qx::HKEY_LOCAL_MACHINE), qx::HKEY_CURRENT_USER);
  EXPECT_EQ(CLASS_HKLM().HKEY(), qx::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(CLASS_HKCR().HKEY(), qx::HKEY_CLASSES_ROOT);
  _CLASS_REGISTRY base;
  EXPECT_EQ(base.HKEY(), qx::HKEY_LOCAL_MACHINE);
  // The base class takes the listed roots; HKEY_PERFORMANCE_DATA and unknown numbers fall back to
  // HKEY_LOCAL_MACHINE, and the setter returns the root now in force.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {qx::HKEY_USERS, qx::HKEY_USERS},
      {qx::HKEY_CURRENT_CONFIG, qx::HKEY_CURRENT_CONFIG},
      {qx::HKEY_DYN_DATA, qx::HKEY_DYN_DATA},
      {qx::HKEY_CLASSES_ROOT, qx::HKEY_CLASSES_ROOT},
      {qx::HKEY_PERFORMANCE_DATA, qx::HKEY_LOCAL_MACHINE},
      {12345, qx::HKEY_LOCAL_MACHINE},
      {qx::HKEY_CURRENT_USER, qx::HKEY_CURRENT_USER},
  };
  for (const auto& [given, root] : cases) {
    EXPECT_EQ(base.HKEY(given), root) << std::hex << given;
    EXPECT_EQ(base.HKEY(), root);
  }
  // The fixed root holds through a base reference as well.
  _CLASS_REGISTRY& asBase = cu;
  EXPECT_EQ(asBase.HKEY(qx::HKEY_CLASSES_ROOT), qx::HKEY_CURRENT_USER);
}

TEST_F(Registry, ReadsWithTheirLastError) {
  CLASS_HKCU r;
  // Writes return 0 on success.
  ASSERT_EQ(r.WRITESTRING("Software\\Test", "Blanks", "abc   "), 0);
  ASSERT_EQ(r.WRITEINT("Software\\Test", "Zahl", -7), 0);
  ASSERT_EQ(r.WRITESTRING("Software\\Test", "Kurz", "abc"), 0);
  ASSERT_EQ(r.WRITESTRING("Software\\Test", "Lang", "abcdef"), 0);

  // Trailing blanks are dropped on reading.
  EXPECT_EQ(r.GETSTRING("Software\\Test", "Blanks"), "abc");
  EXPECT_EQ(r.LASTERROR(), 0);
  EXPECT_EQ(r.GETSTRING("Software\\Test", "fehlt"), "");
  // A missing value or a missing key sets 2.
  EXPECT_EQ(r.LASTERROR(), 2);
  EXPECT_EQ(r.GETSTRING("Software\\Fehlt", "x"), "");
  EXPECT_EQ(r.LASTERROR(), 2);
  // A number read as text gives an empty text without an error, as do the other text types below.
  EXPECT_EQ(r.GETSTRING("Software\\Test", "Zahl"), "");
  EXPECT_EQ(r.LASTERROR(), 0);
  // Only REG_SZ reads as text.
  namespace reg = qx::win::reg;
  ASSERT_EQ(reg::setValue(qx::HKEY_CURRENT_USER, "Software\\Test", "Expand", reg::RegValue{reg::REG_EXPAND_SZ, "%HOME%"}), 0);
  ASSERT_EQ(reg::setValue(qx::HKEY_CURRENT_USER, "Software\\Test", "Multi", reg::RegValue{reg::REG_MULTI_SZ, std::string("a\0\0", 3)}), 0);
  EXPECT_EQ(r.GETSTRING("Software\\Test", "Expand"), "");
  EXPECT_EQ(r.LASTERROR(), 0);
  EXPECT_EQ(r.GETSTRING("Software\\Test", "Multi"), "");
  EXPECT_EQ(r.LASTERROR(), 0);
  EXPECT_EQ(r.GETINT("Software\\Test", "Multi"), 0);  // three bytes fit, wrong type
  EXPECT_EQ(r.LASTERROR(), 0);

  EXPECT_EQ(r.GETINT("Software\\Test", "Zahl"), -7);
  EXPECT_EQ(r.LASTERROR(), 0);
  // A six-byte text does not fit the four bytes of a number and sets 234, while shorter data of
  // the wrong type gives 0 with no error.
  EXPECT_EQ(r.GETINT("Software\\Test", "Lang"), 0);
  EXPECT_EQ(r.LASTERROR(), 234);
  EXPECT_EQ(r.GETINT("Software\\Test", "Kurz"), 0);  // fits four bytes, wrong type
  EXPECT_EQ(r.LASTERROR(), 0);
  EXPECT_EQ(r.GETINT("Software\\Test", "fehlt"), 0);
  EXPECT_EQ(r.LASTERROR(), 2);

  r.WORKING_SUBKEY("\\Software\\");
  // The given subkey is taken relative to the working subkey, and value names match regardless of
  // case.
  EXPECT_EQ(r.GETINT("Test", "ZAHL"), -7);
  // A subkey of only a backslash adds nothing, so this reads value x of Software, which does not
  // exist.
  EXPECT_EQ(r.GETSTRING("\\", "x"), "");
  EXPECT_EQ(r.LASTERROR(), 2);
}

TEST_F(Registry, LongTexts) {
  CLASS_HKCU r;
  const std::string long3000(3000, 'x');
  // 3000 characters are cut to 2046 when written.
  EXPECT_EQ(r.WRITESTRING("T", "lang", long3000), 0);
  // 2046 characters and the terminator fit the 2048-byte buffer.
  EXPECT_EQ(r.GETSTRING("T", "lang"), std::string(2046, 'x'));
  EXPECT_EQ(r.LASTERROR(), 0);
  // A longer value written by someone else does not fit.
  qx::win::reg::setValue(qx::HKEY_CURRENT_USER, "T", "fremd",
                         qx::win::reg::RegValue::text(std::string(2047, 'y')));
  // A value of 2047 characters set directly still reads whole; at 2048 the read fails with 234.
  EXPECT_EQ(r.GETSTRING("T", "fremd"), std::string(2047, 'y'));
  qx::win::reg::setValue(qx::HKEY_CURRENT_USER, "T", "fremd",
                         qx::win::reg::RegValue::text(std::string(2048, 'y')));
  EXPECT_EQ(r.GETSTRING("T", "fremd"), "");
  EXPECT_EQ(r.LASTERROR(), 234);
  // Characters count, not UTF-8 bytes.
  EXPECT_EQ(r.WRITESTRING("T", "umlaut", std::string(1500, 'a') + "ü" + std::string(700, 'u')), 0);
  // The cut counts characters: 1500 a, the ü and 545 u make 2046 characters, and ü takes two
  // bytes, giving 2047 bytes.
  EXPECT_EQ(r.GETSTRING("T", "umlaut").size(), 2046u + 1u);
}

TEST_F(Registry, SubkeysAndDeletes) {
  CLASS_HKCU r;
  // An empty key lists nothing with error 0, while a missing key lists nothing with error 2.
  EXPECT_EQ(r.CREATEKEY("Software\\Leer"), 0);
  EXPECT_TRUE(r.GET_SUBKEY_VALUENAMES("Software\\Leer").empty());
  EXPECT_EQ(r.LASTERROR(), 0);
  EXPECT_TRUE(r.GET_SUBKEY_VALUENAMES("Software\\Fehlt").empty());
  EXPECT_EQ(r.LASTERROR(), 2);
  EXPECT_EQ(r.CREATESUBKEY("Software\\Leer\\B"), 0);
  // Writing a value creates its key, here a.
  EXPECT_EQ(r.WRITEINT("Software\\Leer\\a", "v", 1), 0);
  // Lists subkey names; key names match regardless of case.
  EXPECT_EQ(r.GET_SUBKEY_VALUENAMES("software\\leer"), (std::vector<std::string>{"a", "B"}));
  // A key that still has subkeys is not deleted and gives 5.
  EXPECT_EQ(r.DELETESUBKEY("Software\\Leer"), 5);
  EXPECT_EQ(r.GETINT("Software\\Leer\\A", "V"), 1);
  EXPECT_EQ(r.DELETEVALUENAME("Software\\Leer\\a", "v"), 0);
  EXPECT_EQ(r.GETINT("Software\\Leer\\a", "v"), 0);
  EXPECT_EQ(r.LASTERROR(), 2);
  // Deleting a value that is gone, or one in a missing key, gives 2.
  EXPECT_EQ(r.DELETEVALUE("Software\\Leer\\a", "v"), 2);
  EXPECT_EQ(r.DELETEVALUE("Software\\Nicht", "v"), 2);
  EXPECT_EQ(r.DELETESUBKEY("Software\\Leer\\a"), 0);
  // Deleting b removes B since key names ignore case, after which Leer is empty and can go.
  EXPECT_EQ(r.DELETESUBKEY("Software\\Leer\\b"), 0);
  EXPECT_EQ(r.DELETESUBKEY("Software\\Leer"), 0);
  EXPECT_EQ(r.LASTERROR(), 0);
  EXPECT_EQ(r.FLUSH(), 0);
}

TEST_F(Registry, TheValuesTheProgramReads) {
  CLASS_HKLM lm;
  // These values come back without having been written: the store answers a fixed version text and
  // install flag.
  EXPECT_EQ(lm.GETSTRING("Software\\Microsoft\\Internet Explorer", "Version"), "11.0");
  lm.WORKING_SUBKEY("Software\\Microsoft\\NET Framework Setup\\NDP");
  EXPECT_EQ(lm.GETINT("v3.5", "Install"), 1);
  EXPECT_EQ(lm.LASTERROR(), 0);
  const char* inet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  {
    CLASS_HKCU cu;
    EXPECT_EQ(cu.GETINT(inet, "ProxyEnable"), 0);
    EXPECT_EQ(cu.GETSTRING(inet, "ProxyServer"), "");
  }
  // The proxy values follow http_proxy: with it set, ProxyEnable is 1 and ProxyServer is its host
  // and port without scheme or trailing slash.
  EnvVar env("http_proxy", "http://proxy.schule.invalid:3128/");
  CLASS_HKCU cu;
  EXPECT_EQ(cu.GETINT(inet, "ProxyEnable"), 1);
  EXPECT_EQ(cu.GETSTRING(inet, "ProxyServer"), "proxy.schule.invalid:3128");
  // Nothing answers below the roots without a store; writes there are denied.
  _CLASS_REGISTRY users;
  users.HKEY(qx::HKEY_USERS);
  EXPECT_EQ(users.GETSTRING("x", "y"), "");
  EXPECT_EQ(users.LASTERROR(), 2);
  EXPECT_EQ(users.WRITESTRING("x", "y", "z"), 5);
}

TEST_F(Registry, TwoProcessesWritingTheSameHiveLoseNothing) {
  // Each forked child writes 60 values under its own names into the same key and exits with its
  // count of failed writes.
  constexpr int kValues = 60;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      CLASS_HKCU r;
      r.WORKING_SUBKEY("Software\\WOX-Soft\\QX");
      int failures = 0;
      for (int i = 0; i < kValues; ++i)
        if (r.WRITESTRING("Werte", "p" + std::to_string(p) + "_" + std::to_string(i), "Wert " + std::to_string(i)) != 0)
          ++failures;
      ::_exit(failures);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // All 120 values must be present afterwards, so neither process's writes were lost to the
  // other's.
  CLASS_HKCU r;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(r.GETSTRING("Software\\WOX-Soft\\QX\\Werte", "p" + std::to_string(p) + "_" + std::to_string(i)),
                "Wert " + std::to_string(i));
      EXPECT_EQ(r.LASTERROR(), 0);
    }
}

}  // namespace
