/*
 * Merges view styles, and compiles and evaluates colour conditions on record buffers. A condition
 * compiles once against a table's field layout, at construction when the server has a table in
 * use, else later through bind. The lists call their `changed_` callback after Add (and BrushList
 * after Clear) whenever one is set.
 */
#include "platform/grid/styles.h"

#include "platform/xbase/server.h"

namespace qx::grid {

BVIEWSTYLE BVIEWSTYLE::over(const BVIEWSTYLE& base) const {
  BVIEWSTYLE r = base;
  if (foreground) r.foreground = foreground;
  if (background) r.background = background;
  if (alignment != kAlignDefault) r.alignment = alignment;
  if (font) r.font = font;
  if (grid) r.grid = grid;
  return r;
}

BCOLORCONDITION::BCOLORCONDITION(std::string condition, xbase::DBSERVER* server, std::optional<QColor> foreground,
                                 std::optional<QBrush> background)
    : text_(std::move(condition)), fg_(std::move(foreground)), bg_(std::move(background)) {
  if (server && server->USED()) compile(server->table());
}

void BCOLORCONDITION::bind(const xbase::Table& table) {
  if (!compiled_ && table.isOpen()) compile(table);
}

void BCOLORCONDITION::compile(const xbase::Table& table) {
  // Set before parsing, so a text that fails to compile is not compiled again by a later bind.
  compiled_ = true;
  // Kept so that holds refuses a record of another layout.
  recordLength_ = table.recordLength();
  xbase::Expression e;
  status_ = xbase::Expression::parse(text_, table.fields(), &e);
  if (status_ && e.type() != xbase::Type::Logical)
    status_ = xbase::Status(xbase::Code::DataType, table.path(), "colour condition is not logical: " + text_);
  // On failure `expr_` stays empty, so valid() is false and the condition never holds.
  if (status_) expr_ = std::move(e);
}

bool BCOLORCONDITION::holds(std::string_view record, std::uint32_t recno, const xbase::Table* table) const {
  if (!valid() || record.size() != recordLength_) return false;
  xbase::Result r;
  if (!expr_.evaluate(record, &r, recno, table)) return false;
  return r.type == xbase::Type::Logical && r.logical;
}

void ColorConditionList::Add(BCOLORCONDITION condition) {
  items_.push_back(std::move(condition));
  if (changed_) changed_();
}

const BCOLORCONDITION* ColorConditionList::match(std::string_view record, std::uint32_t recno,
                                                 const xbase::Table* table) const {
  // The first condition added that holds wins over later ones.
  for (const auto& c : items_)
    if (c.holds(record, recno, table)) return &c;
  return nullptr;
}

void BrushList::Add(const QBrush& brush) {
  items_.push_back(brush);
  if (changed_) changed_();
}

void BrushList::Clear() {
  items_.clear();
  if (changed_) changed_();
}

}  // namespace qx::grid
