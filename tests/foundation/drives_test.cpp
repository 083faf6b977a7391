#include "foundation/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/win/tempdir.h"

using qx::test::TempDir;

namespace {

TEST(Drives, ReadyOnlyForFileSystemsThatAnswer) {
  TempDir dir;
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"A:", false}, {"Q", false}, {"\\\\server\\freigabe", false},
      {dir / "fehlt/", false}, {"C", true}, {"c:\\Daten", true}, {dir.path(), true}, {"/", true},
  };
  for (const auto& [drive, ready] : cases) EXPECT_EQ(qx::ISDRIVEREADY(drive), ready) << drive;
}

TEST(Drives, LabelAndSerial) {
  TempDir dir;
  std::string label = "vorher";
  EXPECT_FALSE(qx::GETVOLUMELABEL("", label));
  EXPECT_FALSE(qx::GETVOLUMELABEL("A:", label));
  EXPECT_EQ(label, "vorher");
  EXPECT_TRUE(qx::GETVOLUMELABEL(dir.path(), label));

  std::uint32_t serial = 4711;
  EXPECT_FALSE(qx::GETVOLUMESERIAL("", serial));
  EXPECT_EQ(serial, 4711u);  // untouched for an empty text
  EXPECT_FALSE(qx::GETVOLUMESERIAL("A:", serial));
  EXPECT_EQ(serial, 0u);     // a failed query gives 0
  std::uint32_t a = 0, b = 1;
  EXPECT_TRUE(qx::GETVOLUMESERIAL("C:", a));
  EXPECT_TRUE(qx::GETVOLUMESERIAL("/", b));
  EXPECT_EQ(a, b);
}

TEST(Drives, WritableTestLeavesNoFileBehind) {
  TempDir dir;
  std::filesystem::create_directories(dir / "ro");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  EXPECT_TRUE(qx::ISDRIVEWRITABLE(dir.path()));
  EXPECT_TRUE(qx::ISDRIVEWRITABLE(dir.path().substr(0, dir.path().size() - 1)));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE(dir / "ro"));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE(""));
  EXPECT_FALSE(qx::ISDRIVEWRITABLE("A:"));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"ro"}));
  EXPECT_TRUE(dir.names("ro").empty());
}

TEST(Drives, DriveListElementsAreArrays) {
  const qx::Array names = qx::GETDRIVELIST(true);
  const qx::Array full = qx::GETDRIVELIST(false);
  ASSERT_EQ(names.size(), full.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(names[i].isArray());
    ASSERT_EQ(names[i].array()->size(), 1u);
    const qx::Value& root = names[i].array()->at(0);
    ASSERT_TRUE(root.isText());
    EXPECT_EQ(root.text().back(), '/');
    ASSERT_TRUE(full[i].isArray());
    ASSERT_EQ(full[i].array()->size(), 2u);
    EXPECT_EQ(full[i].array()->at(0).text(), root.text());
    ASSERT_TRUE(full[i].array()->at(1).isNumber());
    const double type = full[i].array()->at(1).number();
    EXPECT_GE(type, 2);
    EXPECT_LE(type, 6);
  }
}

}  // namespace
