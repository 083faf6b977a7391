/*
 * Exercises the file helpers inside a fresh TempDir per test. Shell-folder lookup resolves one
 * folder id from an environment variable and creates the folder only when the create flag is set.
 * Temp-file names come out unique and are created on disk, and a failure leaves the output string
 * untouched. COPYPSZ is a bounded string copy, and _SHCOPY2 copies one file, matching an existing
 * target name without regard to case. It refuses wildcards, folders and missing sources, leaving
 * the target as it was.
 */
#include "foundation/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "tests/win/tempdir.h"

using qx::test::EnvVar;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;

namespace {

TEST(Files, ShellFolderOfCommonApplicationData) {
  TempDir dir;
  EnvVar common("QX_COMMON_APPDATA", dir / "gemeinsam/");
  // The trailing slash given in the variable is dropped from the result, and without the create
  // flag the path is returned although the folder does not exist.
  EXPECT_EQ(qx::GETSHELLFOLDER(35), dir / "gemeinsam");  // missing, no creation: the path anyway
  EXPECT_FALSE(std::filesystem::exists(dir / "gemeinsam"));
  // ORing CSIDL_FLAG_CREATE into the id makes the call create the folder before returning it.
  EXPECT_EQ(qx::GETSHELLFOLDER(35 | qx::CSIDL_FLAG_CREATE), dir / "gemeinsam");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "gemeinsam"));
  EXPECT_EQ(qx::GETSHELLFOLDER(35, true, 0, 0), dir / "gemeinsam");
  // The listed other ids resolve to an empty string even with the second argument true.
  for (int other : {0, 5, 26, 28, 36})
    EXPECT_EQ(qx::GETSHELLFOLDER(other, true), "") << other;
}

TEST(Files, TempFileNamesAreUniqueNewFiles) {
  TempDir dir;
  std::string a, b;
  ASSERT_TRUE(qx::MAKETEMPFILENAME(a, "Fab", dir.path()));
  // Each successful call creates its file, so the second call with the same prefix has to choose a
  // different name.
  ASSERT_TRUE(qx::MAKETEMPFILENAME(b, "Fab", dir.path()));
  EXPECT_NE(a, b);
  // The folder is joined to the prefix with no separator added, so dir.path() must already end in
  // one.
  EXPECT_TRUE(std::regex_match(a, std::regex(dir.path() + "Fab[0-9A-F]{4}\\.TMP")));
  EXPECT_TRUE(std::filesystem::is_regular_file(a));
  EXPECT_TRUE(std::filesystem::is_regular_file(b));
  std::string untouched = "bleibt";
  EXPECT_FALSE(qx::MAKETEMPFILENAME(untouched, "Fab", dir / "fehlt/"));
  EXPECT_FALSE(qx::MAKETEMPFILENAME(untouched, "Fab", dir.path() + std::string(300, 'x')));
  // Both a missing folder and an over-long folder name failed above, and the output string kept
  // its old value.
  EXPECT_EQ(untouched, "bleibt");
  EnvVar tmp("TMPDIR", dir / "tmp");
  std::filesystem::create_directories(dir / "tmp");
  std::string c;
  ASSERT_TRUE(qx::MAKETEMPFILENAME(c, "QX", ""));
  // With an empty folder argument the name is placed in TMPDIR; rfind at position 0 checks for a
  // prefix only.
  EXPECT_EQ(c.rfind(dir / "tmp/QX", 0), 0u);
}

TEST(Files, CopyPszStaysInsideTheBuffer) {
  // No terminator is present, so EXPECT_STREQ would expose a copy that failed to terminate.
  char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(qx::COPYPSZ(buf, sizeof buf, "abc"), buf);
  EXPECT_STREQ(buf, "abc");
  // Ten characters into a six-byte buffer keep five plus the terminator.
  qx::COPYPSZ(buf, sizeof buf, "abcdefghij");
  EXPECT_STREQ(buf, "abcde");
  qx::COPYPSZ(buf, sizeof buf, nullptr);
  EXPECT_STREQ(buf, "");
  // A null buffer is returned as given, and a null source above yields an empty string.
  EXPECT_EQ(qx::COPYPSZ(nullptr, 4, "a"), nullptr);
}

TEST(Files, ShCopyCopiesOneFileOverTheTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Alt");
  std::filesystem::create_directories(dir / "Neu");
  writeBytes(dir / "Alt/SCHUELER.DBF", "neue Daten");
  writeBytes(dir / "Neu/Schueler.dbf", "alte Daten");
  // Existing names are matched without regard to case, so no second file appears.
  EXPECT_TRUE(qx::_SHCOPY2(dir / "alt/schueler.dbf", dir / "NEU/schueler.DBF"));
  EXPECT_EQ(readBytes(dir / "Neu/Schueler.dbf"), "neue Daten");
  EXPECT_EQ(dir.names("Neu"), (std::set<std::string>{"Schueler.dbf"}));
  // Paths with ".." are ordinary paths.
  EXPECT_TRUE(qx::_SHCOPY2(dir / "Neu/../Alt/SCHUELER.DBF", dir / "Alt/../Neu/Projekte.dbf"));
  EXPECT_EQ(readBytes(dir / "Neu/Projekte.dbf"), "neue Daten");
}

TEST(Files, ShCopyRefusesWildcardsFoldersAndLeavesNoPartialTarget) {
  TempDir dir;
  writeBytes(dir / "a.dbf", std::string(100000, 'a'));
  writeBytes(dir / "b.dbf", "b");
  writeBytes(dir / "ziel.dbf", "alt");
  std::filesystem::create_directories(dir / "ordner");
  writeBytes(dir / "ordner/x.dbf", "x");
  const std::pair<std::string, std::string> refused[] = {
      {dir / "*.dbf", dir / "ziel.dbf"},
      {dir / "?.dbf", dir / "ziel.dbf"},
      {dir / "a.dbf", dir / "z*.dbf"},
      {dir / "ordner", dir / "kopie"},
      {dir / "a.dbf", dir / "ordner"},
      {dir / "fehlt.dbf", dir / "ziel.dbf"},
      {"", dir / "ziel.dbf"},
  };
  // Each pair must fail: wildcards in source or target, a folder as source or target, a missing
  // source, an empty source.
  for (const auto& [from, to] : refused) EXPECT_FALSE(qx::_SHCOPY2(from, to)) << from << " -> " << to;
  {
    // The fail point makes the copy's write step fail.
    const qx::win::FailPointScope copyFails([](std::string_view s) { return s == qx::win::failpoint::kCopyWrite; });
    EXPECT_FALSE(qx::_SHCOPY2(dir / "a.dbf", dir / "ziel.dbf"));
  }
  // After the refused and failed copies the target keeps its old content and no extra file appears
  // in the folder or subfolder.
  EXPECT_EQ(readBytes(dir / "ziel.dbf"), "alt");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.dbf", "b.dbf", "ziel.dbf", "ordner"}));
  EXPECT_EQ(dir.names("ordner"), (std::set<std::string>{"x.dbf"}));
}

}  // namespace
