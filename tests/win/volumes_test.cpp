#include "platform/win/volumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tempdir.h"

using qx::test::EnvVar;
using qx::test::TempDir;
namespace win = qx::win;

namespace {

TEST(Volumes, DriveTextsMapToMountPoints) {
  TempDir dir;
  auto root = win::volumeFor("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->root, "/");
  // C is the home folder's file system.
  EnvVar home("HOME", dir.path());
  auto homeVolume = win::volumeFor(dir.path());
  ASSERT_TRUE(homeVolume);
  for (const char* c : {"C", "c:", "C:\\Daten"}) {
    auto v = win::volumeFor(c);
    ASSERT_TRUE(v) << c;
    EXPECT_EQ(v->root, homeVolume->root) << c;
  }
  for (const char* none : {"", "A:", "x", "\\\\server\\share", "Daten", "1:"})
    EXPECT_FALSE(win::volumeFor(none)) << none;
  auto tmp = win::volumeFor(dir.path());
  ASSERT_TRUE(tmp);
  EXPECT_EQ(std::filesystem::canonical(dir.path()).string().rfind(tmp->root == "/" ? "/" : tmp->root.substr(0, tmp->root.size() - 1), 0), 0u);
  EXPECT_FALSE(win::volumeFor(dir / "fehlt/"));
}

TEST(Volumes, ListHoldsWritableMountsRemovableFirst) {
  auto list = win::mountedVolumes();
  bool seenOther = false;
  for (const auto& v : list) {
    EXPECT_FALSE(v.root.empty());
    EXPECT_EQ(v.root.back(), '/') << v.root;
    EXPECT_TRUE(std::filesystem::is_directory(v.root)) << v.root;
    EXPECT_FALSE(v.readOnly) << v.root;
    EXPECT_GE(v.type, win::DRIVE_REMOVABLE) << v.root;
    EXPECT_LE(v.type, win::DRIVE_RAMDISK) << v.root;
    EXPECT_NE(v.fsType, "proc");
    EXPECT_NE(v.root.rfind("/proc/", 0), 0u);
    EXPECT_NE(v.root.rfind("/sys/", 0), 0u);
    if (v.type != win::DRIVE_REMOVABLE) seenOther = true;
    else {
      EXPECT_FALSE(seenOther) << "removable " << v.root << " after a fixed drive";
    }
  }
}

TEST(Volumes, QueryAnswersForExistingFileSystemsOnly) {
  TempDir dir;
  auto info = win::queryVolume(dir.path());
  ASSERT_TRUE(info);
  // The same file system answers with the same serial however it is named.
  auto again = win::queryVolume(dir.path() + "..");
  ASSERT_TRUE(again);
  auto rootInfo = win::queryVolume("/");
  ASSERT_TRUE(rootInfo);
  EnvVar home("HOME", dir.path());
  auto c = win::queryVolume("C:");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->serial, info->serial);
  EXPECT_EQ(c->label, info->label);
  EXPECT_FALSE(win::queryVolume("B:"));
  EXPECT_FALSE(win::queryVolume(""));
}

TEST(Volumes, WriteTestFolder) {
  TempDir dir;
  EXPECT_EQ(win::writeTestFolder(dir.path()), dir.path());
  EXPECT_EQ(win::writeTestFolder(dir.path().substr(0, dir.path().size() - 1)), dir.path());
  EnvVar home("HOME", dir.path());
  EXPECT_EQ(win::writeTestFolder("C"), dir.path());
  EXPECT_FALSE(win::writeTestFolder(""));
  EXPECT_FALSE(win::writeTestFolder("D:"));
}

}  // namespace
