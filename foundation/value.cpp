/*
 * Implements the dynamic Value: typed reads that fall back to the empty value of the asked type,
 * the text form, xBase emptiness and comparisons, and the mapping between value kinds and the run
 * time's type numbers. Dates are read and written in the fixed DD.MM.YYYY layout, and today() and
 * timeText() read the local clock.
 */
#include "foundation/value.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace qx {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12: it indexes the table with m-1.
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads 1..maxDigits digits; -1 when there are none or too many.
int readNumber(std::string_view part, size_t maxDigits) {
  if (part.empty() || part.size() > maxDigits) return -1;
  int n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return -1;
    // At most four digits reach here, so n cannot overflow.
    n = n * 10 + (c - '0');
  }
  return n;
}

std::tm localNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm rather than a shared static buffer.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

bool Date::valid(int y, int m, int d) {
  // && stops before daysInMonth when the month is out of range.
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

Date::Date(int y, int m, int d) {
  // An invalid triple leaves all fields 0, the empty date.
  if (valid(y, m, d)) {
    year = y;
    month = m;
    day = d;
  }
}

std::string Date::toText() const {
  if (isEmpty()) return "  .  .    ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year);
  return buf;
}

Date Date::fromText(std::string_view text) {
  std::string_view s = trimmed(text);
  // Splits at the first two dots; a further dot lands in the year part, which readNumber rejects.
  size_t p1 = s.find('.');
  if (p1 == std::string_view::npos) return {};
  size_t p2 = s.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return {};
  int d = readNumber(s.substr(0, p1), 2);
  int m = readNumber(s.substr(p1 + 1, p2 - p1 - 1), 2);
  std::string_view ys = s.substr(p2 + 1);
  // The year needs exactly four digits; a two-digit year gives the empty date.
  int y = ys.size() == 4 ? readNumber(ys, 4) : -1;
  if (d < 0 || m < 0 || y < 0) return {};
  // Nonexistent days, such as day 31 of month 4, are rejected by the constructor.
  return Date(y, m, d);
}

Date Date::today() {
  std::tm tm = localNow();
  // tm counts years from 1900 and months from 0.
  return Date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string timeText() {
  std::tm tm = localNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

const std::string& Value::text() const {
  // A static empty string lets non-text values return a reference too.
  static const std::string empty;
  const std::string* p = std::get_if<std::string>(&v_);
  return p ? *p : empty;
}

double Value::number() const {
  const double* p = std::get_if<double>(&v_);
  return p ? *p : 0.0;
}

bool Value::logical() const {
  const bool* p = std::get_if<bool>(&v_);
  return p ? *p : false;
}

Date Value::date() const {
  const Date* p = std::get_if<Date>(&v_);
  return p ? *p : Date{};
}

const Symbol& Value::symbol() const {
  static const Symbol empty;
  const Symbol* p = std::get_if<Symbol>(&v_);
  return p ? *p : empty;
}

ArrayRef Value::array() const {
  const ArrayRef* p = std::get_if<ArrayRef>(&v_);
  return p ? *p : nullptr;
}

CodeBlockRef Value::codeBlock() const {
  const CodeBlockRef* p = std::get_if<CodeBlockRef>(&v_);
  return p ? *p : nullptr;
}

ObjectRef Value::object() const {
  const ObjectRef* p = std::get_if<ObjectRef>(&v_);
  return p ? *p : nullptr;
}

Value Value::eval(const std::vector<Value>& args) const {
  CodeBlockRef b = codeBlock();
  // A null reference and an empty std::function both give NIL instead of throwing
  // std::bad_function_call.
  if (!b || !*b) return {};
  return (*b)(args);
}

std::string Value::className() const {
  ObjectRef o = object();
  return o ? o->className() : std::string();
}

namespace {

std::string numberText(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n < 0 ? "-Inf" : "Inf";
  char buf[64];
  // Whole numbers below 1e15 print without decimals; others use 10 significant digits with a
  // decimal comma, so 2.5 gives "2,5" and 1e20 gives "1e+20".
  if (n == std::trunc(n) && std::fabs(n) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.10g", n);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace

std::string Value::asText() const {
  switch (kind()) {
    case Kind::Empty: return "NIL";
    case Kind::Text: return text();
    case Kind::Number: return numberText(number());
    case Kind::Logical: return logical() ? ".T." : ".F.";
    case Kind::Date: return date().toText();
    case Kind::Symbol: return symbol().name;
    case Kind::Array: return "{ARRAY}";
    case Kind::CodeBlock: return "{CODEBLOCK}";
    case Kind::Object: {
      ObjectRef o = object();
      return o ? o->asText() : "NULL_OBJECT";
    }
  }
  return {};
}

// variant equality compares the alternative and then its content; shared_ptr compares addresses,
// and a NaN number is never equal to itself.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

bool isEmpty(const Value& v) {
  switch (v.kind()) {
    case Kind::Empty: return true;
    // Blanks are space, tab, CR and LF.
    case Kind::Text: return trimmed(v.text()).empty();
    case Kind::Number: return v.number() == 0.0;
    case Kind::Logical: return !v.logical();
    case Kind::Date: return v.date().isEmpty();
    case Kind::Symbol: return v.symbol().name.empty();
    case Kind::Array: {
      ArrayRef a = v.array();
      return !a || a->empty();
    }
    // Only a null reference counts; a reference to an empty function does not.
    case Kind::CodeBlock: return !v.codeBlock();
    case Kind::Object: return !v.object();
  }
  return true;
}

bool equalNonExact(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) {
    const std::string& l = a.text();
    const std::string& r = b.text();
    // Compares the first r.size() characters of l with r: "ABC" against "AB" is true, "AB" against
    // "ABC" false.
    return l.compare(0, r.size(), r) == 0;
  }
  return a == b;
}

unsigned valueType(const Value& v) {
  switch (v.kind()) {
    case Kind::Empty: return vt::VOID;
    case Kind::Text: return vt::STRING;
    // 3.0 reports LONG and 3.5 FLOAT; NaN reports FLOAT, infinity LONG.
    case Kind::Number: return v.number() == std::trunc(v.number()) ? vt::LONG : vt::FLOAT;
    case Kind::Logical: return vt::LOGIC;
    case Kind::Date: return vt::DATE;
    case Kind::Symbol: return vt::SYMBOL;
    case Kind::Array: return vt::ARRAY;
    case Kind::CodeBlock: return vt::CODEBLOCK;
    case Kind::Object: return vt::OBJECT;
  }
  return vt::VOID;
}

std::string typeName(unsigned type) {
  switch (type) {
    case vt::VOID: return "NIL";
    case vt::LONG: return "LONGINT";
    case vt::DATE: return "DATE";
    case vt::FLOAT: return "FLOAT";
    case vt::ARRAY: return "ARRAY";
    case vt::OBJECT: return "OBJECT";
    case vt::STRING: return "STRING";
    case vt::LOGIC: return "LOGIC";
    case vt::CODEBLOCK: return "CODEBLOCK";
    case vt::SYMBOL: return "SYMBOL";
    case vt::BYTE: return "BYTE";
    case vt::SHORTINT: return "SHORTINT";
    case vt::WORD: return "WORD";
    case vt::DWORD: return "DWORD";
    case vt::REAL4: return "REAL4";
    case vt::REAL8: return "REAL8";
    case vt::PSZ: return "PSZ";
    case vt::PTR: return "PTR";
    case vt::USUAL: return "USUAL";
    // Unknown numbers keep theirs in the name, e.g. 4 gives "TYP 4".
    default: return "TYP " + std::to_string(type);
  }
}

Value emptyOfType(unsigned type) {
  switch (type) {
    case vt::LONG:
    case vt::FLOAT:
    case vt::BYTE:
    case vt::SHORTINT:
    case vt::WORD:
    case vt::DWORD:
    case vt::REAL4:
    case vt::REAL8:
    // Value(0) holds the number 0.0 through the arithmetic constructor.
    case vt::PTR: return Value(0);
    case vt::STRING:
    case vt::PSZ: return Value(std::string());
    case vt::LOGIC: return Value(false);
    case vt::DATE: return Value(Date{});
    case vt::SYMBOL: return Value(Symbol{});
    // Each call makes a fresh shared array.
    case vt::ARRAY: return Value(Array{});
    // VOID, OBJECT, CODEBLOCK, USUAL and unknown numbers give NIL.
    default: return Value();
  }
}

}  // namespace qx
