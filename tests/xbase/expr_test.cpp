// The expression evaluator: results, refusals, key lengths and key encoding.
#include <algorithm>
#include <cmath>
#include <random>

#include "platform/xbase/collate.h"
#include "platform/xbase/expr.h"
#include "tests/xbase/xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// The pupils layout plus a date and a logical field.
std::vector<Field> layout() {
  // Appends a date and a logical field after the pupil fields, so the pupil field indexes stay
  // unchanged.
  std::vector<FieldDef> defs = pupilFields();
  defs.push_back({"GEBOREN", 'D', 8, 0});
  defs.push_back({"AKTIV", 'L', 1, 0});
  return recordLayout(defs);
}

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// KLASSE "5a", ZUNAME "Müller", VORNAME "Anna", SEX 1, WUNSCH1 3, WUNSCH2 12, WUNSCH3 0, PROJEKT 7, 2010-05-04, .T.
std::string sampleRecord() {
  return " " + pad("5a", 14) + pad("M\xFCller", 20) + pad("Anna", 20) + "1" + " 3" + "12" + " 0" + " 7" + "20100504" + "T";
}

// A record of spaces with the same length, so key lengths are measured on blank data.
std::string blankRecord() { return std::string(sampleRecord().size(), ' '); }

// %g prints whole numbers without decimals, so 27.0 shows as "N:27".
std::string show(const Result& r) {
  switch (r.type) {
    case Type::Character: return "C:" + r.text;
    case Type::Numeric: {
      char b[64];
      std::snprintf(b, sizeof b, "N:%g", r.number);
      return b;
    }
    case Type::Logical: return r.logical ? "L:T" : "L:F";
    case Type::Date: return "D:" + r.date.dtos();
  }
  return "?";
}

TEST(Expression, EvaluatesOnARecordBuffer) {
  struct Case {
    const char* expr;
    std::string expected;
  };
  // STR overflow gives asterisks. "str(-2.5,4)" rounds to -3. A substr start past the end yields
  // empty, a start of 0 acts like 1, and a negative start counts from the end. Single = compares
  // only up to the right operand's length, so 'abc'='' holds while ''='abc' does not. == compares
  // exactly.
  const std::vector<Case> cases = {
      {"str(1,1,0)", "C:1"},
      {"STR(123,2)", "C:**"},
      {"str(3.14159,6,2)", "C:  3.14"},
      {"str(-2.5,4)", "C:  -3"},
      {"str(7)", "C:         7"},
      {"str(12.345,6,2)", "C: 12.35"},
      {"substr(\"Ab\",2,4)", "C:b"},
      {"substr('Hallo',10)", "C:"},
      {"substr('Hallo',0,2)", "C:Ha"},
      {"substr('Hallo',-2)", "C:lo"},
      {"substr(zuname_s,2,4)", "C:\xFClle"},
      {"SUBS(zuname_s,2,4)", "C:\xFClle"},
      {"'5a '='5a'", "L:T"},
      {"'5a'=='5a '", "L:F"},
      {"'abc'=''", "L:T"},
      {"''='abc'", "L:F"},
      {"'abc'<>'ab'", "L:F"},
      {"'abc'!='abd'", "L:T"},
      {"'abc'#'abc'", "L:F"},
      {"sex=1", "L:T"},
      {"sex=0", "L:F"},
      {"projekt=7", "L:T"},
      {"Klasse='5a            '", "L:T"},
      {"Klasse='5a'", "L:T"},
      {"klasse='5b'", "L:F"},
      {"'M\xC3\xBCller'<'Mz'", "L:T"},   // ü sorts after u, before z
      {"'\xC3\x84'<'B'", "L:T"},          // Ä directly after A
      {"'Zebra'>'M\xC3\xBCller'", "L:T"},
      {"'abc'>='ab'", "L:T"},
      {"'ab'<'abc'", "L:T"},
      {".NOT. .T.", "L:F"},
      {"!(1=2)", "L:T"},
      {".t. .and. .F.", "L:F"},
      {".F. .OR. .T.", "L:T"},
      {"sex=1 .and. wunsch2>10 .and. .not. wunsch3#0", "L:T"},
      {"'ab'$'xaby'", "L:T"},
      {"'ba'$'xaby'", "L:F"},
      {"upper(zuname_s)", "C:M\xDCLLER" + std::string(14, ' ')},
      {"lower('\xC3\x84PFEL')", "C:\xE4pfel"},
      {"alltrim('  a  ')", "C:a"},
      {"trim(vorname_s)+'|'", "C:Anna|"},
      {"ltrim('  a ')", "C:a "},
      {"left(vorname_s,2)+right('xyz',2)", "C:Anyz"},
      {"'a  '-'b'", "C:ab  "},
      {"iif(sex=1,'w','m')", "C:w"},
      {"val('12abc')", "N:12"},
      {"val(' -3.5')", "N:-3.5"},
      {"wunsch1+wunsch2*2", "N:27"},
      {"(wunsch1+wunsch2)*2", "N:30"},
      {"-wunsch1", "N:-3"},
      {"7 % 3", "N:1"},
      {"dtos(geboren)", "C:20100504"},
      {"dtos(geboren+30)", "C:20100603"},
      {"geboren-geboren", "N:0"},
      {"aktiv", "L:T"},
      {"aktiv = .T.", "L:T"},
      {"SCHUELER->zuname_s='M\xC3\xBC'", "L:T"},
      {"Klasse+str(sex,1,0)+zuname_s+vorname_s",
       "C:" + pad("5a", 14) + "1" + pad("M\xFCller", 20) + pad("Anna", 20)},
      {"[x]+\"y\"+'z'", "C:xyz"},
      {"recno()", "N:42"},
      {"deleted()", "L:F"},
  };
  // Literals in an expression are UTF-8, while field bytes are CP1252. Both must meet in
  // comparisons, as with "SCHUELER->zuname_s='Mü'". recno() returns the 42 passed to evaluate.
  const std::string rec = sampleRecord();
  for (const Case& c : cases) {
    Expression e;
    const Status s = Expression::parse(c.expr, layout(), &e);
    ASSERT_TRUE(s.ok()) << c.expr << ": " << s.toString();
    Result r;
    ASSERT_OK(e.evaluate(rec, &r, 42));
    EXPECT_EQ(show(r), c.expected) << c.expr;
    // The type fixed at parse time must match the type of every evaluated result.
    EXPECT_EQ(r.type, e.type()) << c.expr;
  }
  Expression e;
  ASSERT_OK(Expression::parse("deleted()", layout(), &e));
  Result r;
  // Without a record number argument, deleted() still works, because it reads only the flag byte.
  ASSERT_OK(e.evaluate("*" + rec.substr(1), &r));
  EXPECT_TRUE(r.logical);
}

TEST(Expression, RefusesAnythingOutsideTheGrammar) {
  struct Case {
    std::string expr;
    Code code;
  };
  // Macros, file and command functions and unknown calls are Unsupported. So are 200-deep
  // parentheses, 100 chained unary operators and a 2000-character literal. Malformed text is
  // Syntax, and operand type clashes are DataType.
  const std::vector<Case> cases = {
      {"&x", Code::Unsupported},
      {"&(\"sex\")", Code::Unsupported},
      {"FOPEN('/etc/passwd')", Code::Unsupported},
      {"RUN('ls')", Code::Unsupported},
      {"mydll(1)", Code::Unsupported},
      {"SUB(klasse,1,2)", Code::Unsupported},  // too short an abbreviation
      {"unbekannt", Code::Syntax},
      {"sex=", Code::Syntax},
      {"", Code::Syntax},
      {"str(", Code::Syntax},
      {"'abc", Code::Syntax},
      {"(sex=1", Code::Syntax},
      {"sex=1)", Code::Syntax},
      {"sex = 1 2", Code::Syntax},
      {".X.", Code::Syntax},
      {"str(1,2,3,4)", Code::Syntax},
      {"sex='1'", Code::DataType},
      {"'a'+1", Code::DataType},
      {"klasse .and. .t.", Code::DataType},
      {"substr(1,2)", Code::DataType},
      {"iif(sex,1,2)", Code::DataType},
      {"iif(.t.,1,'a')", Code::DataType},
      {".t. < .f.", Code::DataType},
      {"-klasse", Code::DataType},
      {std::string(200, '(') + "1" + std::string(200, ')'), Code::Unsupported},
      {std::string(100, '-') + "1", Code::Unsupported},
      {std::string(100, '!') + ".t.", Code::Unsupported},
      {"'" + std::string(2000, 'a') + "'", Code::Unsupported},
  };
  for (const Case& c : cases) {
    Expression e;
    const Status s = Expression::parse(c.expr, layout(), &e);
    EXPECT_EQ(s.code(), c.code) << c.expr.substr(0, 60) << ": " << s.toString();
    // A failed parse must leave the expression invalid, whatever the error code.
    EXPECT_FALSE(e.valid());
  }
  Expression e;
  // This parses but fails at evaluation. WUNSCH3 is 0 in the sample record, and "short" is shorter
  // than a record.
  ASSERT_OK(Expression::parse("wunsch1/wunsch3", layout(), &e));
  Result r;
  EXPECT_EQ(e.evaluate(sampleRecord(), &r).code(), Code::Argument);  // division by zero
  EXPECT_EQ(e.evaluate("short", &r).code(), Code::Argument);         // buffer too short
}

TEST(Expression, KeyLengthsOfThePupilOrders) {
  struct Case {
    const char* expr;
    int length;
    Type type;
  };
  // A character key is as wide as its result on the blank record: 14+1+20+20 = 55. Numeric and
  // date keys take 8 bytes and logical keys 1. trim(klasse)+'x' is 1 because the blank class trims
  // to nothing.
  const Case cases[] = {
      {"Klasse+str(sex,1,0)+zuname_s+vorname_s", 55, Type::Character},
      {"substr(zuname_s,2,4)", 4, Type::Character},
      {"vorname_s+zuname_s", 40, Type::Character},
      {"zuname_s+vorname_s", 40, Type::Character},
      {"WUNSCH1", 8, Type::Numeric},
      {"projekt", 8, Type::Numeric},
      {"geboren", 8, Type::Date},
      {"aktiv", 1, Type::Logical},
      {"trim(klasse)+'x'", 1, Type::Character},
  };
  for (const Case& c : cases) {
    Expression e;
    ASSERT_OK(Expression::parse(c.expr, layout(), &e));
    int len = 0;
    ASSERT_OK(e.keyLength(blankRecord(), &len));
    EXPECT_EQ(len, c.length) << c.expr;
    EXPECT_EQ(e.type(), c.type) << c.expr;
  }
  Expression e;
  ASSERT_OK(Expression::parse("trim(klasse)", layout(), &e));
  int len = 0;
  // trim(klasse) alone yields an empty key on the blank record, which keyLength refuses.
  EXPECT_EQ(e.keyLength(blankRecord(), &len).code(), Code::Argument);  // empty key
  // Thirteen 20-byte fields make 260 bytes, above the 240 limit.
  ASSERT_OK(Expression::parse("zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s+zuname_s", layout(), &e));
  EXPECT_EQ(e.keyLength(blankRecord(), &len).code(), Code::Unsupported);  // 260 > 240

  ASSERT_OK(Expression::parse("klasse+str(sex,1,0)", layout(), &e));
  // Index 0 is KLASSE and index 3 is SEX. ZUNAME_S at 1 is not referenced.
  EXPECT_TRUE(e.usesField(0));
  EXPECT_TRUE(e.usesField(3));
  EXPECT_FALSE(e.usesField(1));
  std::string key;
  // The requested length pads or cuts. 15 keeps the 14-byte class and the sex digit, while 4
  // leaves "5a  ".
  ASSERT_OK(e.key(sampleRecord(), 15, &key));
  EXPECT_EQ(key, pad("5a", 14) + "1");
  ASSERT_OK(e.key(sampleRecord(), 4, &key));
  EXPECT_EQ(key, "5a  ");
}

TEST(Expression, NumericAndDateKeysSortLikeTheirValues) {
  // The values cover extremes, tiny magnitudes on both sides of zero and 200 random ones.
  // std::string comparison orders bytes as unsigned, so sorted keys must give non-decreasing
  // values.
  std::vector<double> values = {-1e300, -12345.678, -100, -1, -0.5, -1e-300, 0, 1e-300, 0.25, 1, 2, 99.99, 100, 1e15, 1e300};
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) values.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
  std::vector<std::pair<std::string, double>> keys;
  for (double v : values) keys.emplace_back(encodeNumberKey(v), v);
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1].second, keys[i].second);
  // Decoding must give back the exact double, and -0.0 must share the key of 0.0.
  for (double v : values) EXPECT_EQ(decodeNumberKey(encodeNumberKey(v)), v);
  EXPECT_EQ(encodeNumberKey(-0.0), encodeNumberKey(0.0));
  EXPECT_EQ(encodeNumberKey(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(encodeNumberKey(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));

  // Result is brace-initialised in the order type, text, number, logical, date.
  Result d1{Type::Date, {}, 0, false, Date::fromYmd(1999, 12, 31)};
  Result d2{Type::Date, {}, 0, false, Date::fromYmd(2000, 1, 1)};
  std::string k1, k2;
  ASSERT_OK(encodeKey(d1, 8, &k1));
  ASSERT_OK(encodeKey(d2, 8, &k2));
  EXPECT_LT(k1, k2);
  // A date key decodes to its Julian day number, the same 2451545 that DatesConvertBothWays
  // expects for 2000-01-01.
  EXPECT_EQ(decodeNumberKey(k2), 2451545.0);
  Result c{Type::Character, "ab", 0, false, {}};
  ASSERT_OK(encodeKey(c, 4, &k1));
  EXPECT_EQ(k1, "ab  ");
  // A zero length is refused, and so is a date with any length but 8.
  EXPECT_EQ(encodeKey(c, 0, &k1).code(), Code::Argument);
  EXPECT_EQ(encodeKey(d1, 4, &k1).code(), Code::Argument);
  // Character keys are compared in the German order by the index layer.
  EXPECT_LT(collateCompare("M\xFCller", "Mz"), 0);
}

TEST(Expression, DatesConvertBothWays) {
  struct Case {
    int y, m, d;
    std::int32_t jd;
  };
  // The Julian day numbers include leap day 2024 and the year 1. Each converts both ways.
  const Case cases[] = {{2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {2024, 2, 29, 2460370}, {1, 1, 1, 1721426}};
  for (const Case& c : cases) {
    const Date d = Date::fromYmd(c.y, c.m, c.d);
    EXPECT_EQ(d.julian, c.jd);
    int y, m, dd;
    ASSERT_TRUE(d.toYmd(&y, &m, &dd));
    EXPECT_EQ(std::tuple(y, m, dd), std::tuple(c.y, c.m, c.d));
  }
  // February 29 of a non-leap year gives an empty date. Eight spaces parse as empty, and an empty
  // date prints as eight spaces.
  EXPECT_TRUE(Date::fromYmd(2023, 2, 29).empty());
  EXPECT_TRUE(Date::fromDtos("        ").empty());
  EXPECT_EQ(Date{}.dtos(), std::string(8, ' '));
}

}  // namespace
}  // namespace qx::xbase::test
