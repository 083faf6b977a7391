/*
 * Tests the process-wide named value store: SETGLOBAL, ADDGLOBAL, GETGLOBAL and FUNGLOBAL read and
 * change entries, AXITGLOBAL clears the store and releases some stored objects, and readers such
 * as globalSettingsFolder read fixed names. Each test starts and ends with AXITGLOBAL, so no store
 * exists at its start and none of its entries reach the next test. Drawn and Reaching count their
 * Destroy calls, which lets the tests check when the store releases an object and that it does so
 * once.
 */
#include <gtest/gtest.h>

#include "foundation/globals.h"

using qx::Value;

namespace {

// A drawing object that counts its releases; its class name is chosen.
struct Drawn : qx::Object {
  // The class name is what the store checks to decide whether an object is released, so each test
  // picks it.
  explicit Drawn(std::string cls) : cls_(std::move(cls)) {}
  std::string className() const override { return cls_; }
  // Counts calls instead of freeing anything, so a test can see how often the store released the
  // object while its shared_ptr keeps it alive.
  void Destroy() override { ++destroyed; }
  int destroyed = 0;
  std::string cls_;
};

class GlobalsTest : public ::testing::Test {
 protected:
  // Clearing before and after each test removes the store entirely;
  // GetOfANeverSetNameIsEmptyAndAddsNothing relies on that to find no store at its start.
  void SetUp() override { qx::AXITGLOBAL(); }
  void TearDown() override { qx::AXITGLOBAL(); }
};

TEST_F(GlobalsTest, SetReturnsTheNewValueFirstThenTheOldOne) {
  // On a name not yet stored SETGLOBAL returns the value just set; afterwards it returns the value
  // it replaced, here a/.
  EXPECT_EQ(qx::SETGLOBAL("CINIPFAD", "a/"), Value("a/"));
  EXPECT_EQ(qx::SETGLOBAL("CINIPFAD", "b/"), Value("a/"));
  EXPECT_EQ(qx::GETGLOBAL("CINIPFAD"), Value("b/"));
  EXPECT_EQ(qx::ADDGLOBAL("CINIPFAD", "c/"), Value("b/"));  // ADD is SET
  EXPECT_EQ(qx::ADDGLOBAL("NEU", 7), Value(7));
  EXPECT_EQ(qx::globalSettingsFolder(), "c/");
  // globalText yields an empty text when the stored value is a number, here 7.
  EXPECT_EQ(qx::globalText("NEU"), "");  // not a text
}

// The two folders' readers read the names the start stores, each its own.
TEST_F(GlobalsTest, FolderReadersReadTheStoredNames) {
  struct Case {
    const char* name;
    std::string (*read)();
  };
  // Both readers start empty because the fixture cleared the store.
  const Case cases[] = {{"CDATPFAD", qx::globalDataFolder}, {"CINIPFAD", qx::globalSettingsFolder}};
  for (const Case& c : cases) EXPECT_EQ(c.read(), "") << c.name;
  for (const Case& c : cases) qx::SETGLOBAL(c.name, std::string("/") + c.name + "/");
  for (const Case& c : cases) EXPECT_EQ(c.read(), std::string("/") + c.name + "/") << c.name;
}

TEST_F(GlobalsTest, GetOfANeverSetNameIsEmptyAndAddsNothing) {
  EXPECT_FALSE(qx::globalStoreExists());
  qx::SETGLOBAL("A", 1);
  qx::SETGLOBAL("B", 2);
  // Reading a name that was never set gives nil and does not add an entry, so the list below still
  // holds only A and B.
  EXPECT_TRUE(qx::GETGLOBAL("NIE").isNil());
  // globalNames lists names in the order they were first set.
  EXPECT_EQ(qx::globalNames(), (std::vector<std::string>{"A", "B"}));
  qx::SETGLOBAL("NIE", 3);
  qx::SETGLOBAL("A", 4);  // keeps its place
  EXPECT_EQ(qx::globalNames(), (std::vector<std::string>{"A", "B", "NIE"}));
}

TEST_F(GlobalsTest, FirstCallOtherThanClearingCreatesTheStore) {
  qx::AXITGLOBAL();
  EXPECT_FALSE(qx::globalStoreExists());
  // Any call other than AXITGLOBAL, even a read, creates an empty store.
  EXPECT_TRUE(qx::GETGLOBAL("X").isNil());
  EXPECT_TRUE(qx::globalStoreExists());
  EXPECT_TRUE(qx::globalNames().empty());
}

TEST_F(GlobalsTest, NamesAreComparedExactly) {
  qx::SETGLOBAL("CDATPFAD", "x");
  // Names match only byte for byte: case and a trailing blank both count.
  EXPECT_TRUE(qx::GETGLOBAL("cdatpfad").isNil());
  EXPECT_TRUE(qx::GETGLOBAL("CDATPFAD ").isNil());
}

TEST_F(GlobalsTest, SettingTheEmptyValueKeepsTheEntry) {
  qx::SETGLOBAL("X", 5);
  // Setting nil returns the old value 5 but leaves X listed, now holding nil.
  EXPECT_EQ(qx::SETGLOBAL("X", Value()), Value(5));
  EXPECT_TRUE(qx::GETGLOBAL("X").isNil());
  EXPECT_EQ(qx::globalNames(), std::vector<std::string>{"X"});
}

TEST_F(GlobalsTest, KillRemovesTheEntryAndReleasesAnOwnedObjectOnce) {
  auto font = std::make_shared<Drawn>("FONT");
  qx::SETGLOBAL("EDITFONT", font);
  qx::SETGLOBAL("REST", 1);
  // KILL removes the entry and returns the removed value; the object is a FONT, so it is released
  // here, once.
  Value old = qx::FUNGLOBAL("EDITFONT", Value(), qx::GlobalMode::KILL);
  EXPECT_EQ(old.object(), font);
  EXPECT_EQ(font->destroyed, 1);
  EXPECT_EQ(qx::globalNames(), std::vector<std::string>{"REST"});
  // A second KILL finds no entry and returns nil, and the later clear does not release the font
  // again.
  EXPECT_TRUE(qx::FUNGLOBAL("EDITFONT", Value(), qx::GlobalMode::KILL).isNil());
  qx::AXITGLOBAL();
  EXPECT_EQ(font->destroyed, 1);
}

TEST_F(GlobalsTest, KillOfAMissingNameChangesNothing) {
  qx::SETGLOBAL("A", 1);
  // The value passed with KILL has no effect when the name is missing.
  EXPECT_TRUE(qx::FUNGLOBAL("B", Value(9), qx::GlobalMode::KILL).isNil());
  EXPECT_EQ(qx::globalNames(), std::vector<std::string>{"A"});
}

TEST_F(GlobalsTest, OverwritingNeverReleasesTheOldObject) {
  auto first = std::make_shared<Drawn>("FONT");
  auto second = std::make_shared<Drawn>("FONT");
  qx::SETGLOBAL("EDITFONT", first);
  qx::SETGLOBAL("EDITFONT", second);
  // Replacing a stored object releases nothing, and the replaced font is not released on clear
  // either because it is no longer stored; only the object still stored is released.
  EXPECT_EQ(first->destroyed, 0);
  qx::AXITGLOBAL();
  EXPECT_EQ(first->destroyed, 0);
  EXPECT_EQ(second->destroyed, 1);
}

TEST_F(GlobalsTest, ClearingReleasesExactlyTheFourOwnedClasses) {
  // Release on clear goes by exact class name: the four names with 1 below, compared with case,
  // while similar names such as MYFONT or font stay unreleased.
  struct Case {
    const char* cls;
    int released;
  } cases[] = {{"FONT", 1},     {"BRUSH", 1},   {"DRAWOBJECT", 1}, {"HELPDISPLAY", 1},
               {"MYFONT", 0},   {"PEN", 0},     {"font", 0},       {"ERROR", 0}};
  std::vector<std::shared_ptr<Drawn>> objects;
  for (const Case& c : cases) {
    objects.push_back(std::make_shared<Drawn>(c.cls));
    qx::SETGLOBAL(std::string("O_") + c.cls, objects.back());
  }
  qx::AXITGLOBAL();
  // Clearing leaves no store behind.
  EXPECT_FALSE(qx::globalStoreExists());
  for (size_t i = 0; i < objects.size(); ++i)
    EXPECT_EQ(objects[i]->destroyed, cases[i].released) << cases[i].cls;
}

TEST_F(GlobalsTest, KillNeverReleasesSubclassObjects) {
  // A class name that only begins with BRUSH does not count as one of the released classes.
  auto sub = std::make_shared<Drawn>("BRUSHFOCUSCLASS");
  qx::SETGLOBAL("BRUSHFOCUS", sub);
  qx::FUNGLOBAL("BRUSHFOCUS", Value(), qx::GlobalMode::KILL);
  EXPECT_EQ(sub->destroyed, 0);
}

TEST_F(GlobalsTest, AnObjectUnderTwoNamesIsReleasedOnceWhenItsLastEntryGoes) {
  auto brush = std::make_shared<Drawn>("BRUSH");
  qx::SETGLOBAL("BRUSHFOCUS", brush);
  qx::SETGLOBAL("BRUSHNOTFOCUS", brush);
  qx::FUNGLOBAL("BRUSHFOCUS", Value(), qx::GlobalMode::KILL);
  EXPECT_EQ(brush->destroyed, 0);  // still stored under the other name
  qx::FUNGLOBAL("BRUSHNOTFOCUS", Value(), qx::GlobalMode::KILL);
  EXPECT_EQ(brush->destroyed, 1);

  auto font = std::make_shared<Drawn>("FONT");
  qx::SETGLOBAL("F1", font);
  qx::SETGLOBAL("F2", font);
  // Clearing releases an object stored under two names once, not once per entry.
  qx::AXITGLOBAL();
  EXPECT_EQ(font->destroyed, 1);
}

TEST_F(GlobalsTest, AfterClearingANewEmptyStoreWorks) {
  qx::SETGLOBAL("CDATPFAD", "/daten/");
  // AXITGLOBAL itself returns nil.
  EXPECT_TRUE(qx::AXITGLOBAL().isNil());
  EXPECT_TRUE(qx::GETGLOBAL("CDATPFAD").isNil());
  // The next SETGLOBAL makes a new store and, as on any first set of a name, returns the new
  // value.
  EXPECT_EQ(qx::SETGLOBAL("CDATPFAD", "/neu/"), Value("/neu/"));
  EXPECT_EQ(qx::globalNames(), std::vector<std::string>{"CDATPFAD"});
}

// A release that uses the store while it is being cleared.
struct Reaching : qx::Object {
  std::string className() const override { return "FONT"; }
  // Writes into the store from inside a release, which runs while AXITGLOBAL is still clearing.
  void Destroy() override {
    qx::SETGLOBAL("DURING", 1);
    ++destroyed;
  }
  int destroyed = 0;
};

TEST_F(GlobalsTest, AReleaseThatUsesTheStoreDuringClearingIsSafe) {
  auto a = std::make_shared<Reaching>();
  auto b = std::make_shared<Reaching>();
  qx::SETGLOBAL("A", a);
  qx::SETGLOBAL("B", b);
  qx::AXITGLOBAL();
  EXPECT_EQ(a->destroyed, 1);
  EXPECT_EQ(b->destroyed, 1);
  // Both objects are released once, and the entry written during their release ends up in the
  // store that exists after clearing, which holds only DURING.
  EXPECT_EQ(qx::globalNames(), std::vector<std::string>{"DURING"});
}

TEST_F(GlobalsTest, IsInstanceInListComparesTheOwnClassName) {
  Value font(std::make_shared<Drawn>("FONT"));
  EXPECT_TRUE(qx::ISINSTANCEINLIST(font, {"BRUSH", "FONT"}));
  EXPECT_FALSE(qx::ISINSTANCEINLIST(font, {"BRUSH"}));
  EXPECT_FALSE(qx::ISINSTANCEINLIST(font, {}));
  // Only stored objects have a class name: a text equal to FONT and nil both give false.
  EXPECT_FALSE(qx::ISINSTANCEINLIST(Value("FONT"), {"FONT"}));
  EXPECT_FALSE(qx::ISINSTANCEINLIST(Value(), {"FONT"}));
}

}  // namespace
