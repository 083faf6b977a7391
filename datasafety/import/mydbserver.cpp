#include "datasafety/import/mydbserver.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

#include "datasafety/import/codepage.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "foundation/ui/progress.h"
#include "platform/xbase/numfmt.h"
#include "platform/win/text.h"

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
        const std::string t = ALLTRIM(*s);
        return !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y' || t[0] == 'J' || t[0] == 'j');
      }
      if (const auto* n = std::get_if<double>(&value)) return *n != 0;
      break;
    case 'D':
      if (const auto* d = std::get_if<Date>(&value)) return *d;
      if (const auto* s = std::get_if<std::string>(&value)) return textDate(ALLTRIM(*s));
      break;
    default: break;
  }
  return Value{};
}

Value carryValue(const Value& value, CodePage cp, const xbase::Field& target, bool* zeroed, bool* replaced) {
  *replaced = false;
  const auto* engineText = std::get_if<std::string>(&value);
  if (!engineText) return convertForField(value, target, zeroed);
  const std::string text = recodeEngineText(*engineText, cp);
  // A character field keeps only its width of the text.
  *replaced = (target.type == 'C' && !storedFitsTables(text, static_cast<std::size_t>(target.len))) ||
              (target.type == 'M' && !fitsTables(text));
  return convertForField(text, target, zeroed);
}

void undoAppends(xbase::DBSERVER& target, std::uint32_t firstRecno, std::uint32_t count) {
  // Those a batch kept back and could not write are not there.
  for (std::uint32_t r = firstRecno; r < firstRecno + count; ++r)
    if (target.GOTO(r) && !target.EOF_()) (void)target.DELETE();
}

namespace {

// Which source field fills which target field (1-based positions).
struct FieldLink {
  int source;
  int target;
};

bool storable(char type) {
  return type == 'C' || type == 'M' || type == 'N' || type == 'F' || type == 'L' || type == 'D';
}

// Each source field that the target has under the same name.
std::vector<FieldLink> sameNames(xbase::DBSERVER& source, xbase::DBSERVER& target) {
  std::vector<FieldLink> links;
  for (int i = 1; i <= source.FCOUNT(); ++i)
    if (const int pos = target.FIELDPOS(source.FIELDNAME(i)); pos > 0) links.push_back({i, pos});
  return links;
}

// Each target field with the first source field whose name begins with its name.
std::vector<FieldLink> leadingNames(xbase::DBSERVER& source, xbase::DBSERVER& target) {
  std::vector<FieldLink> links;
  for (int t = 1; t <= target.FCOUNT(); ++t) {
    const std::string name = win::asciiUpper(target.FIELDNAME(t));
    if (name.empty()) continue;
    for (int i = 1; i <= source.FCOUNT(); ++i)
      if (win::asciiUpper(source.FIELDNAME(i)).starts_with(name)) {
        links.push_back({i, t});
        break;
      }
  }
  return links;
}

// The code page of an open source table; false (with its mark) when it is not known.
bool sourceCodePage(xbase::DBSERVER& source, CodePage* cp, AppendResult& result) {
  const auto mark = codePageMark(source.table().path());
  result.mark = mark.value_or(0);
  const auto known = mark ? codePageOfMark(*mark) : std::nullopt;
  if (!known) {
    result.unknownCodePage = true;
    result.ok = false;
    return false;
  }
  *cp = *known;
  return true;
}

// Appends the current source record to the target along `links`.
bool appendOne(xbase::DBSERVER& source, xbase::DBSERVER& target, const std::vector<FieldLink>& links, CodePage cp,
               AppendResult& result) {
  if (!target.APPEND()) return false;
  ++result.appended;
  const auto& fields = target.table().fields();
  bool replaced = false;
  for (const FieldLink& link : links) {
    const xbase::Field& f = fields[static_cast<std::size_t>(link.target - 1)];
    if (!storable(f.type)) continue;
    bool zeroed = false, lost = false;
    const Value v = carryValue(source.FIELDGET(link.source), cp, f, &zeroed, &lost);
    if (zeroed) ++result.zeroed;
    if (lost) replaced = true;
    if (std::holds_alternative<std::monostate>(v)) continue;
    if (!target.FIELDPUT(link.target, v)) return false;
  }
  if (replaced) ++result.replaced;
  return true;
}

}  // namespace

namespace {

// Appends every visible source record by field name in one batch; `step`
// is told the number of each record. All or none: a failed write marks the
// records of this run deleted again.
void appendAll(xbase::DBSERVER& source, xbase::DBSERVER& target, AppendResult& result,
               const std::function<void(std::uint32_t)>& step) {
  CodePage cp = CodePage::Win1252;
  if (!sourceCodePage(source, &cp, result)) return;
  const std::vector<FieldLink> links = sameNames(source, target);
  const std::uint32_t first = target.RECCOUNT() + 1;
  const bool batch = target.beginBatch();
  std::uint32_t i = 0;
  // A failed move ends the walk and the run.
  bool moved = source.GOTOP();
  for (; moved && !source.EOF_(); moved = source.SKIP()) {
    if (step) step(++i);
    if (!appendOne(source, target, links, cp, result)) {
      result.ok = false;
      break;
    }
  }
  if (!moved) {
    result.ok = false;
    result.readFailed = true;
  }
  // The last record waits in the batch's record buffer until here; the
  // batch's index pages are written when it ends.
  if (result.ok && !target.COMMIT()) result.ok = false;
  if (batch && !target.endBatch()) result.ok = false;
  if (!result.ok) {
    undoAppends(target, first, result.appended);
    result.appended = 0;
  }
}

}  // namespace

MYDBSERVER& MYDBSERVER::MYAPPENDDB(xbase::DBSERVER& source, const std::string& filter, const std::string& caption,
                                   gui::Window* owner) {
  QX_TRACE("MYDBSERVER:MYAPPENDDB");
  last_ = AppendResult{};
  const std::string title = caption.empty() ? "Lese Daten ein..." : caption;
  QX_LINE();
  // Without its filter the run would take records it must leave: nothing is appended.
  if (!source.SETFILTER(filter)) {
    last_.ok = false;
    return *this;
  }
  std::uint32_t count = 0;
  QX_LINE();
  for (source.GOTOP(); !source.EOF_(); source.SKIP()) ++count;
  source.GOTOP();
  auto box = std::make_unique<ui::DLGPROGRESS>(owner);
  box->CAPTION(title);
  box->CANCEL(false);
  box->COUNT(count > 0 ? count : 1);
  box->SHOW();
  QX_LINE();
  appendAll(source, *this, last_, [&](std::uint32_t i) { box->UPDATE(i); });
  box->ENDDIALOG();
  return *this;
}

AppendResult appendByName(xbase::DBSERVER& source, xbase::DBSERVER& target) {
  AppendResult result;
  appendAll(source, target, result, {});
  return result;
}

bool APPFROM(const std::string& sourceFile, xbase::DBSERVER& target, const std::function<bool()>& condition,
             AppendResult* out) {
  QX_TRACE("APPFROM");
  AppendResult result;
  xbase::DBSERVER old;
  QX_LINE();
  if (!old.openWithoutIndex(sourceFile, false)) {
    result.ok = false;
    if (out) *out = result;
    return false;
  }
  CodePage cp = CodePage::Win1252;
  if (!sourceCodePage(old, &cp, result)) {
    if (out) *out = result;
    return false;
  }
  const std::vector<FieldLink> links = leadingNames(old, target);
  QX_LINE();
  const std::uint32_t first = target.RECCOUNT() + 1;
  // Stops at the source's end: deleted source records give no blank records.
  QX_LINE();
  bool moved = old.GOTOP();
  for (; moved && !old.EOF_() && (!condition || condition()); moved = old.SKIP()) {
    QX_LINE();
    if (!appendOne(old, target, links, cp, result)) {
      result.ok = false;
      break;
    }
  }
  if (!moved) {
    result.ok = false;
    result.readFailed = true;
  }
  QX_LINE();
  if (result.ok && !target.COMMIT()) result.ok = false;
  if (!result.ok) {
    QX_LINE();
    undoAppends(target, first, result.appended);
    result.appended = 0;
  }
  if (out) *out = result;
  return result.ok;
}

}  // namespace qx::datasafety
