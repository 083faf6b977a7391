/*
 * Loads one report definition, opens its table and turns the matching records into a paged
 * Document for preview, printing or PDF. The constructor takes the definition from the file when
 * it carries the signature and parses, otherwise from the built-in registry; it then opens the
 * table, checks the order and compiles every expression once into the Impl cache, setting valid_
 * only when all of that succeeds. Filters, index and variables are only stored until layoutOn
 * runs, which sets the order, builds the conditions, reads the rows and hands them to Layouter.
 * Layouter places the report header, group headers and footers, detail bands and page bands onto
 * pages. After Close, every layout fails with "report closed".
 */
#include "platform/report/rpreport.h"

#include "platform/report/reporttable.h"

#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/gui/window.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/expr.h"
#include "platform/xbase/server.h"

#include <QDate>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace qx::report {

namespace {

// Read cap for a definition file: 1 << 20 is 1,048,576 bytes.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Page cap for one layout, separate from the printer device's own limit; newPage fails once this
// many pages exist.
constexpr int kMaxPages = 5000;
// Stands in for the total page count while pages are still being made; Layouter::run replaces each
// occurrence once the last page exists, and sizeof minus one is its length without the terminator.
const char kPagesMarker[] = "\x01P\x01";

// Strips trailing blanks and NUL bytes as found in fixed-width fields, e.g. "ab  " becomes "ab";
// an all-blank value becomes empty.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The part after the last slash or backslash, e.g. "dir/a.rpt" gives "a.rpt"; a name without a
// separator comes back whole.
std::string baseName(const std::string& path) {
  const std::size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// A function-local static, so the registry is built on first use; keys are upper-cased base names.
std::map<std::string, std::string>& builtIns() {
  static std::map<std::string, std::string> m;
  return m;
}

// With decimals below zero, a whole number (within 1e-9) gets 0 places and any other value gets 2,
// e.g. 3.0 gives "3" and 2.5 gives "2,50". The point becomes a comma, and "-0" from a small
// negative value at 0 places is printed as "0".
std::string formatNumber(double v, int decimals) {
  if (decimals < 0) decimals = (std::fabs(v - std::round(v)) < 1e-9) ? 0 : 2;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  if (s == "-0") s = "0";
  return s;
}

// Text for a raw field value: strings trimmed, numbers auto-formatted, logicals "J" or "N", and an
// eight-digit date stamp reordered into day.month.year. A blank date or any other type gives an
// empty string.
std::string valueText(const xbase::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return rtrim(*s);
  if (const auto* d = std::get_if<double>(&v)) return formatNumber(*d, -1);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "J" : "N";
  if (const auto* d = std::get_if<xbase::Date>(&v)) {
    const std::string s = d->dtos();
    if (s.size() == 8 && s != "        ") return s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4);
  }
  return {};
}

}  // namespace

// Keyed by upper-cased base name, so the folder and the case of the lookup name do not matter;
// registering the same name again replaces the text.
void registerBuiltInDefinition(const std::string& fileName, const std::string& json) {
  builtIns()[win::asciiUpper(baseName(fileName))] = json;
}

// Points into the static map, or null when no definition is registered under that name.
const std::string* builtInDefinition(const std::string& fileName) {
  auto it = builtIns().find(win::asciiUpper(baseName(fileName)));
  return it == builtIns().end() ? nullptr : &it->second;
}

// Holds the report's table and a cache of compiled expressions keyed by their exact text, shared
// by the constructor, layoutOn and Layouter.
struct RpReport::Impl {
  std::shared_ptr<ReportTable> table;
  std::map<std::string, xbase::Expression> compiled;

  // Compiles (once) an expression against the table's fields.
  const xbase::Expression* expr(const std::string& text, std::string* error) {
    // Cache hit: the same text is never parsed twice.
    auto it = compiled.find(text);
    if (it != compiled.end()) return &it->second;
    xbase::Expression e;
    // Parsed against the table's field list; the error text is written only when the caller passes
    // a pointer, and Layouter passes null.
    if (xbase::Status s = xbase::Expression::parse(text, table->server().table().fields(), &e); !s) {
      if (error) *error = "expression '" + text + "': " + s.toString();
      return nullptr;
    }
    // std::map nodes do not move, so the returned pointer stays valid until Close clears the
    // cache.
    return &compiled.emplace(text, std::move(e)).first->second;
  }
};

// Each failed step writes error_ and returns early, leaving valid_ false, which makes every later
// layout refuse.
RpReport::RpReport(gui::Window* owner, const std::string& reportFile, const std::string& dataFolder,
                   ListRun* run)
    : owner_(owner), dataFolder_(dataFolder), impl_(std::make_unique<Impl>()) {
  // A trailing separator lets dataFolder_ + def_.table form the table path.
  dataFolder_ = win::withSlash(dataFolder_);
  std::string text;
  std::string why;
  // Within a run, the definition text comes through the ListRun; otherwise the file is read with
  // its case resolved, and a failed read leaves the text empty.
  if (run) {
    text = run->definitionFile(reportFile, kMaxFileBytes);
  } else if (auto bytes = win::readFile(win::resolveCase(reportFile), kMaxFileBytes)) {
    text = std::move(*bytes);
  }
  // The file is used only when non-empty, signed and parsable; any of these failing falls back to
  // the built-in definition.
  bool ok = !text.empty() && hasSignature(text) && parseDefinition(text, &def_, &why);
  if (!ok) {
    // builtIn_ is set only when the built-in text parses. A parse error keeps its own reason in
    // why; an empty or unsigned file without a built-in gets the generic message.
    if (const std::string* b = builtInDefinition(reportFile)) {
      ok = parseDefinition(*b, &def_, &why);
      builtIn_ = ok;
    } else if (why.empty()) {
      why = "no usable report definition: " + reportFile;
    }
  }
  if (!ok) {
    error_ = why;
    return;
  }
  // Copied so that SetVariableValue can override the definition's default values.
  for (const auto& v : def_.variables) variables_.push_back(v);
  const std::string table = dataFolder_ + def_.table;
  // A run hands out a table it shares with its other reports; otherwise the report opens its own.
  impl_->table = run ? run->table(table) : std::make_shared<ReportTable>(win::resolveCase(table));
  if (!impl_->table->server().USED()) {
    error_ = "table cannot be opened: " + table;
    return;
  }
  // An empty order is not checked here.
  if (!def_.order.empty() && !impl_->table->server().ORDERINFO(def_.order)) {
    error_ = "unknown order: " + def_.order;
    return;
  }
  // Gathers every expression the layout will evaluate, so a syntax error shows up here rather than
  // halfway through a layout. Text items are templates resolved by lookup and are not compiled.
  std::vector<std::string> exprs;
  if (!def_.filter.empty()) exprs.push_back(def_.filter);
  for (const Group& g : def_.groups) exprs.push_back(g.expr);
  for (const Aggregate& a : def_.aggregates) {
    if (!a.expr.empty()) exprs.push_back(a.expr);
    if (!a.when.empty()) exprs.push_back(a.when);
  }
  auto items = [&](const Band& b) {
    for (const Item& it : b.items)
      if (it.kind == Item::Field || it.kind == Item::Memo) exprs.push_back(it.expr);
  };
  for (const Band* b : {&def_.reportHeader, &def_.pageHeader, &def_.detail, &def_.pageFooter, &def_.reportFooter})
    items(*b);
  for (const Group& g : def_.groups) {
    items(g.header);
    items(g.footer);
  }
  // The first failing compile writes error_ through the cache and stops.
  for (const std::string& e : exprs)
    if (!impl_->expr(e, &error_)) return;
  valid_ = true;
}

// Close guards itself with closed_, so an explicit Close before destruction is harmless.
RpReport::~RpReport() { Close(); }

void RpReport::FilterExpression(const std::string& expression) { expression_ = expression; }

// An equality filter is a one-value "is one of" filter; the field name is only resolved at layout
// time, so an unknown field fails there.
void RpReport::FilterEquals(const std::string& field, const xbase::Value& value) {
  filters_.push_back({field, {value}});
}

void RpReport::FilterIn(const std::string& field, const std::vector<xbase::Value>& values) {
  filters_.push_back({field, values});
}

void RpReport::SetIndex(const std::string& indexFile, const std::string& order) {
  indexFile_ = indexFile;
  indexOrder_ = order;
}

// Names match without regard to case: setting "title" overwrites a definition variable "TITLE",
// and an unknown name is appended.
void RpReport::SetVariableValue(const std::string& name, const std::string& value) {
  for (auto& v : variables_)
    if (win::asciiUpper(v.first) == win::asciiUpper(name)) {
      v.second = value;
      return;
    }
  variables_.emplace_back(name, value);
}

// A second call does nothing; after the first, layoutOn refuses because closed_ is set.
void RpReport::Close() {
  if (closed_) return;
  closed_ = true;
  impl_->compiled.clear();
  impl_->table.reset();
}

namespace {

// The layout engine: bands onto pages.
class Layouter {
 public:
  // Layouter takes def, server and vars by reference; layoutOn keeps them alive for the whole run.
  Layouter(const Definition& def, xbase::DBSERVER& server,
           std::function<const xbase::Expression*(const std::string&)> expr,
           const std::vector<std::pair<std::string, std::string>>& vars)
      : def_(def), server_(server), expr_(std::move(expr)), vars_(vars) {
    // Landscape swaps the drawing sizes: a 210 × 297 sheet gives pageW_ 297 and pageH_ 210, while
    // the Document keeps the unswapped size plus the landscape flag.
    const double pw = def.landscape ? def.heightMm : def.widthMm;
    const double ph = def.landscape ? def.widthMm : def.heightMm;
    doc_.widthMm = def.widthMm;
    doc_.heightMm = def.heightMm;
    doc_.landscape = def.landscape;
    doc_.marginLeft = def.left;
    doc_.marginTop = def.top;
    doc_.marginRight = def.right;
    doc_.marginBottom = def.bottom;
    pageW_ = pw;
    pageH_ = ph;
    // Lowest point the body may reach: sheet height minus bottom margin minus page footer, e.g.
    // 297 − 10 − 15 = 272.
    bodyBottom_ = ph - def.bottom - (def.pageFooter.present ? def.pageFooter.height : 0);
    agg_.assign(def.aggregates.size(), 0.0);
    // Taken once, so every page of one layout shows the same date.
    date_ = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
  }

  // For each row the group keys are computed and compared with the previous row's; changed is the
  // outermost group whose key differs. With groups A and B, going from (1,x) to (1,y) closes and
  // reopens only B, while (1,x) to (2,x) closes B then A and opens A then B.
  bool run(const std::vector<Row>& rows, Document* out, std::string* error) {
    rows_ = &rows;
    // For an empty table current_ stays -1, so the report header and footer are evaluated against
    // a blank record.
    current_ = rows.empty() ? -1 : 0;
    newPage();
    place(def_.reportHeader);
    std::vector<std::string> keys(def_.groups.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Stops at the first evaluation failure or at the page cap.
      if (failed_) break;
      current_ = static_cast<int>(i);
      std::vector<std::string> now(def_.groups.size());
      for (std::size_t g = 0; g < now.size(); ++g) now[g] = evalText(def_.groups[g].expr);
      std::size_t changed = now.size();
      if (i == 0) {
        changed = 0;
      } else {
        for (std::size_t g = 0; g < now.size(); ++g)
          if (now[g] != keys[g]) {
            changed = g;
            break;
          }
      }
      // Footers are placed against the previous row, so their fields show the closing group's last
      // record.
      if (i > 0 && changed < now.size()) {
        current_ = static_cast<int>(i) - 1;
        // Counts down from the innermost group to changed, so inner footers come out before outer
        // ones.
        for (std::size_t g = now.size(); g-- > changed;) place(def_.groups[g].footer);
        current_ = static_cast<int>(i);
      }
      for (std::size_t g = changed; g < now.size(); ++g) {
        resetGroup(static_cast<int>(g));
        // While header g is placed, a page break repeats only the headers of the groups outside
        // it.
        openGroups_ = g;  // a page break before this header does not repeat it
        place(def_.groups[g].header);
      }
      // Once all headers are out, page breaks inside the detail repeat every open group's header.
      openGroups_ = now.size();
      keys = now;
      // Totals are updated before the detail is placed, so a detail band showing an aggregate
      // already includes its own row.
      accumulate();
      place(def_.detail);
    }
    // After the last row, every group is closed against that row, innermost first.
    if (!rows.empty()) {
      current_ = static_cast<int>(rows.size()) - 1;
      for (std::size_t g = def_.groups.size(); g-- > 0;) place(def_.groups[g].footer);
    }
    // No group headers repeat on pages that the report footer breaks onto.
    openGroups_ = 0;
    place(def_.reportFooter);
    // Puts the page footer on the last page; earlier pages get theirs from newPage.
    finishPage();
    if (failed_) {
      *error = error_;
      return false;
    }
    // PAGE is resolved while a page is being placed and PAGES only here, so "page {PAGE} of
    // {PAGES}" on page 3 of 12 ends as "page 3 of 12".
    const std::string pages = std::to_string(doc_.pages.size());
    for (Page& p : doc_.pages)
      for (Op& op : p.ops)
        for (std::size_t at; (at = op.text.find(kPagesMarker)) != std::string::npos;)
          op.text.replace(at, sizeof kPagesMarker - 1, pages);
    *out = std::move(doc_);
    return true;
  }

 private:
  // One drawing op with its top offset from the band's top and its height; place uses y + h to
  // decide page breaks.
  struct Atom {
    double y = 0, h = 0;
    Op op;
  };

  // Null whenever current_ is out of range, e.g. -1 in an empty report.
  const Row* row() const {
    return current_ >= 0 && current_ < static_cast<int>(rows_->size()) ? &(*rows_)[static_cast<std::size_t>(current_)]
                                                                       : nullptr;
  }

  // Without a row, the table's blank record and record number 0 are used, so headers still
  // evaluate. Failures go through fail, which keeps the first reason.
  bool evaluate(const std::string& text, xbase::Result* out) {
    const xbase::Expression* e = expr_(text);
    if (!e) return fail("expression '" + text + "'");
    const Row* r = row();
    const std::string blank = server_.table().blankRecord();
    if (xbase::Status s = e->evaluate(r ? r->buffer : blank, out, r ? r->recno : 0, &server_.table()); !s)
      return fail("expression '" + text + "': " + s.toString());
    return true;
  }

  // Character results are converted from cp1252 to UTF-8; a failed evaluation gives empty text.
  std::string evalText(const std::string& text) {
    xbase::Result res;
    if (!evaluate(text, &res)) return {};
    switch (res.type) {
      case xbase::Type::Character: return cp1252::toUtf8(res.text);
      case xbase::Type::Numeric: return formatNumber(res.number, -1);
      case xbase::Type::Logical: return res.logical ? "J" : "N";
      case xbase::Type::Date: return valueText(xbase::Value(res.date));
    }
    return {};
  }

  // For a zero number, zeroText takes precedence over blankZero, e.g. 0 with zeroText "-" prints
  // "-". A blank character value also shows zeroText. Logicals and dates fall through to evalText,
  // which evaluates the expression a second time.
  std::string fieldText(const Item& it) {
    xbase::Result res;
    if (!evaluate(it.expr, &res)) return {};
    if (res.type == xbase::Type::Numeric) {
      if (res.number == 0 && !it.zeroText.empty()) return it.zeroText;
      if (res.number == 0 && it.blankZero) return {};
      return formatNumber(res.number, it.decimals);
    }
    if (res.type == xbase::Type::Character) {
      std::string s = rtrim(cp1252::toUtf8(res.text));
      if (s.empty() && !it.zeroText.empty()) return it.zeroText;
      return s;
    }
    return evalText(it.expr);
  }

  // Opening group g restarts the totals kept for g and every inner group: opening group 1 resets
  // those of groups 1 and 2, but not those of group 0.
  void resetGroup(int g) {
    for (std::size_t a = 0; a < def_.aggregates.size(); ++a)
      if (def_.aggregates[a].group >= g) agg_[a] = 0;
  }

  // A row counts only when the optional when-condition evaluates to logical true. Counting
  // aggregates add 1, and sums add only numeric results.
  void accumulate() {
    for (std::size_t a = 0; a < def_.aggregates.size(); ++a) {
      const Aggregate& ag = def_.aggregates[a];
      if (!ag.when.empty()) {
        xbase::Result r;
        if (!evaluate(ag.when, &r)) continue;
        if (r.type != xbase::Type::Logical || !r.logical) continue;
      }
      if (!ag.sum) {
        agg_[a] += 1;
        continue;
      }
      xbase::Result r;
      if (evaluate(ag.expr, &r) && r.type == xbase::Type::Numeric) agg_[a] += r.number;
    }
  }

  // Search order: variables, then fields of the current row, then aggregates by exact
  // case-sensitive name, then PAGE, PAGES and DATE. A variable therefore shadows a field of the
  // same name, and an unknown name gives empty text.
  std::string lookup(const std::string& name) {
    const std::string up = win::asciiUpper(name);
    for (const auto& v : vars_)
      if (win::asciiUpper(v.first) == up) return rtrim(v.second);
    if (const Row* r = row()) {
      const int i = server_.table().fieldIndex(name);
      if (i >= 0) {
        xbase::Value v;
        if (server_.table().getField(r->buffer, i, &v)) return valueText(v);
        return {};
      }
    }
    for (std::size_t a = 0; a < def_.aggregates.size(); ++a)
      if (def_.aggregates[a].name == name) return formatNumber(agg_[a], -1);
    // The number of pages made so far, which is the number of the page being filled.
    if (up == "PAGE") return std::to_string(doc_.pages.size());
    if (up == "PAGES") return kPagesMarker;
    if (up == "DATE") return date_;
    return {};
  }

  // Replaces {name} with its lookup value when the closing brace comes within 40 characters, i.e.
  // a name of at most 39 characters. An unclosed or longer brace is copied literally.
  std::string resolve(const std::string& tmpl) {
    std::string out;
    for (std::size_t i = 0; i < tmpl.size();) {
      if (tmpl[i] == '{') {
        const std::size_t end = tmpl.find('}', i + 1);
        if (end != std::string::npos && end - i <= 40) {
          out += lookup(tmpl.substr(i + 1, end - i - 1));
          i = end + 1;
          continue;
        }
      }
      out += tmpl[i++];
    }
    return out;
  }

  // Keeps the first reason only, and always returns false so callers can return its result.
  bool fail(const std::string& why) {
    if (!failed_) error_ = why;
    failed_ = true;
    return false;
  }

  // The band's content as atoms at offsets from the band's top. Memos, and
  // texts and fields with a width that their value does not fit, are
  // broken into lines and push down what lies below them; items in one row
  // (the same top) move by the tallest of the row above them.
  std::vector<Atom> atoms(const Band& b, double* height) {
    struct Wrapped {
      const Item* item;
      std::vector<std::string> lines;
    };
    std::vector<Wrapped> wrapped;
    // Several growing items with the same top share one entry holding the largest growth.
    std::map<double, double> rowExtra;  // extra height by the top of the growing items' row
    for (const Item& it : b.items) {
      std::vector<std::string> lines;
      double nominal = 0;
      const double lh = lineHeightMm(it.font);
      if (it.kind == Item::Memo) {
        const std::string text = rtrim(fieldText(it));
        // A memo is always wrapped to its width; its nominal height is its own h, or one line when
        // h is not set.
        if (!text.empty()) lines = wrapText(it.font, text, it.w);
        nominal = it.h > 0 ? it.h : lh;
      } else if ((it.kind == Item::Text || it.kind == Item::Field) && it.w > 0) {
        const std::string text = it.kind == Item::Text ? resolve(it.text) : fieldText(it);
        // Only a value wider than its room is broken; every other keeps its place.
        if (text.empty() || (text.find('\n') == std::string::npos && textWidthMm(it.font, text) <= it.w + 1e-6))
          continue;
        // Reached only by a value holding a line break or wider than its room.
        lines = wrapText(it.font, rtrim(text), it.w);
        nominal = lh;
      } else {
        continue;
      }
      // Growth is the wrapped height beyond the nominal one: 3 lines of 4.2 mm in a memo 5 mm high
      // add 12.6 − 5 = 7.6 mm.
      const double extra = std::max(0.0, lines.size() * lh - nominal);
      double& row = rowExtra[it.y];
      row = std::max(row, extra);
      wrapped.push_back({&it, std::move(lines)});
    }
    // Sums the growth of rows strictly above y, so items in one row never push each other. With
    // rows at 0 (+4) and 10 (+2), an item at 10 moves 4 and one at 20 moves 6.
    auto shift = [&](double y) {
      double s = 0;
      for (const auto& [top, extra] : rowExtra)
        if (top < y) s += extra;
      return s;
    };
    // The band grows by all rows' growth together.
    double extraTotal = 0;
    for (const auto& [top, extra] : rowExtra) extraTotal += extra;
    *height = b.height + extraTotal;
    std::vector<Atom> out;
    for (const Item& it : b.items) {
      Atom a;
      a.op.font = it.font;
      a.op.align = it.align;
      const double dy = shift(it.y);
      const Wrapped* lines = nullptr;
      // Finds this item's wrapped lines, if it has any.
      for (const Wrapped& w : wrapped)
        if (w.item == &it) lines = &w;
      switch (it.kind) {
        case Item::Text:
        case Item::Field:
        case Item::Memo: {
          a.op.kind = Op::Text;
          // x is the anchor for the alignment: x + w/2 when centred, x + w when right-aligned. A
          // memo always anchors at its left edge.
          a.op.x = it.x + (it.align == Align::Center ? it.w / 2 : it.align == Align::Right ? it.w : 0);
          a.h = lineHeightMm(it.font);
          if (it.kind == Item::Memo) a.op.x = it.x;
          // A memo that wrapped to nothing, or an empty unwrapped value, produces no atom.
          if (!lines) {
            if (it.kind == Item::Memo) break;
            a.op.text = it.kind == Item::Text ? resolve(it.text) : fieldText(it);
            a.y = it.y + dy;
            if (!a.op.text.empty()) out.push_back(a);
            break;
          }
          // Each wrapped line is its own atom one line height lower, so a page break can fall
          // between lines.
          double y = it.y + dy;
          for (const std::string& line : lines->lines) {
            Atom l = a;
            l.op.text = line;
            l.y = y;
            out.push_back(l);
            y += a.h;
          }
          break;
        }
        case Item::Line:
          a.op.kind = Op::Line;
          a.op.x = it.x;
          a.op.x2 = it.x2;
          a.op.pen = it.pen;
          // The atom starts at the upper end, and the op's ends stay relative to it so the
          // direction is kept: y 8 to y2 3 gives atom y 3, h 5, op.y 5, op.y2 0.
          a.y = std::min(it.y, it.y2) + dy;
          a.h = std::fabs(it.y2 - it.y);
          a.op.y = it.y <= it.y2 ? 0 : a.h;
          a.op.y2 = it.y <= it.y2 ? a.h : 0;
          out.push_back(a);
          break;
        case Item::Box:
          a.op.kind = Op::Rect;
          a.op.x = it.x;
          a.op.w = it.w;
          a.op.h = it.h;
          a.op.pen = it.pen;
          a.op.fill = it.fill;
          a.op.fillColor = it.fillColor;
          a.y = it.y + dy;
          a.h = it.h;
          out.push_back(a);
          break;
      }
    }
    // Stable, so items with the same top keep their definition order while place walks the atoms
    // top-down.
    std::stable_sort(out.begin(), out.end(), [](const Atom& l, const Atom& r) { return l.y < r.y; });
    return out;
  }

  // top is already absolute on the sheet (it includes the top margin); the left margin is added
  // here. Lines shift both ends, and every other op takes top as its y.
  void putAtom(const Atom& a, double top) {
    Op op = a.op;
    op.x += def_.left;
    if (op.kind == Op::Line) {
      op.x2 += def_.left;
      op.y += top;
      op.y2 += top;
    } else {
      op.y = top;
    }
    doc_.pages.back().ops.push_back(std::move(op));
  }

  // Places a band at the fixed position y without page checks.
  void placeAt(const Band& b, double y) {
    // The grown height is ignored; page header and footer sit at fixed places.
    double h = 0;
    for (const Atom& a : atoms(b, &h)) putAtom(a, y + a.y);
  }

  // A band that fits on an empty page moves whole to a new one when it (or its minSpace) does not
  // fit below y_, unless y_ is already at the body's top. A taller band checks only minSpace and
  // is then split atom by atom.
  void place(const Band& b) {
    if (!b.present || failed_) return;
    double height = 0;
    std::vector<Atom> list = atoms(b, &height);
    const double room = bodyBottom_ - bodyTop_;
    const double eps = 1e-6;
    if (height <= room) {
      if (y_ + std::max(height, b.minSpace) > bodyBottom_ + eps && y_ > bodyTop_ + eps) newPage();
    } else if (y_ + b.minSpace > bodyBottom_ + eps && y_ > bodyTop_ + eps) {
      newPage();
    }
    double base = y_;
    double end = base + height;
    for (const Atom& a : list) {
      // The first atom crossing the bottom opens a page; base moves so that this atom lands at
      // bodyTop_, and the atoms after it keep their offsets. E.g. base 250, atom at 30 high 5,
      // bottom 272: 285 > 272, and with bodyTop_ 40 base becomes 10.
      if (base + a.y + a.h > bodyBottom_ + eps && base + a.y > bodyTop_ + eps) {
        newPage();
        // The page cap was hit, and nothing more is placed.
        if (failed_) return;
        base = bodyTop_ - a.y;
        end = base + height;
      }
      putAtom(a, base + a.y);
    }
    // The max keeps y_ from moving backwards.
    y_ = std::max(end, y_);
  }

  void finishPage() {
    if (doc_.pages.empty()) return;
    // The footer's top is fixed at sheet height minus bottom margin minus its height, e.g. 297 −
    // 10 − 15 = 272, which equals bodyBottom_.
    if (def_.pageFooter.present) placeAt(def_.pageFooter, pageH_ - def_.bottom - def_.pageFooter.height);
  }

  void newPage() {
    // Checked before the current page is finished, so at the cap the last page gets its footer
    // only from the final finishPage.
    if (static_cast<int>(doc_.pages.size()) >= kMaxPages) {
      fail("more than " + std::to_string(kMaxPages) + " pages");
      return;
    }
    // The page being left gets its footer before the next page starts.
    finishPage();
    doc_.pages.emplace_back();
    y_ = def_.top;
    if (def_.pageHeader.present) {
      placeAt(def_.pageHeader, y_);
      y_ += def_.pageHeader.height;
    }
    // The headers of the groups that go on, where they ask for it.
    for (std::size_t g = 0; g < openGroups_ && g < def_.groups.size(); ++g) {
      const Band& h = def_.groups[g].header;
      if (!def_.groups[g].repeatHeader || !h.present) continue;
      double height = 0;
      // Repeated headers use their grown height, which moves bodyTop_ down; bodyBottom_ stays
      // fixed.
      for (const Atom& a : atoms(h, &height)) putAtom(a, y_ + a.y);
      y_ += height;
    }
    bodyTop_ = y_;
  }

  const Definition& def_;
  xbase::DBSERVER& server_;
  std::function<const xbase::Expression*(const std::string&)> expr_;
  const std::vector<std::pair<std::string, std::string>>& vars_;
  const std::vector<Row>* rows_ = nullptr;
  int current_ = -1;
  Document doc_;
  double pageW_ = 0, pageH_ = 0;
  double y_ = 0, bodyTop_ = 0, bodyBottom_ = 0;
  std::size_t openGroups_ = 0;  // groups whose header is out and whose rows go on
  std::vector<double> agg_;
  std::string date_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

// Uses the definition's own sheet and margins.
bool RpReport::layout(Document* out) { return layoutOn(def_, out); }

namespace {

// How far the items of a band reach to the right of the left margin.
double bandWidth(const Band& b) {
  // A text or field without a width counts only its x.
  double w = 0;
  for (const Item& it : b.items) {
    switch (it.kind) {
      case Item::Line: w = std::max({w, it.x, it.x2}); break;
      case Item::Box:
      case Item::Memo: w = std::max(w, it.x + it.w); break;
      case Item::Text:
      case Item::Field: w = std::max(w, it.x + std::max(it.w, 0.0)); break;
    }
  }
  return w;
}

// The widest reach over every band, group headers and footers included.
double definitionWidth(const Definition& d) {
  double w = 0;
  for (const Band* b : {&d.reportHeader, &d.pageHeader, &d.detail, &d.pageFooter, &d.reportFooter})
    w = std::max(w, bandWidth(*b));
  for (const Group& g : d.groups) w = std::max({w, bandWidth(g.header), bandWidth(g.footer)});
  return w;
}

// Whole millimetres, for the user messages below.
std::string mm(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

// Lays out a copy of the definition on the chosen sheet. The width check allows 0.5 mm: a need of
// 190.3 mm fits a room of 190 mm, while 200 mm does not.
bool RpReport::layoutFor(const PageSetup& setup, Document* out, std::string* why) {
  Definition d = def_;
  d.widthMm = setup.widthMm;
  d.heightMm = setup.heightMm;
  d.landscape = setup.landscape;
  d.left = setup.left;
  d.top = setup.top;
  d.right = setup.right;
  d.bottom = setup.bottom;
  const double pageW = d.landscape ? d.heightMm : d.widthMm;
  const double pageH = d.landscape ? d.widthMm : d.heightMm;
  const double need = definitionWidth(d);
  const double room = pageW - d.left - d.right;
  if (need > room + 0.5) {
    *why = "Die Liste braucht " + mm(need) + " mm Breite, auf dieser Seite bleiben zwischen den Rändern nur " +
           mm(std::max(room, 0.0)) + " mm. Bitte wählen Sie ein größeres Papier, das Querformat oder schmalere Ränder.";
    return false;
  }
  // Space taken on every page by the page header, page footer and repeated group headers.
  double fixed = (d.pageHeader.present ? d.pageHeader.height : 0) + (d.pageFooter.present ? d.pageFooter.height : 0);
  for (const Group& g : d.groups)
    if (g.repeatHeader && g.header.present) fixed += g.header.height;
  const double body = pageH - d.top - d.bottom - fixed;
  const double row = d.detail.present ? d.detail.height : 0;
  // The remaining body must hold one detail row, and at least 1 mm even without a detail band.
  if (body < std::max(row, 1.0)) {
    *why = "Auf dieser Seite ist zwischen Kopf und Fuß der Liste kein Platz für ihre Zeilen. Bitte wählen Sie ein "
           "größeres Papier, das Hochformat oder schmalere Ränder.";
    return false;
  }
  // The specific reason stays in errorText(); why gets only a general message.
  if (!layoutOn(d, out)) {
    *why = "Die Liste lässt sich für diese Seite nicht einrichten.";
    return false;
  }
  return true;
}

// Checks run in this order: state, order, filter conditions, structured filters, reading the rows,
// layout. Each failure writes error_.
bool RpReport::layoutOn(const Definition& def, Document* out) {
  if (!valid_ || closed_) {
    if (error_.empty()) error_ = "report closed";
    return false;
  }
  xbase::DBSERVER& server = impl_->table->server();
  // Order: the caller's, else the definition's, else stored order (set
  // each time: a table of a run serves other reports too).
  const auto order = [&](const std::string& name) {
    // SETORDER is skipped when the current order already has that name, compared without regard to
    // case.
    return win::asciiUpper(server.ORDERNAME()) == win::asciiUpper(name) || server.SETORDER(name);
  };
  if (!indexOrder_.empty()) {
    // With no index file, or one sharing the table's stem (the part before the last dot), the
    // order is selected from the table's own orders; any other file is added with ORDLISTADD.
    const std::string bag = baseName(indexFile_);
    const std::string own = baseName(server.table().path());
    auto stem = [](const std::string& s) { return win::asciiUpper(s.substr(0, s.find_last_of('.'))); };
    bool ok = false;
    if (indexFile_.empty() || stem(bag) == stem(own))
      ok = order(indexOrder_);
    else
      ok = server.ORDLISTADD(win::resolveCase(indexFile_), indexOrder_);
    if (!ok) {
      error_ = "unknown order: " + indexOrder_;
      return false;
    }
  } else if (!order(def_.order)) {
    error_ = "unknown order: " + def_.order;
    return false;
  }
  std::vector<const xbase::Expression*> conds;
  // The definition's filter and then the caller's expression; each must compile and be logical.
  for (const std::string* text : {&def.filter, static_cast<const std::string*>(&expression_)}) {
    if (text->empty()) continue;
    const xbase::Expression* e = impl_->expr(*text, &error_);
    if (!e) return false;
    if (e->type() != xbase::Type::Logical) {
      error_ = "filter is not a condition: " + *text;
      return false;
    }
    conds.push_back(e);
  }
  std::vector<FieldFilter> fields;
  // Field names are resolved now, so an unknown field fails this layout.
  for (const Filter& f : filters_) {
    const int i = server.table().fieldIndex(f.field);
    if (i < 0) {
      error_ = "unknown field: " + f.field;
      return false;
    }
    fields.push_back({i, f.values});
  }
  std::vector<Row> rows;
  if (xbase::Status s = impl_->table->rows(fields, conds, &rows); !s) {
    error_ = s.toString();
    return false;
  }
  // Layouter compiles through the same cache with a null error pointer; a failure reaches error_
  // through its own fail text.
  Layouter l(
      def, server, [this](const std::string& t) { return impl_->expr(t, nullptr); }, variables_);
  return l.run(rows, out, &error_);
}

// Uses the definition's own sheet; a layout failure keeps its error_.
bool RpReport::exportPdf(const std::string& path, const std::string& title) {
  Document doc;
  if (!layout(&doc)) return false;
  if (!writePdf(doc, path, title)) {
    error_ = "cannot write " + path;
    return false;
  }
  return true;
}

// relayout captures this, so the preview can lay the report out again for its page set-up only
// while the report exists.
OutputJob RpReport::job(const std::string& title, const std::string& printFile, const std::string& docName,
                        const std::string& message) {
  OutputJob j = outputJob(title, printFile, docName, message, outputName_, owner_);
  j.relayout = [this](const PageSetup& setup, Document* out, std::string* why) { return layoutFor(setup, out, why); };
  return j;
}

// False both when the layout fails (with errorText()) and when the preview reports failure or
// cancel.
bool RpReport::PrintPreview(const std::string& title, const std::string& printFile, const std::string& docName,
                            const std::string& message) {
  Document doc;
  return layout(&doc) && previewReport(doc, job(title, printFile, docName, message));
}

// With out->page set, the fit reason from layoutFor is dropped, so a misfit returns false without
// updating errorText().
bool RpReport::listing(const std::string& title, const std::string& printFile, const std::string& docName,
                       const std::string& message, Listing* out) {
  if (out->page) {
    std::string why;
    if (!layoutFor(*out->page, &out->doc, &why)) return false;
  } else if (!layout(&out->doc)) {
    return false;
  }
  out->job = job(title, printFile, docName, message);
  out->job.relayout = nullptr;  // printed after this report is gone: the run lays it out again
  return true;
}

// As with PrintPreview, false comes either from the layout (with errorText()) or from printReport.
bool RpReport::Print(const std::string& title, const std::string& printFile, const std::string& docName,
                     const std::string& message) {
  Document doc;
  return layout(&doc) && printReport(doc, job(title, printFile, docName, message));
}

}  // namespace qx::report
