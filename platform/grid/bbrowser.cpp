/*
 * Shows the records of an xbase table in a QTableView and writes cell edits back through the
 * table's server. GridModel lists the record numbers the server reports visible and reads record
 * buffers on demand into a cache that is dropped whenever rows or values may have changed.
 * GridDelegate opens editors on fresh bytes and writes only over the bytes it showed, while the
 * two header classes paint captions and a current-row mark. BBROWSER owns the columns, keeps the
 * server's record and the view's current row in step both ways, and relists on server events or
 * when a timer sees outside changes. The flags writing_, moving_ and following_ stop a change in
 * one direction from echoing back.
 */
#include "platform/grid/bbrowser.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "platform/win/cp1252.h"
#include "platform/xbase/files.h"

namespace qx::grid {

using xbase::Value;

namespace {

// Records kept in the row cache. A full cache is emptied entirely rather than trimmed, so at most
// this many buffers are held.
constexpr std::size_t kCacheRows = 2048;
constexpr int kMemoShown = 256;
// What is read of a memo for its cell: enough for kMemoShown characters
// with every line end in it.
constexpr std::uint64_t kMemoRead = 2 * kMemoShown;
// A cell whose value the file did not give (a damaged memo).
const char* const kUnreadable = "(nicht lesbar)";
// Pads are added to measured text: a caption 80 pixels wide gives a column at least 92 pixels
// wide.
constexpr int kWidestField = 60;  // characters a column is fitted to at most
constexpr int kCaptionPad = 12;   // a caption's margins and lines
constexpr int kCellPad = 10;      // a cell's text margins and lines

// Only 'M' among the memo types is read as memo bytes by GridModel::value; isWritableType decides
// which cells may get an editor.
bool isMemo(char t) { return t == 'M' || t == 'G' || t == 'P'; }
bool isNumeric(char t) { return t == 'N' || t == 'F'; }
bool isWritableType(char t) { return t == 'C' || isNumeric(t) || t == 'D' || t == 'L'; }

// Cuts only trailing white space, so a character field's padding disappears while leading blanks
// stay.
QString rtrim(const QString& s) {
  int n = s.size();
  while (n > 0 && s.at(n - 1).isSpace()) --n;
  return s.left(n);
}

// Formats through xbase::formatStr with the field's length and decimals, then uses a comma as
// decimal mark, the same mark inputValue accepts back.
QString numberText(double v, int len, int dec) {
  QString t = QString::fromStdString(xbase::formatStr(v, len, dec)).trimmed();
  t.replace(QLatin1Char('.'), QLatin1Char(','));
  return t;
}

// Zero-padded day.month.year. An empty string is returned when the date yields no year, month and
// day, so such a date shows as an empty cell.
QString dateText(const xbase::Date& d) {
  int y = 0, m = 0, day = 0;
  if (!d.toYmd(&y, &m, &day)) return {};
  return QStringLiteral("%1.%2.%3")
      .arg(day, 2, 10, QLatin1Char('0'))
      .arg(m, 2, 10, QLatin1Char('0'))
      .arg(y, 4, 10, QLatin1Char('0'));
}

// The text a value shows (or is edited as).
QString valueText(const Value& v, const xbase::Field& f, bool edit) {
  // For display, every line end in memo text becomes one blank and the text is cut to kMemoShown
  // (256) characters; for editing it is returned whole. Other strings lose trailing blanks.
  if (const auto* s = std::get_if<std::string>(&v)) {
    QString t = QString::fromStdString(*s);
    if (isMemo(f.type)) {
      if (edit) return t;
      t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
      t.replace(QLatin1Char('\n'), QLatin1Char(' '));
      t.replace(QLatin1Char('\r'), QLatin1Char(' '));
      if (t.size() > kMemoShown) t = t.left(kMemoShown);
      return t;
    }
    return rtrim(t);
  }
  if (const auto* d = std::get_if<double>(&v)) return numberText(*d, f.len, f.dec);
  // ".T." and ".F." are also among the forms inputValue reads back as true and false.
  if (const auto* b = std::get_if<bool>(&v)) return *b ? QStringLiteral(".T.") : QStringLiteral(".F.");
  if (const auto* d = std::get_if<xbase::Date>(&v)) return dateText(*d);
  // Any other alternative, including an empty Value, shows as empty text.
  return {};
}

// The value typed for a field of type `t`. What cannot be read as the
// field's kind is passed on as text, so the table refuses it as a type error.
Value inputValue(const QVariant& in, char t) {
  // A check box delivers a bool directly, whatever the field type.
  if (in.typeId() == QMetaType::Bool) return Value(in.toBool());
  const QString s = in.toString();
  const QString u = s.trimmed().toUpper();
  switch (t) {
    case 'C':
      return Value(s.toStdString());
    case 'N':
    case 'F': {
      // Examples: "12,5" becomes 12.5 and a blank entry becomes 0. "1.234,5" turns into "1.234.5",
      // which the C locale does not accept, so it goes on as text.
      QString n = s.trimmed();
      if (n.isEmpty()) return Value(0.0);
      n.replace(QLatin1Char(','), QLatin1Char('.'));
      bool ok = false;
      const double d = QLocale::c().toDouble(n, &ok);
      return ok ? Value(d) : Value(s.toStdString());
    }
    case 'D': {
      // A blank entry stores an empty date. Otherwise the two-digit form and then the one-digit
      // form of day and month are tried, and text matching neither goes on as text.
      if (u.isEmpty()) return Value(xbase::Date{});
      for (const char* form : {"dd.MM.yyyy", "d.M.yyyy"}) {
        const QDate d = QDate::fromString(u, QString::fromLatin1(form));
        if (d.isValid()) return Value(xbase::Date::fromYmd(d.year(), d.month(), d.day()));
      }
      return Value(s.toStdString());
    }
    case 'L': {
      // Compared after trimming and upper-casing, so "ja" is true and an empty entry is false.
      // Anything else, such as "x", goes on as text for the table to refuse.
      static const char* const yes[] = {"T", ".T.", "J", "JA", "Y", "WAHR"};
      static const char* const no[] = {"", "F", ".F.", "N", "NEIN", "FALSCH"};
      for (const char* y : yes)
        if (u == QLatin1String(y)) return Value(true);
      for (const char* n : no)
        if (u == QLatin1String(n)) return Value(false);
      return Value(s.toStdString());
    }
    default:
      return Value(s.toStdString());
  }
}

// An explicit alignment wins. kAlignDefault or any other value falls back to the type: numbers
// right, logicals centred, everything else left.
Qt::Alignment qtAlignment(int a, char type) {
  switch (a) {
    case kAlignLeft: return Qt::AlignLeft | Qt::AlignVCenter;
    case kAlignRight: return Qt::AlignRight | Qt::AlignVCenter;
    case kAlignCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: break;
  }
  if (isNumeric(type)) return Qt::AlignRight | Qt::AlignVCenter;
  if (type == 'L') return Qt::AlignHCenter | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Characters a column is fitted to: fixed counts for memo, date and logical fields, else the field
// length clamped to 1..60, so a C 250 field is fitted as 60.
int shownChars(const xbase::Field& f) {
  if (isMemo(f.type)) return 20;
  switch (f.type) {
    case 'D': return 10;
    case 'L': return 3;
    default: return std::clamp(f.len, 1, kWidestField);
  }
}

// Draws inside the rectangle shrunk by one pixel on the right and bottom, so the lines fall on its
// last pixel row and column. kLinesRaised gives a light top and left edge and a shadow bottom and
// right edge.
void drawLines(QPainter& p, const QRect& r, int style, const QPalette& pal) {
  const QRect q = r.adjusted(0, 0, -1, -1);
  switch (style) {
    case kLinesHorizontal:
      p.setPen(pal.color(QPalette::Dark));
      p.drawLine(q.bottomLeft(), q.bottomRight());
      break;
    case kLinesVertical:
      p.setPen(pal.color(QPalette::Dark));
      p.drawLine(q.topRight(), q.bottomRight());
      break;
    case kLinesBoth:
      p.setPen(pal.color(QPalette::Dark));
      p.drawLine(q.bottomLeft(), q.bottomRight());
      p.drawLine(q.topRight(), q.bottomRight());
      break;
    case kLinesRaised:
      p.setPen(pal.color(QPalette::Light));
      p.drawLine(q.topLeft(), q.topRight());
      p.drawLine(q.topLeft(), q.bottomLeft());
      p.setPen(pal.color(QPalette::Shadow));
      p.drawLine(q.bottomLeft(), q.bottomRight());
      p.drawLine(q.topRight(), q.bottomRight());
      break;
    default:
      break;
  }
}

}  // namespace

// ---- the model ------------------------------------------------------------

struct CellLook {
  // An unset part yields an empty QVariant in GridModel::data, so the view uses its own palette or
  // font there.
  std::optional<QBrush> background;
  std::optional<QColor> foreground;
  Qt::Alignment alignment;
  std::optional<QFont> font;
};

// Table model whose rows are record numbers in the order visibleRecords gives, and whose columns
// are the grid's open columns. It reads through the grid's server and never writes itself; setData
// hands writes to BBROWSER::writeCell.
class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(BBROWSER* grid) : QAbstractTableModel(grid), g_(grid) {}

  struct Row {
    // buffer holds the raw record as peekRecord read it. ok is false when the read failed, and
    // such a row shows empty cells.
    std::string buffer;
    bool ok = false;
    int rowCondition = -1;  // index into the grid's conditions, -1: none holds
  };

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(g_->open_.size());
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    if (section < 0 || section >= static_cast<int>(g_->open_.size())) return {};
    return QString::fromStdString(g_->open_[section]->CAPTION());
  }

  Qt::ItemFlags flags(const QModelIndex& i) const override {
    if (!i.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editable cells of check-box columns get ItemIsUserCheckable instead of ItemIsEditable, so
    // they toggle rather than open a line editor. Column numbers given to BBROWSER start at 1.
    if (g_->cellEditable(i.row(), i.column() + 1))
      f |= checkBox(i.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
  }

  QVariant data(const QModelIndex& i, int role) const override {
    if (!valid(i)) return {};
    const BDATACOLUMN& c = *g_->open_[i.column()];
    switch (role) {
      case Qt::DisplayRole:
        // A check-box cell has no text, only a check state.
        if (checkBox(i.column())) return {};
        return text(i.row(), c, false);
      case Qt::EditRole:
        return text(i.row(), c, true);
      case Qt::CheckStateRole: {
        if (!checkBox(i.column())) return {};
        const Value v = value(i.row(), c);
        // Anything other than a true bool, including an empty or unreadable value, shows
        // unchecked.
        const bool on = std::holds_alternative<bool>(v) && std::get<bool>(v);
        return on ? Qt::Checked : Qt::Unchecked;
      }
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(look(i.row(), i.column()).alignment);
      case Qt::BackgroundRole: {
        auto b = look(i.row(), i.column()).background;
        return b ? QVariant(*b) : QVariant();
      }
      case Qt::ForegroundRole: {
        auto f = look(i.row(), i.column()).foreground;
        return f ? QVariant(QBrush(*f)) : QVariant();
      }
      case Qt::FontRole: {
        auto f = look(i.row(), i.column()).font;
        return f ? QVariant(*f) : QVariant();
      }
      default:
        return {};
    }
  }

  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (!valid(i)) return false;
    // A toggle is written only over the state it was shown in.
    if (role == Qt::CheckStateRole)
      return g_->writeCell(i.row(), i.column() + 1, QVariant(v.toInt() == Qt::Checked), shownBytes(i));
    // Text edits arrive here without expected bytes, so writeCell writes without comparing.
    // GridDelegate::setModelData writes with bytes itself and sends only an editor it did not
    // record this way.
    if (role != Qt::EditRole) return false;
    return g_->writeCell(i.row(), i.column() + 1, v);
  }

  // The stored bytes of a cell as last read for display.
  std::optional<std::string> shownBytes(const QModelIndex& i) const {
    // Gives nullopt when the row could not be read or the column lies past the table's fields; a
    // caller then has nothing to compare a write against.
    if (!valid(i)) return std::nullopt;
    const Row& r = row(i.row());
    xbase::DBSERVER* s = g_->server_.get();
    const BDATACOLUMN& c = *g_->open_[i.column()];
    if (!r.ok || !s || !s->USED() || c.fieldIndex() >= s->table().fieldCount()) return std::nullopt;
    // Copies the field's bytes from the cached buffer, that is, as the display last read them, not
    // as the file holds them now.
    return std::string(s->table().fieldBytes(r.buffer, c.fieldIndex()));
  }

  bool valid(const QModelIndex& i) const {
    return i.isValid() && i.row() < static_cast<int>(rows_.size()) &&
           i.column() < static_cast<int>(g_->open_.size());
  }
  // Logical fields appear as check boxes only under LogicView::CHECKBOX; otherwise they show as
  // .T./.F. text.
  bool checkBox(int column) const {
    return g_->logicView_ == LogicView::CHECKBOX && g_->open_[column]->fieldType() == 'L';
  }

  // Rows are cached by record number, so buffers survive scrolling. On a miss the whole cache is
  // dropped once it holds kCacheRows (2048) records.
  const Row& row(int r) const {
    const std::uint32_t recno = rows_[r];
    auto it = cache_.find(recno);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kCacheRows) cache_.clear();
    Row row;
    xbase::DBSERVER* s = g_->server_.get();
    if (s && s->USED() && s->peekRecord(recno, &row.buffer)) {
      ++reads_;
      row.ok = true;
      // A record the server no longer reports visible is still shown from this read, but a
      // relisting is queued so it leaves the grid shortly after.
      if (!s->visible(row.buffer, recno)) g_->scheduleListing();
      // The first matching grid-wide condition is stored as its position in the items array, so
      // look() can fetch its colours without matching again.
      if (const BCOLORCONDITION* c = g_->conditions_.match(row.buffer, recno, &s->table()))
        row.rowCondition = static_cast<int>(c - g_->conditions_.items().data());
    }
    // The returned reference stays valid until the cache is cleared or the record erased, since
    // unordered_map keeps element references across inserts.
    return cache_.emplace(recno, std::move(row)).first->second;
  }

  // The value of a cell, of a memo only its start unless `whole`; false
  // when the file did not give it.
  bool value(int r, const BDATACOLUMN& c, Value* v, bool whole = false) const {
    *v = Value();
    const Row& row = this->row(r);
    xbase::DBSERVER* s = g_->server_.get();
    // A row that could not be read gives an empty Value and true, so it shows blank rather than as
    // unreadable.
    if (!row.ok || !s || !s->USED()) return true;
    const xbase::Table& t = s->table();
    // Only 'M' fields read through readMemoBytes: at most kMemoRead (512) bytes for display, or
    // without limit when whole is set. The bytes are then converted from cp1252 to UTF-8.
    if (c.fieldIndex() < t.fieldCount() && t.fields()[c.fieldIndex()].type == 'M') {
      std::string bytes;
      if (!t.readMemoBytes(row.buffer, c.fieldIndex(), &bytes, whole ? UINT64_MAX : kMemoRead)) return false;
      *v = cp1252::toUtf8(bytes);
      return true;
    }
    // A getField failure makes text() show kUnreadable for the cell.
    if (!t.getField(row.buffer, c.fieldIndex(), v)) {
      *v = Value();
      return false;
    }
    return true;
  }
  // Convenience form: a read failure is ignored and yields an empty Value.
  Value value(int r, const BDATACOLUMN& c) const {
    Value v;
    (void)value(r, c, &v);
    return v;
  }

  QString text(int r, const BDATACOLUMN& c, bool edit) const {
    xbase::DBSERVER* s = g_->server_.get();
    if (!s || !s->USED() || c.fieldIndex() >= s->table().fieldCount()) return {};
    Value v;
    if (!value(r, c, &v, edit)) return QString::fromLatin1(kUnreadable);
    return valueText(v, s->table().fields()[c.fieldIndex()], edit);
  }

  // Colour precedence, lowest to highest: alternating BACKGROUNDLIST brushes, the column's data
  // view over the grid's, the row's grid-wide condition, the column's own condition. With two
  // brushes, row 0 gets the first, row 1 the second and row 2 the first again.
  CellLook look(int r, int column) const {
    const BDATACOLUMN& c = *g_->open_[column];
    const BVIEWSTYLE data = c.DATAVIEW().over(g_->dataView_);
    CellLook l;
    l.font = data.font;
    // A data-view alignment other than kAlignDefault beats the column's ALIGNMENT.
    l.alignment = qtAlignment(data.alignment != kAlignDefault ? data.alignment : c.ALIGNMENT(), c.fieldType());
    const BrushList& list = g_->options_.BACKGROUNDLIST();
    if (list.size() > 0) l.background = list.at(static_cast<std::size_t>(r) % list.size());
    if (data.background) l.background = data.background;
    if (data.foreground) l.foreground = data.foreground;
    const Row& row = this->row(r);
    // An unread row gets no condition colours, as there is no buffer to match against.
    if (!row.ok) return l;
    if (row.rowCondition >= 0 && row.rowCondition < static_cast<int>(g_->conditions_.size())) {
      const BCOLORCONDITION& rc = g_->conditions_.at(row.rowCondition);
      if (rc.background()) l.background = rc.background();
      if (rc.foreground()) l.foreground = rc.foreground();
    }
    xbase::DBSERVER* s = g_->server_.get();
    // Column conditions are matched on every call, unlike the row condition cached in Row.
    if (const BCOLORCONDITION* cc = c.COLORCONDITION().match(row.buffer, rows_[r], &s->table())) {
      if (cc->background()) l.background = cc->background();
      if (cc->foreground()) l.foreground = cc->foreground();
    }
    return l;
  }

  // Replaces the listed rows and rebuilds rowOf_, the record-to-row map used by rowOf,
  // removeRecord and invalidateRecord. Bumping changes_ makes valueWidth measure again.
  void relist(std::vector<std::uint32_t> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    rowOf_.clear();
    rowOf_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) rowOf_.emplace(rows_[i], static_cast<int>(i));
    cache_.clear();
    ++changes_;
    endResetModel();
  }

  // A reset without data changes makes the view ask again for the column count and captions.
  void columnsChanged() {
    beginResetModel();
    endResetModel();
  }

  // Takes out one listed record without a full reset, so the current index and scroll position
  // survive. Rows after it move up one and their rowOf_ entries are renumbered.
  void removeRecord(std::uint32_t recno) {
    auto it = rowOf_.find(recno);
    if (it == rowOf_.end()) return;
    const int r = it->second;
    beginRemoveRows({}, r, r);
    rows_.erase(rows_.begin() + r);
    rowOf_.erase(it);
    for (std::size_t i = r; i < rows_.size(); ++i) rowOf_[rows_[i]] = static_cast<int>(i);
    cache_.erase(recno);
    ++changes_;
    endRemoveRows();
  }

  // Drops every cached buffer, so the next paint rereads each shown record; changes_ is bumped for
  // valueWidth.
  void invalidate() {
    cache_.clear();
    ++changes_;
  }
  // The record is reread at the next paint and the view is told its whole row changed. A record
  // that is not listed only loses its cache entry.
  void invalidateRecord(std::uint32_t recno) {
    cache_.erase(recno);
    ++changes_;
    auto it = rowOf_.find(recno);
    if (it != rowOf_.end() && !g_->open_.empty())
      emit dataChanged(index(it->second, 0), index(it->second, static_cast<int>(g_->open_.size()) - 1));
  }

  BBROWSER* g_;
  std::vector<std::uint32_t> rows_;
  std::unordered_map<std::uint32_t, int> rowOf_;
  mutable std::unordered_map<std::uint32_t, Row> cache_;
  // Counts record reads from the file; recordsRead() shows it and resetRecordsRead() zeroes it.
  mutable std::uint64_t reads_ = 0;
  std::uint64_t changes_ = 0;  // rows listed anew or values read again
};

// ---- editor delegate ------------------------------------------------------

class GridDelegate : public QStyledItemDelegate {
 public:
  // Delegate that opens editors on fresh data, records what each editor showed, and writes only
  // when the user changed the text.
  explicit GridDelegate(BBROWSER* grid) : QStyledItemDelegate(grid), g_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The editor starts from what the file holds now, not from the display.
    g_->model_->cache_.erase(g_->recnoAt(index.row()));
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const BDATACOLUMN* c = g_->GETOPENCOLUMN(index.column() + 1);
      xbase::DBSERVER* s = g_->SERVER();
      // For character fields the line editor accepts at most the field length, for example 30
      // characters for a C 30 field.
      if (c && s && s->USED() && c->fieldType() == 'C') e->setMaxLength(s->table().fields()[c->fieldIndex()].len);
    }
    // editor_ is a QPointer, so it becomes null by itself if the widget is deleted without
    // destroyEditor.
    editor_ = w;
    return w;
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  QWidget* openEditor() const { return editor_; }

  // What the editor showed when it opened: the text, and the field's bytes
  // it came from.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QStyledItemDelegate::setEditorData(editor, index);
    // Recorded after the base has filled the editor, so text is exactly what the user saw at the
    // start.
    shown_ = Shown{editor, g_->recnoAt(index.row()), index.column(), g_->model_->shownBytes(index), editorText(editor)};
  }

  // Only what the user typed is written, and only over the value the
  // editor showed; an editor left as it opened writes nothing.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The editor counts as known only if it is the recorded one, still on the same record and
    // column. If the index's row now lists another record, the write takes the base path.
    const bool known = shown_.editor == editor && shown_.recno == g_->recnoAt(index.row()) &&
                       shown_.column == index.column();
    if (known) {
      const auto* line = qobject_cast<QLineEdit*>(editor);
      // The line editor's modified flag counts, so retyping the same text still writes; for other
      // editors only a changed text counts.
      const bool typed = (line && line->isModified()) || editorText(editor) != shown_.text;
      if (!typed) {
        g_->model_->invalidateRecord(shown_.recno);  // shows what the file holds now
        return;
      }
      if (!shown_.bytes) return;  // the record was not readable: nothing to compare with
      // A refused write is reported by writeCell itself.
      (void)g_->writeCell(index.row(), index.column() + 1, QVariant(editorText(editor)), shown_.bytes);
      return;
    }
    // An editor that was not recorded goes through the model's setData, which writes without
    // comparing bytes.
    QStyledItemDelegate::setModelData(editor, model, index);
  }

  // Check boxes are drawn in the middle of their cell.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The item is drawn without its indicator, then one indicator of the style's size is centred
    // in the cell, with focus removed from its state.
    const QVariant check = index.data(Qt::CheckStateRole);
    if (!check.isValid()) {
      QStyledItemDelegate::paint(p, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* w = option.widget;
    QStyle* st = w ? w->style() : QApplication::style();
    st->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
    QStyleOptionViewItem box = option;
    box.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QSize size = st->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, w).size();
    box.rect = QRect(option.rect.center() - QPoint(size.width() / 2, size.height() / 2), size);
    box.state = (option.state & ~QStyle::State_HasFocus) |
                (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    st->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, p, w);
  }

  // A click anywhere in an editable check-box cell, or Space, toggles it.
  bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    const QVariant check = index.data(Qt::CheckStateRole);
    if (!check.isValid()) return QStyledItemDelegate::editorEvent(e, model, option, index);
    // A check cell that is not user-checkable is never toggled.
    if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
    switch (e->type()) {
      case QEvent::MouseButtonRelease: {
        const auto* m = static_cast<QMouseEvent*>(e);
        // Only a left-button release inside the cell toggles; the press alone does nothing.
        if (m->button() != Qt::LeftButton || !option.rect.contains(m->position().toPoint())) return false;
        break;
      }
      case QEvent::MouseButtonDblClick:
        return true;  // the press and release toggled already
      case QEvent::KeyPress: {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k != Qt::Key_Space && k != Qt::Key_Select) return false;
        break;
      }
      default:
        return false;
    }
    // Sets the opposite of the shown state; setData passes the shown bytes along, so a value
    // changed elsewhere is not overwritten.
    return model->setData(index, check.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }

 private:
  // For editors other than QLineEdit, the text is read from the widget's USER property, the one
  // the base delegate fills.
  static QString editorText(QWidget* editor) {
    if (const auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
    const QByteArray name = editor->metaObject()->userProperty().name();
    return editor->property(name.constData()).toString();
  }

  // What setEditorData recorded for the open editor: the widget, record, column, the field's bytes
  // (nullopt when unreadable) and the starting text.
  struct Shown {
    QPointer<QWidget> editor;
    std::uint32_t recno = 0;
    int column = -1;
    std::optional<std::string> bytes;
    QString text;
  };

  BBROWSER* g_;
  mutable QPointer<QWidget> editor_;
  mutable Shown shown_;
};

// ---- headers --------------------------------------------------------------

class CaptionHeader : public QHeaderView {
 public:
  // Horizontal header that draws captions from each column's caption view. Sections cannot be
  // dragged, and clicks are delivered through deliverCaptionClick.
  explicit CaptionHeader(BBROWSER* grid) : QHeaderView(Qt::Horizontal, grid), g_(grid) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionsMovable(false);
    setSortIndicatorShown(false);
  }

  QSize sizeHint() const override {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(rowHeight());
    return s;
  }

  // The caption row's height: CAPTIONHEIGHT, else from the caption fonts.
  int rowHeight() const {
    if (g_->captionHeight_ > 0) return g_->captionHeight_;
    int h = QFontMetrics(font()).height();
    for (const BDATACOLUMN* c : g_->open_) h = std::max(h, QFontMetrics(g_->captionFont(*c)).height());
    // 8 pixels over the tallest caption font: a 16-pixel font gives a 24-pixel caption row.
    return h + 8;
  }

 protected:
  void paintSection(QPainter* p, const QRect& rect, int section) const override {
    if (section < 0 || section >= static_cast<int>(g_->open_.size())) return;
    const BDATACOLUMN& c = *g_->open_[section];
    const BVIEWSTYLE st = g_->captionStyle(c);
    p->save();
    p->fillRect(rect, st.background ? *st.background : palette().button());
    // A caption grid style, if set, chooses the lines; otherwise the raised look is drawn.
    drawLines(*p, rect, st.grid ? st.grid->style : kLinesRaised, palette());
    p->setFont(g_->captionFont(c));
    p->setPen(st.foreground ? *st.foreground : palette().color(QPalette::ButtonText));
    // The caption view's alignment comes first, then the column's, then left.
    const int a = st.alignment != kAlignDefault ? st.alignment : (c.ALIGNMENT() != kAlignDefault ? c.ALIGNMENT() : kAlignLeft);
    const QRect inner = rect.adjusted(3, 1, -3, -1);
    // The caption is elided on the right to fit 3 pixels inside each side of the section.
    const QString t = p->fontMetrics().elidedText(QString::fromStdString(c.CAPTION()), Qt::ElideRight, inner.width());
    p->drawText(inner, static_cast<int>(qtAlignment(a, 'C')), t);
    p->restore();
  }

 private:
  BBROWSER* g_;
};

// Vertical header, 16 pixels wide, that marks the current row with a triangle. Its sections have
// the grid's row height and cannot be resized.
class SelectorHeader : public QHeaderView {
 public:
  explicit SelectorHeader(BBROWSER* grid) : QHeaderView(Qt::Vertical, grid), g_(grid) {
    setSectionResizeMode(QHeaderView::Fixed);
    setHighlightSections(false);
    setSectionsClickable(true);
  }

  QSize sizeHint() const override { return QSize(kWidth, QHeaderView::sizeHint().height()); }

 protected:
  QSize sectionSizeFromContents(int) const override { return QSize(kWidth, g_->rowHeight()); }

  void paintSection(QPainter* p, const QRect& rect, int section) const override {
    p->save();
    p->fillRect(rect, palette().button());
    drawLines(*p, rect, kLinesRaised, palette());
    if (section == g_->currentRow()) {
      // The triangle's height is the section height less 6, at most 8: a 20-pixel row gives 8, a
      // 10-pixel row 4. x centres the triangle's width of h / 2.
      const int h = std::min(rect.height() - 6, 8);
      const int x = rect.left() + (rect.width() - h / 2) / 2;
      const int y = rect.center().y();
      QPolygon tri;
      tri << QPoint(x, y - h / 2) << QPoint(x + h / 2, y) << QPoint(x, y + h / 2);
      p->setPen(palette().color(QPalette::ButtonText));
      p->setBrush(palette().color(QPalette::ButtonText));
      p->drawPolygon(tri);
    }
    p->restore();
  }

 private:
  static constexpr int kWidth = 16;
  BBROWSER* g_;
};

// ---- the column -----------------------------------------------------------

BDATACOLUMN::BDATACOLUMN(BBROWSER* grid, std::string field, int fieldIndex)
    : grid_(grid), field_(std::move(field)), fieldIndex_(fieldIndex), caption_(field_) {}

// 'C' is returned when no table is open or the index lies past its fields, so callers then treat
// the column as character data.
char BDATACOLUMN::fieldType() const {
  xbase::DBSERVER* s = grid_->SERVER();
  if (!s || !s->USED() || fieldIndex_ >= s->table().fieldCount()) return 'C';
  return s->table().fields()[fieldIndex_].type;
}

// Each setter stores its value and lets the grid drop cached rows and repaint; the width setters
// reapply widths instead.
void BDATACOLUMN::CAPTION(const std::string& text) {
  caption_ = text;
  grid_->columnChanged();
}

void BDATACOLUMN::CALCULATEWIDTH() {
  const int cap = grid_->captionWidth(*this);
  QFont df = grid_->font();
  const BVIEWSTYLE dv = dataView_.over(grid_->dataView_);
  if (dv.font) df = *dv.font;
  const QFontMetrics fm(df);
  int chars = 10;
  xbase::DBSERVER* s = grid_->SERVER();
  if (s && s->USED() && fieldIndex_ < s->table().fieldCount()) chars = shownChars(s->table().fields()[fieldIndex_]);
  // The wider of the average character and the digit 0, times the character count, plus padding.
  // With 7-pixel digits a C 8 field gives 7 * 8 + 10 = 66 pixels, unless the caption is wider.
  const int data = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0'))) * chars + kCellPad;
  width_ = std::max(cap, data);
  grid_->applyWidths();
}

void BDATACOLUMN::WIDTH(int pixels) {
  // A width of at least 1 pixel is kept.
  width_ = std::max(1, pixels);
  grid_->applyWidths();
}

void BDATACOLUMN::ALIGNMENT(int alignment) {
  alignment_ = alignment;
  grid_->columnChanged();
}

void BDATACOLUMN::DATAVIEW(const BVIEWSTYLE& style) {
  dataView_ = style;
  grid_->columnChanged();
}

void BDATACOLUMN::CAPTIONVIEW(const BVIEWSTYLE& style) {
  captionView_ = style;
  grid_->columnChanged();
}

void BDATACOLUMN::EDITABLE(bool on) {
  editable_ = on;
  grid_->columnChanged();
}

// ---- the grid -------------------------------------------------------------

BBROWSER::BBROWSER(gui::Window* owner, int id, QWidget* parent)
    : QTableView(parent), owner_(owner), id_(id) {
  // Model, headers and delegate keep pointers back to this grid and are owned by it through their
  // QObject parent.
  model_ = new GridModel(this);
  caption_ = new CaptionHeader(this);
  selectorHeader_ = new SelectorHeader(this);
  delegate_ = new GridDelegate(this);
  setHorizontalHeader(caption_);
  setVerticalHeader(selectorHeader_);
  setModel(model_);
  setItemDelegate(delegate_);
  // A caption click must not select the column (that would move the table).
  QObject::disconnect(caption_, &QHeaderView::sectionPressed, this, nullptr);
  QObject::disconnect(caption_, &QHeaderView::sectionEntered, this, nullptr);
  QObject::connect(caption_, &QHeaderView::sectionClicked, this, [this](int s) { deliverCaptionClick(s); });
  // A width the user drags is written back to the column, so applyWidths and FITCOLUMNS start from
  // it.
  QObject::connect(caption_, &QHeaderView::sectionResized, this, [this](int s, int, int size) {
    if (s >= 0 && s < static_cast<int>(open_.size())) open_[s]->width_ = size;
  });
  selectorHeader_->setVisible(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  // A change to the grid's conditions rebinds them to the open table and repaints.
  watch(conditions_);
  options_.backgrounds_.changed_ = [this] { REDRAW(); };
  // CURRENTMODE sets the selection behaviour and edit triggers; the grid starts in cell mode.
  CURRENTMODE(Mode::CELL);
  RECALCULATE();
  watchTimer_ = new QTimer(this);
  QObject::connect(watchTimer_, &QTimer::timeout, this, [this] { checkForeignChanges(); });
  // Once a second the change stamp of the files is compared to catch writes by other programs.
  watchTimer_->start(1000);
}

void BBROWSER::WATCHINTERVAL(int ms) {
  // 0 or less stops the polling; watchInterval then reports 0.
  if (ms <= 0) {
    watchTimer_->stop();
    return;
  }
  watchTimer_->start(ms);
}

int BBROWSER::watchInterval() const { return watchTimer_->isActive() ? watchTimer_->interval() : 0; }

// Builds text that changes when the table or its .cdx companion changes: the server's
// outside-change count, then inode, size and modification time of each file, or "-" for a file
// that is absent. An empty string means no table is open.
std::optional<std::string> BBROWSER::changeStamp() const {
  if (!server_ || !server_->USED()) return std::string();
  std::uint64_t changes = 0;
  if (!server_->outsideChanges(&changes)) return std::nullopt;  // a writer holds the index: next time
  std::string stamp = std::to_string(changes) + ";";
  const auto add = [&stamp](const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
      stamp += "-;";
      return;
    }
    stamp += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
             "." + std::to_string(st.st_mtim.tv_nsec) + ";";
  };
  const std::string& table = server_->table().path();
  add(table);
  add(xbase::findCompanion(table, ".cdx"));
  return stamp;
}

bool BBROWSER::checkForeignChanges() {
  // Skipped while this grid writes or an editor is open, so neither is disturbed by a relisting;
  // the stamp stays old and is compared again next time.
  if (!server_ || !server_->USED() || writing_ || editing()) return false;
  const std::optional<std::string> now = changeStamp();
  if (!now || *now == stamp_) return false;
  stamp_ = *now;
  std::vector<std::uint32_t> rows;
  if (!server_->visibleRecords(&rows)) return false;
  // If the same rows are listed in the same order, only their contents can differ, so a repaint
  // that rereads the buffers is enough.
  if (rows == model_->rows_ && server_->ORDERNAME() == orderName_) {
    // Same rows: only their contents may have changed.
    REDRAW();
    return true;
  }
  // The scroll position is kept across the relisting, then the server's record is scrolled into
  // view if it is still listed.
  const int scroll = verticalScrollBar()->value();
  listRows();
  verticalScrollBar()->setValue(scroll);
  if (server_->USED() && !server_->EOF_()) {
    const int row = rowOf(server_->RECNO());
    if (row >= 0) scrollTo(model_->index(row, 0));
  }
  REDRAW();
  return true;
}

BBROWSER::~BBROWSER() { release(); }

void BBROWSER::watch(ColorConditionList& list) {
  list.changed_ = [this] {
    if (server_ && server_->USED()) {
      for (auto& c : conditions_.items()) c.bind(server_->table());
      for (auto& col : columns_)
        for (auto& c : col->conditions_.items()) c.bind(server_->table());
    }
    REDRAW();
  };
}

// server_ is emptied before detach and CLOSE, so serverNotify ignores any notification they cause.
// With ONLYWHENLASTCLIENT the table closes only when detach reports no clients left.
void BBROWSER::release() {
  if (!server_) return;
  std::shared_ptr<xbase::DBSERVER> s = std::move(server_);
  server_.reset();
  const int left = s->detach(this);
  // A failure is raised by CLOSE: the error handler tells and logs it.
  if (autoClose_ == AutoClose::ONLYWHENLASTCLIENT && left == 0) (void)s->CLOSE();
}

// First commits an open edit to the old server, releases it and drops all columns. With no field
// names every field is shown in table order, and unknown names are skipped. Returns whether the
// server has a table in use.
bool BBROWSER::USE(std::shared_ptr<xbase::DBSERVER> server, const std::vector<std::string>& fields) {
  commitPendingEdit();
  release();
  columns_.clear();
  open_.clear();
  model_->relist({});
  server_ = std::move(server);
  if (!server_) return false;
  server_->attach(this);
  const int n = server_->FCOUNT();
  std::vector<int> positions;
  if (fields.empty()) {
    for (int i = 1; i <= n; ++i) positions.push_back(i);
  } else {
    for (const auto& f : fields) {
      const int p = server_->FIELDPOS(f);
      if (p > 0) positions.push_back(p);
    }
  }
  for (int p : positions) {
    // Field positions from the server start at 1; the column keeps a 0-based index.
    auto c = std::make_unique<BDATACOLUMN>(this, server_->FIELDNAME(p), p - 1);
    watch(c->conditions_);
    open_.push_back(c.get());
    columns_.push_back(std::move(c));
  }
  // Columns are announced before widths are computed, so the caption has sections for applyWidths
  // to size.
  model_->columnsChanged();
  for (BDATACOLUMN* c : open_) c->CALCULATEWIDTH();
  listRows();
  return server_->USED();
}

BDATACOLUMN* BBROWSER::GETCOLUMN(std::string_view field) const {
  // Names are compared upper-cased through cp1252::upperUtf8, so "name" finds NAME.
  const std::string want = cp1252::upperUtf8(field);
  for (const auto& c : columns_)
    if (cp1252::upperUtf8(c->NAME()) == want) return c.get();
  return nullptr;
}

BDATACOLUMN* BBROWSER::GETOPENCOLUMN(int n) const {
  if (n < 1 || n > static_cast<int>(open_.size())) return nullptr;
  return open_[n - 1];
}

// Hides every column without destroying it; OPENCOLUMN can show them again by name.
void BBROWSER::CLEAR() {
  commitPendingEdit();
  open_.clear();
  model_->columnsChanged();
  followServer();
}

// A name not known yet but present in the table gets a new column with a fitted width. Names
// already open or absent from the table are skipped. Returns how many became visible: 1 for {"A",
// "A"}.
int BBROWSER::OPENCOLUMN(const std::vector<std::string>& fields) {
  commitPendingEdit();
  int opened = 0;
  for (const auto& f : fields) {
    BDATACOLUMN* c = GETCOLUMN(f);
    if (!c && server_ && server_->USED()) {
      const int p = server_->FIELDPOS(f);
      if (p > 0) {
        auto fresh = std::make_unique<BDATACOLUMN>(this, server_->FIELDNAME(p), p - 1);
        watch(fresh->conditions_);
        c = fresh.get();
        columns_.push_back(std::move(fresh));
        c->CALCULATEWIDTH();
      }
    }
    if (!c || std::find(open_.begin(), open_.end(), c) != open_.end()) continue;
    open_.push_back(c);
    ++opened;
  }
  model_->columnsChanged();
  applyWidths();
  followServer();
  return opened;
}

void BBROWSER::CURRENTMODE(Mode mode) {
  commitPendingEdit();
  mode_ = mode;
  // Browse mode selects whole rows and gets no edit triggers; cell mode selects single cells.
  setSelectionBehavior(mode == Mode::BROWSE ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  applyEditTriggers();
  followServer();
}

void BBROWSER::EDITABLE(bool on) {
  // Switching editing off first commits what the open editor holds.
  if (!on) commitPendingEdit();
  editable_ = on;
  applyEditTriggers();
  REDRAW();
}

void BBROWSER::AUTOEDIT(AutoEdit mode) {
  autoEdit_ = mode;
  applyEditTriggers();
}

void BBROWSER::applyEditTriggers() {
  // Double click and the platform edit key start an edit; SENSITIVE also lets any typed key start
  // one.
  if (mode_ == Mode::CELL && editable_) {
    EditTriggers t = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed;
    if (autoEdit_ == AutoEdit::SENSITIVE) t |= QAbstractItemView::AnyKeyPressed;
    setEditTriggers(t);
  } else {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
}

int BBROWSER::CURRENTCOLUMN() const {
  if (open_.empty()) return 0;
  const QModelIndex i = currentIndex();
  // 1 when columns exist but no cell is current.
  return i.isValid() ? i.column() + 1 : 1;
}

void BBROWSER::CURRENTCOLUMN(int n) {
  if (n < 1 || n > static_cast<int>(open_.size())) return;
  // An editor open before the move is committed, and a new one is opened in the target column if
  // that cell is editable.
  const bool wasEditing = editing();
  commitPendingEdit();
  const int row = currentRow();
  if (row < 0) return;
  const QModelIndex i = model_->index(row, n - 1);
  setCurrentIndex(i);
  if (wasEditing && cellEditable(row, n)) edit(i);
}

// Returns the first open column (counted from 1) that is editable and of a writable type. It
// returns 0 when the grid or table allows no cell edits.
int BBROWSER::GETNEWEDITABLECOLUMN(int, ColumnSearch) const {
  if (mode_ != Mode::CELL || !editable_ || !tableWritable()) return 0;
  for (std::size_t i = 0; i < open_.size(); ++i) {
    const BDATACOLUMN& c = *open_[i];
    if (c.EDITABLE() && isWritableType(c.fieldType())) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool BBROWSER::EDIT() {
  const int row = currentRow();
  if (row < 0 || open_.empty()) return false;
  int col = CURRENTCOLUMN();
  // If the current column is not editable, the first editable column is used instead.
  if (!cellEditable(row, col)) col = GETNEWEDITABLECOLUMN(col, ColumnSearch::FIRST);
  if (col < 1 || !cellEditable(row, col)) return false;
  const QModelIndex i = model_->index(row, col - 1);
  setCurrentIndex(i);
  edit(i);
  // True only if an editor actually opened.
  return editing();
}

// Needs both the view's editing state and an editor the delegate still knows.
bool BBROWSER::editing() const { return state() == QAbstractItemView::EditingState && delegate_->openEditor(); }

QWidget* BBROWSER::editorWidget() const { return delegate_ ? delegate_->openEditor() : nullptr; }

void BBROWSER::commitPendingEdit() {
  QWidget* e = delegate_ ? delegate_->openEditor() : nullptr;
  if (!e) return;
  // commitData writes through the delegate's setModelData before the editor closes.
  commitData(e);
  closeEditor(e, QAbstractItemDelegate::NoHint);
}

void BBROWSER::ENABLESELECTOR(bool on) {
  selector_ = on;
  selectorHeader_->setVisible(on);
}

void BBROWSER::VIEWLOGICAS(LogicView view) {
  logicView_ = view;
  model_->columnsChanged();
  followServer();
}

void BBROWSER::CAPTIONVIEW(const BVIEWSTYLE& style) {
  captionView_ = style;
  RECALCULATE();
}

void BBROWSER::DATAVIEW(const BVIEWSTYLE& style) {
  dataView_ = style;
  REDRAW();
}

void BBROWSER::CAPTIONHEIGHT(int pixels) {
  // Negative heights become 0, which means the height comes from the caption fonts.
  captionHeight_ = std::max(0, pixels);
  RECALCULATE();
}

void BBROWSER::REFRESH() {
  if (server_ && server_->USED()) listRows();
  else model_->relist({});
  REDRAW();
  // Values may have grown: the fitted columns are fitted again.
  if (!fitted_.empty()) FITCOLUMNS(std::vector<FitColumn>(fitted_));
}

int BBROWSER::rowHeight() const {
  int h = QFontMetrics(font()).height();
  if (dataView_.font) h = std::max(h, QFontMetrics(*dataView_.font).height());
  for (const BDATACOLUMN* c : open_)
    if (c->DATAVIEW().font) h = std::max(h, QFontMetrics(*c->DATAVIEW().font).height());
  // 4 pixels over the tallest of the grid font, the grid's data-view font and any column's
  // data-view font.
  return h + 4;
}

void BBROWSER::RECALCULATE() {
  // The minimum section size is lowered to 1 first, so rows can be shorter than Qt's default
  // minimum.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(rowHeight());
  caption_->setFixedHeight(caption_->rowHeight());
  applyWidths();
  caption_->viewport()->update();
  viewport()->update();
}

void BBROWSER::REDRAW() {
  model_->invalidate();
  viewport()->update();
  caption_->viewport()->update();
  selectorHeader_->viewport()->update();
}

void BBROWSER::columnChanged() {
  model_->invalidate();
  caption_->setFixedHeight(caption_->rowHeight());
  viewport()->update();
  caption_->viewport()->update();
}

// Only sections that already exist are sized; open columns past caption_->count() wait for a later
// call.
void BBROWSER::applyWidths() {
  for (std::size_t i = 0; i < open_.size() && static_cast<int>(i) < caption_->count(); ++i)
    caption_->resizeSection(static_cast<int>(i), open_[i]->width_);
}

BVIEWSTYLE BBROWSER::captionStyle(const BDATACOLUMN& c) const { return c.CAPTIONVIEW().over(captionView_); }

// Each named column first gets the larger of its wanted width and its widest value, and never less
// than its caption. If the open columns then exceed the room, fitted columns give up width down to
// their widest value, then group by group down to their caption. Unknown names are ignored, and
// the list is kept so REFRESH can fit again.
void BBROWSER::FITCOLUMNS(const std::vector<FitColumn>& text) {
  fitted_ = text;
  struct Given {
    BDATACOLUMN* column;
    int group;
    int floor;  // its caption
    int whole;  // its widest value, at least its caption
  };
  std::vector<Given> given;
  for (const FitColumn& f : text)
    if (BDATACOLUMN* c = GETCOLUMN(f.field)) {
      const int floor = captionWidth(*c);
      const int whole = std::max(floor, valueWidth(*c));
      c->width_ = std::max({1, f.wanted, whole});
      given.push_back({c, f.group, floor, whole});
    }
  // The scroll bar width is taken off whether or not the bar is visible.
  int room = width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  if (verticalHeader()->isVisible()) room -= verticalHeader()->width();
  int excess = -room;
  for (const BDATACOLUMN* c : open_) excess += c->WIDTH();
  // Equal parts of the columns that still have width above their limit;
  // what one cannot give the others take.
  const auto giveUp = [&excess](const std::vector<const Given*>& from, int Given::*limit) {
    while (excess > 0) {
      std::vector<const Given*> givers;
      for (const Given* g : from)
        if (g->column->width_ > g->*limit) givers.push_back(g);
      // Stops when no fitted column is above its limit; any remaining excess is left as it is.
      if (givers.empty()) return;
      for (std::size_t i = 0; i < givers.size() && excess > 0; ++i) {
        // Ceiling division over the givers still to come, so rounding leaves no excess behind:
        // excess 10 over 3 givers cuts 4, then 3, then 3. A giver limited below its share leaves
        // the rest to the next round.
        const int share = (excess + static_cast<int>(givers.size() - i) - 1) / static_cast<int>(givers.size() - i);
        const int cut = std::min(share, givers[i]->column->width_ - givers[i]->*limit);
        givers[i]->column->width_ -= cut;
        excess -= cut;
      }
    }
  };
  std::vector<const Given*> all;
  for (const Given& g : given) all.push_back(&g);
  giveUp(all, &Given::whole);
  std::vector<int> groups;
  for (const Given& g : given) groups.push_back(g.group);
  std::sort(groups.begin(), groups.end());
  // Groups are taken once each in ascending number, so lower numbers give up width to their
  // caption first.
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  for (int group : groups) {
    std::vector<const Given*> members;
    for (const Given& g : given)
      if (g.group == group) members.push_back(&g);
    giveUp(members, &Given::floor);
  }
  applyWidths();
}

int BBROWSER::captionWidth(const BDATACOLUMN& c) const {
  return QFontMetrics(captionFont(c)).horizontalAdvance(QString::fromStdString(c.CAPTION())) + kCaptionPad;
}

int BBROWSER::valueWidth(const BDATACOLUMN& c) const {
  // Cached per column under changes_ + 1, so a fresh entry (stamp 0) never counts as current, and
  // any relisting or invalidation forces a new measurement. Measuring reads every listed row.
  std::pair<std::uint64_t, int>& known = valueWidths_[&c];
  if (known.first == model_->changes_ + 1) return known.second;
  QFont f = font();
  const BVIEWSTYLE dv = c.DATAVIEW().over(dataView_);
  if (dv.font) f = *dv.font;
  const QFontMetrics fm(f);
  int widest = 0;
  for (int r = 0; r < rowCount(); ++r)
    widest = std::max(widest, fm.horizontalAdvance(model_->text(r, c, false)));
  known = {model_->changes_ + 1, widest + kCellPad};
  return known.second;
}

QFont BBROWSER::captionFont(const BDATACOLUMN& c) const {
  const BVIEWSTYLE st = captionStyle(c);
  return st.font ? *st.font : font();
}

bool BBROWSER::tableWritable() const {
  // Writable only with a table in use, not opened read-only, and with an index status that is ok.
  return server_ && server_->USED() && !server_->table().readOnly() && server_->indexStatus().ok();
}

bool BBROWSER::cellEditable(int row, int column) const {
  if (mode_ != Mode::CELL || !editable_ || !tableWritable()) return false;
  // Column numbers start at 1; row is a row of the view.
  if (row < 0 || row >= rowCount() || column < 1 || column > static_cast<int>(open_.size())) return false;
  const BDATACOLUMN& c = *open_[column - 1];
  return c.EDITABLE() && isWritableType(c.fieldType());
}

int BBROWSER::rowCount() const { return static_cast<int>(model_->rows_.size()); }

std::uint32_t BBROWSER::recnoAt(int row) const {
  // Gives 0 for a row outside the list, which callers treat as no record.
  return row >= 0 && row < rowCount() ? model_->rows_[row] : 0;
}

int BBROWSER::rowOf(std::uint32_t recno) const {
  auto it = model_->rowOf_.find(recno);
  return it == model_->rowOf_.end() ? -1 : it->second;
}

int BBROWSER::currentRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

QString BBROWSER::cellText(int row, int column) const {
  return model_->data(model_->index(row, column - 1), Qt::DisplayRole).toString();
}

QString BBROWSER::cellFullText(int row, int column) const {
  const bool memo = column >= 1 && column <= static_cast<int>(open_.size()) && isMemo(open_[column - 1]->fieldType());
  // Memo columns use the edit text, so the whole memo is read instead of its first 256 characters.
  return model_->data(model_->index(row, column - 1), memo ? Qt::EditRole : Qt::DisplayRole).toString();
}

QBrush BBROWSER::cellBackground(int row, int column) const {
  const QVariant v = model_->data(model_->index(row, column - 1), Qt::BackgroundRole);
  return v.isValid() ? v.value<QBrush>() : QBrush();
}

QColor BBROWSER::cellForeground(int row, int column) const {
  const QVariant v = model_->data(model_->index(row, column - 1), Qt::ForegroundRole);
  return v.isValid() ? v.value<QBrush>().color() : QColor();
}

std::optional<bool> BBROWSER::cellChecked(int row, int column) const {
  const QVariant v = model_->data(model_->index(row, column - 1), Qt::CheckStateRole);
  if (!v.isValid()) return std::nullopt;
  return v.toInt() == Qt::Checked;
}

std::uint64_t BBROWSER::recordsRead() const { return model_->reads_; }
void BBROWSER::resetRecordsRead() { model_->reads_ = 0; }

bool BBROWSER::affectsRows(int field) const {
  // When an order key, order condition or filter could not be parsed, every field change is
  // assumed to move rows.
  if (!decidersKnown_) return true;
  for (const auto& e : rowDeciders_)
    if (e.usesField(field)) return true;
  return false;
}

// Relists from the server and records the order name and record count for serverNotify to compare.
// It parses the order's key and condition and the filter into expressions that tell which fields
// can move rows. A parse failure or missing order info marks those unknown, and clearing
// listingQueued_ cancels a posted listing.
void BBROWSER::listRows() {
  listingQueued_ = false;
  std::vector<std::uint32_t> rows;
  rowDeciders_.clear();
  decidersKnown_ = true;
  // Taken before the rows are read: a change made meanwhile shows at the next look.
  stamp_ = changeStamp().value_or(std::string());
  if (server_ && server_->USED()) {
    // A failed read lists no rows.
    if (!server_->visibleRecords(&rows)) rows.clear();
    orderName_ = server_->ORDERNAME();
    countAtListing_ = server_->RECCOUNT();
    const auto& fields = server_->table().fields();
    auto decide = [&](const std::string& text) {
      if (text.empty()) return;
      xbase::Expression e;
      if (xbase::Expression::parse(text, fields, &e)) rowDeciders_.push_back(std::move(e));
      else decidersKnown_ = false;
    };
    if (!orderName_.empty()) {
      auto info = server_->ORDERINFO(orderName_);
      if (info) {
        decide(info->key);
        decide(info->condition);
      } else {
        decidersKnown_ = false;
      }
    }
    decide(server_->FILTER());
    // Conditions are bound to the table's fields again, since the table may be another one now.
    for (auto& c : conditions_.items()) c.bind(server_->table());
    for (auto& col : columns_)
      for (auto& c : col->conditions_.items()) c.bind(server_->table());
  } else {
    orderName_.clear();
    countAtListing_ = 0;
  }
  model_->relist(std::move(rows));
  ++listings_;
  applyWidths();
  followServer();
}

// At most one listing is posted at a time. The posted call does nothing if listRows ran meanwhile,
// because listRows clears the flag.
void BBROWSER::scheduleListing() {
  if (listingQueued_) return;
  listingQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    if (listingQueued_) REFRESH();
  });
}

// following_ makes currentChanged ignore the index changes made here, so they do not move the
// server back. Without a listed current record the view shows no current cell; otherwise the
// current column is kept.
void BBROWSER::followServer() {
  following_ = true;
  const int row = server_ && server_->USED() && !server_->EOF_() ? rowOf(server_->RECNO()) : -1;
  if (row < 0 || open_.empty()) {
    setCurrentIndex(QModelIndex());
    clearSelection();
  } else {
    const QModelIndex cur = currentIndex();
    const int col = cur.isValid() && cur.column() < static_cast<int>(open_.size()) ? cur.column() : 0;
    const QModelIndex i = model_->index(row, col);
    if (i != cur) setCurrentIndex(i);
    if (mode_ == Mode::BROWSE) selectRow(row);
    scrollTo(i);
  }
  following_ = false;
  selectorHeader_->viewport()->update();
}

void BBROWSER::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  selectorHeader_->viewport()->update();
  if (following_ || !current.isValid() || !server_ || !server_->USED()) return;
  const std::uint32_t recno = recnoAt(current.row());
  // Nothing to do when the server already stands on that record.
  if (recno == 0 || (!server_->EOF_() && server_->RECNO() == recno)) return;
  // moving_ marks the RecordChange that GOTO causes as coming from the view, so serverNotify
  // queues instead of relisting and does not follow back.
  moving_ = true;
  server_->GOTO(recno);
  moving_ = false;
}

void BBROWSER::serverNotify(xbase::DBSERVER& server, xbase::ServerEvent event, int field) {
  // Notifications from any other server, including one being released, are ignored.
  if (&server != server_.get()) return;
  using E = xbase::ServerEvent;
  switch (event) {
    case E::Close:
      model_->relist({});
      orderName_.clear();
      break;
    case E::RecordChange: {
      model_->invalidate();
      // Relists when the order or the record count changed since the last listing. It also relists
      // when the server stands on a record that is not listed but now reads as visible.
      bool relist = server_->ORDERNAME() != orderName_ || server_->RECCOUNT() != countAtListing_;
      if (!relist && !server_->EOF_() && rowOf(server_->RECNO()) < 0) {
        std::string buf;
        if (server_->peekRecord(server_->RECNO(), &buf)) {
          ++model_->reads_;
          relist = server_->visible(buf, server_->RECNO());
        }
      }
      // A relisting resets the model, so while a write or a view-driven move is running it is
      // posted instead.
      if (relist) {
        // Not inside the view's own selection change or an edit's commit.
        if (writing_ || moving_) scheduleListing();
        else listRows();
      } else if (!moving_) {
        followServer();
      }
      viewport()->update();
      break;
    }
    case E::FieldChange:
      // The changed record is reread; rows are relisted only when the field is used by the order
      // key, the order condition or the filter.
      model_->invalidateRecord(server_->RECNO());
      if (affectsRows(field)) {
        if (writing_) scheduleListing();
        else listRows();
      }
      break;
    case E::Append:
      if (writing_) scheduleListing();
      else listRows();
      break;
    case E::Delete:
      // The deleted record is taken out without a full relisting.
      model_->removeRecord(server_->RECNO());
      if (!writing_) followServer();
      viewport()->update();
      break;
    case E::FileChange:
      if (writing_) scheduleListing();
      else listRows();
      break;
  }
}

// Writes a typed value into one cell; with expected set, the write happens only if the field still
// holds those bytes. Returns true only when written. writing_ is set throughout, so notifications
// post listings instead of resetting the model mid-write.
bool BBROWSER::writeCell(int row, int column, const QVariant& value, const std::optional<std::string>& expected) {
  if (!cellEditable(row, column)) return false;
  const BDATACOLUMN& c = *open_[column - 1];
  const std::uint32_t recno = recnoAt(row);
  // This copy keeps the server alive even if server_ is released during the write by a
  // notification or the guard.
  std::shared_ptr<xbase::DBSERVER> keep = server_;
  writing_ = true;
  // The server is moved to the record first; writing_ is already set, so the RecordChange this
  // causes posts rather than relists.
  if (server_->EOF_() || server_->RECNO() != recno) server_->GOTO(recno);
  const Value v = inputValue(value, c.fieldType());
  // A non-empty message from the column's check_ refuses the value: the cell is reread, the
  // message shown, and nothing is written.
  if (c.check_) {
    if (const std::string problem = c.check_(v); !problem.empty()) {
      writing_ = false;
      model_->invalidateRecord(recno);
      showRefusal(problem + "\r\nDie Eingabe wurde nicht gespeichert.");
      return false;
    }
  }
  xbase::Status refused;
  std::string refusedByGuard;
  xbase::DBSERVER::PutIf outcome = xbase::DBSERVER::PutIf::Failed;
  bool ok = false;
  {
    const xbase::ErrorHandler previous = xbase::currentErrorHandler();
    // These codes are answered with Default here instead of going to the handler in place before,
    // because writeCell reports them itself afterwards. Other codes still reach that handler. The
    // scope ends at the closing brace.
    xbase::ScopedErrorHandler scope([&](xbase::ErrorRecord& r) {
      switch (r.code) {
        case xbase::Code::DataType:
        case xbase::Code::DataWidth:
        case xbase::Code::ReadOnly:
        case xbase::Code::AtEof:
        case xbase::Code::Replaced:
        case xbase::Code::OutOfStep:
        case xbase::Code::Fenced:
          return xbase::ErrorAnswer::Default;
        default:
          return previous ? previous(r) : xbase::ErrorAnswer::Default;
      }
    });
    const auto write = [&] {
      // The guard may have waited: the table may have moved meanwhile.
      if (keep->RECNO() != recno) keep->GOTO(recno);
      // If GOTO could not reach the record, the server's status at that point is what the user is
      // told.
      if (keep->RECNO() != recno) {
        refused = keep->status();
        return false;
      }
      if (expected)
        outcome = keep->FIELDPUTIF(c.fieldIndex() + 1, *expected, v);
      else
        outcome = keep->FIELDPUT(c.fieldIndex() + 1, v) ? xbase::DBSERVER::PutIf::Written
                                                         : xbase::DBSERVER::PutIf::Failed;
      // FIELDPUTIF tells written, changed elsewhere, gone and failed apart; only Failed keeps the
      // server status for the report.
      const bool wrote = outcome == xbase::DBSERVER::PutIf::Written;
      if (outcome == xbase::DBSERVER::PutIf::Failed) refused = keep->status();
      return wrote;
    };
    std::string guardText;
    bool passed = true;
    if (writeGuard_) {
      bool wrote = false;
      // The guard decides whether the write callback runs and reports passing separately, so ok
      // needs both the pass and the write.
      passed = writeGuard_([&] { return wrote = write(); }, &guardText);
      ok = passed && wrote;
      if (!passed && !guardText.empty()) refusedByGuard = guardText;
    } else {
      ok = write();
    }
  }
  writing_ = false;
  if (!ok) {
    // On any failure the cell rereads the file, so it shows the stored value, not the typed one.
    model_->invalidateRecord(recno);
    // A guard's text wins. Otherwise a changed value or a deleted record (which also relists) is
    // reported, and the status is reported for everything else. A guard that refuses without text
    // falls through to the status report.
    if (refusedByGuard.empty() && outcome == xbase::DBSERVER::PutIf::Changed) {
      // A check-box toggle has no typed text to quote, so an empty string is passed.
      reportChanged(c, value.typeId() == QMetaType::Bool ? QString() : value.toString());
    } else if (refusedByGuard.empty() && outcome == xbase::DBSERVER::PutIf::Gone) {
      reportGone();
      scheduleListing();
    } else if (!refusedByGuard.empty()) {
      gui::Window* owner = owner_;
      QTimer::singleShot(0, this, [owner, refusedByGuard] {
        gui::messageBox(owner, "Hinweis", refusedByGuard, gui::MB_OK | gui::MB_ICONEXCLAMATION);
      });
    } else {
      reportRefused(c, refused, value.typeId() == QMetaType::Bool ? QString() : value.toString());
    }
  }
  return ok;
}

// Builds the user's message from the status code and the field's type. The field is named by its
// trimmed caption, or by its name when that is empty.
void BBROWSER::reportRefused(const BDATACOLUMN& column, const xbase::Status& status, const QString& typed) {
  const std::string& field = column.NAME();
  // A caption padded with blanks (" Wunsch 1 ") is named without them.
  const std::string caption = QString::fromStdString(column.CAPTION()).trimmed().toStdString();
  const std::string label = caption.empty() ? field : caption;
  char type = 'C';
  std::string kind;
  long largest = 0;
  if (server_ && server_->USED()) {
    const int i = server_->table().fieldIndex(field);
    if (i >= 0) {
      const xbase::Field& f = server_->table().fields()[i];
      type = f.type;
      kind = std::string(1, f.type) + " " + std::to_string(f.len);
      if (f.dec > 0) kind += "," + std::to_string(f.dec);
      // largest is the biggest value the integer part can hold, with digits capped at 9: N 5,2
      // gives 5 - 2 - 1 = 2 digits, so 99, and N 12 gives 999999999.
      const int digits = f.dec > 0 ? f.len - f.dec - 1 : f.len;
      largest = 1;
      for (int d = 0; d < digits && d < 9; ++d) largest *= 10;
      largest -= 1;
    }
  }
  const std::string value = typed.toStdString();
  const bool number = type == 'N' || type == 'F';
  std::string text;
  // Only the name after the last slash is shown. With no slash, find_last_of gives npos, npos + 1
  // wraps to 0, and the whole name is kept.
  const std::string table = status.fileName().substr(status.fileName().find_last_of('/') + 1);
  switch (status.code()) {
    case xbase::Code::Replaced:
    case xbase::Code::OutOfStep:
    case xbase::Code::Fenced:
      qWarning("grid: value \"%s\" for field %s not written: %s", value.c_str(), field.c_str(),
               status.toString().c_str());
      // These three codes get an offer to reopen the table instead of a plain message box.
      offerReopen((status.code() == xbase::Code::Replaced
                       ? "Die Datei \u201E" + table +
                             "\u201C wurde inzwischen ersetzt oder gelöscht, zum Beispiel durch die Reorganisation an "
                             "einem anderen Arbeitsplatz."
                   : status.code() == xbase::Code::OutOfStep
                       ? "Ein anderer Arbeitsplatz wurde beim Schreiben unterbrochen; der Index \u201E" + table +
                             "\u201C passt deshalb nicht mehr zur Tabelle."
                       : std::string("Dieser Arbeitsplatz war eine Weile angehalten oder ohne Verbindung zum "
                                     "Datenverzeichnis (zum Beispiel im Ruhezustand); inzwischen durfte ein anderer "
                                     "Arbeitsplatz die Daten ändern.")) +
                  "\r\nDie Eingabe wurde nicht gespeichert; es wurde nichts verändert.");
      return;
    case xbase::Code::DataWidth:
      text = "Der Wert \"" + value + "\" ist zu groß für die Spalte \"" + label + "\"";
      text += number ? " (höchstens " + std::to_string(largest) + ")." : ".";
      break;
    case xbase::Code::DataType:
      if (number)
        text = "In der Spalte \"" + label + "\" ist nur eine Zahl möglich; \"" + value + "\" ist keine Zahl.";
      else if (type == 'D')
        text = "In der Spalte \"" + label + "\" ist nur ein Datum wie 24.12.2011 möglich; \"" + value +
               "\" ist kein gültiges Datum.";
      else
        text = "Der Wert \"" + value + "\" passt nicht in die Spalte \"" + label + "\".";
      break;
    case xbase::Code::ReadOnly:
      text = "Die Daten sind schreibgeschützt; die Spalte \"" + label + "\" kann nicht geändert werden.";
      break;
    default:
      text = "Die Spalte \"" + label + "\" konnte nicht gespeichert werden.";
      break;
  }
  // The technical detail for the log; the box says it in plain words.
  qWarning("grid: value \"%s\" refused for field %s (%s): %s", value.c_str(), field.c_str(), kind.c_str(),
           status.toString().c_str());
  text += "\r\nDie Eingabe wurde nicht gespeichert.";
  showRefusal(text);
}

// Quotes the value the server holds now for the field, using a fixed text when it is empty,
// together with what the user typed.
void BBROWSER::reportChanged(const BDATACOLUMN& column, const QString& typed) {
  const std::string caption = QString::fromStdString(column.CAPTION()).trimmed().toStdString();
  const std::string label = caption.empty() ? column.NAME() : caption;
  std::string now;
  if (server_ && server_->USED() && column.fieldIndex() < server_->table().fieldCount()) {
    const xbase::Field& f = server_->table().fields()[column.fieldIndex()];
    now = valueText(server_->FIELDGET(column.fieldIndex() + 1), f, false).toStdString();
  }
  std::string text = "Der Wert in der Spalte \"" + label + "\" wurde inzwischen an einem anderen Arbeitsplatz geändert.\r\n";
  text += "Er lautet jetzt: " + (now.empty() ? std::string("(leer)") : now) + "\r\n\r\n";
  text += typed.isEmpty() ? std::string("Ihre Eingabe")
                          : "Ihre Eingabe \"" + typed.toStdString() + "\"";
  text += " wurde nicht gespeichert. Prüfen Sie den Wert und geben Sie ihn bei Bedarf noch einmal ein.";
  qWarning("grid: write of field %s refused: changed elsewhere since the editor opened", column.NAME().c_str());
  gui::Window* owner = owner_;
  QTimer::singleShot(0, this, [owner, text] {
    gui::messageBox(owner, "Hinweis", text, gui::MB_OK | gui::MB_ICONEXCLAMATION);
  });
}

void BBROWSER::reportGone() {
  std::string text;
  // goneText_, if set, words the message from the record's bytes; an empty result or an unreadable
  // record falls back to the standard text.
  if (goneText_ && server_ && server_->USED() && !server_->EOF_()) {
    std::string record;
    if (server_->peekRecord(server_->RECNO(), &record)) text = goneText_(record);
  }
  if (text.empty()) text = "Dieser Datensatz existiert nicht mehr; er wurde inzwischen an einem anderen Arbeitsplatz gelöscht.";
  text += "\r\nIhre Eingabe wurde nicht gespeichert.";
  qWarning("grid: write refused: the record was deleted elsewhere");
  gui::Window* owner = owner_;
  QTimer::singleShot(0, this, [owner, text] {
    gui::messageBox(owner, "Hinweis", text, gui::MB_OK | gui::MB_ICONEXCLAMATION);
  });
}

void BBROWSER::offerReopen(const std::string& text) {
  gui::Window* owner = owner_;
  // The posted call is tied to this grid and dropped if the grid is destroyed first. server_ is
  // checked again on the answer, since it may have been released by then.
  QTimer::singleShot(0, this, [this, owner, text] {
    const int answer = gui::messageBox(owner, "Hinweis", text + "\r\n\r\nSoll die Tabelle jetzt neu geöffnet werden?",
                                       gui::MB_YESNO | gui::MB_ICONQUESTION);
    if (answer != gui::IDYES || !server_) return;
    // Reopened, the handle holds the file that is there now (an index left
    // out of step is rebuilt on the way); the rows follow by FileChange.
    std::shared_ptr<xbase::DBSERVER> keep = server_;
    (void)keep->REOPEN();  // a file that does not open is raised there; the grid then shows no rows
  });
}

// Posted to the event loop, so the box opens after the edit or event that led here has returned,
// not inside it.
void BBROWSER::showRefusal(const std::string& text) {
  gui::Window* owner = owner_;
  QTimer::singleShot(0, this, [owner, text] {
    gui::messageBox(owner, "Eingabefehler", text, gui::MB_OK | gui::MB_ICONEXCLAMATION);
  });
}

// The receiver is the owner window if it implements CaptionClickReceiver, else the nearest parent
// widget that does. Without a receiver, or with captionClick_ unset, the click is dropped.
void BBROWSER::deliverCaptionClick(int section) {
  if (!captionClick_ || section < 0 || section >= static_cast<int>(open_.size())) return;
  CaptionClickEvent e;
  e.COLUMN = open_[section];
  CaptionClickReceiver* r = dynamic_cast<CaptionClickReceiver*>(owner_);
  for (QWidget* w = parentWidget(); !r && w; w = w->parentWidget()) r = dynamic_cast<CaptionClickReceiver*>(w);
  if (r) r->CAPTIONCLICK(e);
}

void BBROWSER::changeEvent(QEvent* e) {
  QTableView::changeEvent(e);
  // A font change alters row and caption heights, so both are computed again.
  if (e->type() == QEvent::FontChange) RECALCULATE();
}

}  // namespace qx::grid
