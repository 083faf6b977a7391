// View styles and colour conditions of the browse grid.
//
// BVIEWSTYLE: text colour, background, alignment, font and grid-line style;
// each is optional, and one left empty keeps the default.
// BGRID: the grid-line style of a caption or data cell (see GridLines).
// BCOLORCONDITION: a condition text over the table's fields ("sex=1"),
// compiled once by the table engine's evaluator and evaluated on record
// buffers, so testing a row never moves the table's cursor.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/expr.h"
#include "platform/xbase/status.h"

namespace qx::xbase {
class DBSERVER;
class Table;
}  // namespace qx::xbase

namespace qx::grid {

// Alignments of captions and cells. kAlignDefault: texts and dates left,
// numbers right, logicals centred.
enum Alignment : int { kAlignDefault = 0, kAlignLeft = 1, kAlignRight = 2, kAlignCenter = 3 };

// Grid-line styles: lines drawn around a cell.
enum GridLines : int {
  kLinesNone = 0,
  kLinesHorizontal = 1,  // a line below
  kLinesVertical = 2,    // a line on the right
  kLinesBoth = 3,        // both, flat
  kLinesRaised = 4,      // a raised frame: light top and left, dark bottom and right
};

struct BGRID {
  int style = kLinesBoth;
  BGRID() = default;
  explicit BGRID(int lineStyle) : style(lineStyle) {}
};

struct BVIEWSTYLE {
  std::optional<QColor> foreground;
  std::optional<QBrush> background;
  int alignment = kAlignDefault;
  std::optional<QFont> font;
  std::optional<BGRID> grid;

  BVIEWSTYLE() = default;
  BVIEWSTYLE(std::optional<QColor> fg, std::optional<QBrush> bg = std::nullopt, int align = kAlignDefault,
             std::optional<QFont> f = std::nullopt, std::optional<BGRID> g = std::nullopt)
      : foreground(std::move(fg)), background(std::move(bg)), alignment(align), font(std::move(f)), grid(g) {}

  // The settings of `this` where set, else those of `base`.
  BVIEWSTYLE over(const BVIEWSTYLE& base) const;
};

class BCOLORCONDITION {
 public:
  // `server` supplies the field layout the condition is compiled against;
  // a closed or missing server leaves it to be compiled when the grid
  // takes it (bind).
  BCOLORCONDITION(std::string condition, xbase::DBSERVER* server, std::optional<QColor> foreground,
                  std::optional<QBrush> background);

  const std::string& condition() const { return text_; }
  const std::optional<QColor>& foreground() const { return fg_; }
  const std::optional<QBrush>& background() const { return bg_; }
  // Ok when the text compiled to a logical expression.
  const xbase::Status& status() const { return status_; }
  bool valid() const { return expr_.valid() && status_.ok(); }

  // Compiles against `table` when not compiled yet.
  void bind(const xbase::Table& table);
  // True when the condition holds for the record; an invalid condition,
  // an evaluation error or a record of another layout than the one it was
  // compiled against never holds.
  bool holds(std::string_view record, std::uint32_t recno, const xbase::Table* table) const;

 private:
  void compile(const xbase::Table& table);

  std::string text_;
  std::optional<QColor> fg_;
  std::optional<QBrush> bg_;
  xbase::Expression expr_;
  xbase::Status status_;
  bool compiled_ = false;
  std::size_t recordLength_ = 0;
};

// A list that conditions are added to (of a grid or of a column).
class ColorConditionList {
 public:
  void Add(BCOLORCONDITION condition);
  void Clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }
  const BCOLORCONDITION& at(std::size_t i) const { return items_.at(i); }
  std::vector<BCOLORCONDITION>& items() { return items_; }
  const std::vector<BCOLORCONDITION>& items() const { return items_; }
  // The first condition that holds, or null.
  const BCOLORCONDITION* match(std::string_view record, std::uint32_t recno, const xbase::Table* table) const;

 private:
  friend class BBROWSER;
  std::vector<BCOLORCONDITION> items_;
  std::function<void()> changed_;
};

// The brushes used in turn for successive rows.
class BrushList {
 public:
  void Add(const QBrush& brush);
  void Clear();
  std::size_t size() const { return items_.size(); }
  const QBrush& at(std::size_t i) const { return items_.at(i); }

 private:
  friend class BBROWSER;
  std::vector<QBrush> items_;
  std::function<void()> changed_;
};

}  // namespace qx::grid
