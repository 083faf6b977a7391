// Number reading and writing of the edit dialog, the analysis texts, the
// menu routines.
#include <gtest/gtest.h>

#include <QAction>

#include "data/ui/mendata.h"
#include "platform/gui/app.h"
#include "platform/gui/menu.h"
#include "projectdays/projects/dlgeditprojekt.h"
#include "projectdays/projects/menuroutines.h"
#include "projectdays/projects/projektanalyse.h"
#include "projects_fixture.h"
#include "tests/common/german_numbers.h"

namespace qx::projectdays::test {
namespace {

// Each case pairs a text with the number its leading part reads as. Leading blanks are skipped,
// and both point and comma act as the decimal sign. Reading stops at the first character that does
// not fit, so "7x" gives 7 and "1,2,3" gives 1.2. A text without digits gives 0, and so do a lone
// "-" and a minus set apart from its digits.
TEST(ProjectNumbers, LeadingNumberWithTheDecimalComma) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},        {"abc", 0},     {"7x", 7},       {" 5", 5},     {"  120", 120},  {"12,5", 12.5},
      {"12.5", 12.5}, {"12,50", 12.5}, {"12.50", 12.5}, {"99,99", 99.99}, {"-3", -3},   {"+4", 4},       {"1,2,3", 1.2},
      {"99999", 99999}, {",5", 0.5},  {"-", 0},        {" - 1", 0},   {"0", 0},
  };
  // This first pass runs under whatever C locale the test process starts with.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
  // The same under a German C locale (Qt sets it from LANG at start).
  qx::test::GermanNumbers german;
  if (!german.active()) GTEST_SKIP() << "no German locale available";
  // The probe proves the German locale really took effect: snprintf must print 1.5 as "1,5".
  // Otherwise the second pass would only repeat the first.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << "German: \"" << c.text << '"';
}

// The whole flag chooses whether only whole numbers pass: "12,5" fails when it is set, while
// "12,50" and "12.50" pass when it is not. Blank texts pass either way. Words, inner blanks, a
// lone sign and more than one separator do not pass in the cases shown.
TEST(ProjectNumbers, OnlyNumbersPassAsNumbers) {
  const struct {
    const char* text;
    bool whole, number;
  } cases[] = {
      {"", true, true},          {"  ", true, true},       {"20", true, true},      {" 7 ", true, true},
      {"zwanzig", true, false},  {"20x", true, false},     {"2 0", true, false},    {"-", true, false},
      {"12,5", true, false},     {"12,50", false, true},   {"12.50", false, true},  {"-3", true, true},
      {"12,", false, false},     {"1,2,3", false, false},  {"1.2,3", false, false}, {"zwölf", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNumberText(c.text, c.whole), c.number) << '"' << c.text << '"';
}

TEST(ProjectNumbers, WrittenRightAlignedWithTheDecimalComma) {
  const struct {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {5, 2, 0, " 5"},     {12, 2, 0, "12"},     {0, 2, 0, " 0"},      {120, 3, 0, "120"}, {7, 3, 0, "  7"},
      {12.5, 5, 2, "12,50"}, {0, 5, 2, " 0,00"}, {99.99, 5, 2, "99,99"}, {1.234, 5, 2, " 1,23"},
      {123, 2, 0, "123"},  // wider than the edit: no padding and no stars
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.width, c.decimals), c.text) << c.value;
}

// The three counts are pupils, projects and places. Worked: 100 pupils over 8 projects is 12.5,
// shown as "rund 12". 96 places leave 4 pupils without a place, and 100 leave 0 over. With 0
// projects the per-project figure is 0, and all 25 pupils lack a place.
TEST(AnalyseText, TheBoxTextForKnownCounts) {
  const struct {
    long s, p, m;
    const char* text;
  } cases[] = {
      {100, 8, 96,
       "100 Schüler und 8 Projekte sind vorhanden.\r\nDies ergibt rund 12 Schüler pro Projekt.\r\n\r\n"
       "Maximale Anzahl von angebotenen Projektplätzen: 96\r\nFür 4 Schüler gibt es keinen Projektplatz."},
      {100, 8, 100,
       "100 Schüler und 8 Projekte sind vorhanden.\r\nDies ergibt rund 12 Schüler pro Projekt.\r\n\r\n"
       "Maximale Anzahl von angebotenen Projektplätzen: 100\r\nEs sind 0 Projektplätze zu viel vorhanden."},
      {0, 3, 30,
       "0 Schüler und 3 Projekte sind vorhanden.\r\nDies ergibt rund 0 Schüler pro Projekt.\r\n\r\n"
       "Maximale Anzahl von angebotenen Projektplätzen: 30\r\nEs sind 30 Projektplätze zu viel vorhanden."},
      {25, 0, 0,
       "25 Schüler und 0 Projekte sind vorhanden.\r\nDies ergibt rund 0 Schüler pro Projekt.\r\n\r\n"
       "Maximale Anzahl von angebotenen Projektplätzen: 0\r\nFür 25 Schüler gibt es keinen Projektplatz."},
  };
  for (const auto& c : cases) EXPECT_EQ(ANALYSETEXT({c.s, c.p, c.m}), c.text) << c.s << "/" << c.p << "/" << c.m;
}

// Each test gets a fresh shell and a fresh menu built for it, so enable states set in one test
// never carry into the next.
class MenuRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    shell = std::make_unique<gui::ShellWindow>();
    menu = data::MENDATA(shell.get());
  }
  // Collects the upper-cased names of the disabled commands in sorted order, so the result
  // compares with a fixed list whatever the menu's own order.
  std::vector<std::string> disabled() const {
    std::vector<std::string> out;
    for (const std::string& c : menu->commands())
      if (!menu->isEnabled(c)) out.push_back(gui::upperName(c));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::unique_ptr<gui::ShellWindow> shell;
  std::unique_ptr<gui::Menu> menu;
};

TEST_F(MenuRoutines, IdsByCommandName) {
  EXPECT_EQ(MENUGETID(*menu, "PREVIOUSKLASSE"), 12901);
  EXPECT_EQ(MENUGETID(*menu, "NEXTKLASSE"), 12902);
  EXPECT_EQ(MENUGETID(*menu, "GOTOP"), 12896);
  // An unknown command name yields 0 rather than a failure.
  EXPECT_EQ(MENUGETID(*menu, "NOSUCHITEM"), 0);
}

TEST_F(MenuRoutines, EnableAndDisableByNamesExceptAndUnknownNames) {
  using Names = std::vector<std::string>;
  // "UNKNOWN" is passed over, so only the two known items end up disabled.
  MENUENABLEALL(*menu, false, Names{"PREVIOUSKLASSE", "NEXTKLASSE", "UNKNOWN"});
  EXPECT_EQ(disabled(), (Names{"NEXTKLASSE", "PREVIOUSKLASSE"}));
  // With names, `except` is not looked at.
  MENUENABLEALL(*menu, true, Names{"NEXTKLASSE"}, Names{"NEXTKLASSE"});
  EXPECT_EQ(disabled(), (Names{"PREVIOUSKLASSE"}));
  // Without names: every item except those named.
  MENUENABLEALL(*menu, false, std::nullopt, Names{"ENDE", "HOTLINE", "unknown"});
  // Everything except ENDE and HOTLINE is now disabled: the count is all commands minus those two.
  EXPECT_EQ(disabled().size(), menu->commands().size() - 2);
  EXPECT_TRUE(menu->isEnabled("ENDE"));
  EXPECT_TRUE(menu->isEnabled("HOTLINE"));
  // Called with its defaults, the routine enables every item again.
  MENUENABLEALL(*menu);
  EXPECT_TRUE(disabled().empty());
}

}  // namespace
}  // namespace qx::projectdays::test
