// Keys copied straight from the record (Expression::keyInto) against the
// evaluator's keys, on awkward field contents; and orders built that way
// against the table.
#include <random>

#include "platform/xbase/expr.h"
#include "platform/xbase/server_bag.h"
#include "tests/xbase/xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// The pupil fields plus a date, a logical, a numeric field with decimals and a float field, so the
// key expressions cover each of these types.
std::vector<FieldDef> fieldDefs() {
  std::vector<FieldDef> f = pupilFields();
  f.push_back({"GEBOREN", 'D', 8, 0});
  f.push_back({"AKTIV", 'L', 1, 0});
  f.push_back({"KOSTEN", 'N', 7, 2});
  f.push_back({"ANTEIL", 'F', 5, 1});
  return f;
}

// The record layout that parse and records use, giving each field's width.
std::vector<Field> layout() { return recordLayout(fieldDefs()); }

// Pads or cuts to exactly n bytes, so every generated record has the layout's length whatever raw
// value is chosen.
std::string fit(std::string s, int n) {
  s.resize(static_cast<std::size_t>(n), ' ');
  return s;
}

// Raw contents per field, as a writer or a damaged file may leave them
// (Windows-1252 bytes: \xC4 Ä, \xD6 Ö, \xFC ü, \xDF ß).
const std::vector<std::vector<std::string>>& rawValues() {
  // Row f lists the choices for field f of layout(), so the rows must follow fieldDefs' order. The
  // blanks, asterisks, impossible dates and overlong texts compare both key paths on damaged
  // contents.
  static const std::vector<std::vector<std::string>> v = {
      {"5a", "", "10c", "ABCDEFGHIJKLMN", "\xC4rger ", "  7b"},                                   // KLASSE
      {"M\xFCller", "", "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\xE8\xE0\xE2" "12345678X", " vorn", "Wei\xDF   x"},  // ZUNAME_S
      {"Anna", "", "J\xF6rg", "\xD6zlem", "Maximiliane-Sophie-X"},                                   // VORNAME_S
      {"1", " ", "0", "*", "-"},                                                                    // SEX
      {"12", " 3", "-1", "  ", "**", "1."},                                                         // WUNSCH1
      {"40", " 0", "-9", "  "},                                                                     // WUNSCH2
      {" 1", "99", "  ", "x1"},                                                                     // WUNSCH3
      {" 7", "  ", "-0", "**"},                                                                     // PROJEKT
      {"20100504", "        ", "20101340", "00000000", "19000101"},                                 // GEBOREN
      {"T", "F", "?", " ", "y"},                                                                    // AKTIV
      {"  12.50", "  -3.25", "       ", "9999.99", "  -0.00", "1e5    ", "    .5 ", "-999.99"},      // KOSTEN
      {" 12.5", " -0.1", "     ", "999.9", "  1.0"},                                                // ANTEIL
  };
  return v;
}

// The records are fixed by the seed through mt19937, so a failure reproduces. One rng() % 5
// outcome in five sets the deletion mark "*", and each field then takes one random choice, cut to
// width by fit.
std::vector<std::string> records(std::size_t n, unsigned seed) {
  const auto fields = layout();
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string r = rng() % 5 == 0 ? "*" : " ";
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const auto& choices = rawValues()[f];
      r += fit(choices[rng() % choices.size()], fields[f].len);
    }
    out.push_back(std::move(r));
  }
  return out;
}

struct KeyCase {
  const char* expr;
  bool compiled;  // copied straight from the record, not evaluated
};

// compiled records which path parse is expected to choose: a direct copy from the record, or the
// general evaluator.
const std::vector<KeyCase>& keyCases() {
  static const std::vector<KeyCase> cases = {
      // The pupils' orders.
      {"Klasse+str(sex,1,0)+zuname_s+vorname_s", true},
      {"substr(zuname_s,2,4)", true},
      {"vorname_s+zuname_s", true},
      {"zuname_s+vorname_s", true},
      {"WUNSCH1", true},
      {"PROJEKT", true},
      // Others that copy.
      {"kosten", true},
      {"anteil", true},
      {"geboren", true},
      {"aktiv", true},
      {"'X'+klasse", true},
      {"left(zuname_s,3)+right(vorname_s,2)", true},
      {"substr(zuname_s,15,10)", true},        // past the end of the field
      {"substr(zuname_s+vorname_s,18,5)", true},  // across two fields
      {"substr(klasse,0,3)", true},
      {"substr(klasse,2,0)+zuname_s", true},
      {"substr(klasse,14,99)", true},
      {"substr(klasse,99)+vorname_s", true},
      {"left(klasse,99)", true},
      {"str(kosten,8,2)+zuname_s", true},
      {"str(wunsch1)", true},
      {"str(kosten,5,3)", true},
      {"str(kosten,3)", true},
      {"str(anteil,6,1)+'|'", true},
      // Evaluated.
      {"upper(zuname_s)", false},
      {"substr(zuname_s,-3)", false},
      {"trim(zuname_s)+vorname_s", false},
      {"str(wunsch1+1,3)", false},
      {"iif(sex=1,zuname_s,vorname_s)", false},
      {"dtos(geboren)", false},
      {"zuname_s-vorname_s", false},
      {"substr(str(kosten,7,2),2,3)", false},
      {"wunsch1+wunsch2", false},
      {"deleted()", false},
  };
  return cases;
}

// For each expression, keyInto must give the same status as key and, when both succeed, the same
// bytes.
TEST(CompiledKey, SameBytesAsTheEvaluator) {
  const auto fields = layout();
  const auto recs = records(600, 3);
  // A blank record of full length lets keyLength find the key width without depending on record
  // content.
  const std::string blank(recs[0].size(), ' ');
  for (const KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.expr);
    Expression e;
    ASSERT_OK(Expression::parse(c.expr, fields, &e));
    EXPECT_EQ(e.compiledKey(), c.compiled);
    int length = 0;
    ASSERT_OK(e.keyLength(blank, &length));
    // The stored length, and for texts also shorter and longer ones.
    std::vector<int> lengths = {length};
    // Character keys are also tried three bytes shorter (at least 1) and five longer: a length of
    // 20 gives 20, 17 and 25, and a length of 2 gives 2, 1 and 7.
    if (e.type() == Type::Character) lengths = {length, std::max(1, length - 3), length + 5};
    for (int len : lengths)
      for (std::size_t i = 0; i < recs.size(); ++i) {
        const auto recno = static_cast<std::uint32_t>(i + 1);
        std::string want;
        const Status ws = e.key(recs[i], len, &want, recno);
        // The \x01 fill makes any byte that keyInto leaves unwritten show as a difference instead
        // of matching by chance.
        std::string got(static_cast<std::size_t>(len), '\x01');
        const Status gs = e.keyInto(recs[i], len, got.data(), recno);
        ASSERT_EQ(gs.code(), ws.code()) << "record " << i << " length " << len;
        // Bytes are compared only when the evaluator succeeded; on failure only the codes must
        // agree.
        if (ws) {
          ASSERT_EQ(got, want) << "record " << i << " length " << len;
        }
      }
    // A record buffer too short for the fields read: the evaluator's error.
    std::string want;
    // Both calls omit the record number here. A 20-byte prefix cuts off fields that most of the
    // expressions read.
    const Status ws = e.key(std::string_view(recs[0]).substr(0, 20), length, &want);
    std::string got(static_cast<std::size_t>(length), ' ');
    EXPECT_EQ(e.keyInto(std::string_view(recs[0]).substr(0, 20), length, got.data()).code(), ws.code());
  }
}

TEST(CompiledKey, OrdersBuiltFromCopiedKeysMatchTheTable) {
  TempDir dir;
  const std::string path = dir.file("keys.dbf");
  ASSERT_OK(Table::create(path, fieldDefs()));
  Table t;
  ASSERT_OK(t.open(path, {true, false}));
  for (const std::string& r : records(3000, 9)) {
    std::uint32_t recno = 0;
    ASSERT_OK(t.append(r, &recno));
  }
  IndexBag bag(t);
  ASSERT_OK(bag.create(dir.file("keys.cdx")));
  std::vector<OrderSpec> specs;
  int n = 0;
  for (const KeyCase& c : keyCases()) {
    // deleted() is checked against the evaluator above but is not used as an order key.
    if (std::string(c.expr) == "deleted()") continue;
    // The spec fields are the name, key, FOR condition, unique flag and descending flag, as F1 to
    // U2 below show.
    specs.push_back({"K" + std::to_string(++n), c.expr, "", false, false});
  }
  // FOR conditions, unique and descending orders over copied keys.
  specs.push_back({"F1", "zuname_s+vorname_s", "sex=1 .and. !deleted()", false, false});
  specs.push_back({"F2", "kosten", "kosten < 0", false, true});
  specs.push_back({"U1", "substr(zuname_s,2,4)", "", true, false});
  specs.push_back({"U2", "wunsch1", "aktiv", true, true});
  ASSERT_OK(bag.createOrders(specs));
  bool inStep = false;
  std::string detail;
  // verify checks every order against the table; when inStep is false, detail says where they
  // differ.
  ASSERT_OK(bag.verify(&inStep, &detail));
  EXPECT_TRUE(inStep) << detail;
  // Deleted records have their keys, too.
  std::vector<CdxEntry> stored;
  ASSERT_EQ(bag.index().readAll(bag.tags()[0].tag, stored), CdxStatus::Ok);
  // Tag 0 (K1) has no FOR condition, so all 3000 records have a key, including the roughly one in
  // five marked deleted.
  EXPECT_EQ(stored.size(), 3000u);
}

}  // namespace
}  // namespace qx::xbase::test
