// The standard edit controls of the forms: SLESTANDARD (single line),
// MLESTANDARD (multi-line) and CMBSTANDARD (combo box).
//
// All take the edit font EDITFONT and the backgrounds BRUSHFOCUS (with the
// focus) and BRUSHNOTFOCUS (without it, and whenever read-only) from the
// named values; a named value that holds no font or brush leaves the
// control's own. In a single-line edit Return and Down move the focus to
// the next control of the form and Up to the previous one (wrapping in the
// tab order); the move is posted, so it happens after the key is handled.
// Numeric and date fields type in overwrite mode. A snippet menu, when set,
// opens on the Apps key or Shift+F1 and pastes the chosen snippet. An owner
// that is a MouseButtonUpOwner hears of every mouse release over its
// single-line edits.
#pragma once

#include "foundation/value.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QMouseEvent;

namespace qx::ui {

// Field specification of a bound control: value type "C", "M", "N", "D"
// or "L", with length and decimals.
struct FieldSpec {
  char type = 'C';
  int length = 0;
  int decimals = 0;
};

// The data source of an edit control. A table server is addressed by
// field number (1-based; 0 = not bound by number) or by name; any other
// source is read and written by the control's own name.
class FieldBinding {
public:
  virtual ~FieldBinding() = default;
  virtual bool isTableServer() const = 0;
  virtual qx::Value FieldGet(int fieldNo, const std::string& name) = 0;
  virtual void FieldPut(int fieldNo, const std::string& name, const qx::Value& value) = 0;
  // True when the source reports no error status after the last put.
  virtual bool statusOk() const { return true; }
};

// Applies the edit font and one of the two backgrounds to a widget.
void applyEditFont(QWidget* w);
void applyEditBackground(QWidget* w, bool focus);

// Where a snippet goes: a blank in front unless the character before the
// caret is missing or a blank.
QString snippetInsert(const QString& text, int selectionStart, const QString& snippet);

class SLESTANDARD;

// An owner that takes part in mouse releases over its single-line edits:
// SLESTANDARD hands it each release after its own handling.
class MouseButtonUpOwner {
public:
  virtual ~MouseButtonUpOwner() = default;
  virtual void ONMOUSEBUTTONUP(SLESTANDARD& control, QMouseEvent& event) = 0;
};

class SLESTANDARD : public QLineEdit {
public:
  using Block = std::function<void(SLESTANDARD&)>;

  SLESTANDARD(QWidget* owner, int id = 0, QPoint position = {}, QSize size = {});
  ~SLESTANDARD() override;

  int id() const { return id_; }

  // The text, UTF-8.
  std::string TextValue() const;
  void TextValue(const std::string& text);
  // Maximum number of characters (0 = the default limit).
  int TextLimit() const { return maxLength(); }
  void TextLimit(int chars);

  // Blocks run on key release (by Qt key code), on a right-button press,
  // on focus gain (WHEN) and on focus loss (VALID).
  void SETKEY(int key, Block block);
  void SETRIGHTMOUSEKEY(Block block);
  void WHENBLOCK(Block block);
  // A false result keeps the focus in the control. A move to a cancel
  // button (gui::isCancelButton) runs no block. Only owners that offer
  // the properties "VALID" and "CURRENTCONTROL" take one; false otherwise.
  bool VALIDBLOCK(std::function<bool(SLESTANDARD&)> block);

  // The picture text; assigning it marks the value unchanged.
  const std::string& PICTURE() const { return picture_; }
  void PICTURE(const std::string& picture);
  bool READONLY() const { return isReadOnly(); }
  void READONLY(bool on);

  void setFieldSpec(std::optional<FieldSpec> spec) { spec_ = spec; }
  const std::optional<FieldSpec>& fieldSpec() const { return spec_; }
  // Snippet menu: each action's data (or else its text) is the snippet.
  void ContextMenu(QMenu* menu);
  QMenu* ContextMenu() const { return menu_; }

  // 2 for numeric and date fields while focused, else 0.
  int overwriteMode() const { return overwrite_; }

  // Data binding.
  void bind(FieldBinding* source, int fieldNo = 0, std::string dataField = {});
  // The value from the text, by the field type (C/M text, N number,
  // D date, L logical).
  qx::Value VALUE() const;
  // Sets the text from a value and marks it unchanged.
  void VALUE(const qx::Value& v);
  bool GATHERX();
  void SCATTERX();

  void pasteSnippet(const QString& snippet);

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  void MOUSEBUTTONUP(QMouseEvent* e);
  void postMove(bool next);
  void FOCUSCHANGE(bool gained);
  void popupMenu();
  std::string fieldName() const;

  QPointer<QWidget> owner_;
  int id_;
  std::vector<std::pair<int, Block>> keys_;
  Block rightMouse_, when_;
  std::function<bool(SLESTANDARD&)> valid_;
  bool inValid_ = false;
  std::string picture_;
  std::optional<FieldSpec> spec_;
  QPointer<QMenu> menu_;
  int overwrite_ = 0;
  FieldBinding* source_ = nullptr;
  int fieldNo_ = 0;
  std::string dataField_;
};

class MLESTANDARD : public QPlainTextEdit {
public:
  MLESTANDARD(QWidget* owner, int id = 0, QPoint position = {}, QSize size = {});

  int id() const { return id_; }
  // The text with CR LF line ends; CR LF or LF on assignment.
  std::string TextValue() const;
  void TextValue(const std::string& text);
  bool READONLY() const { return isReadOnly(); }
  void READONLY(bool on);
  void ContextMenu(QMenu* menu);
  QMenu* ContextMenu() const { return menu_; }
  // ";" in the snippet starts a new line.
  void pasteSnippet(const QString& snippet);

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  void FOCUSCHANGE(bool gained);
  int id_;
  QPointer<QMenu> menu_;
};

// The edit part is 15 pixels high whatever size the form gives; the list
// drops down below it to a total height of 200 pixels at most.
class CMBSTANDARD : public QComboBox {
public:
  static constexpr int kEditHeight = 15;
  static constexpr int kDropDownHeight = 200;

  CMBSTANDARD(QWidget* owner, int id = 0, QPoint position = {}, QSize size = {});
  int id() const { return id_; }
  void showPopup() override;

protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  void FOCUSCHANGE(bool gained);
  QPointer<QWidget> owner_;
  int id_;
};

}  // namespace qx::ui
