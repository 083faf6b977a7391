/*
 * Checks how mounts become drive letters. buildDriveTable takes mount lines in the kernel's
 * mountinfo format, the home folder and per-letter overrides, and yields Drive entries.
 * readDriveOverrides and setDriveSettingsFile feed overrides from a settings file to the lookups
 * by letter or by path text. It also checks folderReady, folderWritable and freeBytes, whose
 * free-space override and statvfs source are hooks that a test sets and then clears.
 */
#include "platform/win/drivetable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/win/drivetable_testing.h"
#include "tempdir.h"

using qx::test::TempDir;
namespace win = qx::win;

namespace {

// Lines in the kernel's format: id parent dev root mountpoint options - fstype source super.
const char* kMountinfo =
    "22 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
    "30 22 0:5 / /proc rw - proc proc rw\n"
    "41 22 8:17 / /media/anna/STICK rw,nosuid - vfat /dev/sdb1 rw\n"
    "42 22 8:33 / /run/media/anna/ZWEITER\\040STICK rw - exfat /dev/sdc1 rw\n"
    "43 22 0:50 / /mnt/schule rw - cifs //server/daten rw\n"
    "44 22 0:51 / /home/anna/nfs rw - nfs4 server:/export rw\n"
    "45 22 8:49 / /media/anna/ALT rw - vfat /dev/sdd1 rw\n"
    "46 22 8:50 / /mnt/platte rw - ext4 /dev/sde1 rw\n"
    "47 22 0:52 / /media/anna/ALT rw - vfat /dev/sdd2 rw\n";  // mounted again on the same point

// Flattens each drive to "letter=folder,type " so that one string compare checks the letters, the
// folders, their order and the type codes together.
std::string letters(const std::vector<win::Drive>& t) {
  std::string s;
  for (const auto& d : t) s += std::string(1, d.letter) + "=" + d.folder + "," + std::to_string(d.type) + " ";
  return s;
}

// In the plain case the home folder gets C, the vfat and exfat mounts (type 2) follow, then the
// cifs and nfs4 mounts (type 4), each group in byte order of its folder. The root, /proc and
// /mnt/platte get no letter. The escaped \040 becomes a space, and ALT, mounted twice, appears
// once.
TEST(DriveTable, LettersInAStableOrder) {
  struct Case {
    const char* name;
    win::DriveOverrides overrides;
    std::string expected;
  } cases[] = {
      {"plain",
       {},
       "C=/home/anna/,3 D=/media/anna/ALT/,2 E=/media/anna/STICK/,2 F=/run/media/anna/ZWEITER STICK/,2 "
       "G=/home/anna/nfs/,4 H=/mnt/schule/,4 "},
      {"override takes a letter, the others move on",
       {{'E', "/srv/stick"}},
       "C=/home/anna/,3 D=/media/anna/ALT/,2 E=/srv/stick/,3 F=/media/anna/STICK/,2 "
       "G=/run/media/anna/ZWEITER STICK/,2 H=/home/anna/nfs/,4 I=/mnt/schule/,4 "},
      {"override with type, A and C replaced",
       {{'A', "/srv/disketten,2"}, {'C', "/daten"}},
       "A=/srv/disketten/,2 C=/daten/,3 D=/media/anna/ALT/,2 E=/media/anna/STICK/,2 "
       "F=/run/media/anna/ZWEITER STICK/,2 G=/home/anna/nfs/,4 H=/mnt/schule/,4 "},
      {"empty value removes the letter; relative paths are ignored",
       {{'D', ""}, {'Q', "relativ"}},
       "C=/home/anna/,3 E=/media/anna/ALT/,2 F=/media/anna/STICK/,2 G=/run/media/anna/ZWEITER STICK/,2 "
       "H=/home/anna/nfs/,4 I=/mnt/schule/,4 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(letters(win::buildDriveTable(kMountinfo, "/home/anna", c.overrides)), c.expected) << c.name;
  // The same mount table gives the same letters however its lines are ordered.
  std::string reversed;
  std::string text = kMountinfo;
  std::vector<std::string> lines;
  // Splits at each newline and keeps it in the line, so joining the lines again gives text of the
  // same form.
  for (std::size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(text.substr(p, q - p + 1));
  // The two mounts on one point must stay in order; swap only the others.
  std::swap(lines[2], lines[5]);
  for (const auto& l : lines) reversed += l;
  EXPECT_EQ(letters(win::buildDriveTable(reversed, "/home/anna", {})), cases[0].expected);
}

TEST(DriveTable, OverridesFromTheSettingsSection) {
  TempDir dir;
  qx::test::writeBytes(dir / "QXProjekt.ini",
                       "[Setup]\r\nX=1\r\n[Laufwerke]\r\ne:=/srv/stick\r\nA = /srv/alt,2\r\nZZ=/nein\r\nE=/doppelt\r\n");
  // Only the drive section counts. The key "e:" is taken as E and spaces around '=' are dropped.
  // The two-letter key is skipped, the second E loses to the first, and the value keeps its ",2"
  // suffix as text.
  win::DriveOverrides o = win::readDriveOverrides(dir / "QXProjekt.ini");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0], (std::pair<char, std::string>{'E', "/srv/stick"}));
  EXPECT_EQ(o[1], (std::pair<char, std::string>{'A', "/srv/alt,2"}));

  // Makes the lookups below use this file; the empty name at the end clears it, so later tests see
  // no overrides.
  win::setDriveSettingsFile(dir / "QXProjekt.ini");
  auto e = win::driveByLetter('e');
  ASSERT_TRUE(e);
  EXPECT_EQ(e->folder, "/srv/stick/");
  EXPECT_EQ(e->rootText(), "E:\\");
  // Only the drive's folder comes back, not the rest of the path after the letter.
  EXPECT_EQ(win::driveFolderOf("E:\\Daten"), "/srv/stick/");
  // A leading space, a lower-case letter and no colon are all accepted, and the ",2" suffix is not
  // part of the folder.
  EXPECT_EQ(win::driveFolderOf(" a"), "/srv/alt/");
  EXPECT_EQ(win::driveFolderOf(dir.path()), dir.path());
  // An unknown letter, an empty text and two letters all give no folder.
  EXPECT_FALSE(win::driveFolderOf("Q:"));
  EXPECT_FALSE(win::driveFolderOf(""));
  EXPECT_FALSE(win::driveFolderOf("EE"));
  win::setDriveSettingsFile("");
}

TEST(DriveTable, ReadyWritableAndFree) {
  TempDir dir;
  std::filesystem::create_directories(dir / "ro");
  EXPECT_TRUE(win::folderReady(dir.path()));
  EXPECT_FALSE(win::folderReady(dir / "fehlt/"));
  EXPECT_FALSE(win::folderReady(""));
  qx::test::writeBytes(dir / "datei", "x");
  EXPECT_FALSE(win::folderReady(dir / "datei"));

  // Existing files, also ones named like the probe, are never touched.
  qx::test::writeBytes(dir / "Fab00000000.TMP", "bleibt");
  EXPECT_TRUE(win::folderWritable(dir.path()));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"ro", "datei", "Fab00000000.TMP"}));
  EXPECT_EQ(qx::test::readBytes(dir / "Fab00000000.TMP"), "bleibt");
  EXPECT_FALSE(win::folderWritable(dir / "fehlt/"));

  auto free = win::freeBytes(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(win::freeBytes(dir / "fehlt/"));
  // The override answers for any folder until it is cleared with nullopt.
  win::setFreeBytesOverride(1234);
  EXPECT_EQ(win::freeBytes(dir.path()), 1234u);
  win::setFreeBytesOverride(std::nullopt);
}

// What statvfs answers decides the free bytes; a file system that reports
// no size at all (FUSE SMB clients: 0 blocks, 0 free) is unknown, not full.
TEST(DriveTable, FreeBytesFromWhatStatvfsAnswers) {
  // Each case fakes one statvfs answer. In "measured", 250 available fragments of 4096 bytes give
  // 1024000 free bytes.
  struct Case {
    const char* name;
    int answer;
    unsigned long blocks, available, fragment;
    std::optional<std::uint64_t> free;
  } cases[] = {
      {"measured", 0, 1000, 250, 4096, 250u * 4096u},
      {"full", 0, 1000, 0, 4096, 0u},
      {"no size at all", 0, 0, 0, 4096, win::kUnknownFree},
      {"no size at all, nothing else either", 0, 0, 0, 0, win::kUnknownFree},
      {"does not answer", -1, 1000, 250, 4096, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string asked;
    // The free and available counts, and the fragment and block sizes, are filled alike, so the
    // result does not hang on which field of each pair freeBytes reads.
    win::setStatvfsSource([&](const std::string& path, struct statvfs* out) {
      asked = path;
      out->f_blocks = c.blocks;
      out->f_bavail = c.available;
      out->f_bfree = c.available;
      out->f_frsize = c.fragment;
      out->f_bsize = c.fragment;
      return c.answer;
    });
    EXPECT_EQ(win::freeBytes("/srv/daten/"), c.free) << c.name;
    EXPECT_EQ(asked, "/srv/daten/") << c.name;
  }
  win::setStatvfsSource(nullptr);
}

}  // namespace
