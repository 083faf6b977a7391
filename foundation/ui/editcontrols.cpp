/*
 * Implements the forms' edit controls: a single-line field with typed values, key blocks, a VALID
 * check and binding to a data source, plus a multi-line field and a combo box. All three take
 * their font and focus colours from globals (EDITFONT, BRUSHFOCUS, BRUSHNOTFOCUS) and recolour
 * themselves in FOCUSCHANGE. Moves between fields, and taking the focus back after a refused
 * check, are posted as private events that run after the current event. The single-line field
 * converts between its text and a Value by spec_'s type. GATHERX and SCATTERX write and read that
 * value through a FieldBinding.
 */
#include "foundation/ui/editcontrols.h"

#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/ui/palettes.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"
#include "foundation/trace.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextCursor>

#include <cmath>

namespace qx::ui {

namespace {

// Private event types, registered once; the event type alone says the direction of a move.
const QEvent::Type kMoveNext = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kMovePrev = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kRefocus = static_cast<QEvent::Type>(QEvent::registerEventType());

// Set while a refused field takes its focus back: the field that loses the
// focus then does not run its own VALID block, so two refusing fields
// cannot hand the focus back and forth for ever.
bool g_refocusing = false;

// Blanks only, as xBase trims.
QString trimBlanks(const QString& s) { return QString::fromStdString(qx::ALLTRIM(s.toStdString())); }

// A BRUSH global with a colour comes first, then a COLOR global. Anything else, or an empty
// colour, gives nullopt, which means no recolouring.
std::optional<QColor> brushColour(const char* name) {
  const qx::Value v = qx::GETGLOBAL(name);
  if (auto b = v.objectAs<BRUSH>(); b && !b->color().empty()) return b->color().qcolor();
  if (auto c = v.objectAs<COLOR>(); c && !c->empty()) return c->qcolor();
  return std::nullopt;
}

// pos is a caret position. Returns true at the start, past the end or right after a blank: "ab "
// at 3 gives true, "ab" at 2 gives false.
bool isBlankOrNone(const QString& text, int pos) {
  return pos <= 0 || pos > text.size() || text[pos - 1] == QLatin1Char(' ');
}

// The action's data, when set, is the snippet; otherwise its caption is.
QString snippetOf(QAction* a) {
  if (!a) return {};
  return a->data().isValid() ? a->data().toString() : a->text();
}

// Fixed decimals with a decimal comma: 3.5 with 2 decimals gives "3,50". Negative decimals count
// as 0.
QString numberText(double n, int decimals) {
  QString s = QString::number(n, 'f', std::max(0, decimals));
  s.replace(QLatin1Char('.'), QLatin1Char(','));
  return s;
}

}  // namespace

void applyEditFont(QWidget* w) {
  if (auto f = qx::GETGLOBAL("EDITFONT").objectAs<FONT>()) w->setFont(f->qfont());
}

void applyEditBackground(QWidget* w, bool focus) {
  const auto c = brushColour(focus ? "BRUSHFOCUS" : "BRUSHNOTFOCUS");
  if (!c) return;
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, *c);
  w->setPalette(pal);
}

// A snippet that follows a non-blank character gets one leading blank: with "abc" and "x",
// position 3 inserts " x" and position 0 inserts "x".
QString snippetInsert(const QString& text, int selectionStart, const QString& snippet) {
  return isBlankOrNone(text, selectionStart) ? snippet : QLatin1Char(' ') + snippet;
}


// ---------------------------------------------------------------------------
// SLESTANDARD

SLESTANDARD::SLESTANDARD(QWidget* owner, int id, QPoint position, QSize size)
    : QLineEdit(owner), owner_(owner), id_(id) {
  QX_TRACE("SLESTANDARD:INIT");
  if (!size.isEmpty()) setGeometry(QRect(position, size));
  applyEditFont(this);
  applyEditBackground(this, false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

SLESTANDARD::~SLESTANDARD() = default;

std::string SLESTANDARD::TextValue() const { return text().toStdString(); }

void SLESTANDARD::TextValue(const std::string& t) { setText(QString::fromStdString(t)); }

// Zero or a negative count means the line edit's largest length, 32767 characters.
void SLESTANDARD::TextLimit(int chars) { setMaxLength(chars > 0 ? chars : 32767); }

void SLESTANDARD::SETKEY(int key, Block block) { QX_TRACE("SLESTANDARD:SETKEY"); keys_.emplace_back(key, std::move(block)); }

void SLESTANDARD::SETRIGHTMOUSEKEY(Block block) { QX_TRACE("SLESTANDARD:SETRIGHTMOUSEKEY"); rightMouse_ = std::move(block); }

void SLESTANDARD::WHENBLOCK(Block block) { QX_TRACE("SLESTANDARD:WHENBLOCK:ASSIGN"); when_ = std::move(block); }

bool SLESTANDARD::VALIDBLOCK(std::function<bool(SLESTANDARD&)> block) {
  QX_TRACE("SLESTANDARD:VALIDBLOCK:ASSIGN");
  // Refused (false, block not stored) unless the owner has both the VALID and the CURRENTCONTROL
  // properties, which focusOutEvent writes.
  if (!owner_ || !owner_->property("VALID").isValid() ||
      !owner_->property("CURRENTCONTROL").isValid()) {
    return false;
  }
  valid_ = std::move(block);
  return true;
}

void SLESTANDARD::PICTURE(const std::string& picture) {
  QX_TRACE("SLESTANDARD:PICTURE:ASSIGN");
  picture_ = picture;
  setModified(false);
}

void SLESTANDARD::READONLY(bool on) {
  QX_TRACE("SLESTANDARD:READONLY:ASSIGN");
  setReadOnly(on);
  applyEditBackground(this, false);
}

void SLESTANDARD::ContextMenu(QMenu* menu) {
  // Cuts the previous menu's connection to this field first, so a menu that is swapped out no
  // longer pastes here.
  if (menu_) QObject::disconnect(menu_, nullptr, this, nullptr);
  menu_ = menu;
  if (menu) {
    QObject::connect(menu, &QMenu::triggered, this,
                     [this](QAction* a) {
                       QX_TRACE("SLESTANDARD:DISPATCH");
                       pasteSnippet(snippetOf(a));
                     });
  }
}

void SLESTANDARD::pasteSnippet(const QString& snippet) {
  // With a selection the snippet replaces it, and the blank test looks at the character before the
  // selection's start.
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  insert(snippetInsert(text(), start, snippet));
}

void SLESTANDARD::bind(FieldBinding* source, int fieldNo, std::string dataField) {
  source_ = source;
  fieldNo_ = fieldNo;
  dataField_ = std::move(dataField);
}

std::string SLESTANDARD::fieldName() const {
  return dataField_.empty() ? objectName().toStdString() : dataField_;
}

qx::Value SLESTANDARD::VALUE() const {
  QX_TRACE("SLESTANDARD:VALUE:ACCESS");
  const char type = spec_ ? spec_->type : 'C';
  const QString t = text();
  // Type from spec_, 'C' without one. N: blanks trimmed, comma read as a decimal point ("1,5"
  // gives 1.5), unparsable text gives 0. D: the date parsed from the text. L: true only for T,
  // .T., J or Y in any case. Other types: the raw text.
  switch (type) {
    case 'N': {
      QString s = trimBlanks(t);
      s.replace(QLatin1Char(','), QLatin1Char('.'));
      bool ok = false;
      const double n = s.toDouble(&ok);
      return qx::Value(ok ? n : 0.0);
    }
    case 'D':
      return qx::Value(qx::Date::fromText(t.toStdString()));
    case 'L': {
      const QString s = trimBlanks(t).toUpper();
      return qx::Value(s == QLatin1String("T") || s == QLatin1String(".T.") ||
                       s == QLatin1String("J") || s == QLatin1String("Y"));
    }
    default:
      return qx::Value(t.toStdString());
  }
}

void SLESTANDARD::VALUE(const qx::Value& v) {
  QX_TRACE("SLESTANDARD:VALUE:ASSIGN");
  QString t;
  if (v.isNumber()) {
    // Numbers use spec_'s decimals, 0 without a spec: 2 decimals turn 1234.5 into "1234,50".
    // Logicals become T or F. The field counts as unmodified afterwards, so only later edits make
    // GATHERX write.
    t = numberText(v.number(), spec_ ? spec_->decimals : 0);
  } else if (v.isDate()) {
    t = QString::fromStdString(v.date().toText());
  } else if (v.isLogical()) {
    t = v.logical() ? QStringLiteral("T") : QStringLiteral("F");
  } else {
    t = QString::fromStdString(v.text());
  }
  setText(t);
  setModified(false);
}

bool SLESTANDARD::GATHERX() {
  QX_TRACE("SLESTANDARD:GATHERX");
  const qx::Value v = VALUE();  // brought up to date from the text
  // Nothing to write counts as success: either there is no binding, or the text is unchanged since
  // the last VALUE assignment.
  if (!source_ || !isModified()) return true;
  if (source_->isTableServer()) {
    // A table server is addressed by field number when fieldNo_ is positive, otherwise by field
    // name. The modified flag stays set when the server reports a failure, so a later GATHERX
    // tries again.
    source_->FieldPut(fieldNo_, fieldNo_ > 0 ? std::string() : fieldName(), v);
    const bool ok = source_->statusOk();
    if (ok) setModified(false);
    return ok;
  }
  // Other sources are addressed by the widget's object name, and the write always counts as done.
  source_->FieldPut(0, objectName().toStdString(), v);
  setModified(false);
  return true;
}

void SLESTANDARD::SCATTERX() {
  QX_TRACE("SLESTANDARD:SCATTERX");
  if (!source_) return;
  qx::Value v;
  if (source_->isTableServer()) {
    v = source_->FieldGet(fieldNo_, fieldNo_ > 0 ? std::string() : fieldName());
    // Table text is right-trimmed, so padded character fields show without trailing blanks.
    if (v.isText()) v = qx::Value(qx::RTRIM(v.text()));
  } else {
    v = source_->FieldGet(0, objectName().toStdString());
    // A missing value from another source becomes the spec type's empty value, so VALUE formats it
    // by type: "" for C and M, an empty date, 0 or false.
    if (v.isNil() && spec_) {
      switch (spec_->type) {
        case 'C':
        case 'M': v = qx::Value(std::string()); break;
        case 'D': v = qx::Value(qx::Date()); break;
        case 'N': v = qx::Value(0); break;
        case 'L': v = qx::Value(false); break;
        default: break;
      }
    }
  }
  VALUE(v);
}

void SLESTANDARD::postMove(bool next) {
  // Posted rather than done at once, so the move happens after the current key event has been
  // fully handled.
  QCoreApplication::postEvent(this, new QEvent(next ? kMoveNext : kMovePrev));
}

bool SLESTANDARD::event(QEvent* e) {
  if (e->type() == kMoveNext || e->type() == kMovePrev) {
    focusNextPrevChild(e->type() == kMoveNext);
    return true;
  }
  if (e->type() == kRefocus) {
    // The way out stays open: a cancel button keeps the focus it got.
    if (!isVisible() || qx::gui::isCancelButton(QApplication::focusWidget())) return true;
    g_refocusing = true;
    setFocus(Qt::OtherFocusReason);
    g_refocusing = false;
    return true;
  }
  return QLineEdit::event(e);
}

void SLESTANDARD::popupMenu() {
  if (menu_) menu_->popup(mapToGlobal(QPoint(0, 0)));
}

void SLESTANDARD::keyPressEvent(QKeyEvent* e) {
  QX_TRACE("SLESTANDARD:DISPATCH");
  const int key = e->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    postMove(true);
    // The base handler still sees Return before the event is accepted.
    QLineEdit::keyPressEvent(e);
    e->accept();  // no default button: Return only moves on
    return;
  }
  // Up and Down without Alt move to the next or previous field; with Alt they go to the line edit
  // alone.
  if (key == Qt::Key_Down && !(e->modifiers() & Qt::AltModifier)) {
    postMove(true);
  } else if (key == Qt::Key_Up && !(e->modifiers() & Qt::AltModifier)) {
    postMove(false);
  } else if (key == Qt::Key_Menu || (key == Qt::Key_F1 && (e->modifiers() & Qt::ShiftModifier))) {
    popupMenu();
  }
  // Overwrite mode is 2, set for N and D fields on focus. A printable key without Ctrl or Alt,
  // with no selection and the caret before the end, selects the next character so that typing
  // replaces it: "12.05" with the caret at 0 and key 3 gives "32.05".
  if (overwrite_ == 2 && !isReadOnly() && !e->text().isEmpty() && e->text()[0].isPrint() &&
      !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !hasSelectedText() &&
      cursorPosition() < text().size()) {
    setSelection(cursorPosition(), 1);  // the typed character replaces the one at the caret
  }
  QLineEdit::keyPressEvent(e);
  if (key == Qt::Key_Up || key == Qt::Key_Down) e->accept();
}

void SLESTANDARD::keyReleaseEvent(QKeyEvent* e) {
  QX_TRACE("SLESTANDARD:DISPATCH");
  QLineEdit::keyReleaseEvent(e);
  // Only the first block registered for the released key runs.
  for (auto& [code, block] : keys_) {
    if (code == e->key()) {
      if (block) block(*this);
      break;
    }
  }
}

void SLESTANDARD::mousePressEvent(QMouseEvent* e) {
  QX_TRACE("SLESTANDARD:DISPATCH");
  if (e->button() == Qt::RightButton) {
    // No standard edit menu.
    if (rightMouse_) rightMouse_(*this);
    e->accept();
    return;
  }
  QLineEdit::mousePressEvent(e);
}

void SLESTANDARD::mouseReleaseEvent(QMouseEvent* e) { MOUSEBUTTONUP(e); }

void SLESTANDARD::MOUSEBUTTONUP(QMouseEvent* e) {
  QX_TRACE("SLESTANDARD:MOUSEBUTTONUP");
  QLineEdit::mouseReleaseEvent(e);
  // Marks the owner's hook as this routine's current line; the hook runs only when the owner
  // implements MouseButtonUpOwner.
  QX_LINE();
  if (auto* owner = dynamic_cast<MouseButtonUpOwner*>(owner_.data())) owner->ONMOUSEBUTTONUP(*this, *e);
}

void SLESTANDARD::focusInEvent(QFocusEvent* e) {
  QX_TRACE("SLESTANDARD:DISPATCH");
  if (when_) when_(*this);
  // Trimming on entry rewrites the text, so the modified flag is saved and restored and entering a
  // field never counts as an edit. An empty date (".  ." after trimming) gets the full blank mask
  // again. Other text is trimmed, and the caret goes to its end.
  const bool modified = isModified();
  const QString trimmed = trimBlanks(text());
  if (trimmed.isEmpty()) {
    setText(QString());
  } else if (trimmed.startsWith(QLatin1String(".  ."))) {
    setText(QStringLiteral("  .  .    "));
  } else {
    setText(trimmed);
    setCursorPosition(trimmed.size());
  }
  setModified(modified);
  QLineEdit::focusInEvent(e);
  FOCUSCHANGE(true);
}

void SLESTANDARD::focusOutEvent(QFocusEvent* e) {
  QX_TRACE("SLESTANDARD:DISPATCH");
  // Only a move to another control is checked: not a pop-up menu, another
  // window taking the focus, a box the block itself opens, or a cancel
  // button (it has the focus already when this edit loses it).
  const bool leaving = e->reason() != Qt::PopupFocusReason &&
                       e->reason() != Qt::ActiveWindowFocusReason &&
                       !qx::gui::isCancelButton(QApplication::focusWidget());
  // inValid_ blocks re-entry when the block itself moves the focus; without an owner no check
  // runs.
  if (valid_ && leaving && !g_refocusing && !inValid_ && owner_) {
    inValid_ = true;
    const bool ok = valid_(*this);
    inValid_ = false;
    if (!ok) {
      // A refusal is recorded on the owner as VALID false with this field as CURRENTCONTROL. The
      // focus is taken back through a posted kRefocus after this focus change has finished.
      owner_->setProperty("VALID", false);
      owner_->setProperty("CURRENTCONTROL", QVariant::fromValue<QObject*>(this));
      QCoreApplication::postEvent(this, new QEvent(kRefocus));
      QLineEdit::focusOutEvent(e);
      FOCUSCHANGE(false);
      return;
    }
    owner_->setProperty("VALID", true);
  }
  QLineEdit::focusOutEvent(e);
  FOCUSCHANGE(false);
}

void SLESTANDARD::FOCUSCHANGE(bool gained) {
  QX_TRACE("SLESTANDARD:FOCUSCHANGE");
  const char type = spec_ ? spec_->type : '\0';
  // Losing the focus, or any read-only field, shows the unfocused colour, and leaving also ends
  // overwrite mode. Gaining the focus on an editable N or D field turns overwrite mode on; on
  // other fields it is turned off.
  if (!gained || isReadOnly()) {
    applyEditBackground(this, false);
    if (!gained) overwrite_ = 0;
  } else {
    applyEditBackground(this, true);
    overwrite_ = (type == 'N' || type == 'D') ? 2 : 0;
  }
  // On entry the caret goes to the end for numbers and to the start for everything else, with
  // nothing selected.
  if (gained) {
    deselect();
    setCursorPosition(type == 'N' ? text().size() : 0);
  }
}

// ---------------------------------------------------------------------------
// MLESTANDARD

MLESTANDARD::MLESTANDARD(QWidget* owner, int id, QPoint position, QSize size)
    : QPlainTextEdit(owner), id_(id) {
  QX_TRACE("MLESTANDARD:INIT");
  if (!size.isEmpty()) setGeometry(QRect(position, size));
  setTabChangesFocus(true);
  applyEditFont(this);
  applyEditBackground(this, false);
}

std::string MLESTANDARD::TextValue() const {
  QString t = toPlainText();
  // Stored texts use CR LF while the editor holds LF only, so the text converts both ways.
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return t.toStdString();
}

void MLESTANDARD::TextValue(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  setPlainText(t);
}

void MLESTANDARD::READONLY(bool on) {
  QX_TRACE("MLESTANDARD:READONLY:ASSIGN");
  setReadOnly(on);
  applyEditBackground(this, false);
}

void MLESTANDARD::ContextMenu(QMenu* menu) {
  if (menu_) QObject::disconnect(menu_, nullptr, this, nullptr);
  menu_ = menu;
  if (menu) {
    QObject::connect(menu, &QMenu::triggered, this,
                     [this](QAction* a) {
                       QX_TRACE("MLESTANDARD:DISPATCH");
                       pasteSnippet(snippetOf(a));
                     });
  }
}

void MLESTANDARD::pasteSnippet(const QString& snippet) {
  QString s = snippet;
  // Semicolons in a snippet become line breaks. The blank test follows snippetInsert, so a start
  // at 0 needs no blank.
  s.replace(QLatin1Char(';'), QLatin1Char('\n'));
  QTextCursor c = textCursor();
  const QString all = toPlainText();
  const int start = c.selectionStart();
  const bool blank = start <= 0 || all[start - 1] == QLatin1Char(' ');
  c.insertText(blank ? s : QLatin1Char(' ') + s);
  setTextCursor(c);
}

void MLESTANDARD::keyPressEvent(QKeyEvent* e) {
  QX_TRACE("MLESTANDARD:DISPATCH");
  const int key = e->key();
  // The Menu key or Shift+F1 opens the snippet menu at the field's top-left corner, and the key
  // still goes on to the editor.
  if ((key == Qt::Key_Menu || (key == Qt::Key_F1 && (e->modifiers() & Qt::ShiftModifier))) &&
      menu_) {
    menu_->popup(mapToGlobal(QPoint(0, 0)));
  }
  QPlainTextEdit::keyPressEvent(e);
}

void MLESTANDARD::focusInEvent(QFocusEvent* e) {
  QX_TRACE("MLESTANDARD:DISPATCH");
  QPlainTextEdit::focusInEvent(e);
  FOCUSCHANGE(true);
}

void MLESTANDARD::focusOutEvent(QFocusEvent* e) {
  QX_TRACE("MLESTANDARD:DISPATCH");
  QPlainTextEdit::focusOutEvent(e);
  FOCUSCHANGE(false);
}

void MLESTANDARD::FOCUSCHANGE(bool gained) {
  QX_TRACE("MLESTANDARD:FOCUSCHANGE");
  applyEditBackground(this, gained && !isReadOnly());
}

// ---------------------------------------------------------------------------
// CMBSTANDARD

CMBSTANDARD::CMBSTANDARD(QWidget* owner, int id, QPoint position, QSize size)
    : QComboBox(owner), owner_(owner), id_(id) {
  QX_TRACE("CMBSTANDARD:INIT");
  if (!size.isEmpty()) setGeometry(QRect(position, size));
  applyEditFont(this);
  // Held at this height, also when the form places it afterwards.
  QX_LINE();
  setFixedHeight(kEditHeight);
  // The list takes the room down to the total height, not a count of rows.
  setMaxVisibleItems(kDropDownHeight);
  applyEditBackground(this, false);
}

void CMBSTANDARD::showPopup() {
  QComboBox::showPopup();
  // The popup's top-level window; nothing is changed when there is none or when it is the combo's
  // own window.
  QWidget* list = view() ? view()->window() : nullptr;
  if (!list || list == window()) return;
  // room is kDropDownHeight less the field's own height, and a list that fits is left where it was
  // placed.
  const int room = kDropDownHeight - height();
  if (list->height() <= room) return;
  QRect r = list->geometry();
  // Shown above the field for want of room below: it keeps its lower edge.
  if (r.top() < mapToGlobal(QPoint(0, 0)).y()) r.setTop(r.bottom() - room + 1);
  else r.setHeight(room);
  list->setGeometry(r);
}

void CMBSTANDARD::focusInEvent(QFocusEvent* e) {
  QComboBox::focusInEvent(e);
  FOCUSCHANGE(true);
}

void CMBSTANDARD::focusOutEvent(QFocusEvent* e) {
  QComboBox::focusOutEvent(e);
  FOCUSCHANGE(false);
}

void CMBSTANDARD::FOCUSCHANGE(bool gained) {
  QX_TRACE("CMBSTANDARD:FOCUSCHANGE");
  // The owner's read-only state comes from a gui::Window, otherwise from a READONLY property. With
  // neither, the focus alone decides the colour.
  std::optional<bool> ownerReadOnly;
  if (auto* w = dynamic_cast<qx::gui::Window*>(owner_.data())) {
    ownerReadOnly = w->readOnly();
  } else if (owner_ && owner_->property("READONLY").isValid()) {
    ownerReadOnly = owner_->property("READONLY").toBool();
  }
  const bool focus = ownerReadOnly ? (gained && !*ownerReadOnly) : gained;
  applyEditBackground(this, focus);
}

}  // namespace qx::ui
