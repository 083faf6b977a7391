// The browse grid: a Qt table view on a table server.
//
// Contract:
// - Rows are the visible records (not deleted, passing the filter) in the
//   table's controlling order, listed once by record number when the grid
//   is bound, refreshed or the order changes. Painting reads only the rows
//   it shows, by record number (DBSERVER::peekRecord), and never moves the
//   table's cursor; scrolling does not move it either.
// - The grid follows the table's current record through the server's
//   notifications and shows it as the current row; moving the current row
//   (mouse, keyboard) or editing a cell moves the table to that record.
//   A table at its end (the phantom record) has no current row.
// - Appends, deletions, writes to a field of the controlling order's key,
//   order changes and a changed record count list the rows anew. A row
//   found hidden while painting (deleted while notifications were
//   suspended) lists them anew at the next turn of the event loop.
// - Colours of a cell, first that applies: the column's colour condition,
//   the grid's colour condition, the column's data view, the grid's data
//   view, the background list (by row, in turn), the default. Text colour
//   and background are decided separately.
// - Edits are written with DBSERVER::FIELDPUT and its type and width
//   checks; a refused value is reported in a message box (after the editor
//   has closed) and the cell shows the stored value again. Only cell mode
//   edits; a table opened read-only, or whose index file is not usable, is
//   shown but never written. Memo fields are shown as text and not edited;
//   a memo cell reads only the start of its memo that it shows
//   (cellFullText reads the whole memo), and a cell whose value the file
//   does not give (a damaged memo) shows "(nicht lesbar)".
// - Only what the user typed is written: an editor left as it opened
//   (Down, Tab, a click elsewhere, closing) writes nothing. A typed value,
//   and a check box toggle, are written only while the field still holds
//   what the editor (the cell) showed; a value changed or a record deleted
//   by another workstation meanwhile is reported, and the cell shows what
//   the file holds.
// - Column numbers are 1-based among the shown ("open") columns.
// - With AUTOCLOSE(ONLYWHENLASTCLIENT) the grid closes the table when it
//   lets it go (another USE, destruction) and no other client is attached.
//   A table closed under the grid (CLOSEALL) shows as an empty grid.
// - Changes made by other processes (other workstations on a shared data
//   folder) or other windows are picked up by a watch: every WATCHINTERVAL
//   milliseconds the grid asks the engine whether another handle changed
//   the table (DBSERVER::outsideChanges, by the index files' change
//   counters, whatever the file system says of sizes and times; the files'
//   identity, size and time besides) and, when so, shows the rows anew
//   (keeping the current record and the scroll position; not while a cell
//   is edited).
// - A cell write guard (CELLWRITEGUARD) runs around every cell write; it may refuse
//   the write with a text that the user is shown.
#pragma once

#include <functional>

#include <QTableView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/grid/styles.h"
#include "platform/xbase/server.h"

namespace qx::gui {
class Window;
}

namespace qx::grid {

class BBROWSER;
class GridModel;
class CaptionHeader;
class SelectorHeader;

enum class Mode { BROWSE, CELL };
enum class AutoEdit { OFF, SENSITIVE };
enum class LogicView { TEXT, CHECKBOX };
enum class AutoClose { NEVER, ONLYWHENLASTCLIENT };
enum class ColumnSearch { FIRST };

class BDATACOLUMN {
 public:
  BDATACOLUMN(BBROWSER* grid, std::string field, int fieldIndex);

  // The field's name as the table stores it, and its 0-based position.
  const std::string& NAME() const { return field_; }
  int fieldIndex() const { return fieldIndex_; }
  char fieldType() const;

  const std::string& CAPTION() const { return caption_; }
  void CAPTION(const std::string& text);
  // Fits the width to the caption (in its caption font) and the field's
  // shown width (in the data font).
  void CALCULATEWIDTH();
  int WIDTH() const { return width_; }
  void WIDTH(int pixels);
  int ALIGNMENT() const { return alignment_; }
  void ALIGNMENT(int alignment);
  const BVIEWSTYLE& DATAVIEW() const { return dataView_; }
  void DATAVIEW(const BVIEWSTYLE& style);
  const BVIEWSTYLE& CAPTIONVIEW() const { return captionView_; }
  void CAPTIONVIEW(const BVIEWSTYLE& style);
  ColorConditionList& COLORCONDITION() { return conditions_; }
  const ColorConditionList& COLORCONDITION() const { return conditions_; }
  bool EDITABLE() const { return editable_; }
  void EDITABLE(bool on);
  // Checks a typed value before it is written: an empty answer accepts it,
  // any other is shown to the user and nothing is written.
  using Check = std::function<std::string(const xbase::Value&)>;
  void CHECK(Check check) { check_ = std::move(check); }

 private:
  friend class BBROWSER;
  Check check_;
  BBROWSER* grid_;
  std::string field_;
  int fieldIndex_;
  std::string caption_;
  int width_ = 80;
  int alignment_ = kAlignDefault;
  BVIEWSTYLE dataView_;
  BVIEWSTYLE captionView_;
  ColorConditionList conditions_;
  bool editable_ = true;
};

struct CaptionClickEvent {
  BDATACOLUMN* COLUMN = nullptr;
};

// A window that wants caption clicks implements this; the grid calls its
// owner's CAPTIONCLICK (or that of the nearest enclosing widget that has one).
class CaptionClickReceiver {
 public:
  virtual ~CaptionClickReceiver() = default;
  virtual void CAPTIONCLICK(const CaptionClickEvent& event) = 0;
};

// Options of the grid's data area.
class GridOptions {
 public:
  BrushList& BACKGROUNDLIST() { return backgrounds_; }
  const BrushList& BACKGROUNDLIST() const { return backgrounds_; }

 private:
  friend class BBROWSER;
  BrushList backgrounds_;
};

class BBROWSER : public QTableView, public xbase::ServerClient {
 public:
  // `owner`: the window the grid is a control of (receives caption clicks);
  // `id`: its control id.
  explicit BBROWSER(gui::Window* owner = nullptr, int id = 100, QWidget* parent = nullptr);
  ~BBROWSER() override;

  int controlId() const { return id_; }
  gui::Window* ownerWindow() const { return owner_; }

  // Binds the table: one column per field, in the order given (all fields
  // in table order when `fields` is empty). Unknown field names are skipped.
  bool USE(std::shared_ptr<xbase::DBSERVER> server, const std::vector<std::string>& fields = {});
  xbase::DBSERVER* SERVER() const { return server_.get(); }
  const std::shared_ptr<xbase::DBSERVER>& serverRef() const { return server_; }

  // The column of a field (open or closed), or null.
  BDATACOLUMN* GETCOLUMN(std::string_view field) const;
  // The n-th shown column (1-based), or null.
  BDATACOLUMN* GETOPENCOLUMN(int n) const;
  int openColumnCount() const { return static_cast<int>(open_.size()); }
  // Removes every shown column; the columns keep their settings.
  void CLEAR();
  // Shows the columns of these fields after the shown ones, in this order,
  // with their earlier settings (a field never shown before gets a new
  // column captioned with its name). Returns the number opened.
  int OPENCOLUMN(const std::vector<std::string>& fields);

  Mode CURRENTMODE() const { return mode_; }
  void CURRENTMODE(Mode mode);
  bool EDITABLE() const { return editable_; }
  void EDITABLE(bool on);
  AutoEdit AUTOEDIT() const { return autoEdit_; }
  void AUTOEDIT(AutoEdit mode);
  // Current column (1-based; 0 without columns). Assigning while a cell is
  // being edited moves the edit to the new column.
  int CURRENTCOLUMN() const;
  void CURRENTCOLUMN(int n);
  // The first editable shown column (FIRST), 0 when none.
  int GETNEWEDITABLECOLUMN(int current, ColumnSearch how) const;
  // Starts editing the current cell, or the first editable cell of the
  // current row when the current cell is not editable. False when nothing
  // can be edited.
  bool EDIT();
  // Ends an open edit, writing its value.
  void commitPendingEdit();
  bool editing() const;
  // The open cell editor, or null.
  QWidget* editorWidget() const;

  void ENABLESELECTOR(bool on);
  bool selectorEnabled() const { return selector_; }
  void VIEWLOGICAS(LogicView view);
  LogicView viewLogicAs() const { return logicView_; }
  void AUTOCLOSE(AutoClose mode) { autoClose_ = mode; }
  AutoClose autoClose() const { return autoClose_; }

  GridOptions& GRID() { return options_; }
  ColorConditionList& COLORCONDITION() { return conditions_; }
  const ColorConditionList& COLORCONDITION() const { return conditions_; }
  const BVIEWSTYLE& CAPTIONVIEW() const { return captionView_; }
  void CAPTIONVIEW(const BVIEWSTYLE& style);
  const BVIEWSTYLE& DATAVIEW() const { return dataView_; }
  void DATAVIEW(const BVIEWSTYLE& style);
  int CAPTIONHEIGHT() const { return captionHeight_; }
  void CAPTIONHEIGHT(int pixels);
  void ENABLECAPTIONCLICK(bool on = true) { captionClick_ = on; }
  bool captionClickEnabled() const { return captionClick_; }

  // Lists the rows anew from the table and shows its current state (the
  // columns given to FITCOLUMNS fitted again to what is listed).
  void REFRESH();
  // Lays the columns out again (widths, caption and row heights).
  void RECALCULATE();
  // Paints again from what is read.
  void REDRAW();
  // A text column that may give up width so that every column fits the
  // grid: `wanted` is its full width (it takes at least the width of its
  // widest value); lower `group`s give first, the columns of one group in
  // equal parts.
  struct FitColumn {
    std::string field;
    int wanted = 0;
    int group = 0;
  };
  // Fits the open columns into the grid's width, room kept for a vertical
  // scroll bar: the other columns keep their widths, the given ones start
  // from `wanted` and give up the difference: first the width beyond their
  // widest values (all in equal parts), then, by groups, width that cuts
  // values; none becomes narrower than its caption. So no value is cut
  // while there is room, and when one is, no width is left over.
  void FITCOLUMNS(const std::vector<FitColumn>& text);

  // --- What the grid shows (tests, benchmark) ---
  int rowCount() const;
  std::uint32_t recnoAt(int row) const;
  int rowOf(std::uint32_t recno) const;  // -1 when not listed
  int currentRow() const;                // -1 when none
  // The text a cell shows ("" for check boxes) and its colours.
  QString cellText(int row, int column) const;
  // The cell's whole text: cellText, but a memo in full with its line
  // breaks, where the cell shows its first 256 characters on one line.
  QString cellFullText(int row, int column) const;
  QBrush cellBackground(int row, int column) const;
  QColor cellForeground(int row, int column) const;
  std::optional<bool> cellChecked(int row, int column) const;
  bool cellEditable(int row, int column) const;
  // Records read for display since the counter was last reset.
  std::uint64_t recordsRead() const;
  void resetRecordsRead();
  // Times the rows were listed from the table.
  std::uint64_t rowListings() const { return listings_; }

  // Writes a value into a cell (moves the table to the row's record);
  // false and a report when the table or the cell write guard refuses it. With
  // `expected` (the field's stored bytes the user saw) the value is written
  // only while the field still holds them (DBSERVER::FIELDPUTIF): a field
  // changed or a record deleted elsewhere meanwhile is reported, nothing is
  // written and the cell shows what the file holds.
  [[nodiscard]] bool writeCell(int row, int column, const QVariant& value,
                               const std::optional<std::string>& expected = {});

  // The first sentence of the box shown when a record was deleted elsewhere
  // before an edit of it could be written, from the record's bytes
  // ("Der Schüler ... existiert nicht mehr ..."); empty: a general text.
  using GoneText = std::function<std::string(const std::string& record)>;
  void GONETEXT(GoneText text) { goneText_ = std::move(text); }

  // Runs `write` (which returns whether the table took the value) or
  // refuses: false with `refusal` set to what the user is told.
  using CellWriteGuard = std::function<bool(const std::function<bool()>& write, std::string* refusal)>;
  void CELLWRITEGUARD(CellWriteGuard guard) { writeGuard_ = std::move(guard); }

  // How often the files are looked at for changes from elsewhere; 0 stops it.
  void WATCHINTERVAL(int ms);
  int watchInterval() const;
  // One look now (what the timer does); true when the rows were shown anew.
  bool checkForeignChanges();

  void serverNotify(xbase::DBSERVER& server, xbase::ServerEvent event, int field) override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class BDATACOLUMN;
  friend class GridModel;
  friend class GridDelegate;
  friend class CaptionHeader;
  friend class SelectorHeader;

  void release();
  void listRows();
  void scheduleListing();
  void followServer();
  void columnChanged();
  void applyWidths();
  void applyEditTriggers();
  void deliverCaptionClick(int section);
  void reportRefused(const BDATACOLUMN& column, const xbase::Status& status, const QString& typed);
  void showRefusal(const std::string& text);
  void reportChanged(const BDATACOLUMN& column, const QString& typed);
  void reportGone();
  // The table's file was replaced under the handle, or its index left out of
  // step: says so and offers to open the table again.
  void offerReopen(const std::string& text);
  int rowHeight() const;
  BVIEWSTYLE captionStyle(const BDATACOLUMN& c) const;
  QFont captionFont(const BDATACOLUMN& c) const;
  // The width a column's caption needs, and the width its widest listed
  // value needs in the cell font (measured again once rows or values changed).
  int captionWidth(const BDATACOLUMN& c) const;
  int valueWidth(const BDATACOLUMN& c) const;
  bool tableWritable() const;
  bool affectsRows(int field) const;
  void watch(ColorConditionList& list);
  // What tells whether the table changed since the rows were read: the
  // engine's count of changes by other handles and processes (its change
  // counters see every writer of the engine on any file system), then the
  // files' identity, size and time for what they cannot see (a table
  // without an index, a program that leaves the index alone). None while a
  // writer holds the index.
  std::optional<std::string> changeStamp() const;

  gui::Window* owner_;
  int id_;
  std::shared_ptr<xbase::DBSERVER> server_;
  std::vector<std::unique_ptr<BDATACOLUMN>> columns_;
  std::vector<BDATACOLUMN*> open_;
  GridModel* model_;
  // Per column: the model's change count when measured (+1), and the width.
  mutable std::map<const BDATACOLUMN*, std::pair<std::uint64_t, int>> valueWidths_;
  std::vector<FitColumn> fitted_;  // the last FITCOLUMNS, fitted again by REFRESH
  CaptionHeader* caption_;
  SelectorHeader* selectorHeader_;
  Mode mode_ = Mode::CELL;
  bool editable_ = false;
  AutoEdit autoEdit_ = AutoEdit::OFF;
  LogicView logicView_ = LogicView::TEXT;
  AutoClose autoClose_ = AutoClose::NEVER;
  bool selector_ = false;
  bool captionClick_ = false;
  int captionHeight_ = 0;  // 0: from the caption font
  BVIEWSTYLE captionView_;
  BVIEWSTYLE dataView_;
  ColorConditionList conditions_;
  GridOptions options_;
  bool following_ = false;  // moving the view to the table's record
  bool moving_ = false;     // moving the table to the view's row
  bool writing_ = false;    // inside writeCell
  std::string orderName_;
  std::uint32_t countAtListing_ = 0;
  std::vector<xbase::Expression> rowDeciders_;  // order key and filter
  bool decidersKnown_ = false;
  class GridDelegate* delegate_;
  bool listingQueued_ = false;
  std::uint64_t listings_ = 0;
  CellWriteGuard writeGuard_;
  GoneText goneText_;
  class QTimer* watchTimer_ = nullptr;
  std::string stamp_;  // changeStamp() when the rows were last read; empty: not known
};

}  // namespace qx::grid
