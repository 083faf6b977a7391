// Fuzz target: the expression parser and evaluator, on the pupils layout
// plus a date, a logical and a memo field. The input is the expression text;
// it is evaluated on a blank record and on a record made of its own bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xbase/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::xbase;
  static const std::vector<Field> fields = [] {
    const FieldDef defs[] = {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0},
                             {"SEX", 'N', 1, 0},     {"WUNSCH1", 'N', 2, 0},   {"KOSTEN", 'N', 5, 2},
                             {"GEBOREN", 'D', 8, 0}, {"AKTIV", 'L', 1, 0},     {"NOTIZ", 'M', 10, 0}};
    std::vector<Field> f;
    std::uint32_t off = 1;
    for (const auto& d : defs) {
      f.push_back({d.name, d.type, d.len, d.dec, off});
      off += static_cast<std::uint32_t>(d.len);
    }
    return f;
  }();
  const std::size_t recLen = 1 + 14 + 20 + 20 + 1 + 2 + 5 + 8 + 1 + 10;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Expression e;
  if (!Expression::parse(text, fields, &e).ok()) return 0;
  std::string blank(recLen, ' ');
  std::string own = text;
  own.resize(recLen, ' ');
  Result r;
  (void)e.evaluate(blank, &r, 1);
  (void)e.evaluate(own, &r, 2);
  int len = 0;
  if (e.keyLength(blank, &len).ok()) {
    std::string key;
    (void)e.key(own, len, &key);
  }
  return 0;
}
