/*
 * Parses xBase expression text into a typed node tree, evaluates it against raw record bytes and
 * turns the results into fixed-length, byte-sortable index keys. The Lexer hands one token at a
 * time to a recursive-descent Parser, which checks operand types at each precedence level and
 * appends nodes to the Tree's flat vector, children before their parents, marking every field it
 * references. The Evaluator walks that vector from the root for one record. After parsing,
 * KeyCompiler tries to reduce a key to a plan of literal bytes, record copies and STR pieces,
 * which keyInto replays without evaluating; otherwise keyInto evaluates and encodes through
 * encodeKey.
 */
#include "platform/xbase/expr.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/win/cp1252.h"
#include "platform/xbase/collate.h"
#include "platform/xbase/numfmt.h"

namespace qx::xbase {

namespace {

// Arrow is "->" and Op covers every other operator text; And, Or, True and False come only from
// dotted words, while Not comes from ".NOT." or "!".
enum class Tok { End, Number, String, Ident, LParen, RParen, Comma, Arrow, Op, And, Or, Not, True, False };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // operator, identifier (upper case) or literal bytes
  double number = 0;
};

enum class Fn { Str, Substr, Upper, Lower, Left, Right, Trim, Rtrim, Ltrim, Alltrim, Dtos, Val, Iif, Deleted, Recno };

struct FnInfo {
  const char* name;
  Fn fn;
};

// Exact names; lookup also accepts a prefix of four or more letters that matches only one entry,
// e.g. "SUBS" for SUBSTR or "ALLT" for ALLTRIM.
const FnInfo kFunctions[] = {
    {"STR", Fn::Str},     {"SUBSTR", Fn::Substr}, {"UPPER", Fn::Upper},     {"LOWER", Fn::Lower},
    {"LEFT", Fn::Left},   {"RIGHT", Fn::Right},   {"TRIM", Fn::Trim},       {"RTRIM", Fn::Rtrim},
    {"LTRIM", Fn::Ltrim}, {"ALLTRIM", Fn::Alltrim}, {"DTOS", Fn::Dtos},     {"VAL", Fn::Val},
    {"IIF", Fn::Iif},     {"DELETED", Fn::Deleted}, {"RECNO", Fn::Recno},
};

enum class Kind { Literal, Field, Unary, Binary, Call };

}  // namespace

// Nodes refer to their children by index into nodes, and a child is always added before its
// parent, so a parent's index is higher than its children's. used has one flag per field and is
// set for every field the text names.
struct Expression::Tree {
  struct Node {
    Kind kind = Kind::Literal;
    Type type = Type::Logical;
    Result value;          // literal
    int field = -1;        // field
    std::string op;        // unary/binary operator
    Fn fn = Fn::Str;       // call
    std::vector<int> args; // children
  };
  // The node at root is the whole expression; -1 only until parsing succeeds.
  std::vector<Node> nodes;
  int root = -1;
  std::string text;
  std::vector<Field> fields;
  std::vector<bool> used;

  // A key that only reads fields, compiled into copies of record bytes
  // (see compileKey); gives the same bytes as evaluating and encoding.
  enum class Plan { None, Text, Number, Date, Logical };
  // A Str piece formats the numeric field bytes at offset/len with strLen and strDec, as STR()
  // does.
  struct Piece {
    enum class Op { Literal, Copy, Str } op = Op::Copy;
    std::size_t offset = 0, len = 0;  // Copy and Str: bytes of the record
    int strLen = 0, strDec = 0;       // Str
    std::string literal;              // Literal
  };
  // Plan::None means keyInto must evaluate the tree; the other plans are set only by
  // KeyCompiler::run.
  Plan plan = Plan::None;
  std::vector<Piece> pieces;       // Text: appended in turn; else pieces[0] is the field
  std::size_t recordNeeded = 0;    // bytes of the record the pieces read
};

namespace {

using Node = Expression::Tree::Node;

// Produces one token per next() call, advancing pos_ through the text; after the last character
// every call yields an End token.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Status next(Token* t) {
    *t = Token{};
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
    // A default Token is End, so running out of text is a successful End, not an error.
    if (pos_ >= s_.size()) return Status();
    const char c = s_[pos_];
    auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    // A number is digits with at most one fraction part and may start with a dot (".5"); a dot not
    // followed by a digit ends it, so "1." reads 1 and leaves the dot. Signs are left to the
    // parser.
    if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) {
      std::size_t end = pos_;
      while (end < s_.size() && isDigit(s_[end])) ++end;
      if (end < s_.size() && s_[end] == '.' && end + 1 < s_.size() && isDigit(s_[end + 1])) {
        ++end;
        while (end < s_.size() && isDigit(s_[end])) ++end;
      }
      double v = 0;
      // Only digits and one dot reach from_chars, so it fails only on values out of the double
      // range.
      const auto r = std::from_chars(s_.data() + pos_, s_.data() + end, v, std::chars_format::fixed);
      if (r.ec != std::errc()) return Status(Code::Syntax, {}, "bad number");
      t->kind = Tok::Number;
      t->number = v;
      pos_ = end;
      return Status();
    }
    if (c == '.') {
      const auto end = s_.find('.', pos_ + 1);
      // Two dots at most five apart allow words of up to four characters, enough for ".AND." and
      // ".NOT."; a longer or unclosed word is an error.
      if (end == std::string_view::npos || end - pos_ > 5) return Status(Code::Syntax, {}, "stray '.'");
      // Upper-casing makes ".and." and ".t." work like their capital forms.
      const std::string word = cp1252::upper(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      if (word == "AND") t->kind = Tok::And;
      else if (word == "OR") t->kind = Tok::Or;
      else if (word == "NOT") t->kind = Tok::Not;
      else if (word == "T" || word == "Y") t->kind = Tok::True;
      else if (word == "F" || word == "N") t->kind = Tok::False;
      else return Status(Code::Syntax, {}, "unknown ." + word + ".");
      return Status();
    }
    // Quotes have no escapes: the text ends at the first matching closer, so a quote of the same
    // kind cannot appear inside. The enclosed text is converted from UTF-8 to Windows-1252 bytes.
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const auto end = s_.find(close, pos_ + 1);
      if (end == std::string_view::npos) return Status(Code::Syntax, {}, "unterminated text");
      t->kind = Tok::String;
      t->text = cp1252::fromUtf8(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return Status();
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
      std::size_t end = pos_;
      while (end < s_.size() && ((s_[end] >= 'A' && s_[end] <= 'Z') || (s_[end] >= 'a' && s_[end] <= 'z') ||
                                 isDigit(s_[end]) || s_[end] == '_'))
        ++end;
      t->kind = Tok::Ident;
      // Identifiers are stored in upper case, so function names match kFunctions regardless of
      // case; field names are compared without case later.
      t->text = cp1252::upper(s_.substr(pos_, end - pos_));
      pos_ = end;
      return Status();
    }
    if (c == '&') return Status(Code::Unsupported, {}, "macros are not allowed");
    // Longer operators are listed before their one-character prefixes, so "<=" is not read as "<"
    // then "=", and "->" not as "-" then ">".
    static const char* const ops[] = {"->", "==", "<>", "!=", "<=", ">=", "=", "<", ">", "#", "$", "+", "-", "*", "/", "%", "!", "(", ")", ","};
    for (const char* op : ops) {
      const std::size_t n = std::strlen(op);
      if (s_.substr(pos_, n) == op) {
        pos_ += n;
        t->text = op;
        // A lone "!" becomes Not like ".NOT."; "!=" was already matched as a two-character Op.
        if (t->text == "(") t->kind = Tok::LParen;
        else if (t->text == ")") t->kind = Tok::RParen;
        else if (t->text == ",") t->kind = Tok::Comma;
        else if (t->text == "->") t->kind = Tok::Arrow;
        else if (t->text == "!") t->kind = Tok::Not;
        else t->kind = Tok::Op;
        return Status();
      }
    }
    return Status(Code::Syntax, {}, std::string("unexpected character '") + c + "'");
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Precedence from loosest to tightest: .OR., .AND., .NOT., one comparison, + and -, * / %, sign,
// then literals, parentheses, fields and calls. Each level type-checks its operands and adds a
// node, leaving its index in *out.
class Parser {
 public:
  Parser(std::string_view text, Expression::Tree* tree) : lex_(text), tree_(tree) {}

  // The first token must be read before any parse level looks at tok_; tokens left over after a
  // full expression are a syntax error.
  Status run(int* root) {
    if (Status s = advance(); !s) return s;
    if (Status s = parseOr(root); !s) return s;
    if (tok_.kind != Tok::End) return Status(Code::Syntax, {}, "unexpected text after the expression");
    return Status();
  }

 private:
  Status advance() { return lex_.next(&tok_); }

  int add(Node n) {
    tree_->nodes.push_back(std::move(n));
    return static_cast<int>(tree_->nodes.size()) - 1;
  }
  Type typeOf(int i) const { return tree_->nodes[static_cast<std::size_t>(i)].type; }

  // depth_ counts the nestable constructs (parseOr, .NOT., sign, call) and each undoes its count
  // on success, so only nesting depth, not length, is limited. A failed parse stops without
  // unwinding the count.
  Status deeper() {
    if (++depth_ > Expression::kMaxDepth) return Status(Code::Unsupported, {}, "expression nested too deeply");
    return Status();
  }

  void binary(const std::string& op, int l, int r, Type type, int* out) {
    Node n;
    n.kind = Kind::Binary;
    n.op = op;
    n.type = type;
    n.args = {l, r};
    *out = add(std::move(n));
  }

  // Parentheses and call arguments re-enter here, so this check bounds their nesting too.
  Status parseOr(int* out) {
    if (Status s = deeper(); !s) return s;
    int l;
    if (Status s = parseAnd(&l); !s) return s;
    // Repeated operators fold to the left: "a .OR. b .OR. c" becomes OR(OR(a, b), c).
    while (tok_.kind == Tok::Or) {
      if (Status s = advance(); !s) return s;
      int r;
      if (Status s = parseAnd(&r); !s) return s;
      if (typeOf(l) != Type::Logical || typeOf(r) != Type::Logical) return Status(Code::DataType, {}, ".OR. needs logicals");
      binary("OR", l, r, Type::Logical, &l);
    }
    *out = l;
    --depth_;
    return Status();
  }

  Status parseAnd(int* out) {
    int l;
    if (Status s = parseNot(&l); !s) return s;
    while (tok_.kind == Tok::And) {
      if (Status s = advance(); !s) return s;
      int r;
      if (Status s = parseNot(&r); !s) return s;
      if (typeOf(l) != Type::Logical || typeOf(r) != Type::Logical) return Status(Code::DataType, {}, ".AND. needs logicals");
      binary("AND", l, r, Type::Logical, &l);
    }
    *out = l;
    return Status();
  }

  Status parseNot(int* out) {
    if (tok_.kind == Tok::Not) {
      if (Status s = deeper(); !s) return s;
      if (Status s = advance(); !s) return s;
      int a;
      if (Status s = parseNot(&a); !s) return s;
      if (typeOf(a) != Type::Logical) return Status(Code::DataType, {}, ".NOT. needs a logical");
      Node n;
      n.kind = Kind::Unary;
      n.op = "NOT";
      n.type = Type::Logical;
      n.args = {a};
      *out = add(std::move(n));
      --depth_;
      return Status();
    }
    return parseCompare(out);
  }

  // At most one comparison per level: in "a = b = c" the second "=" is left over and run reports
  // text after the expression.
  Status parseCompare(int* out) {
    int l;
    if (Status s = parseAdd(&l); !s) return s;
    static const char* const cmp[] = {"=", "==", "<>", "!=", "#", "<", "<=", ">", ">=", "$"};
    if (tok_.kind == Tok::Op && std::find(std::begin(cmp), std::end(cmp), tok_.text) != std::end(cmp)) {
      std::string op = tok_.text;
      // "!=" and "#" are folded into "<>" so the Evaluator knows one inequality operator.
      if (op == "!=" || op == "#") op = "<>";
      if (Status s = advance(); !s) return s;
      int r;
      if (Status s = parseAdd(&r); !s) return s;
      const Type a = typeOf(l), b = typeOf(r);
      // Both sides must have the same type; the result is always Logical.
      if (a != b) return Status(Code::DataType, {}, "comparison of different types");
      if (op == "$" && a != Type::Character) return Status(Code::DataType, {}, "$ needs texts");
      // Logical values have no order, so <, <=, > and >= are refused for them.
      if (a == Type::Logical && op != "=" && op != "==" && op != "<>")
        return Status(Code::DataType, {}, "logicals compare only for equality");
      binary(op, l, r, Type::Logical, &l);
    }
    *out = l;
    return Status();
  }

  Status parseAdd(int* out) {
    int l;
    if (Status s = parseMul(&l); !s) return s;
    while (tok_.kind == Tok::Op && (tok_.text == "+" || tok_.text == "-")) {
      const std::string op = tok_.text;
      if (Status s = advance(); !s) return s;
      int r;
      if (Status s = parseMul(&r); !s) return s;
      const Type a = typeOf(l), b = typeOf(r);
      // Resulting types: date + 5 and 5 + date give a date, date - 5 a date, date - date a number
      // of days, text + text and text - text a text, number op number a number.
      Type t;
      if (a == Type::Numeric && b == Type::Numeric) t = Type::Numeric;
      else if (a == Type::Character && b == Type::Character) t = Type::Character;
      else if (a == Type::Date && b == Type::Numeric) t = Type::Date;
      else if (op == "+" && a == Type::Numeric && b == Type::Date) t = Type::Date;
      else if (op == "-" && a == Type::Date && b == Type::Date) t = Type::Numeric;
      else return Status(Code::DataType, {}, "operands of " + op + " do not match");
      binary(op, l, r, t, &l);
    }
    *out = l;
    return Status();
  }

  Status parseMul(int* out) {
    int l;
    if (Status s = parseUnary(&l); !s) return s;
    // % is the remainder, computed with fmod by the Evaluator.
    while (tok_.kind == Tok::Op && (tok_.text == "*" || tok_.text == "/" || tok_.text == "%")) {
      const std::string op = tok_.text;
      if (Status s = advance(); !s) return s;
      int r;
      if (Status s = parseUnary(&r); !s) return s;
      if (typeOf(l) != Type::Numeric || typeOf(r) != Type::Numeric) return Status(Code::DataType, {}, op + " needs numbers");
      binary(op, l, r, Type::Numeric, &l);
    }
    *out = l;
    return Status();
  }

  // A "+" sign adds no node; "-" wraps its operand in NEG. Signs may repeat, as in "--x", each one
  // counting toward the depth limit.
  Status parseUnary(int* out) {
    if (tok_.kind == Tok::Op && (tok_.text == "-" || tok_.text == "+")) {
      const std::string op = tok_.text;
      if (Status s = deeper(); !s) return s;
      if (Status s = advance(); !s) return s;
      int a;
      if (Status s = parseUnary(&a); !s) return s;
      if (typeOf(a) != Type::Numeric) return Status(Code::DataType, {}, "sign needs a number");
      if (op == "-") {
        Node n;
        n.kind = Kind::Unary;
        n.op = "NEG";
        n.type = Type::Numeric;
        n.args = {a};
        a = add(std::move(n));
      }
      *out = a;
      --depth_;
      return Status();
    }
    return parsePrimary(out);
  }

  // Adds the literal node and consumes the token that produced it.
  Status literal(Result r, int* out) {
    Node n;
    n.kind = Kind::Literal;
    n.type = r.type;
    n.value = std::move(r);
    *out = add(std::move(n));
    return advance();
  }

  Status parsePrimary(int* out) {
    switch (tok_.kind) {
      case Tok::Number: {
        Result r;
        r.type = Type::Numeric;
        r.number = tok_.number;
        return literal(std::move(r), out);
      }
      case Tok::String: {
        Result r;
        r.type = Type::Character;
        r.text = tok_.text;
        return literal(std::move(r), out);
      }
      case Tok::True: case Tok::False: {
        Result r;
        r.type = Type::Logical;
        r.logical = tok_.kind == Tok::True;
        return literal(std::move(r), out);
      }
      case Tok::LParen: {
        if (Status s = advance(); !s) return s;
        if (Status s = parseOr(out); !s) return s;
        if (tok_.kind != Tok::RParen) return Status(Code::Syntax, {}, "')' expected");
        return advance();
      }
      case Tok::Ident: {
        std::string name = tok_.text;
        if (Status s = advance(); !s) return s;
        if (tok_.kind == Tok::LParen) return parseCall(name, out);
        // The alias before "->" is dropped; only the field name after it is looked up.
        if (tok_.kind == Tok::Arrow) {  // ALIAS->FIELD: the alias is the table itself
          if (Status s = advance(); !s) return s;
          if (tok_.kind != Tok::Ident) return Status(Code::Syntax, {}, "field name expected after ->");
          name = tok_.text;
          if (Status s = advance(); !s) return s;
        }
        return fieldRef(name, out);
      }
      case Tok::End: return Status(Code::Syntax, {}, "expression ends too early");
      default: return Status(Code::Syntax, {}, "unexpected '" + tok_.text + "'");
    }
  }

  // Field names match without case and the first matching field wins; memo fields count as
  // Character, N and F as Numeric. Other field type letters cannot be used in an expression.
  Status fieldRef(const std::string& name, int* out) {
    const auto& fields = tree_->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!cp1252::equalNoCase(fields[i].name, name)) continue;
      Node n;
      n.kind = Kind::Field;
      n.field = static_cast<int>(i);
      switch (fields[i].type) {
        case 'C': case 'M': n.type = Type::Character; break;
        case 'N': case 'F': n.type = Type::Numeric; break;
        case 'L': n.type = Type::Logical; break;
        case 'D': n.type = Type::Date; break;
        default: return Status(Code::Unsupported, {}, "field type of " + name);
      }
      // Marks the field as read, which usesField and KeyCompiler's record length check rely on.
      tree_->used[i] = true;
      *out = add(std::move(n));
      return Status();
    }
    return Status(Code::Syntax, {}, "unknown field " + name);
  }

  // Exact names win first; then a name of four or more letters is accepted when it is the start of
  // exactly one function name.
  static bool lookup(const std::string& name, Fn* fn) {
    for (const FnInfo& f : kFunctions)
      if (name == f.name) {
        *fn = f.fn;
        return true;
      }
    // Shorter names would only be accepted exactly, so "STR" never also matches "STRx".
    if (name.size() < 4) return false;
    int hits = 0;
    for (const FnInfo& f : kFunctions)
      if (std::string_view(f.name).substr(0, name.size()) == name) {
        *fn = f.fn;
        ++hits;
      }
    return hits == 1;
  }

  // Reads up to three comma-separated arguments, each a full expression, then checks their count
  // and types against the function's signature.
  Status parseCall(const std::string& name, int* out) {
    Fn fn;
    if (!lookup(name, &fn)) return Status(Code::Unsupported, {}, "function " + name + " is not allowed");
    if (Status s = deeper(); !s) return s;
    if (Status s = advance(); !s) return s;  // past '('
    std::vector<int> args;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        int a;
        if (Status s = parseOr(&a); !s) return s;
        args.push_back(a);
        // The fourth argument already fails, before more text is parsed.
        if (args.size() > 3) return Status(Code::Syntax, {}, "too many arguments for " + name);
        if (tok_.kind == Tok::Comma) {
          if (Status s = advance(); !s) return s;
          continue;
        }
        break;
      }
    }
    if (tok_.kind != Tok::RParen) return Status(Code::Syntax, {}, "')' expected after arguments of " + name);
    if (Status s = advance(); !s) return s;
    --depth_;

    std::vector<Type> t;
    for (int a : args) t.push_back(typeOf(a));
    // need lists the parameter types; optional says how many trailing ones may be left out. With
    // {N, N, N} and 2, STR accepts one to three numbers; SUBSTR with {C, N, N} and 1 accepts two
    // or three.
    auto sig = [&](std::initializer_list<Type> need, std::size_t optional) {
      if (t.size() > need.size() || t.size() + optional < need.size()) return false;
      std::size_t i = 0;
      for (Type n : need) {
        if (i >= t.size()) break;
        if (t[i] != n) return false;
        ++i;
      }
      return true;
    };
    const Type C = Type::Character, N = Type::Numeric;
    Type result = C;
    bool good = false;
    switch (fn) {
      // Without further arguments the result is Character for every function except VAL, IIF,
      // DELETED and RECNO.
      case Fn::Str: good = sig({N, N, N}, 2); break;
      case Fn::Substr: good = sig({C, N, N}, 1); break;
      case Fn::Upper: case Fn::Lower: case Fn::Trim: case Fn::Rtrim: case Fn::Ltrim: case Fn::Alltrim:
        good = sig({C}, 0);
        break;
      case Fn::Left: case Fn::Right: good = sig({C, N}, 0); break;
      case Fn::Dtos: good = sig({Type::Date}, 0); break;
      case Fn::Val: good = sig({C}, 0); result = N; break;
      case Fn::Iif:
        // IIF needs a logical condition and two branches of the same type, which becomes the
        // call's type.
        good = t.size() == 3 && t[0] == Type::Logical && t[1] == t[2];
        if (good) result = t[1];
        break;
      case Fn::Deleted: good = t.empty(); result = Type::Logical; break;
      case Fn::Recno: good = t.empty(); result = N; break;
    }
    // The node is added only after the type check, so a failing call leaves its arguments as
    // unused nodes in the vector.
    if (!good) return Status(Code::DataType, {}, "arguments of " + name);
    Node n;
    n.kind = Kind::Call;
    n.fn = fn;
    n.type = result;
    n.args = std::move(args);
    *out = add(std::move(n));
    return Status();
  }

  Lexer lex_;
  Expression::Tree* tree_;
  Token tok_;
  int depth_ = 0;
};

// Converts to long within [lo, hi]; since comparisons with NaN are false, NaN falls to lo.
long clampLong(double v, long lo, long hi) {
  if (!(v >= static_cast<double>(lo))) return lo;  // also NaN
  if (v > static_cast<double>(hi)) return hi;
  return static_cast<long>(v);
}

// Leading number of a text, as VAL() reads it ("12abc" -> 12).
double leadingNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t j = i;
  if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
  bool dot = false;
  // Takes leading blanks off, then an optional sign and digits with at most one dot: "  -1.5.3x"
  // hands "-1.5" to parseNumber.
  while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || (s[j] == '.' && !dot))) {
    dot = dot || s[j] == '.';
    ++j;
  }
  return parseNumber(s.substr(i, j - i));
}

// Text comparison as xBase does it without SET EXACT: the left text is cut to the right one's length.
int compareTexts(const std::string& l, const std::string& r) {
  // When the left text is at least as long, only its first r.size() bytes are compared: "Smith"
  // against "Sm" compares "Sm" with "Sm" and gives 0, while "Sm" against "Smith" gives -1 because
  // a proper prefix sorts first.
  if (l.size() >= r.size()) return collateCompare(std::string_view(l).substr(0, r.size()), r);
  return collateCompare(l, r);
}

// Evaluates nodes recursively for one record: rec_ holds the record bytes, recno_ answers RECNO(),
// and table_ may be null, in which case memo fields read as empty texts.
class Evaluator {
 public:
  Evaluator(const Expression::Tree& t, std::string_view rec, std::uint32_t recno, const Table* table)
      : t_(t), rec_(rec), recno_(recno), table_(table) {}

  Status eval(int i, Result* out) {
    const Node& n = t_.nodes[static_cast<std::size_t>(i)];
    // The type is set before dispatch; the Literal case then replaces the whole Result.
    out->type = n.type;
    switch (n.kind) {
      case Kind::Literal: *out = n.value; return Status();
      case Kind::Field: return field(n, out);
      case Kind::Unary: {
        Result a;
        if (Status s = eval(n.args[0], &a); !s) return s;
        // The parser builds only NOT and NEG unary nodes.
        if (n.op == "NOT") out->logical = !a.logical;
        else out->number = -a.number;
        return Status();
      }
      case Kind::Binary: return binary(n, out);
      case Kind::Call: return call(n, out);
    }
    return Status(Code::Argument);
  }

 private:
  Status field(const Node& n, Result* out) {
    const Field& f = t_.fields[static_cast<std::size_t>(n.field)];
    // The whole field must lie inside the record, even when only part of it is used later.
    if (f.offset + static_cast<std::size_t>(f.len) > rec_.size()) return Status(Code::Argument, {}, "record buffer too short");
    const std::string_view raw = rec_.substr(f.offset, static_cast<std::size_t>(f.len));
    switch (f.type) {
      case 'C': out->text.assign(raw); break;
      case 'M':
        out->text.clear();
        // Memo text comes from the table; without one the memo stays empty and evaluation goes on.
        if (table_) return table_->readMemoBytes(rec_, n.field, &out->text);
        break;
      case 'N': case 'F': out->number = parseNumber(raw); break;
      // Only T, t, Y and y count as true; any other byte, blanks included, reads as false.
      case 'L': out->logical = raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y'; break;
      case 'D': out->date = Date::fromDtos(raw); break;
      default: return Status(Code::Unsupported);
    }
    return Status();
  }

  Status binary(const Node& n, Result* out) {
    Result a, b;
    if (Status s = eval(n.args[0], &a); !s) return s;
    // .AND. and .OR. skip the right side once the left decides, so errors such as division by zero
    // there are never raised.
    if (n.op == "AND" && !a.logical) return out->logical = false, Status();
    if (n.op == "OR" && a.logical) return out->logical = true, Status();
    if (Status s = eval(n.args[1], &b); !s) return s;
    const std::string& op = n.op;
    if (op == "AND" || op == "OR") {
      out->logical = b.logical;
      return Status();
    }
    // Every other binary node of Logical type is a comparison; AND and OR were handled above.
    if (n.type == Type::Logical && op != "AND" && op != "OR") {
      out->logical = compare(op, a, b);
      return Status();
    }
    switch (n.type) {
      // A Numeric node with a Date left operand is date minus date, giving the difference in
      // julian days. Division and % both reach the zero check, so either by zero is an error.
      case Type::Numeric:
        if (a.type == Type::Date) {
          out->number = static_cast<double>(a.date.julian) - b.date.julian;
        } else if (op == "+") out->number = a.number + b.number;
        else if (op == "-") out->number = a.number - b.number;
        else if (op == "*") out->number = a.number * b.number;
        else if (b.number == 0) return Status(Code::Argument, {}, "division by zero");
        else if (op == "/") out->number = a.number / b.number;
        else out->number = std::fmod(a.number, b.number);
        return Status();
      case Type::Character:
        // Texts built from both operands are limited to 1 MB.
        if (a.text.size() + b.text.size() > (1u << 20)) return Status(Code::DataWidth, {}, "text too long");
        if (op == "+") {
          out->text = a.text + b.text;
        } else {  // '-': trailing blanks of the left text go to the end
          // For "-", the left text's trailing blanks move to the end: "ab  " - "cd" gives "abcd
          // ", keeping the total length.
          std::size_t end = a.text.find_last_not_of(' ');
          end = end == std::string::npos ? 0 : end + 1;
          out->text = a.text.substr(0, end) + b.text + std::string(a.text.size() - end, ' ');
        }
        return Status();
      case Type::Date: {
        // For number + date the operands are swapped so a always holds the date.
        if (a.type == Type::Numeric) std::swap(a, b);
        // An empty date stays empty whatever is added or subtracted.
        if (a.date.empty()) {
          out->date = Date{};
          return Status();
        }
        const double jd = static_cast<double>(a.date.julian) + (op == "+" ? b.number : -b.number);
        // A result outside the accepted julian range becomes an empty date instead of failing.
        out->date = jd >= 1 && jd < 5373484 ? Date{static_cast<std::int32_t>(jd)} : Date{};
        return Status();
      }
      default: return Status(Code::Argument);
    }
  }

  static bool compare(const std::string& op, const Result& a, const Result& b) {
    // "$" is true when the left text occurs anywhere in the right one.
    if (op == "$") return b.text.find(a.text) != std::string::npos;
    int c = 0;
    switch (a.type) {
      case Type::Character:
        // "==" needs both texts byte for byte equal, lengths included.
        if (op == "==") return a.text == b.text;
        // "=" is true when the left text starts with the right one: "Smith" = "Sm" holds, "Sm" =
        // "Smith" does not. This test uses plain bytes, not the collation.
        if (op == "=" || op == "<>") {
          const bool eq = a.text.size() >= b.text.size() && a.text.compare(0, b.text.size(), b.text) == 0;
          return op == "=" ? eq : !eq;
        }
        // Ordering operators use the German collation with the left text cut to the right one's
        // length.
        c = compareTexts(a.text, b.text);
        break;
      case Type::Numeric: c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0); break;
      case Type::Date: c = a.date.julian < b.date.julian ? -1 : (a.date.julian > b.date.julian ? 1 : 0); break;
      // Of two logicals, false sorts before true.
      case Type::Logical: c = a.logical == b.logical ? 0 : (a.logical ? 1 : -1); break;
    }
    if (op == "=" || op == "==") return c == 0;
    if (op == "<>") return c != 0;
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == ">") return c > 0;
    return c >= 0;
  }

  // Except for IIF, every argument is evaluated first, in order, and the first error stops the
  // call.
  Status call(const Node& n, Result* out) {
    std::vector<Result> v(n.args.size());
    // IIF evaluates only the chosen branch, so errors in the other branch never surface.
    if (n.fn == Fn::Iif) {
      Result c;
      if (Status s = eval(n.args[0], &c); !s) return s;
      return eval(n.args[c.logical ? 1 : 2], out);
    }
    for (std::size_t i = 0; i < n.args.size(); ++i)
      if (Status s = eval(n.args[i], &v[i]); !s) return s;
    out->type = n.type;
    std::string& t = out->text;
    switch (n.fn) {
      case Fn::Str: {
        // STR defaults to 10 characters and 0 decimals; length is clamped to 0–255 and decimals to
        // 0–30 before formatting.
        const int len = v.size() > 1 ? static_cast<int>(clampLong(v[1].number, 0, 255)) : 10;
        const int dec = v.size() > 2 ? static_cast<int>(clampLong(v[2].number, 0, 30)) : 0;
        t = formatStr(v[0].number, len, dec);
        return Status();
      }
      case Fn::Substr: {
        const std::string& s = v[0].text;
        // The start is clamped to [-size-1, size+1]; a negative start counts from the end. For
        // "abcde", start -2 becomes 5 - 2 + 1 = 4 and gives "de"; start 0 becomes 1.
        long start = clampLong(v[1].number, -static_cast<long>(s.size()) - 1, static_cast<long>(s.size()) + 1);
        if (start < 0) start = static_cast<long>(s.size()) + start + 1;
        if (start < 1) start = 1;
        // Without a length the rest of the text is taken; substr clips any length that runs past
        // the end.
        const long len = v.size() > 2 ? clampLong(v[2].number, 0, static_cast<long>(s.size())) : static_cast<long>(s.size());
        // A start past the last character, e.g. 6 for "abcde", gives an empty text.
        t = static_cast<std::size_t>(start) > s.size() ? std::string() : s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(len));
        return Status();
      }
      case Fn::Upper: t = cp1252::upper(v[0].text); return Status();
      case Fn::Lower: t = cp1252::lower(v[0].text); return Status();
      case Fn::Left: {
        // The length is clamped to the text's size, so LEFT("abc", 5) gives "abc" and a negative
        // length gives an empty text.
        const long len = clampLong(v[1].number, 0, static_cast<long>(v[0].text.size()));
        t = v[0].text.substr(0, static_cast<std::size_t>(len));
        return Status();
      }
      case Fn::Right: {
        // Clamping keeps size - len from going below zero, so RIGHT("abc", 5) gives "abc".
        const long len = clampLong(v[1].number, 0, static_cast<long>(v[0].text.size()));
        t = v[0].text.substr(v[0].text.size() - static_cast<std::size_t>(len));
        return Status();
      }
      // TRIM and RTRIM both remove trailing blanks only; an all-blank text becomes empty.
      case Fn::Trim: case Fn::Rtrim: {
        const auto e = v[0].text.find_last_not_of(' ');
        t = e == std::string::npos ? std::string() : v[0].text.substr(0, e + 1);
        return Status();
      }
      case Fn::Ltrim: {
        const auto b = v[0].text.find_first_not_of(' ');
        t = b == std::string::npos ? std::string() : v[0].text.substr(b);
        return Status();
      }
      case Fn::Alltrim: {
        // If any non-blank exists, find_last_not_of also finds one, so e is valid whenever b is.
        const auto b = v[0].text.find_first_not_of(' ');
        const auto e = v[0].text.find_last_not_of(' ');
        t = b == std::string::npos ? std::string() : v[0].text.substr(b, e - b + 1);
        return Status();
      }
      case Fn::Dtos: t = v[0].date.dtos(); return Status();
      case Fn::Val: out->number = leadingNumber(v[0].text); return Status();
      // DELETED() reads the record's own deletion flag through Table::deletedIn and needs no table
      // object.
      case Fn::Deleted: out->logical = Table::deletedIn(rec_); return Status();
      case Fn::Recno: out->number = recno_; return Status();
      case Fn::Iif: break;
    }
    return Status(Code::Argument);
  }

  const Expression::Tree& t_;
  std::string_view rec_;
  std::uint32_t recno_;
  const Table* table_;
};

// Compiling a key into field copies: only fields, literals, + on texts,
// SUBSTR/LEFT/RIGHT with literal numbers over texts of fixed length and
// STR of a numeric field with literal numbers. Every piece is worked out
// exactly as the Evaluator above would, so the bytes are the same.
class KeyCompiler {
 public:
  using Tree = Expression::Tree;
  using Piece = Tree::Piece;
  explicit KeyCompiler(Tree& t) : t_(t) {}

  // The plan is reset first, so any early return leaves Plan::None and keyInto evaluates instead.
  // A Character key may be built from texts; any other key type compiles only when the whole
  // expression is a bare N, F, D or L field.
  void run() {
    t_.plan = Tree::Plan::None;
    t_.pieces.clear();
    const Node& root = t_.nodes[static_cast<std::size_t>(t_.root)];
    std::vector<Piece> pieces;
    if (root.type == Type::Character) {
      if (!text(t_.root, pieces)) return;
      std::size_t total = 0;
      // Str pieces are counted at 255, the largest length STR can be given, so the bound holds for
      // any number.
      for (const Piece& p : pieces) total += p.op == Piece::Op::Literal ? p.literal.size() : p.op == Piece::Op::Copy ? p.len : 255;
      // The Evaluator refuses texts over 1 MB on the way; far below that here.
      if (total > (1u << 16)) return;
      t_.plan = Tree::Plan::Text;
    } else {
      // A non-text key compiles only when it is a single field, not a computed value.
      if (root.kind != Kind::Field) return;
      const Field& f = t_.fields[static_cast<std::size_t>(root.field)];
      if (f.type == 'N' || f.type == 'F') t_.plan = Tree::Plan::Number;
      else if (f.type == 'D') t_.plan = Tree::Plan::Date;
      else if (f.type == 'L') t_.plan = Tree::Plan::Logical;
      else return;
      // One Copy piece over the whole field; keyInto decodes it the way the Evaluator would.
      pieces.push_back({Piece::Op::Copy, f.offset, static_cast<std::size_t>(f.len), 0, 0, {}});
    }
    // The Evaluator checks every field it reads whole, also where only a
    // part of it is used.
    t_.recordNeeded = 0;
    // recordNeeded is the end of the furthest field marked used, so keyInto takes the compiled
    // path only where the Evaluator's whole-field length check would pass, and both give the same
    // result.
    for (std::size_t f = 0; f < t_.fields.size(); ++f)
      if (t_.used[f]) t_.recordNeeded = std::max<std::size_t>(t_.recordNeeded, t_.fields[f].offset + static_cast<std::size_t>(t_.fields[f].len));
    t_.pieces = std::move(pieces);
  }

 private:
  const Node& node(int i) const { return t_.nodes[static_cast<std::size_t>(i)]; }

  // Only literal numbers are known at compile time; a field or computed argument makes the call
  // uncompilable.
  bool literalNumber(int i, double* v) const {
    const Node& n = node(i);
    if (n.kind != Kind::Literal || n.type != Type::Numeric) return false;
    *v = n.value.number;
    return true;
  }

  // A text is fixed when its length is known without a record; a Str piece counts as not fixed, so
  // SUBSTR, LEFT and RIGHT over STR() are not compiled.
  static bool fixed(const std::vector<Piece>& ps, std::size_t* len) {
    *len = 0;
    for (const Piece& p : ps) {
      if (p.op == Piece::Op::Str) return false;
      *len += p.op == Piece::Op::Literal ? p.literal.size() : p.len;
    }
    return true;
  }

  // Bytes [from, from + count) of a text of fixed length made of ps.
  static std::vector<Piece> slice(const std::vector<Piece>& ps, std::size_t from, std::size_t count) {
    // Maps the byte range onto the pieces: for Literal "AB" followed by Copy of 3 bytes at offset
    // 10, from 1 and count 3 give Literal "B" and Copy of 2 bytes at offset 10.
    std::vector<Piece> out;
    std::size_t at = 0;
    for (const Piece& p : ps) {
      const std::size_t n = p.op == Piece::Op::Literal ? p.literal.size() : p.len;
      // [b, e) is the overlap of this piece's bytes [at, at + n) with the wanted range.
      const std::size_t b = std::max(at, from), e = std::min(at + n, from + count);
      if (b < e) {
        Piece q = p;
        if (p.op == Piece::Op::Literal) {
          q.literal = p.literal.substr(b - at, e - b);
        } else {
          q.offset = p.offset + (b - at);
          q.len = e - b;
        }
        out.push_back(std::move(q));
      }
      at += n;
    }
    return out;
  }

  // Returns false for any part that cannot be copied straight from record bytes; run then discards
  // the pieces gathered so far.
  bool text(int i, std::vector<Piece>& out) const {
    const Node& n = node(i);
    switch (n.kind) {
      case Kind::Literal:
        if (n.type != Type::Character) return false;
        out.push_back({Piece::Op::Literal, 0, 0, 0, 0, n.value.text});
        return true;
      case Kind::Field: {
        const Field& f = t_.fields[static_cast<std::size_t>(n.field)];
        // Only character fields qualify; a memo's text is not in the record bytes.
        if (f.type != 'C') return false;
        out.push_back({Piece::Op::Copy, f.offset, static_cast<std::size_t>(f.len), 0, 0, {}});
        return true;
      }
      case Kind::Binary:
        if (n.op != "+" || n.type != Type::Character) return false;
        // Text concatenation just appends the pieces of the left side, then those of the right.
        return text(n.args[0], out) && text(n.args[1], out);
      case Kind::Call: return call(n, out);
      case Kind::Unary: return false;
    }
    return false;
  }

  bool call(const Node& n, std::vector<Piece>& out) const {
    // STR compiles only over a numeric field and with literal length and decimals, clamped as the
    // Evaluator clamps them.
    if (n.fn == Fn::Str) {
      const Node& a = node(n.args[0]);
      if (a.kind != Kind::Field) return false;
      const Field& f = t_.fields[static_cast<std::size_t>(a.field)];
      if (f.type != 'N' && f.type != 'F') return false;
      double len = 10, dec = 0;
      if (n.args.size() > 1 && !literalNumber(n.args[1], &len)) return false;
      if (n.args.size() > 2 && !literalNumber(n.args[2], &dec)) return false;
      // The piece starts with the defaults of 10 characters and 0 decimals that the Evaluator uses
      // when arguments are left out.
      Piece p{Piece::Op::Str, f.offset, static_cast<std::size_t>(f.len), 10, 0, {}};
      if (n.args.size() > 1) p.strLen = static_cast<int>(clampLong(len, 0, 255));
      if (n.args.size() > 2) p.strDec = static_cast<int>(clampLong(dec, 0, 30));
      out.push_back(std::move(p));
      return true;
    }
    // Positions of SUBSTR, LEFT and RIGHT depend on the text's length, so the argument must have a
    // fixed length; a character field's value is always its full width.
    if (n.fn != Fn::Substr && n.fn != Fn::Left && n.fn != Fn::Right) return false;
    std::vector<Piece> inner;
    std::size_t size = 0;
    if (!text(n.args[0], inner) || !fixed(inner, &size)) return false;
    const long sz = static_cast<long>(size);
    double a = 0, b = 0;
    if (n.args.size() > 1 && !literalNumber(n.args[1], &a)) return false;
    if (n.args.size() > 2 && !literalNumber(n.args[2], &b)) return false;
    std::size_t from = 0, count = 0;
    if (n.fn == Fn::Substr) {
      // Same clamping as the Evaluator's SUBSTR, using the fixed size in place of the runtime text
      // size.
      long start = clampLong(a, -sz - 1, sz + 1);
      if (start < 0) start = sz + start + 1;
      if (start < 1) start = 1;
      const long len = n.args.size() > 2 ? clampLong(b, 0, sz) : sz;
      // A start past the end adds no piece, matching the Evaluator's empty result.
      if (start > sz) return true;  // empty
      from = static_cast<std::size_t>(start - 1);
      // Clipping to the bytes left mirrors std::string::substr stopping at the end.
      count = std::min(static_cast<std::size_t>(len), size - from);
    } else {
      // LEFT keeps the first count bytes and RIGHT the last count, with the count clamped to the
      // size as in the Evaluator.
      count = static_cast<std::size_t>(clampLong(a, 0, sz));
      from = n.fn == Fn::Left ? 0 : size - count;
    }
    for (Piece& p : slice(inner, from, count)) out.push_back(std::move(p));
    return true;
  }

  Tree& t_;
};

}  // namespace

// A length of zero or less gives an empty text.
std::string formatStr(double value, int len, int dec) {
  if (len <= 0) return std::string();
  std::string out;
  // Too many decimals are reduced to leave room for a digit and the point: length 5 with 7
  // decimals becomes 3 decimals, and length 1 allows none.
  if (dec >= len) dec = len > 1 ? len - 2 : 0;
  if (dec < 0) dec = 0;
  // A number that formatNumber cannot fit in len characters is shown as len asterisks.
  if (!formatNumber(value, len, dec, &out)) return std::string(static_cast<std::size_t>(len), '*');
  return out;
}

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression&) = default;
Expression& Expression::operator=(const Expression&) = default;

// On any failure out stays invalid, since it was reset first. The tree is only handed to out once
// parsing and key compilation are done.
Status Expression::parse(std::string_view text, const std::vector<Field>& fields, Expression* out) {
  *out = Expression();
  // Overlong text is refused before any tokens are read.
  if (text.size() > kMaxText) return Status(Code::Unsupported, {}, "expression too long");
  auto tree = std::make_shared<Tree>();
  tree->text = std::string(text);
  tree->fields = fields;
  tree->used.assign(fields.size(), false);
  Parser parser(text, tree.get());
  int root = -1;
  // The expression text is appended to the error description to show where it came from.
  if (Status s = parser.run(&root); !s) return Status(s.code(), {}, s.description() + " in: " + std::string(text));
  tree->root = root;
  // The key plan is worked out once here, so keyInto does no compiling per record.
  KeyCompiler(*tree).run();
  out->tree_ = std::move(tree);
  return Status();
}

bool Expression::valid() const { return tree_ != nullptr; }
// An expression without a tree reports Logical.
Type Expression::type() const { return tree_ ? tree_->nodes[static_cast<std::size_t>(tree_->root)].type : Type::Logical; }

const std::string& Expression::text() const {
  static const std::string empty;
  return tree_ ? tree_->text : empty;
}

bool Expression::usesField(int i) const {
  return tree_ && i >= 0 && static_cast<std::size_t>(i) < tree_->used.size() && tree_->used[static_cast<std::size_t>(i)];
}

// Finds the field whose bytes form the front of the key, or -1. It follows the left operands of
// text "+": "NAME + DTOS(BIRTH)" gives NAME, while "UPPER(NAME)" gives -1.
int Expression::leadingField() const {
  if (!tree_) return -1;
  const auto& nodes = tree_->nodes;
  int i = tree_->root;
  // Only + of texts keeps its left operand's bytes in front unchanged.
  while (nodes[static_cast<std::size_t>(i)].kind == Kind::Binary && nodes[static_cast<std::size_t>(i)].op == "+" &&
         nodes[static_cast<std::size_t>(i)].type == Type::Character)
    i = nodes[static_cast<std::size_t>(i)].args[0];
  const Node& n = nodes[static_cast<std::size_t>(i)];
  if (n.kind != Kind::Field) return -1;
  // A non-character field qualifies only as the whole expression; inside a text "+" only a C field
  // keeps its bytes at the front.
  if (i != tree_->root && tree_->fields[static_cast<std::size_t>(n.field)].type != 'C') return -1;
  return n.field;
}

// out is cleared first, and its type is set to the expression's type even when evaluation fails.
Status Expression::evaluate(std::string_view record, Result* out, std::uint32_t recno, const Table* table) const {
  *out = Result{};
  if (!tree_) return Status(Code::Syntax, {}, "no expression");
  Evaluator e(*tree_, record, recno, table);
  Status s = e.eval(tree_->root, out);
  out->type = type();
  return s;
}

// The key length is the length of the value for a blank record: TRIM(NAME) gives an empty text
// there and is refused as a key of length 0. Numbers and dates take 8 bytes, logicals 1.
Status Expression::keyLength(std::string_view blankRecord, int* length) const {
  *length = 0;
  Result r;
  if (Status s = evaluate(blankRecord, &r); !s) return s;
  switch (r.type) {
    case Type::Character:
      if (r.text.empty()) return Status(Code::Argument, {}, "key of length 0: " + text());
      if (r.text.size() > static_cast<std::size_t>(kMaxKeyLength)) return Status(Code::Unsupported, {}, "key too long: " + text());
      *length = static_cast<int>(r.text.size());
      return Status();
    case Type::Numeric: case Type::Date: *length = 8; return Status();
    case Type::Logical: *length = 1; return Status();
  }
  return Status(Code::Argument);
}

// Evaluates the record and encodes the result into exactly length bytes.
Status Expression::key(std::string_view record, int length, std::string* out, std::uint32_t recno,
                       const Table* table) const {
  out->clear();
  Result r;
  if (Status s = evaluate(record, &r, recno, table); !s) return s;
  return encodeKey(r, length, out);
}

bool Expression::compiledKey() const { return tree_ && tree_->plan != Tree::Plan::None; }

// Writes exactly length bytes to out. The compiled plan is used only when it exists, the record
// covers recordNeeded and the length is in range; everything else goes through key(), which also
// produces the errors.
Status Expression::keyInto(std::string_view record, int length, char* out, std::uint32_t recno,
                           const Table* table) const {
  const Tree* t = tree_.get();
  if (t && t->plan != Tree::Plan::None && record.size() >= t->recordNeeded && length >= 1 &&
      length <= kMaxKeyLength) {
    const std::size_t room = static_cast<std::size_t>(length);
    switch (t->plan) {
      case Tree::Plan::Text: {
        std::size_t at = 0;
        // str lives outside the loop so the view bytes of a Str piece stays valid until it is
        // copied.
        std::string str;
        for (const Tree::Piece& p : t->pieces) {
          // Once the key is full the remaining pieces are skipped, as encodeKey cuts the text to
          // length.
          if (at == room) break;
          std::string_view bytes;
          switch (p.op) {
            case Tree::Piece::Op::Literal: bytes = p.literal; break;
            case Tree::Piece::Op::Copy: bytes = record.substr(p.offset, p.len); break;
            case Tree::Piece::Op::Str:
              str = formatStr(parseNumber(record.substr(p.offset, p.len)), p.strLen, p.strDec);
              bytes = str;
              break;
          }
          const std::size_t n = std::min(bytes.size(), room - at);
          std::memcpy(out + at, bytes.data(), n);
          at += n;
        }
        // The rest is filled with blanks, matching encodeKey's padding.
        std::memset(out + at, ' ', room - at);
        return Status();
      }
      case Tree::Plan::Number:
      case Tree::Plan::Date: {
        // For numbers and dates a length other than 8 falls through to key(), whose encodeKey
        // reports it.
        if (room != 8) break;  // the error comes from encodeKey below
        const std::string_view raw = record.substr(t->pieces[0].offset, t->pieces[0].len);
        // A date field is turned into its julian day first, so number and date keys share one
        // encoding.
        const double v = t->plan == Tree::Plan::Number ? parseNumber(raw) : static_cast<double>(Date::fromDtos(raw).julian);
        const std::string k = encodeNumberKey(v);
        std::memcpy(out, k.data(), 8);
        return Status();
      }
      case Tree::Plan::Logical: {
        if (room != 1) break;
        // The same test for true as the Evaluator's field read; the key byte is always T or F.
        const char c = record[t->pieces[0].offset];
        out[0] = c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F';
        return Status();
      }
      case Tree::Plan::None: break;
    }
  }
  std::string k;
  if (Status s = key(record, length, &k, recno, table); !s) return s;
  // A key of any other length would not fill out exactly, so it is refused.
  if (k.size() != static_cast<std::size_t>(length)) return Status(Code::Argument, {}, "key length");
  std::memcpy(out, k.data(), k.size());
  return Status();
}

// Makes 8 bytes whose unsigned big-endian order equals numeric order: non-negative values get
// their sign bit set, negative ones have all bits inverted. 1.0 (0x3FF0...) becomes 0xBFF0... and
// -1.0 (0xBFF0...) becomes 0x400F..., so -1 sorts before 0 (0x8000...) and 0 before 1.
std::string encodeNumberKey(double value) {
  // -0 and NaN are both encoded as +0, so they share one key.
  if (value == 0 || std::isnan(value)) value = 0.0;  // -0 and NaN count as +0
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t sign = std::uint64_t(1) << 63;
  bits = (bits & sign) ? ~bits : (bits ^ sign);
  std::string out(8, '\0');
  // The most significant byte comes first.
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

// Reverses encodeNumberKey: a set top bit marks a non-negative value, whose sign bit is cleared;
// otherwise every bit is inverted back.
double decodeNumberKey(std::string_view key8) {
  // Keys shorter than 8 bytes decode as 0.
  if (key8.size() < 8) return 0;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(key8[static_cast<std::size_t>(i)]);
  const std::uint64_t sign = std::uint64_t(1) << 63;
  bits = (bits & sign) ? (bits ^ sign) : ~bits;
  return std::bit_cast<double>(bits);
}

// The result is always exactly length bytes; numeric and date values need length 8 and logicals
// length 1.
Status encodeKey(const Result& value, int length, std::string* out) {
  out->clear();
  if (length < 1 || length > Expression::kMaxKeyLength) return Status(Code::Argument, {}, "key length");
  switch (value.type) {
    case Type::Character:
      *out = value.text.substr(0, static_cast<std::size_t>(length));
      // Texts are cut to length or padded with blanks: "Ab" with length 4 becomes "Ab  ".
      out->resize(static_cast<std::size_t>(length), ' ');
      return Status();
    case Type::Numeric:
      if (length != 8) return Status(Code::Argument, {}, "numeric keys are 8 bytes");
      *out = encodeNumberKey(value.number);
      return Status();
    case Type::Date:
      if (length != 8) return Status(Code::Argument, {}, "date keys are 8 bytes");
      *out = encodeNumberKey(static_cast<double>(value.date.julian));
      return Status();
    case Type::Logical:
      if (length != 1) return Status(Code::Argument, {}, "logical keys are 1 byte");
      *out = value.logical ? "T" : "F";
      return Status();
  }
  return Status(Code::Argument);
}

}  // namespace qx::xbase
