#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qx::win {
namespace {

TEST(FailPoint, NothingFailsWithoutAnArmedHook) {
  ASSERT_FALSE(setFailPoint(nullptr));
  EXPECT_FALSE(failAt("pack.write"));
}

TEST(FailPoint, ScopesNestAndPutTheHookBeforeThemBack) {
  std::vector<std::string> asked;
  {
    FailPointScope outer([&](std::string_view s) {
      asked.push_back("outer " + std::string(s));
      return s == "a";
    });
    EXPECT_TRUE(failAt("a"));
    {
      FailPointScope inner([&](std::string_view s) {
        asked.push_back("inner " + std::string(s));
        return s == "b";
      });
      EXPECT_FALSE(failAt("a"));
      EXPECT_TRUE(failAt("b"));
    }
    EXPECT_FALSE(failAt("b"));
  }
  EXPECT_FALSE(failAt("a"));
  EXPECT_EQ(asked, (std::vector<std::string>{"outer a", "inner a", "inner b", "outer b"}));
}

// Steps that cannot fail tell the same hook where the program is: the hook
// sees them in order among the fail points, and what it answers changes nothing.
TEST(FailPoint, StepsThatCannotFailTellTheSameHook) {
  std::vector<std::string> told;
  {
    FailPointScope hook([&](std::string_view s) {
      told.emplace_back(s);
      return true;
    });
    atStep("import.copied");
    EXPECT_TRUE(failAt("xbase.write"));
    atStep("import.checked");
  }
  atStep("import.copied");  // no hook: nothing happens
  EXPECT_EQ(told, (std::vector<std::string>{"import.copied", "xbase.write", "import.checked"}));
}

// A hook may arm another one while it is asked; the one asked finishes.
TEST(FailPoint, AHookMayRearmWhileItIsAsked) {
  int first = 0;
  int second = 0;
  setFailPoint([&](std::string_view) {
    ++first;
    setFailPoint([&](std::string_view) { return ++second > 0; });
    return false;
  });
  EXPECT_FALSE(failAt("x"));
  EXPECT_TRUE(failAt("x"));
  setFailPoint(nullptr);
  EXPECT_FALSE(failAt("x"));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

// Steps asked on other threads see the hook armed before them and keep
// working while it is replaced.
TEST(FailPoint, StepsOnOtherThreadsAskTheArmedHook) {
  std::atomic<int> asked{0};
  FailPointScope fail([&](std::string_view s) {
    ++asked;
    return s == "fails";
  });
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (!failAt("fails") || failAt("works")) ++wrong;
    });
  for (int i = 0; i < 100; ++i) {
    FailPointScope same([&](std::string_view s) {
      ++asked;
      return s == "fails";
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(asked.load(), 8000);
}

}  // namespace
}  // namespace qx::win
