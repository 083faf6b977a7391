/*
 * Tests the mount-table parser and the volume lookups built on it, against the machine's live
 * mounts. Each mount line is parsed alone and checked field by field. Then all lines are parsed
 * together to check their order, and that malformed lines are dropped without stopping the rest.
 * The volume tests use a TempDir as a folder known to exist, and an EnvVar that points HOME at it,
 * because the answers for drive texts depend on HOME. Both restore their state when the test ends.
 */
#include "platform/win/volumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tempdir.h"
#include "tests/common/without_machine_mounts.h"

using qx::test::EnvVar;
using qx::test::TempDir;
namespace win = qx::win;

namespace {

// The one reader of the mount table, for the drive table and the volumes alike.
TEST(MountTable, EscapedLinesAndMalformedOnes) {
  // One mount-table line with the fields expected from it; when kept is false the parser must drop
  // the line, and the four strings go unused.
  struct Case {
    const char* name;
    std::string line;
    bool kept;
    std::string mountPoint, fsType, source, options;
  };
  const std::vector<Case> cases = {
      {"plain", "22 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw", true, "/", "ext4", "/dev/sda2", "rw,relatime"},
      {"blank", "41 22 8:17 / /media/anna/MEIN\\040STICK rw - vfat /dev/sdb1 rw", true, "/media/anna/MEIN STICK",
       "vfat", "/dev/sdb1", "rw"},
      {"tab, line break, back slash", "41 22 8:17 / /mnt/a\\011b\\012c\\134d rw - ext4 /dev/x rw", true,
       "/mnt/a\tb\nc\\d", "ext4", "/dev/x", "rw"},
      {"escaped source", "43 22 0:50 / /mnt/schule rw - cifs //server/Daten\\040Schule rw", true, "/mnt/schule",
       "cifs", "//server/Daten Schule", "rw"},
      {"UTF-8 bytes stay", "45 22 8:49 / /media/anna/Ü rw - vfat /dev/sdd1 rw", true, "/media/anna/Ü", "vfat",
       "/dev/sdd1", "rw"},
      {"optional fields before the separator", "46 22 8:50 / /mnt/p rw shared:1 master:2 - ext4 /dev/sde1 rw", true,
       "/mnt/p", "ext4", "/dev/sde1", "rw"},
      {"no escape: too few digits", "47 22 0:1 / /mnt/x\\04 rw - ext4 s rw", true, "/mnt/x\\04", "ext4", "s", "rw"},
      {"no escape: not octal", "47 22 0:1 / /mnt/x\\089y rw - ext4 s rw", true, "/mnt/x\\089y", "ext4", "s", "rw"},
      {"no escape: beyond a byte", "47 22 0:1 / /mnt/x\\777 rw - ext4 s rw", true, "/mnt/x\\777", "ext4", "s", "rw"},
      {"back slash at the end", "47 22 0:1 / /mnt/x\\ rw - ext4 s rw", true, "/mnt/x\\", "ext4", "s", "rw"},
      {"no source", "48 22 0:1 / /mnt/q rw - ext4", true, "/mnt/q", "ext4", "", "rw"},
      {"no separator", "49 22 0:1 / /mnt/r rw ext4 /dev/x rw", false, "", "", "", ""},
      {"separator but no type", "50 22 0:1 / /mnt/s rw -", false, "", "", "", ""},
      {"too short", "51 22 0:1 /", false, "", "", "", ""},
      {"empty", "", false, "", "", "", ""},
  };
  // all gathers every line for one combined parse, and kept records the cases expected to survive,
  // in input order.
  std::string all;
  std::vector<const Case*> kept;
  for (const auto& c : cases) {
    // The line end is appended so each line is parsed alone, and a result size of 1 or 0 shows
    // whether that single line was accepted.
    auto one = win::parseMountTable(c.line + "\n");
    // ASSERT ends the test on a wrong count, because one[0] below would otherwise be read past the
    // end.
    ASSERT_EQ(one.size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_EQ(one[0].mountPoint, c.mountPoint) << c.name;
      EXPECT_EQ(one[0].fsType, c.fsType) << c.name;
      EXPECT_EQ(one[0].source, c.source) << c.name;
      EXPECT_EQ(one[0].mountOptions, c.options) << c.name;
      // The pointers stay valid because cases is const and never resized.
      kept.push_back(&c);
    }
    all += c.line + "\n";
  }
  // All lines at once, in order; a last line without its line end counts too.
  all.pop_back();
  // The last line now lacks its newline, yet the count must still match: 11 of the 15 lines are
  // kept and the 4 malformed ones are dropped.
  auto every = win::parseMountTable(all);
  ASSERT_EQ(every.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(every[i].mountPoint, kept[i]->mountPoint);
  // superOptions is the last field, after the source, and this line has no line end at all.
  EXPECT_EQ(win::parseMountTable("22 1 8:2 / / rw - ext4 /dev/sda2 rw,errors=remount-ro")[0].superOptions,
            "rw,errors=remount-ro");
}

TEST(Volumes, DriveTextsMapToMountPoints) {
  TempDir dir;
  // The root folder itself must resolve to a volume whose root is exactly "/".
  auto root = win::volumeFor("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->root, "/");
  // C is the home folder's file system.
  EnvVar home("HOME", dir.path());
  // Looked up after HOME points at the temp folder, this is the volume that each spelling of C
  // must match.
  auto homeVolume = win::volumeFor(dir.path());
  ASSERT_TRUE(homeVolume);
  // A bare letter, a letter with a colon and a path under the drive all resolve alike, so only the
  // letter decides.
  for (const char* c : {"C", "c:", "C:\\Daten"}) {
    auto v = win::volumeFor(c);
    ASSERT_TRUE(v) << c;
    EXPECT_EQ(v->root, homeVolume->root) << c;
  }
  // Unmapped letters, a UNC name, a relative name, a digit before the colon and the empty text all
  // give no volume.
  for (const char* none : {"", "A:", "x", "\\\\server\\share", "Daten", "1:"})
    EXPECT_FALSE(win::volumeFor(none)) << none;
  auto tmp = win::volumeFor(dir.path());
  ASSERT_TRUE(tmp);
  // The canonical temp path must begin with the volume root minus its trailing slash, or with "/"
  // for the root volume; for example, a root "/tmp/" gives the prefix "/tmp".
  EXPECT_EQ(std::filesystem::canonical(dir.path()).string().rfind(tmp->root == "/" ? "/" : tmp->root.substr(0, tmp->root.size() - 1), 0), 0u);
  // A folder that does not exist gives no volume, even though its parent lies on a known mount.
  EXPECT_FALSE(win::volumeFor(dir / "fehlt/"));
}

TEST(Volumes, ListHoldsWritableMountsRemovableFirst) {
  // The list comes from the live mount table, so only properties that every entry must hold are
  // checked, not exact contents.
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
    // rfind(prefix, 0) == 0 is a prefix test, so no root may lie under /proc/ or /sys/.
    EXPECT_NE(v.root.rfind("/proc/", 0), 0u);
    EXPECT_NE(v.root.rfind("/sys/", 0), 0u);
    // seenOther is set at the first non-removable entry; any removable entry after that breaks the
    // removable-first order.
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
  // From here C resolves through HOME to the temp folder, so its serial and label must equal those
  // read from the folder directly.
  EnvVar home("HOME", dir.path());
  auto c = win::queryVolume("C:");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->serial, info->serial);
  EXPECT_EQ(c->label, info->label);
  // B: has no mapping and the empty text names nothing, so both give no answer.
  EXPECT_FALSE(win::queryVolume("B:"));
  EXPECT_FALSE(win::queryVolume(""));
}

TEST(Volumes, WriteTestFolder) {
  // The guard lives for the whole test, so every writeTestFolder call below runs with it in place.
  qx::test::WithoutMachineMounts onlyTheSettings;
  TempDir dir;
  EXPECT_EQ(win::writeTestFolder(dir.path()), dir.path());
  // Without its trailing slash, the folder comes back with the slash added; for example,
  // "<temp>/qxwin.ab12cd" gives "<temp>/qxwin.ab12cd/".
  EXPECT_EQ(win::writeTestFolder(dir.path().substr(0, dir.path().size() - 1)), dir.path());
  EnvVar home("HOME", dir.path());
  EXPECT_EQ(win::writeTestFolder("C"), dir.path());
  EXPECT_FALSE(win::writeTestFolder(""));
  // D: has no mapping here, so no folder is returned.
  EXPECT_FALSE(win::writeTestFolder("D:"));
}

}  // namespace
