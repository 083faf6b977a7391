#include "datasafety/import/mydbserver.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "foundation/ui/progress.h"
#include "platform/xbase/numfmt.h"

namespace qx::datasafety {

namespace {

using xbase::Date;
using xbase::Value;

// The leading number of a text ("12 Jahre" -> 12, "w" -> 0); ',' counts as decimal point.
double leadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string digits;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits += text[i++];
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
      digits += '.';
    } else {
      break;
    }
  }
  double v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return r.ec == std::errc() ? v : 0.0;
}

std::string numberText(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string dateText(const Date& d) {
  int y, m, day;
  if (!d.toYmd(&y, &m, &day)) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, m, y);
  return buf;
}

Date textDate(const std::string& text) {
  int d = 0, m = 0, y = 0;
  if (std::sscanf(text.c_str(), " %d.%d.%d", &d, &m, &y) == 3) return Date::fromYmd(y, m, d);
  return Date::fromDtos(text);
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

Value convertForField(const Value& value, const xbase::Field& target, bool* zeroed) {
  if (zeroed) *zeroed = false;
  if (std::holds_alternative<std::monostate>(value)) return value;
  switch (target.type) {
    case 'C': case 'M':
      if (const auto* s = std::get_if<std::string>(&value)) return *s;  // the table cuts a long text
      if (const auto* n = std::get_if<double>(&value)) return numberText(*n);
      if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? "T" : "F");
      if (const auto* d = std::get_if<Date>(&value)) return dateText(*d);
      break;
    case 'N': case 'F': {
      double n = 0;
      if (const auto* s = std::get_if<std::string>(&value)) n = leadingNumber(*s);
      else if (const auto* x = std::get_if<double>(&value)) n = *x;
      else if (const auto* b = std::get_if<bool>(&value)) n = *b ? 1 : 0;
      std::string probe;
      if (!std::isfinite(n) || !xbase::formatNumber(n, target.len, target.dec, &probe)) {
        if (zeroed) *zeroed = true;
        n = 0;
      }
      return n;
    }
    case 'L':
      if (const auto* b = std::get_if<bool>(&value)) return *b;
      if (const auto* s = std::get_if<std::string>(&value)) {
        const std::string t = trimmed(*s);
        return !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y' || t[0] == 'J' || t[0] == 'j');
      }
      if (const auto* n = std::get_if<double>(&value)) return *n != 0;
      break;
    case 'D':
      if (const auto* d = std::get_if<Date>(&value)) return *d;
      if (const auto* s = std::get_if<std::string>(&value)) return textDate(trimmed(*s));
      break;
    default: break;
  }
  return Value{};
}

void undoAppends(xbase::DBSERVER& target, std::uint32_t firstRecno, std::uint32_t count) {
  for (std::uint32_t r = firstRecno; r < firstRecno + count; ++r)
    if (target.GOTO(r)) (void)target.DELETE();
}

namespace {

// Appends the current source record to the target by field name.
bool appendOne(xbase::DBSERVER& source, xbase::DBSERVER& target, AppendResult& result) {
  if (!target.APPEND()) return false;
  ++result.appended;
  const auto& fields = target.table().fields();
  const int n = source.FCOUNT();
  for (int i = 1; i <= n; ++i) {
    const int pos = target.FIELDPOS(source.FIELDNAME(i));
    if (pos <= 0) continue;
    const xbase::Field& f = fields[static_cast<std::size_t>(pos - 1)];
    if (f.type != 'C' && f.type != 'M' && f.type != 'N' && f.type != 'F' && f.type != 'L' && f.type != 'D') continue;
    bool zeroed = false;
    const Value v = convertForField(source.FIELDGET(i), f, &zeroed);
    if (zeroed) ++result.zeroed;
    if (std::holds_alternative<std::monostate>(v)) continue;
    if (!target.FIELDPUT(pos, v)) return false;
  }
  return true;
}

}  // namespace

MYDBSERVER& MYDBSERVER::MYAPPENDDB(xbase::DBSERVER& source, const std::string& filter, const std::string& caption,
                                   gui::Window* owner) {
  last_ = AppendResult{};
  const std::string title = caption.empty() ? "Lese Daten ein..." : caption;
  source.SETFILTER(filter);
  std::uint32_t count = 0;
  for (source.GOTOP(); !source.EOF_(); source.SKIP()) ++count;
  source.GOTOP();
  auto box = std::make_unique<ui::DLGPROGRESS>(owner);
  box->CAPTION(title);
  box->CANCEL(false);
  box->COUNT(count > 0 ? count : 1);
  box->SHOW();
  const std::uint32_t first = RECCOUNT() + 1;
  const bool batch = beginBatch();
  std::uint32_t i = 0;
  for (; !source.EOF_(); source.SKIP()) {
    box->UPDATE(++i);
    if (!appendOne(source, *this, last_)) {
      last_.ok = false;
      break;
    }
  }
  // The last record waits in the batch's record buffer until here.
  if (last_.ok && !COMMIT()) last_.ok = false;
  if (!last_.ok) {
    undoAppends(*this, first, last_.appended);
    last_.appended = 0;
  }
  if (batch) endBatch();
  box->ENDDIALOG();
  return *this;
}

bool APPFROM(const std::string& sourceFile, xbase::DBSERVER& target, const std::function<bool()>& condition) {
  xbase::DBSERVER old;
  if (!old.openWithoutIndex(sourceFile, false)) return false;
  AppendResult result;
  const std::uint32_t first = target.RECCOUNT() + 1;
  // Stops at the source's end: deleted source records give no blank records.
  for (old.GOTOP(); !old.EOF_() && (!condition || condition()); old.SKIP()) {
    if (!appendOne(old, target, result)) {
      undoAppends(target, first, result.appended);
      return false;
    }
  }
  return true;
}

}  // namespace qx::datasafety
