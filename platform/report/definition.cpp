/*
 * Turns the text of a report definition into a Definition and checks it on the way. A Reader keeps
 * only the first error. Its mm, text, font and band helpers fall back to a default on bad input
 * and record why, so parsing runs to the end and the caller gets one reason. parseDefinition stops
 * at once only on the size, JSON, signature and version checks. After those, problems just set the
 * error, and out is written only when none was recorded.
 */
#include "platform/report/definition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qx::report {

namespace {

constexpr qsizetype kMaxBytes = 1 << 20;
constexpr int kMaxItems = 500;
constexpr int kMaxGroups = 8;
constexpr int kMaxAggregates = 64;
constexpr int kMaxVariables = 64;
constexpr qsizetype kMaxText = 4096;
constexpr double kMaxMm = 2000;

struct Reader {
  std::string error;
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  // Reads any bounded number, not only millimetres: font size, decimals, pen and group index come
  // through here too. A missing key gives def, and so does a non-number or a value beyond ±2000,
  // which also records the failure.
  double mm(const QJsonObject& o, const char* key, double def) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isDouble() || v.toDouble() < -kMaxMm || v.toDouble() > kMaxMm) {
      fail(std::string("bad number: ") + key);
      return def;
    }
    return v.toDouble();
  }
  // A missing key gives an empty string. A non-string, or one over 4096 UTF-16 units, also gives
  // an empty string and fails; a caller that then demands a value fails again, and the first-error
  // rule drops that.
  std::string text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isString() || v.toString().size() > kMaxText) {
      fail(std::string("bad text: ") + key);
      return {};
    }
    return v.toString().toStdString();
  }
  // Starts from def, so any attribute not given is inherited from the page font, or for the page
  // itself from Definition's default. The size must end in (0, 200] points, and bold or italic
  // that are not booleans read as false.
  FontSpec font(const QJsonValue& v, const FontSpec& def) {
    FontSpec f = def;
    if (v.isUndefined()) return f;
    if (!v.isObject()) {
      fail("bad font");
      return f;
    }
    const QJsonObject o = v.toObject();
    if (o.contains(QLatin1String("face"))) f.face = text(o, "face");
    f.points = mm(o, "size", f.points);
    if (f.points <= 0 || f.points > 200) fail("bad font size");
    if (o.contains(QLatin1String("bold"))) f.bold = o.value(QLatin1String("bold")).toBool();
    if (o.contains(QLatin1String("italic"))) f.italic = o.value(QLatin1String("italic")).toBool();
    return f;
  }
  Band band(const QJsonValue& v, const FontSpec& def) {
    Band b;
    // A missing or null band comes back with present false, height 0 and no items. Any object
    // marks it present, even an empty one.
    if (v.isUndefined() || v.isNull()) return b;
    if (!v.isObject()) {
      fail("bad band");
      return b;
    }
    const QJsonObject o = v.toObject();
    b.present = true;
    b.height = mm(o, "height", 0);
    b.minSpace = mm(o, "minSpace", 0);
    if (b.height < 0) fail("negative band height");
    const QJsonArray items = o.value(QLatin1String("items")).toArray();
    if (items.size() > kMaxItems) fail("too many items");
    for (const QJsonValue& iv : items) {
      if (!iv.isObject()) {
        fail("bad item");
        continue;
      }
      const QJsonObject io = iv.toObject();
      Item it;
      const std::string type = text(io, "type");
      // An unknown or missing type records the failure but leaves the kind at Text, so the other
      // keys are still read.
      if (type == "text") it.kind = Item::Text;
      else if (type == "field") it.kind = Item::Field;
      else if (type == "memo") it.kind = Item::Memo;
      else if (type == "line") it.kind = Item::Line;
      else if (type == "box") it.kind = Item::Box;
      else fail("unknown item type: " + type);
      it.x = mm(io, "x", 0);
      it.y = mm(io, "y", 0);
      it.w = mm(io, "w", 0);
      it.h = mm(io, "h", 0);
      // A line's end defaults to its start, so a line given only x and y is a single point.
      it.x2 = mm(io, "x2", it.x);
      it.y2 = mm(io, "y2", it.y);
      it.text = text(io, "text");
      it.expr = text(io, "expr");
      it.font = font(io.value(QLatin1String("font")), def);
      const std::string align = text(io, "align");
      if (align == "center") it.align = Align::Center;
      else if (align == "right") it.align = Align::Right;
      else if (!align.empty() && align != "left") fail("bad align");
      // Truncated toward zero, so 2.7 gives 2. The default -1 means as many decimals as the field
      // has; only values above 10 are refused.
      it.decimals = static_cast<int>(mm(io, "decimals", -1));
      if (it.decimals > 10) fail("bad decimals");
      it.blankZero = io.value(QLatin1String("blankZero")).toBool();
      it.zeroText = text(io, "zeroText");
      it.pen = mm(io, "pen", 0.2);
      if (it.pen < 0 || it.pen > 10) fail("bad pen");
      const std::string fill = text(io, "fill");
      if (!fill.empty()) {
        it.fillColor = QColor(QString::fromStdString(fill));
        if (!it.fillColor.isValid()) fail("bad colour");
        it.fill = true;
      }
      if ((it.kind == Item::Field || it.kind == Item::Memo) && it.expr.empty()) fail("field without expr");
      if (it.kind == Item::Memo && it.w <= 0) fail("memo without width");
      b.items.push_back(std::move(it));
    }
    return b;
  }
};

}  // namespace

// Only the size and the format key are tested. parseDefinition parses the text again in full.
bool hasSignature(const std::string& json) {
  if (json.size() > static_cast<std::size_t>(kMaxBytes)) return false;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
  return doc.isObject() && doc.object().value(QLatin1String("format")).toString() == QLatin1String(kFormatSignature);
}

bool parseDefinition(const std::string& json, Definition* out, std::string* error) {
  Reader r;
  auto done = [&](bool ok) {
    if (error) *error = r.error;
    return ok;
  };
  if (json.size() > static_cast<std::size_t>(kMaxBytes)) return done(r.fail("file too large"));
  QJsonParseError perr;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &perr);
  if (!doc.isObject()) return done(r.fail("not a JSON object: " + perr.errorString().toStdString()));
  const QJsonObject root = doc.object();
  if (root.value(QLatin1String("format")).toString() != QLatin1String(kFormatSignature))
    return done(r.fail("no report signature"));
  if (root.value(QLatin1String("version")).toInt(-1) != kFormatVersion) return done(r.fail("unknown version"));

  Definition d;
  d.name = r.text(root, "name");
  const QJsonObject page = root.value(QLatin1String("page")).toObject();
  const QJsonArray size = page.value(QLatin1String("size")).toArray();
  // The size is given upright, width first. Anything but a two-element array keeps A4 (210 × 297),
  // and non-numbers read as 0 and fail the bounds below.
  if (size.size() == 2) {
    d.widthMm = size[0].toDouble();
    d.heightMm = size[1].toDouble();
  }
  if (d.widthMm < 50 || d.heightMm < 50 || d.widthMm > kMaxMm || d.heightMm > kMaxMm) r.fail("bad page size");
  d.landscape = page.value(QLatin1String("landscape")).toBool();
  const QJsonObject margins = page.value(QLatin1String("margins")).toObject();
  d.top = r.mm(margins, "top", d.top);
  d.bottom = r.mm(margins, "bottom", d.bottom);
  d.left = r.mm(margins, "left", d.left);
  d.right = r.mm(margins, "right", d.right);
  // Read before any band, because items take the page font as their default.
  d.font = r.font(page.value(QLatin1String("font")), d.font);

  const QJsonObject data = root.value(QLatin1String("data")).toObject();
  d.table = r.text(data, "table");
  d.order = r.text(data, "order");
  d.filter = r.text(data, "filter");
  // The table is required and may hold no slash or backslash, so it stays a single name rather
  // than a path.
  if (d.table.empty() || d.table.find('/') != std::string::npos || d.table.find('\\') != std::string::npos)
    r.fail("bad table name");

  const QJsonObject vars = root.value(QLatin1String("variables")).toObject();
  if (vars.size() > kMaxVariables) r.fail("too many variables");
  // QJsonObject iterates keys in sorted order, so variables are stored sorted by name. A
  // non-string value becomes an empty default.
  for (auto it = vars.begin(); it != vars.end(); ++it)
    d.variables.emplace_back(it.key().toStdString(), it.value().toString().toStdString());

  // Groups are read before aggregates because an aggregate's group index is checked against the
  // groups already read.
  const QJsonArray groups = root.value(QLatin1String("groups")).toArray();
  if (groups.size() > kMaxGroups) r.fail("too many groups");
  for (const QJsonValue& gv : groups) {
    const QJsonObject go = gv.toObject();
    Group g;
    g.expr = r.text(go, "expr");
    if (g.expr.empty()) r.fail("group without expr");
    g.header = r.band(go.value(QLatin1String("header")), d.font);
    g.footer = r.band(go.value(QLatin1String("footer")), d.font);
    g.repeatHeader = go.value(QLatin1String("repeatHeader")).toBool(false);
    d.groups.push_back(std::move(g));
  }

  const QJsonArray aggs = root.value(QLatin1String("aggregates")).toArray();
  if (aggs.size() > kMaxAggregates) r.fail("too many aggregates");
  for (const QJsonValue& av : aggs) {
    const QJsonObject ao = av.toObject();
    Aggregate a;
    a.name = r.text(ao, "name");
    const std::string kind = r.text(ao, "kind");
    if (kind == "sum") a.sum = true;
    else if (kind != "count") r.fail("bad aggregate kind");
    a.expr = r.text(ao, "expr");
    a.when = r.text(ao, "when");
    const std::string scope = r.text(ao, "scope");
    // The index must name one of the groups above. With no scope, or "report", group stays -1.
    if (scope == "group") {
      a.group = static_cast<int>(r.mm(ao, "group", 0));
      if (a.group < 0 || a.group >= static_cast<int>(d.groups.size())) r.fail("aggregate of an unknown group");
    } else if (!scope.empty() && scope != "report") {
      r.fail("bad aggregate scope");
    }
    if (a.name.empty() || (a.sum && a.expr.empty())) r.fail("bad aggregate");
    d.aggregates.push_back(std::move(a));
  }

  const QJsonObject bands = root.value(QLatin1String("bands")).toObject();
  d.reportHeader = r.band(bands.value(QLatin1String("reportHeader")), d.font);
  d.pageHeader = r.band(bands.value(QLatin1String("pageHeader")), d.font);
  d.detail = r.band(bands.value(QLatin1String("detail")), d.font);
  d.pageFooter = r.band(bands.value(QLatin1String("pageFooter")), d.font);
  d.reportFooter = r.band(bands.value(QLatin1String("reportFooter")), d.font);
  // Landscape swaps the upright size, so bands run down the width. Example: A4 landscape with
  // margins 15 and 15, a 20 mm page header and a 10 mm page footer leaves 210 − 15 − 15 − 20 − 10
  // = 150 mm.
  const double pageH = d.landscape ? d.widthMm : d.heightMm;
  const double room = pageH - d.top - d.bottom - d.pageHeader.height - d.pageFooter.height;
  if (room < 10) r.fail("bands do not fit on the page");
  // Each other band must fit that room on its own, since the page header and footer surround it on
  // every page.
  for (const Band* b : {&d.reportHeader, &d.detail, &d.reportFooter})
    if (b->height > room) r.fail("band higher than the page");
  for (const Group& g : d.groups)
    if (g.header.height > room || g.footer.height > room) r.fail("band higher than the page");

  // Only here does the collected error decide the result, so a broken definition never reaches
  // out.
  if (!r.error.empty()) return done(false);
  if (out) *out = std::move(d);
  return done(true);
}

}  // namespace qx::report
