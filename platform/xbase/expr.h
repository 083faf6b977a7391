// The xBase expression evaluator: index keys, FOR conditions, filters and
// colour conditions.
//
// A closed grammar, parsed once against a table's field layout into a tree
// and then evaluated against record buffers (no cursor move):
//   fields (any case, optional ALIAS->FIELD), literals 'x' "x" [x] 12 1.5
//   .T. .F., + - * / % on numbers, + and - on texts (- moves the left
//   text's trailing blanks to the end), date +/- number, date - date,
//   = (non-exact: the left text starts with the right one), == (exact),
//   <> # != < <= > >= (texts in the German order), $ (contained in),
//   .AND. .OR. .NOT. !, parentheses, and the functions
//   STR SUBSTR UPPER LOWER LEFT RIGHT TRIM RTRIM LTRIM ALLTRIM DTOS VAL IIF
//   DELETED RECNO (names may be cut to four letters or more, as xBase allows).
// Anything else (macros &, other functions) is Code::Unsupported; a grammar
// error is Code::Syntax and mixed types are Code::DataType, all found when
// parsing. Nothing from a file can run anything but these pure functions.
// Texts and depth are limited (kMaxText, kMaxDepth).
//
// Encoding: the expression text is UTF-8 (literals are converted to
// Windows-1252); text results and keys are Windows-1252 bytes like the
// record buffer. Index files store the text as bytes: convert it with
// cp1252::toUtf8 before parsing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/status.h"
#include "platform/xbase/table.h"
#include "platform/xbase/value.h"

namespace qx::xbase {

enum class Type : char { Character = 'C', Numeric = 'N', Logical = 'L', Date = 'D' };

struct Result {
  Type type = Type::Logical;
  std::string text;  // Character: Windows-1252 bytes
  double number = 0;
  bool logical = false;
  Date date;
};

class Expression {
 public:
  static constexpr std::size_t kMaxText = 1024;
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxKeyLength = 240;

  Expression();
  ~Expression();
  Expression(const Expression&);
  Expression& operator=(const Expression&);

  // Parses `text` against `fields` (usually Table::fields()).
  static Status parse(std::string_view text, const std::vector<Field>& fields, Expression* out);

  bool valid() const;
  Type type() const;
  const std::string& text() const;
  // True when field `i` appears in the expression.
  bool usesField(int i) const;
  // The field every value of the expression begins with, as the evaluator
  // reads it from the record: the expression is that field, or a + of
  // texts whose leftmost operand is that character field. -1 otherwise.
  int leadingField() const;

  // Evaluates on a record buffer. `recno` serves RECNO(); memo fields are
  // read through `table` (without one they read as empty texts).
  Status evaluate(std::string_view record, Result* out, std::uint32_t recno = 0,
                  const Table* table = nullptr) const;

  // Key length as the index stores it, from a blank record: the text
  // length for Character (at most kMaxKeyLength, 0 is an error),
  // 8 for Numeric and Date, 1 for Logical.
  Status keyLength(std::string_view blankRecord, int* length) const;

  // Key bytes of `record`, `length` long (see encodeKey).
  Status key(std::string_view record, int length, std::string* out, std::uint32_t recno = 0,
             const Table* table = nullptr) const;

  // The same bytes written to out[0, length): keys that only read fields
  // (fields, + of texts, SUBSTR/LEFT/RIGHT with literal numbers, STR of a
  // numeric field) are copied straight from the record, anything else is
  // evaluated.
  Status keyInto(std::string_view record, int length, char* out, std::uint32_t recno = 0,
                 const Table* table = nullptr) const;
  // Whether keyInto copies instead of evaluating.
  bool compiledKey() const;

  struct Tree;  // the parsed form; defined in expr.cpp

 private:
  std::shared_ptr<const Tree> tree_;
};

// Key bytes whose byte order is the value order:
// Character -> the bytes, blank-padded or cut to `length` (the index orders
//   them with collateCompare); Numeric -> 8-byte IEEE double, big-endian, with
//   the sign bit flipped for values >= 0 and every bit inverted for values
//   < 0 (-0 counts as +0); Date -> the Julian day number encoded as Numeric;
// Logical -> 'T' or 'F'.
Status encodeKey(const Result& value, int length, std::string* out);
std::string encodeNumberKey(double value);
double decodeNumberKey(std::string_view key8);

// STR(n, len, dec) as xBase formats it: rounded half away from zero,
// right-aligned, len '*' when it does not fit.
std::string formatStr(double value, int len, int dec);

}  // namespace qx::xbase
