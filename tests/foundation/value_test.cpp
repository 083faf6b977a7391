/*
 * Checks qx::Value and its Date type: reading and writing dd.mm.yyyy dates, the xBase emptiness
 * rule, typed reads of the wrong kind, and sharing of arrays against copying of texts. It also
 * covers code block calls, text forms, non-exact text comparison and the type numbers of qx::vt.
 * Thing is the smallest Object subclass and gives the className "THING" for the object cases.
 */
#include <gtest/gtest.h>

#include "foundation/value.h"

using qx::Date;
using qx::Value;

namespace {

struct Thing : qx::Object {
  std::string className() const override { return "THING"; }
};

TEST(ValueDate, ReadsGermanDatesAndRefusesOthers) {
  struct Case {
    const char* text;
    Date expected;
  } cases[] = {
      {"01.02.2024", Date(2024, 2, 1)},
      {" 5.3.2024 ", Date(2024, 3, 5)},
      {"29.02.2024", Date(2024, 2, 29)},
      {"29.02.2023", Date()},  // no such day
      {"29.02.1900", Date()},  // 1900 is no leap year
      {"29.02.2000", Date(2000, 2, 29)},
      {"31.04.2024", Date()},
      {"00.01.2024", Date()},
      {"01.13.2024", Date()},
      {"1.1.24", Date()},  // the year has four digits
      {"2024-01-01", Date()},
      {"  .  .    ", Date()},
      {"", Date()},
      {"01.02.2024x", Date()},
      {"-1.02.2024", Date()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Date::fromText(c.text), c.expected) << c.text;
  }
}

TEST(ValueDate, WritesDdMmYyyyAndBlanksForTheEmptyDate) {
  EXPECT_EQ(Date(2026, 3, 7).toText(), "07.03.2026");
  // The empty date prints as blanks in place of the digits and keeps the dots, so it has the same
  // ten-character mask.
  EXPECT_EQ(Date().toText(), "  .  .    ");
  // An invalid day given to the constructor also yields the empty date.
  EXPECT_TRUE(Date(2023, 2, 29).isEmpty());
  Date d(1999, 12, 31);
  EXPECT_EQ(Date::fromText(d.toText()), d);
}

TEST(ValueDate, TimeTextHasTwoDigitFields) {
  std::string t = qx::timeText();
  // Only the hh:mm:ss shape is checked, because the value depends on the clock.
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
}

TEST(Value, EmptyTestFollowsXbase) {
  auto thing = std::make_shared<Thing>();
  struct Case {
    Value v;
    bool empty;
    const char* what;
  } cases[] = {
      {Value(), true, "NIL"},
      {Value(""), true, "empty text"},
      {Value("   "), true, "blanks"},
      {Value(" \r\n\t"), true, "white space"},
      {Value(" x "), false, "text"},
      {Value(0), true, "zero"},
      {Value(0.5), false, "number"},
      {Value(false), true, "false"},
      {Value(true), false, "true"},
      {Value(Date()), true, "empty date"},
      {Value(Date(2020, 1, 1)), false, "date"},
      {Value(qx::Symbol()), true, "empty symbol"},
      {Value(qx::Symbol("A")), false, "symbol"},
      {Value(qx::Array{}), true, "empty array"},
      {Value(qx::Array{Value(1)}), false, "array"},
      {Value(thing), false, "object"},
  };
  for (const Case& c : cases) EXPECT_EQ(qx::isEmpty(c.v), c.empty) << c.what;
}

TEST(Value, TypedReadsOfAnotherKindGiveEmptyValues) {
  Value n(42);
  // Each typed accessor returns its own empty value when the Value holds another kind, not a
  // conversion: 42 reads as "", false, an empty date and null pointers.
  EXPECT_EQ(n.text(), "");
  EXPECT_FALSE(n.logical());
  EXPECT_TRUE(n.date().isEmpty());
  EXPECT_EQ(n.array(), nullptr);
  EXPECT_EQ(n.object(), nullptr);
  EXPECT_EQ(Value("x").number(), 0.0);
  // eval on a value that is no code block gives NIL.
  EXPECT_TRUE(Value(n).eval().isNil());
}

TEST(Value, ArraysAndObjectsAreSharedTextsAreCopied) {
  Value a(qx::Array{Value(1)});
  Value b = a;
  b.array()->push_back(Value(2));
  EXPECT_EQ(a.array()->size(), 2u);
  EXPECT_EQ(a, b);
  // Arrays compare by identity. A copy shares the same array and sees the pushed element, while
  // two separately built empty arrays differ.
  EXPECT_NE(Value(qx::Array{}), Value(qx::Array{}));  // identity, not content

  Value t("abc");
  Value u = t;
  EXPECT_EQ(t, u);
  // Equality also checks the kind, so the text "1" differs from the number 1.
  EXPECT_NE(Value("1"), Value(1));
}

TEST(Value, CodeBlocksAreCalledWithTheirArguments) {
  Value block(qx::CodeBlock([](const std::vector<Value>& args) {
    return Value(args.at(0).number() + args.at(1).number());
  }));
  EXPECT_EQ(block.eval({Value(2), Value(3)}).number(), 5.0);
}

TEST(Value, TextForms) {
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {Value("Größe"), "Größe"},   {Value(12), "12"},
      {Value(-3), "-3"},           {Value(2.5), "2,5"},
      {Value(true), ".T."},        {Value(false), ".F."},
      {Value(Date(2026, 12, 14)), "14.12.2026"},
      {Value(qx::Symbol("CDATPFAD")), "CDATPFAD"},
      {Value(), "NIL"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.asText(), c.text);
  EXPECT_EQ(Value(std::make_shared<Thing>()).asText(), "{THING}");
  EXPECT_EQ(Value(std::make_shared<Thing>()).className(), "THING");
  EXPECT_EQ(Value("x").className(), "");
}

TEST(Value, NonExactComparisonOfTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"ABC", "AB", true}, {"AB", "ABC", false}, {"AB", "AB", true},
      {"AB", "", true},    {"", "A", false},     {"ab", "AB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qx::equalNonExact(Value(c.a), Value(c.b)), c.equal) << c.a << " = " << c.b;
  EXPECT_FALSE(qx::equalNonExact(Value(1), Value("1")));
  // An integer and a float of the same value are equal; a number and a text are not.
  EXPECT_TRUE(qx::equalNonExact(Value(1), Value(1.0)));
}

TEST(Value, EmptyValueOfEachType) {
  using namespace qx::vt;
  struct Case {
    unsigned type;
    Value expected;
  } cases[] = {
      {LONG, Value(0)},   {FLOAT, Value(0)},       {DWORD, Value(0)},
      {PTR, Value(0)},    {STRING, Value("")},     {PSZ, Value("")},
      {LOGIC, Value(false)}, {DATE, Value(Date())}, {VOID, Value()},
      {OBJECT, Value()},  {SYMBOL, Value(qx::Symbol())},
  };
  for (const Case& c : cases) EXPECT_EQ(qx::emptyOfType(c.type), c.expected) << c.type;
  Value arr = qx::emptyOfType(ARRAY);
  ASSERT_TRUE(arr.isArray());
  EXPECT_TRUE(arr.array()->empty());
}

TEST(Value, TypeNumbersAndNames) {
  EXPECT_EQ(qx::valueType(Value("x")), qx::vt::STRING);
  EXPECT_EQ(qx::valueType(Value(3)), qx::vt::LONG);
  EXPECT_EQ(qx::valueType(Value(3.5)), qx::vt::FLOAT);
  EXPECT_EQ(qx::valueType(Value(true)), qx::vt::LOGIC);
  EXPECT_EQ(qx::valueType(Value(Date())), qx::vt::DATE);
  EXPECT_EQ(qx::valueType(Value()), qx::vt::VOID);
  EXPECT_EQ(qx::typeName(qx::vt::PTR), "PTR");
  EXPECT_EQ(qx::typeName(qx::vt::STRING), "STRING");
  // An unknown type number is named with its number.
  EXPECT_EQ(qx::typeName(77), "TYP 77");
}

}  // namespace
