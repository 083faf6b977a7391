/*
 * Tests the drive queries: readiness, label, serial number, writability, the drive list and the
 * mapping of drive letters to folders. Each test makes its own TempDir. The last test writes a
 * settings file that maps letters E, F and G to folders. It points CINIPFAD and QXINIDATEI at that
 * file, and it clears CINIPFAD again at the end.
 */
#include "foundation/drives.h"
#include "foundation/globals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/without_machine_mounts.h"
#include "tests/win/tempdir.h"

using qx::test::TempDir;

namespace {

TEST(Drives, ReadyOnlyForFileSystemsThatAnswer) {
  TempDir dir;
  // The false cases are an empty text, unmapped letters, a network share and a missing folder
  // inside the temp folder. The true cases are a bare letter, a letter with a path, a host folder
  // and the root "/".
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"A:", false}, {"Q", false}, {"\\\\server\\freigabe", false},
      {dir / "fehlt/", false}, {"C", true}, {"c:\\Daten", true}, {dir.path(), true}, {"/", true},
  };
  // Streaming the drive text names the failing case in the test output.
  for (const auto& [drive, ready] : cases) EXPECT_EQ(qx::ISDRIVEREADY(drive), ready) << drive;
}

TEST(Drives, LabelAndSerial) {
  TempDir dir;
  std::string label = "vorher";
  // A failed label query for an empty or unmapped drive must leave the caller's text as it was,
  // which is checked against "vorher".
  EXPECT_FALSE(qx::GETVOLUMELABEL("", label));
  EXPECT_FALSE(qx::GETVOLUMELABEL("A:", label));
  EXPECT_EQ(label, "vorher");
  EXPECT_TRUE(qx::GETVOLUMELABEL(dir.path(), label));

  std::uint32_t serial = 4711;
  EXPECT_FALSE(qx::GETVOLUMESERIAL("", serial));
  EXPECT_EQ(serial, 4711u);  // untouched for an empty text
  EXPECT_FALSE(qx::GETVOLUMESERIAL("A:", serial));
  EXPECT_EQ(serial, 0u);     // a failed query gives 0
  // a and b start with different values, so the final equality proves both calls wrote a serial;
  // "C:" and "/" must report the same volume.
  std::uint32_t a = 0, b = 1;
  EXPECT_TRUE(qx::GETVOLUMESERIAL("C:", a));
  EXPECT_TRUE(qx::GETVOLUMESERIAL("/", b));
  EXPECT_EQ(a, b);
}

TEST(Drives, WritableTestLeavesNoFileBehind) {
  TempDir dir;
  std::filesystem::create_directories(dir / "ro");
  // Mode 0555 takes write permission away from "ro", so the probe inside it must fail.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  EXPECT_TRUE(qx::ISDRIVEWRITABLE(dir.path()));
  // The same folder without its trailing slash must also count as writable.
  EXPECT_TRUE(qx::ISDRIVEWRITABLE(dir.path().substr(0, dir.path().size() - 1)));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE(dir / "ro"));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE(""));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE("A:"));
  // After all the probes, only "ro" is left and it is empty: a writability probe removes whatever
  // it creates.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"ro"}));
  EXPECT_TRUE(dir.names("ro").empty());
}

TEST(Drives, DriveListElementsAreArrays) {
  // With true, each entry holds only the root; with false, each entry holds the root and a numeric
  // drive type. Both lists have the same count and order.
  const qx::Array names = qx::GETDRIVELIST(true);
  const qx::Array full = qx::GETDRIVELIST(false);
  ASSERT_EQ(names.size(), full.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(names[i].isArray());
    ASSERT_EQ(names[i].array()->size(), 1u);
    const qx::Value& root = names[i].array()->at(0);
    ASSERT_TRUE(root.isText());
    ASSERT_EQ(root.text().size(), 3u);
    EXPECT_EQ(root.text().substr(1), ":\\");
    // Any root may be unready except "C:\", which must answer when it is listed.
    EXPECT_TRUE(qx::ISDRIVEREADY(root.text()) || root.text() != "C:\\");
    ASSERT_TRUE(full[i].isArray());
    ASSERT_EQ(full[i].array()->size(), 2u);
    EXPECT_EQ(full[i].array()->at(0).text(), root.text());
    ASSERT_TRUE(full[i].array()->at(1).isNumber());
    const double type = full[i].array()->at(1).number();
    // Drive types must lie between 2 and 6, and "C:\" must have type 3.
    EXPECT_GE(type, 2);
    if (root.text() == "C:\\") {
      EXPECT_EQ(type, 3);
    }
    EXPECT_LE(type, 6);
  }
}

}  // namespace

namespace {

TEST(Drives, LettersFromTheSchoolSettings) {
  // Hides the machine's own mounts, so only the letters from the settings file below count.
  qx::test::WithoutMachineMounts onlyTheSettings;
  TempDir dir;
  std::filesystem::create_directories(dir / "stick");
  std::filesystem::create_directories(dir / "ro");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  // E maps to "stick" with type 2, F maps to a folder that does not exist, and G maps to the
  // read-only folder. G has no type.
  qx::test::writeBytes(dir / "qxprojekt.ini", "[Laufwerke]\r\nE=" + dir / "stick" + ",2\r\nF=" + dir / "fehlt" +
                                                  "\r\nG=" + dir / "ro" + "\r\n");
  qx::SETGLOBAL("CINIPFAD", dir.path());
  // The name is given in a different case from the file written as "qxprojekt.ini", so finding E
  // below needs a case-insensitive match.
  qx::SETGLOBAL("QXINIDATEI", "QXProjekt.ini");

  bool listed = false;
  // The loop keeps the result of the last entry whose root is "E:\".
  for (const qx::Value& v : qx::GETDRIVELIST(false))
    if (v.array()->at(0).text() == "E:\\") listed = v.array()->at(1).number() == 2;
  EXPECT_TRUE(listed);
  // A lower-case letter is accepted. The result is the mapped folder with a trailing slash, and
  // the "\Daten" part is not appended.
  EXPECT_EQ(qx::DRIVEFOLDER("e:\\Daten"), dir / "stick/");
  EXPECT_TRUE(qx::ISDRIVEREADY("E"));
  EXPECT_TRUE(qx::ISDRIVEWRITABLE("E:\\"));
  EXPECT_TRUE(dir.names("stick").empty());
  EXPECT_FALSE(qx::ISDRIVEREADY("F"));  // configured, but no medium
  EXPECT_FALSE(qx::ISDRIVEWRITABLE("F"));
  EXPECT_TRUE(qx::ISDRIVEREADY("G"));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE("G"));  // write-protected
  EXPECT_GT(qx::DRIVEFREESPACE("E"), 0);
  // A drive whose mapped folder is missing reports -1 free space.
  EXPECT_EQ(qx::DRIVEFREESPACE("F"), -1);
  // H has no line in the settings file.
  EXPECT_FALSE(qx::ISDRIVEREADY("H"));

  // Without the settings folder the mapping is gone, so E is no longer ready.
  qx::SETGLOBAL("CINIPFAD", "");
  EXPECT_FALSE(qx::ISDRIVEREADY("E"));
}

}  // namespace
