// Reading texts and numbers out of field values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/xbase/value.h"

namespace qx::xbase::test {
namespace {

// Runs each kind of value through textOf and numberOf. Only string values give text, and their
// trailing space is kept. Only finite numbers give a number. NaN, both infinities, an empty value,
// a logical and a date all give empty text and 0.
TEST(Value, TextAndNumberOfEveryKindOfValue) {
  // Used for the two infinity rows, which expect 0 like NaN.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    Value value;
    std::string text;
    double number;
  };
  const Row rows[] = {
      {"text", Value(std::string("Schach ")), "Schach ", 0},
      {"empty text", Value(std::string()), "", 0},
      {"number", Value(12.5), "", 12.5},
      {"negative", Value(-3.0), "", -3},
      {"zero", Value(0.0), "", 0},
      {"largest", Value(std::numeric_limits<double>::max()), "", std::numeric_limits<double>::max()},
      {"NaN", Value(std::nan("")), "", 0},
      {"infinity", Value(kInf), "", 0},
      {"minus infinity", Value(-kInf), "", 0},
      {"nothing", Value(), "", 0},
      {"logical", Value(true), "", 0},
      {"date", Value(Date::fromYmd(2024, 1, 31)), "", 0},
  };
  // Each failure message carries the row's name, so a failing kind can be told apart in the loop.
  for (const Row& r : rows) {
    EXPECT_EQ(textOf(r.value), r.text) << r.name;
    EXPECT_EQ(numberOf(r.value), r.number) << r.name;
  }
}

}  // namespace
}  // namespace qx::xbase::test
