// Dynamic value of the foundation: empty, text, number, logical, date,
// symbol, array, code block or object reference.
//
// Named values and several foundation routines take and return these.
// Texts are UTF-8. Arrays and objects are references (copying a Value
// shares them), as in xBase; everything else is copied.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qx {

class Value;

// Calendar date; the empty date has year, month and day 0.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;

  Date() = default;
  // An invalid day gives the empty date.
  Date(int y, int m, int d);

  bool isEmpty() const { return year == 0; }
  // "DD.MM.YYYY"; the empty date is "  .  .    ".
  std::string toText() const;
  // Reads "DD.MM.YYYY" (day and month may have one digit, blanks around
  // are ignored); anything else, or a day that does not exist, is the empty date.
  static Date fromText(std::string_view text);
  static Date today();
  static bool valid(int y, int m, int d);

  friend auto operator<=>(const Date&, const Date&) = default;
};

// Current time of day as "HH:MM:SS" (24-hour clock).
std::string timeText();

// An upper-case identifier such as CINIPFAD; compared exactly.
struct Symbol {
  std::string name;
  Symbol() = default;
  explicit Symbol(std::string n) : name(std::move(n)) {}
  friend bool operator==(const Symbol&, const Symbol&) = default;
};

// Base of every object that a Value can refer to. The class name is the
// name of the object's own class (not of a base class), in capitals.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string className() const = 0;
  // Text form, used where an object is written into a message.
  virtual std::string asText() const { return "{" + className() + "}"; }
  // Releases the object's system resources (drawing objects, help
  // display). Called by the named-value store for the classes it owns.
  virtual void Destroy() {}
};

using ObjectRef = std::shared_ptr<Object>;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;
using CodeBlock = std::function<Value(const std::vector<Value>&)>;
using CodeBlockRef = std::shared_ptr<const CodeBlock>;

enum class Kind { Empty, Text, Number, Logical, Date, Symbol, Array, CodeBlock, Object };

// Value-type numbers of the run time, as error records carry them
// (ARGTYPE, ARGTYPEREQ, SUBSTITUTETYPE).
namespace vt {
constexpr unsigned VOID = 0, LONG = 1, DATE = 2, FLOAT = 3, ARRAY = 5, OBJECT = 6, STRING = 7,
                   LOGIC = 8, CODEBLOCK = 9, SYMBOL = 10, BYTE = 11, SHORTINT = 12, WORD = 13,
                   DWORD = 14, REAL4 = 15, REAL8 = 16, PSZ = 17, PTR = 18, USUAL = 19;
}

class Value {
 public:
  Value() = default;
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>)
  Value(T n) : v_(static_cast<double>(n)) {}
  Value(bool b) : v_(b) {}
  Value(Date d) : v_(d) {}
  Value(Symbol s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
  Value(ArrayRef a) : v_(std::move(a)) {}
  Value(CodeBlock b) : v_(std::make_shared<const CodeBlock>(std::move(b))) {}
  template <class T>
    requires std::derived_from<T, Object>
  Value(std::shared_ptr<T> o) : v_(ObjectRef(std::move(o))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNil() const { return kind() == Kind::Empty; }
  bool isText() const { return kind() == Kind::Text; }
  bool isNumber() const { return kind() == Kind::Number; }
  bool isLogical() const { return kind() == Kind::Logical; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isSymbol() const { return kind() == Kind::Symbol; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isCodeBlock() const { return kind() == Kind::CodeBlock; }
  bool isObject() const { return kind() == Kind::Object; }

  // Typed reads; a value of another kind reads as the empty value of the
  // asked type ("", 0, false, empty date, empty symbol, null).
  const std::string& text() const;
  double number() const;
  bool logical() const;
  Date date() const;
  const Symbol& symbol() const;
  ArrayRef array() const;
  CodeBlockRef codeBlock() const;
  ObjectRef object() const;
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(object());
  }

  // Calls a code block; anything else gives the empty value.
  Value eval(const std::vector<Value>& args = {}) const;

  // The class name of an object, "" for any other value.
  std::string className() const;

  // Text form: texts as they are, numbers as whole numbers or with a
  // decimal comma, dates "DD.MM.YYYY", logicals ".T."/".F.", symbols
  // by name, "NIL", "{ARRAY}", "{CODEBLOCK}", objects by their asText().
  std::string asText() const;

  // Exact equality: same kind and same content; arrays, code blocks and
  // objects by identity.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, std::string, double, bool, Date, Symbol, ArrayRef, CodeBlockRef,
               ObjectRef>
      v_;
};

// xBase Empty(): NIL, a text of blanks only (also ""), 0, false, the empty
// date, an empty symbol, an empty array or a null object.
bool isEmpty(const Value& v);

// Non-exact comparison of the run time: texts are equal when the first
// begins with the second; other kinds compare exactly.
bool equalNonExact(const Value& a, const Value& b);

// The run time's value-type number of a value, and the name of a type number.
unsigned valueType(const Value& v);
std::string typeName(unsigned type);
// The empty value of a type: 0 for numbers and pointers, "" for texts,
// false, the empty date, an empty symbol or array; NIL otherwise.
Value emptyOfType(unsigned type);

}  // namespace qx
