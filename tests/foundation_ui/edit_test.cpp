/*
 * Tests the edit, multi-line edit and combo controls by sending synthetic key, mouse and focus
 * events to real shown widgets, then checking focus, text, caret, palette colours and calls into
 * bound objects. The fixture sets the named font and brush globals and builds a form of three
 * single-line edits; tests add any other controls they need. Several focus moves are posted rather
 * than done inside the key handler, so tests call settle() to run the event loop before checking
 * where focus went. FakeServer keeps one record in two maps and counts writes, so scatter and
 * gather can be checked. ListeningForm records the mouse releases its edits pass up to it. The
 * last test checks snippetInsert's blank rule without any widget.
 */
#include "foundation/ui/editcontrols.h"

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "foundation/ui/palettes.h"
#include "platform/gui/shell.h"

#include "platform/gui/app.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

using namespace qx::ui;

namespace {

// SetUp calls this before building any widget, because Qt needs an application object to exist
// before a QWidget can be created.
void ensureApp() { qx::gui::ensureQtApplication(); }

// Keyboard and mouse input sent to a widget as the window system would.
namespace input {
// Example: Key_A + 2 with Shift gives 'c' upper-cased to "C". Qt's Key_0..Key_9 share their codes
// with the ASCII digits, so the key value is itself the character. Return and Enter both carry
// "\r". Any other key carries empty text.
QString keyText(int key, Qt::KeyboardModifiers mods) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    const QChar ch(static_cast<char16_t>('a' + (key - Qt::Key_A)));
    return (mods & Qt::ShiftModifier) ? QString(ch.toUpper()) : QString(ch);
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(static_cast<char16_t>(key)));
  if (key == Qt::Key_Return) return QStringLiteral("\r");
  if (key == Qt::Key_Enter) return QStringLiteral("\r");
  return {};
}
// A non-empty text argument overrides the derived one. sendEvent delivers at once, so the
// control's handler has run by the time this returns.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
  if (text.isEmpty()) text = keyText(key, mods);
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &e);
}
void release(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
  if (text.isEmpty()) text = keyText(key, mods);
  QKeyEvent e(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &e);
}
// Both halves are needed because some handlers act only on release; the key table test checks
// this.
void click(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  press(w, key, mods);
  release(w, key, mods);
}
void type(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    // Letters map back to their Key_A offset and digits to their own code; anything else becomes
    // Key_unknown. The character itself is always passed as the event text, so punctuation still
    // reaches the control as typed text.
    const int key = ch.isLetter() ? Qt::Key_A + (ch.toLower().unicode() - 'a')
                                  : (ch.isDigit() ? int(ch.unicode()) : int(Qt::Key_unknown));
    const Qt::KeyboardModifiers mods = ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    press(w, key, mods, QString(ch));
    release(w, key, mods, QString(ch));
  }
}
// The point (3, 3) lies inside the widget. The press lists the button as held, and the release
// lists no held buttons, as the window system reports them.
void mouseClick(QWidget* w, Qt::MouseButton button) {
  const QPointF pos(3, 3);
  QMouseEvent down(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &up);
}
}  // namespace input

// kFocus is the same RGB the fixture puts into BRUSHFOCUS, and tests compare each control's Base
// palette colour against these two.
const QColor kFocus(158, 211, 253);
const QColor kNotFocus(255, 255, 255);

// A form with three single-line edits, a multi-line edit and a button,
// and the named values the start sequence sets.
class EditForm : public ::testing::Test {
protected:
  // The globals are set before any edit is constructed, so the controls can find them.
  // processEvents lets show and activation finish; until the window is active, setFocus would not
  // give focus.
  void SetUp() override {
    ensureApp();
    qx::SETGLOBAL("EDITFONT", std::make_shared<FONT>(QStringLiteral("Courier New"), 9));
    qx::SETGLOBAL("BRUSHFOCUS", std::make_shared<BRUSH>(COLOR(158, 211, 253)));
    qx::SETGLOBAL("BRUSHNOTFOCUS", std::make_shared<BRUSH>(COLOR::predefined(7)));
    form = std::make_unique<QWidget>();
    auto* lay = new QVBoxLayout(form.get());
    a = new SLESTANDARD(form.get(), 101);
    b = new SLESTANDARD(form.get(), 102);
    c = new SLESTANDARD(form.get(), 103);
    a->setObjectName(QStringLiteral("a"));
    b->setObjectName(QStringLiteral("b"));
    c->setObjectName(QStringLiteral("c"));
    lay->addWidget(a);
    lay->addWidget(b);
    lay->addWidget(c);
    form->show();
    form->activateWindow();
    QApplication::processEvents();
  }
  // The form goes first, and with it every control Qt-parented to it. Only then are the globals
  // released.
  void TearDown() override {
    form.reset();
    qx::AXITGLOBAL();
  }
  // Lets posted focus moves happen.
  void settle() { QApplication::processEvents(); }
  // TabFocusReason makes this look like a user move between fields, which is the kind of move the
  // valid-block checks react to.
  void focus(QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    settle();
  }
  // Base is the palette role the focus colouring is read back from.
  QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }

  std::unique_ptr<QWidget> form;
  SLESTANDARD* a = nullptr;
  SLESTANDARD* b = nullptr;
  SLESTANDARD* c = nullptr;
};

// Return, Enter and Down move forward, and Up moves back. The first and last fields wrap: Down or
// Return from c lands on a, and Up from a lands on c.
TEST_F(EditForm, ReturnAndDownMoveOnUpMovesBackWrappingAtTheEnds) {
  const std::map<std::string, SLESTANDARD*> byName{{"a", a}, {"b", b}, {"c", c}};
  const struct {
    const char* from;
    Qt::Key key;
    const char* to;
  } cases[] = {
      {"a", Qt::Key_Return, "b"}, {"b", Qt::Key_Enter, "c"}, {"a", Qt::Key_Down, "b"},
      {"b", Qt::Key_Down, "c"},   {"c", Qt::Key_Down, "a"},  {"c", Qt::Key_Return, "a"},
      {"c", Qt::Key_Up, "b"},     {"b", Qt::Key_Up, "a"},    {"a", Qt::Key_Up, "c"},
  };
  for (const auto& k : cases) {
    SLESTANDARD* from = byName.at(k.from);
    focus(from);
    ASSERT_TRUE(from->hasFocus()) << k.from;
    input::click(from, k.key);
    // The move is posted: it has not happened while the key was handled.
    EXPECT_TRUE(from->hasFocus()) << k.from;
    settle();
    EXPECT_TRUE(byName.at(k.to)->hasFocus()) << k.from << " key " << k.key << " -> " << k.to;
  }
}

// Return in a single-line edit moves focus instead of clicking the form's default button. In the
// multi-line edit, Return inserts a line break and Down stays inside the text. TextValue reports
// and accepts "\r\n" breaks, while the widget itself holds "\n".
TEST_F(EditForm, ReturnDoesNotPressTheDefaultButtonAndMultiLineKeepsReturn) {
  auto* ok = new QPushButton(QStringLiteral("OK"), form.get());
  ok->setDefault(true);
  int clicks = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
  auto* mle = new MLESTANDARD(form.get(), 104);
  form->layout()->addWidget(mle);
  form->layout()->addWidget(ok);
  settle();
  focus(a);
  input::click(a, Qt::Key_Return);
  settle();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(b->hasFocus());

  focus(mle);
  input::type(mle, QStringLiteral("eins"));
  input::click(mle, Qt::Key_Return);
  input::type(mle, QStringLiteral("zwei"));
  input::click(mle, Qt::Key_Down);
  settle();
  EXPECT_TRUE(mle->hasFocus());
  EXPECT_EQ(mle->TextValue(), "eins\r\nzwei");
  mle->TextValue("x\r\ny");
  EXPECT_EQ(mle->toPlainText(), QStringLiteral("x\ny"));
}

// The limit cuts typed input: limit 5 with 8 letters typed keeps "abcde", and input shorter than
// the limit is kept whole. The getter returns the limit that was set.
TEST_F(EditForm, CharacterLimit) {
  const struct {
    int limit;
    const char* typed;
    const char* want;
  } cases[] = {{5, "abcdefgh", "abcde"}, {3, "ab", "ab"}, {1, "xyz", "x"}};
  for (const auto& k : cases) {
    a->clear();
    a->TextLimit(k.limit);
    focus(a);
    input::type(a, QString::fromLatin1(k.typed));
    EXPECT_EQ(a->TextValue(), k.want) << k.limit;
    EXPECT_EQ(a->TextLimit(), k.limit);
  }
}

// On focus gain, numeric 'N' and date 'D' fields get overwrite mode 2 and other types get 0. With
// the caret at 0, "9" replaces the first character only in mode 2, so "01.02.2026" becomes
// "91.02.2026", while "123" in a 'C' field becomes "9123". Leaving the field always drops back to
// mode 0.
TEST_F(EditForm, OverwriteModeForNumbersAndDatesInsertOtherwise) {
  const struct {
    char type;
    const char* text;
    int overwrite;
    const char* after;  // "9" typed with the caret at the start
  } cases[] = {
      {'N', "123", 2, "923"},
      {'D', "01.02.2026", 2, "91.02.2026"},
      {'C', "123", 0, "9123"},
      {'M', "abc", 0, "9abc"},
  };
  for (const auto& k : cases) {
    b->setFieldSpec(FieldSpec{k.type, 10, 0});
    b->TextValue(k.text);
    focus(b);
    EXPECT_EQ(b->overwriteMode(), k.overwrite) << k.type;
    b->setCursorPosition(0);
    input::click(b, Qt::Key_9);
    EXPECT_EQ(b->TextValue(), k.after) << k.type;
    focus(a);
    EXPECT_EQ(b->overwriteMode(), 0);
  }
  // Typing at the end of a numeric field appends.
  b->setFieldSpec(FieldSpec{'N', 5, 0});
  // In overwrite mode at the end of the text there is nothing to replace, so "12" plus "3" gives
  // "123".
  b->TextValue("12");
  focus(b);
  input::click(b, Qt::Key_3);
  EXPECT_EQ(b->TextValue(), "123");
}

// Focus gain tidies the text by type. With no spec or with 'C', blanks are trimmed and the caret
// goes to 0. 'N' is trimmed with the caret placed at the end, for example position 4 after "3,50".
// 'D' keeps, or pads out to, the full ten-character mask "  .  .    ". In every case no text is
// left selected.
TEST_F(EditForm, TextAndCaretOnFocusGain) {
  const struct {
    std::optional<char> type;
    const char* text;
    const char* want;
    int caret;
  } cases[] = {
      {std::nullopt, "   ", "", 0},
      {'C', "  Meier  ", "Meier", 0},
      {'N', "   12", "12", 2},
      {'N', "  3,50 ", "3,50", 4},
      {'D', "  .  .    ", "  .  .    ", 0},
      {'D', ".  .", "  .  .    ", 0},
      {'C', "", "", 0},
  };
  for (const auto& k : cases) {
    b->setFieldSpec(k.type ? std::optional<FieldSpec>(FieldSpec{*k.type, 10, 0}) : std::nullopt);
    b->setText(QString::fromLatin1(k.text));
    focus(b);
    EXPECT_EQ(b->TextValue(), k.want) << "'" << k.text << "'";
    EXPECT_EQ(b->cursorPosition(), k.caret) << "'" << k.text << "'";
    EXPECT_FALSE(b->hasSelectedText());
    focus(a);
  }
}

// A read-only edit still takes focus but keeps the not-focus colour and gets no overwrite mode.
// Clearing READONLY while it has focus does not recolour it. The multi-line edit changes colour
// only on its next focus gain after READONLY is set.
TEST_F(EditForm, FocusColoursFontAndReadOnly) {
  EXPECT_EQ(a->font().pixelSize(), 12);  // Courier New 9 at 96 dpi
  focus(a);
  EXPECT_EQ(base(a), kFocus);
  EXPECT_EQ(base(b), kNotFocus);
  focus(b);
  EXPECT_EQ(base(a), kNotFocus);
  EXPECT_EQ(base(b), kFocus);
  c->READONLY(true);
  focus(c);
  EXPECT_TRUE(c->hasFocus());
  EXPECT_EQ(base(c), kNotFocus);
  EXPECT_EQ(c->overwriteMode(), 0);
  c->READONLY(false);
  EXPECT_EQ(base(c), kNotFocus);

  auto* mle = new MLESTANDARD(form.get());
  form->layout()->addWidget(mle);
  focus(mle);
  EXPECT_EQ(base(mle), kFocus);
  mle->READONLY(true);
  focus(a);
  focus(mle);
  EXPECT_EQ(base(mle), kNotFocus);
}

// A right click runs the registered block exactly once, and no pop-up is open afterwards because
// the context-menu policy is NoContextMenu.
TEST_F(EditForm, RightClickOpensNoMenuButRunsItsBlock) {
  int right = 0;
  a->SETRIGHTMOUSEKEY([&](SLESTANDARD&) { ++right; });
  input::mouseClick(a, Qt::RightButton);
  settle();
  EXPECT_EQ(right, 1);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(a->contextMenuPolicy(), Qt::NoContextMenu);
}

// Triggering a menu action inserts the action's data at the caret. A blank goes before it only
// after a letter: "Max" at 3 gives "Max fehlt", and "ab" at 0 gives "fehltab". The Menu key and
// Shift+F1 both open the attached menu. In the multi-line edit, ';' in a snippet becomes a line
// break.
TEST_F(EditForm, SnippetsPastedWithABlankAfterALetter) {
  QMenu menu;
  QAction* act = menu.addAction(QStringLiteral("Schnipsel"));
  act->setData(QStringLiteral("fehlt"));
  a->ContextMenu(&menu);
  const struct {
    const char* text;
    int caret;
    const char* want;
  } cases[] = {{"Max", 3, "Max fehlt"}, {"Max ", 4, "Max fehlt"}, {"", 0, "fehlt"}, {"ab", 0, "fehltab"}};
  for (const auto& k : cases) {
    a->setText(QString::fromLatin1(k.text));
    a->setCursorPosition(k.caret);
    act->trigger();
    EXPECT_EQ(a->TextValue(), k.want) << k.text;
  }
  // Apps key shows the menu.
  focus(a);
  input::click(a, Qt::Key_Menu);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  input::click(a, Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();

  MLESTANDARD mle(form.get());
  mle.TextValue("Raum");
  mle.moveCursor(QTextCursor::End);
  mle.pasteSnippet(QStringLiteral("A;B"));
  EXPECT_EQ(mle.TextValue(), "Raum A\r\nB");
}

// When the same key is registered twice, only the first block runs. Nothing happens on press, and
// the block runs on release with the control itself, whose object name is "a".
TEST_F(EditForm, KeyTableRunsTheFirstBlockOnRelease) {
  std::string seen;
  a->SETKEY(Qt::Key_F2, [&](SLESTANDARD& s) { seen += "1" + s.objectName().toStdString(); });
  a->SETKEY(Qt::Key_F2, [&](SLESTANDARD&) { seen += "2"; });
  focus(a);
  input::press(a, Qt::Key_F2);
  EXPECT_EQ(seen, "");
  input::release(a, Qt::Key_F2);
  EXPECT_EQ(seen, "1a");
}

// WHENBLOCK runs once when its field gains focus. VALIDBLOCK is accepted only when the owner has
// both the VALID and CURRENTCONTROL properties. A refused leave sends focus back, clears VALID and
// names the refusing control in CURRENTCONTROL; an accepted leave sets VALID again.
TEST_F(EditForm, WhenAndValidBlocks) {
  int when = 0;
  b->WHENBLOCK([&](SLESTANDARD& s) {
    ++when;
    EXPECT_EQ(&s, b);
  });
  focus(b);
  EXPECT_EQ(when, 1);

  // The owner lacks VALID and CURRENTCONTROL: not allowed.
  EXPECT_FALSE(a->VALIDBLOCK([](SLESTANDARD&) { return true; }));
  form->setProperty("VALID", true);
  // A null QObject* value still creates the property, which is enough for VALIDBLOCK to accept a
  // block.
  form->setProperty("CURRENTCONTROL", QVariant::fromValue<QObject*>(nullptr));
  bool accept = false;
  int runs = 0;
  ASSERT_TRUE(a->VALIDBLOCK([&](SLESTANDARD&) {
    ++runs;
    return accept;
  }));
  focus(a);
  focus(b);  // refused: the focus comes back
  EXPECT_TRUE(a->hasFocus());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(form->property("VALID").toBool());
  EXPECT_EQ(form->property("CURRENTCONTROL").value<QObject*>(), a);
  accept = true;
  focus(b);
  EXPECT_TRUE(b->hasFocus());
  EXPECT_TRUE(form->property("VALID").toBool());

  // Two refusing fields do not pass the focus back and forth.
  c->VALIDBLOCK([&](SLESTANDARD&) { return false; });
  accept = false;
  focus(a);
  focus(c);
  focus(c);
  settle();
  // With a and c both refusing, focus must end on one of them and stay there across further
  // event-loop runs instead of bouncing between them.
  EXPECT_TRUE(a->hasFocus() || c->hasFocus());
  settle();
  const bool aHas = a->hasFocus();
  settle();
  EXPECT_EQ(a->hasFocus(), aHas);  // stable, no ping-pong

  // Focus taken by a pop-up or another window is no move: no check.
  accept = false;
  c->VALIDBLOCK([](SLESTANDARD&) { return true; });
  focus(a);
  ASSERT_TRUE(a->hasFocus());
  const int before = runs;
  // These focus-out events are sent straight to a, with no real focus change. Neither the Popup
  // nor the ActiveWindow reason may run a's valid block.
  QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(a, &popup);
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(a, &away);
  settle();
  EXPECT_EQ(runs, before);

  // A cancel button of the form can always be reached, and going there checks nothing.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, form.get());
  form->layout()->addWidget(buttons);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // Focus policy is raised so that setFocus can reach both buttons. Going to OK is refused by a's
  // valid block, while Cancel is reached with no block run.
  cancel->setFocusPolicy(Qt::StrongFocus);
  ok->setFocusPolicy(Qt::StrongFocus);
  focus(a);
  ASSERT_TRUE(a->hasFocus());
  focus(ok);
  EXPECT_TRUE(a->hasFocus());  // refused
  const int beforeCancel = runs;
  focus(cancel);
  EXPECT_TRUE(cancel->hasFocus());
  EXPECT_EQ(runs, beforeCancel);
  form.reset();  // before the blocks' captured locals go
}

// A table server of one record.
class FakeServer : public qx::ui::FieldBinding {
public:
  bool server = true;
  bool ok = true;
  std::map<std::string, qx::Value> byName;
  std::map<int, qx::Value> byNumber;
  int puts = 0;
  bool isTableServer() const override { return server; }
  qx::Value FieldGet(int no, const std::string& name) override {
    return no > 0 ? byNumber[no] : byName[name];
  }
  void FieldPut(int no, const std::string& name, const qx::Value& v) override {
    ++puts;
    (no > 0 ? byNumber[no] : byName[name]) = v;
  }
  bool statusOk() const override { return ok; }
};

// Scatter trims the trailing blanks of a padded text and shows the number 1 as "1", leaving the
// field unmodified. Gather writes only modified fields: none at first, then one write each after
// typing, which makes puts 2. A failing server status makes GATHERX return false. Binding with no
// name looks the field up by its object name, "c".
TEST_F(EditForm, ScatterAndGatherThroughAFieldBinding) {
  FakeServer srv;
  srv.byName["ZUNAME_S"] = qx::Value("Meier               ");
  srv.byNumber[4] = qx::Value(1);
  a->setFieldSpec(FieldSpec{'C', 20, 0});
  a->bind(&srv, 0, "ZUNAME_S");
  b->setFieldSpec(FieldSpec{'N', 1, 0});
  b->bind(&srv, 4);
  a->SCATTERX();
  b->SCATTERX();
  EXPECT_EQ(a->TextValue(), "Meier");
  EXPECT_EQ(b->TextValue(), "1");
  EXPECT_FALSE(a->isModified());

  // Nothing modified: nothing written, success.
  EXPECT_TRUE(a->GATHERX());
  EXPECT_TRUE(b->GATHERX());
  EXPECT_EQ(srv.puts, 0);

  focus(a);
  // end(false) moves the caret to the end without selecting, so the typed "x" is appended.
  a->end(false);
  input::type(a, QStringLiteral("x"));
  focus(b);
  b->selectAll();
  input::type(b, QStringLiteral("0"));
  EXPECT_TRUE(a->GATHERX());
  EXPECT_TRUE(b->GATHERX());
  EXPECT_EQ(srv.byName["ZUNAME_S"].text(), "Meierx");
  EXPECT_TRUE(srv.byNumber[4].isNumber());
  EXPECT_EQ(srv.byNumber[4].number(), 0.0);
  EXPECT_EQ(srv.puts, 2);

  // An error status of the server is the result.
  srv.ok = false;
  a->insert(QStringLiteral("y"));
  EXPECT_FALSE(a->GATHERX());

  // Bound by its own name when no data-field name is given.
  c->setFieldSpec(FieldSpec{'D', 8, 0});
  srv.byName["c"] = qx::Value(qx::Date(2026, 12, 14));
  c->bind(&srv);
  c->SCATTERX();
  EXPECT_EQ(c->TextValue(), "14.12.2026");
  EXPECT_EQ(c->VALUE().date(), qx::Date(2026, 12, 14));
}

// src is not a table server and has no entry under "a", so each scatter gets a default Value. Each
// type shows its own empty form: "" for 'C' and 'M', the date mask, "0" for 'N' and "F" for 'L',
// and VALUE() reports the matching kind.
TEST_F(EditForm, ScatterOfAnEmptyValueByFieldType) {
  FakeServer src;
  src.server = false;
  const struct {
    char type;
    qx::Kind kind;
    const char* text;
  } cases[] = {{'C', qx::Kind::Text, ""}, {'M', qx::Kind::Text, ""}, {'D', qx::Kind::Date, "  .  .    "},
               {'N', qx::Kind::Number, "0"}, {'L', qx::Kind::Logical, "F"}};
  for (const auto& k : cases) {
    a->setText(QStringLiteral("alt"));
    a->setFieldSpec(FieldSpec{k.type, 10, 0});
    a->bind(&src);
    a->SCATTERX();
    EXPECT_EQ(a->TextValue(), k.text) << k.type;
    EXPECT_EQ(a->VALUE().kind(), k.kind) << k.type;
  }
}

// Without a READONLY property on the owner, the combo is coloured by focus alone. While the
// owner's READONLY is true, the combo takes focus but keeps the not-focus colour.
TEST_F(EditForm, ComboFocusColoursFollowTheOwnersReadOnlyState) {
  auto* combo = new CMBSTANDARD(form.get(), 105);
  form->layout()->addWidget(combo);
  combo->setFocusPolicy(Qt::StrongFocus);
  settle();
  focus(combo);
  EXPECT_EQ(base(combo), kFocus);  // owner without READONLY: by the focus alone
  focus(a);
  EXPECT_EQ(base(combo), kNotFocus);
  form->setProperty("READONLY", true);
  focus(combo);
  EXPECT_TRUE(combo->hasFocus());
  EXPECT_EQ(base(combo), kNotFocus);
  form->setProperty("READONLY", false);
  focus(a);
  focus(combo);
  EXPECT_EQ(base(combo), kFocus);
  EXPECT_EQ(combo->font().pixelSize(), 12);
}

// A form that hears of mouse releases over its edits.
class ListeningForm : public QWidget, public MouseButtonUpOwner {
public:
  // One entry per call, in the order the calls arrive.
  struct Heard {
    SLESTANDARD* control;
    Qt::MouseButton button;
    std::string routine;  // the routine running when the owner is called
  };
  // innermostRoutine() is read during the call, so the test can see which control routine is
  // running when the owner is called.
  void ONMOUSEBUTTONUP(SLESTANDARD& control, QMouseEvent& event) override {
    heard.push_back({&control, event.button(), qx::innermostRoutine()});
  }
  std::vector<Heard> heard;
};

// Only a control whose direct owner listens reports: the nested edit's parent is a plain widget,
// and a sits in the fixture's plain form. Left then right on field gives exactly two entries.
TEST_F(EditForm, MouseReleaseReachesAnOwnerThatListens) {
  ListeningForm owner;
  auto* field = new SLESTANDARD(&owner, 110, QPoint(5, 5), QSize(100, 20));
  auto* inner = new QWidget(&owner);
  auto* nested = new SLESTANDARD(inner, 111);  // its owner does not listen
  owner.show();
  settle();
  input::mouseClick(field, Qt::LeftButton);
  input::mouseClick(field, Qt::RightButton);
  input::mouseClick(nested, Qt::LeftButton);
  input::mouseClick(a, Qt::LeftButton);  // a plain form: nothing to call
  ASSERT_EQ(owner.heard.size(), 2u);
  EXPECT_EQ(owner.heard[0].control, field);
  EXPECT_EQ(owner.heard[0].button, Qt::LeftButton);
  EXPECT_EQ(owner.heard[1].button, Qt::RightButton);
  EXPECT_EQ(owner.heard[0].routine, "SLESTANDARD:MOUSEBUTTONUP");
}

// The edit part stays 15 pixels high whether the height is requested at construction or later
// through setGeometry. A long list opens below the field, and the field's height plus the list's
// height make up kDropDownHeight. A two-item list is shorter than that.
TEST_F(EditForm, ComboEditPartIs15HighAndItsListDropsTo200) {
  auto* combo = new CMBSTANDARD(form.get(), 106, QPoint(10, 20), QSize(120, 60));
  EXPECT_EQ(combo->geometry(), QRect(10, 20, 120, 15));
  combo->setGeometry(10, 20, 120, 80);  // a form placing it keeps the height
  EXPECT_EQ(combo->geometry(), QRect(10, 20, 120, 15));
  combo->show();
  for (int i = 0; i < 60; ++i) combo->addItem(QStringLiteral("Eintrag %1").arg(i));
  combo->showPopup();
  settle();
  QWidget* list = combo->view()->window();
  ASSERT_NE(list, form.get());
  ASSERT_TRUE(list->isVisible());
  const int top = combo->mapToGlobal(QPoint(0, 0)).y();
  // Below the field, down to 200 pixels from the field's top.
  EXPECT_GE(list->geometry().top(), top + combo->height() - 1);
  EXPECT_EQ(list->height(), CMBSTANDARD::kDropDownHeight - CMBSTANDARD::kEditHeight);
  combo->hidePopup();
  // A short list stays as short as its items.
  combo->clear();
  combo->addItems({QStringLiteral("eins"), QStringLiteral("zwei")});
  combo->showPopup();
  settle();
  EXPECT_LT(combo->view()->window()->height(), CMBSTANDARD::kDropDownHeight - CMBSTANDARD::kEditHeight);
  combo->hidePopup();
}

// Moves wrap within the data window holding the field: Return from y, the last field there, goes
// back to x, and the field in the second data window never receives focus.
TEST_F(EditForm, FocusMovesStayInsideTheirDataWindow) {
  qx::gui::ShellWindow shell;
  shell.resize(800, 600);
  shell.show();
  auto* first = new qx::gui::DataWindow(&shell);
  auto* second = new qx::gui::DataWindow(&shell);
  auto* x = new SLESTANDARD(first);
  auto* y = new SLESTANDARD(first);
  auto* other = new SLESTANDARD(second);
  x->setGeometry(5, 5, 100, 20);
  y->setGeometry(5, 30, 100, 20);
  other->setGeometry(5, 5, 100, 20);
  second->showWindow();
  first->showWindow();
  shell.activateWindow();
  settle();
  focus(x);
  ASSERT_TRUE(x->hasFocus());
  input::click(x, Qt::Key_Down);
  settle();
  EXPECT_TRUE(y->hasFocus());
  input::click(y, Qt::Key_Return);
  settle();
  EXPECT_TRUE(x->hasFocus());  // wrapped inside the data window
  input::click(x, Qt::Key_Up);
  settle();
  EXPECT_TRUE(y->hasFocus());
  EXPECT_FALSE(other->hasFocus());
}

// snippetInsert returns the piece to insert at start, not the whole text. A blank leads the piece
// only when the character before start is a letter: "a" at 1 gives " s", while "a " at 2, "a b" at
// 2 and an empty text give "s".
TEST(EditSnippet, BlankRule) {
  const struct {
    const char* text;
    int start;
    const char* want;
  } cases[] = {{"", 0, "s"}, {"a", 1, " s"}, {"a ", 2, "s"}, {"ab", 1, " s"}, {"a b", 2, "s"}};
  for (const auto& k : cases) {
    EXPECT_EQ(qx::ui::snippetInsert(QString::fromLatin1(k.text), k.start, QStringLiteral("s")),
              QString::fromLatin1(k.want))
        << k.text << "@" << k.start;
  }
}

}  // namespace
