/*
 * Stores and restores where a window sits as ten comma-separated numbers in the settings file.
 * LOADWINDOWPLACEMENT reads the entry, parsePlacement checks and splits it, and SetWindowPlacement
 * applies it to the placed widget, which is the MDI frame or the window itself.
 * SAVEWINDOWPLACEMENT goes the other way, through GetWindowPlacement and placementText. A
 * PlacementTracker, attached as a child object by trackPlacement, keeps the last normal rectangle
 * and whether a minimised window was maximised before. That lets a maximised or minimised window
 * still save the rectangle it would restore to.
 */
#include "foundation/ui/placement.h"

#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/strings.h"
#include "platform/gui/shell.h"
#include "foundation/trace.h"

#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace qx::ui {

namespace {

constexpr char kEntry[] = "Position";

// The three operations of the settings-file class the placement uses.
class FABINIFILE {
public:
  explicit FABINIFILE(const std::string& path) : ini_(path) {}
  // Trailing blanks removed; "" when the entry is missing.
  std::string GetString(std::string_view section, std::string_view entry) const {
    std::string s = ini_.GETSTRING(section, entry);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void WriteString(std::string_view section, std::string_view entry, std::string_view text) {
    ini_.WRITESTRING(section, entry, text);
  }
  void DeleteEntry(std::string_view section, std::string_view entry) {
    ini_.DELETEENTRY(section, entry);
  }

private:
  INIFILE ini_;
};

// The settings file, or nothing while its folder or name is not known.
std::optional<std::string> settingsPath() {
  const std::string folder = globalSettingsFolder();
  const std::string file = globalText("QXINIDATEI");
  if (folder.empty() || file.empty()) return std::nullopt;
  return folder + file;
}

// leadingNumber can return up to the unsigned 32-bit maximum, so signed fields need this second
// clamp: 3000000000 becomes 2147483647.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Top-level widgets are measured with frameGeometry, which includes the window decoration. Child
// widgets use geometry, relative to their parent.
bool isTopLevel(QWidget* w) { return w->isWindow(); }

// Watches a placed widget: remembers its last normal rectangle, whether a
// minimised window was maximised before, and finishes a frame rectangle
// given to a top-level window before its frame was known.
class PlacementTracker : public QObject {
public:
  // Being a child of the widget, the tracker is destroyed with it. trackerOf finds it by its
  // object name. note() records the current rectangle at once, so a window that never moves still
  // has one.
  explicit PlacementTracker(QWidget* w) : QObject(w), w_(w) {
    setObjectName(QStringLiteral("qx_placement_tracker"));
    w->installEventFilter(this);
    note();
  }
  QRect normal() const { return normal_; }
  void set(const QRect& r) { normal_ = r; }
  bool restoreToMaximized() const { return restoreMax_; }
  void setPendingFrame(const QRect& r) { pendingFrame_ = r; }

protected:
  // Returns false in every case, so the widget itself still receives each event.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj != w_) return false;
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        note();
        break;
      case QEvent::WindowStateChange: {
        const auto old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
        // restoreMax_ is decided only on entering the minimised state, from the state just left.
        // Maximised then minimised gives true, normal then minimised gives false, and any state
        // that is not minimised clears it.
        if (w_->windowState() & Qt::WindowMinimized) {
          if (!(old & Qt::WindowMinimized)) restoreMax_ = (old & Qt::WindowMaximized) != 0;
        } else {
          restoreMax_ = false;
        }
        break;
      }
      case QEvent::Show:
        // The pending frame is cleared before it is used, so it is applied on the first show only.
        if (pendingFrame_.isValid()) {
          const QRect r = pendingFrame_;
          pendingFrame_ = QRect();
          // The decoration size is only reliable now. For example, a stored 800x600 frame with a
          // 16x39 decoration gives a 784x561 widget, and the move then puts the frame's top-left
          // corner at the stored point.
          const QSize extra = w_->frameGeometry().size() - w_->size();
          w_->resize(r.size() - extra);
          w_->move(r.topLeft());
        }
        break;
      default:
        break;
    }
    return false;
  }

private:
  // Skipping maximised, minimised and full-screen states keeps normal_ at the last normal
  // rectangle while the window is in one of them.
  void note() {
    if (w_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
      return;
    }
    normal_ = isTopLevel(w_) ? w_->frameGeometry() : w_->geometry();
  }
  QWidget* w_;
  QRect normal_;
  QRect pendingFrame_;
  bool restoreMax_ = false;
};

// Only a direct child with the tracker's name counts; the result is null when none has been
// attached.
PlacementTracker* trackerOf(QWidget* placed) {
  return placed->findChild<PlacementTracker*>(QStringLiteral("qx_placement_tracker"),
                                              Qt::FindDirectChildrenOnly);
}

}  // namespace

// Example: "  -12abc" gives -12, and text without digits gives 0. Digit runs are capped at 2^33 so
// a long run cannot overflow. The result is clamped to [int32 min, uint32 max], so "99999999999"
// gives 4294967295, which the unsigned flags field can keep whole.
std::int64_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), std::int64_t{1} << 33);
    ++i;
  }
  v = negative ? -v : v;
  return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::uint32_t>::max());
}

// The default placement gives "0,1,-1,-1,-1,-1,0,0,0,0"; parsePlacement reads the fields back in
// this same order.
std::string placementText(const WindowPlacement& p) {
  std::string s = std::to_string(p.flags) + "," + std::to_string(p.showCmd);
  for (std::int32_t v : {p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom}) {
    s += "," + std::to_string(v);
  }
  return s;
}

std::optional<WindowPlacement> parsePlacement(std::string_view text) {
  // CHECKWINDOWPLACEMENT decides whether the text is accepted. TOKEN2 is then asked for parts 1 to
  // 10 in turn.
  if (!CHECKWINDOWPLACEMENT(text)) return std::nullopt;
  std::int64_t part[10];
  for (int i = 0; i < 10; ++i) part[i] = leadingNumber(TOKEN2(text, ",", i + 1));
  WindowPlacement p;
  // The casts to uint32 wrap a negative part, so -1 becomes 4294967295.
  p.flags = static_cast<std::uint32_t>(part[0]);
  p.showCmd = static_cast<std::uint32_t>(part[1]);
  p.minX = clamp32(part[2]);
  p.minY = clamp32(part[3]);
  p.maxX = clamp32(part[4]);
  p.maxY = clamp32(part[5]);
  p.left = clamp32(part[6]);
  p.top = clamp32(part[7]);
  p.right = clamp32(part[8]);
  p.bottom = clamp32(part[9]);
  return p;
}

// The order of checks matters. A data window gives its frame, a sub-window gives itself, and
// content whose parent is a sub-window gives that sub-window. Anything else, including a plain
// top-level window, gives the window itself.
QWidget* placedWidget(QWidget* window) {
  if (!window) return nullptr;
  if (auto* dw = dynamic_cast<qx::gui::DataWindow*>(window)) return dw->frame();
  if (qobject_cast<QMdiSubWindow*>(window)) return window;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) return sub;
  return window;
}

QRect placementArea(QWidget* placed) {
  if (!placed) return {};
  if (auto* sub = qobject_cast<QMdiSubWindow*>(placed)) {
    QMdiArea* area = sub->mdiArea();
    // While the MDI area is missing or hidden its viewport size is not usable, so the result is
    // empty.
    if (!area || !area->isVisible()) return {};
    return area->viewport()->rect();
  }
  if (!isTopLevel(placed)) return {};
  QRect all;
  // QRect::united gives the bounding rectangle, so with several screens the result can include
  // desktop space covered by no screen.
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->availableGeometry());
  return all;
}

void trackPlacement(QWidget* window) {
  QWidget* w = placedWidget(window);
  // Attaches at most one tracker per placed widget, so repeated loads do not stack filters.
  if (w && !trackerOf(w)) new PlacementTracker(w);
}

bool GetWindowPlacement(QWidget* window, WindowPlacement& out) {
  QWidget* w = placedWidget(window);
  if (!w) return false;
  const Qt::WindowStates st = w->windowState();
  QRect normal = isTopLevel(w) ? w->frameGeometry() : w->geometry();
  // In a maximised, minimised or full-screen state the current geometry is not the one to restore.
  // The tracker's rectangle is preferred, then Qt's normalGeometry for top-level windows.
  if (st & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    if (PlacementTracker* t = trackerOf(w); t && t->normal().isValid()) {
      normal = t->normal();
    } else if (isTopLevel(w) && w->normalGeometry().isValid()) {
      normal = w->normalGeometry();
    }
  }
  WindowPlacement p;
  // Minimised takes precedence over maximised. A full-screen window that is neither is stored as
  // normal.
  if (st & Qt::WindowMinimized) {
    p.showCmd = kShowMinimized;
    const PlacementTracker* t = trackerOf(w);
    if ((st & Qt::WindowMaximized) || (t && t->restoreToMaximized())) p.flags = kRestoreToMaximized;
  } else if (st & Qt::WindowMaximized) {
    p.showCmd = kShowMaximized;
  } else {
    p.showCmd = kShowNormal;
  }
  p.left = normal.left();
  p.top = normal.top();
  // Right and bottom are exclusive: left 10 with width 300 gives right 310. The minimised and
  // maximised points keep their default of -1.
  p.right = normal.left() + normal.width();
  p.bottom = normal.top() + normal.height();
  out = p;
  return true;
}

bool SetWindowPlacement(QWidget* window, const WindowPlacement& p) {
  QWidget* w = placedWidget(window);
  if (!w) return false;
  // The tracker must exist before the geometry is set, since its rectangle and pending frame are
  // updated below.
  trackPlacement(w);
  // Back to normal first, so the rectangle becomes the one restored later.
  if (w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) {
    w->setWindowState(w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  }
  // The sizes are computed in 64 bits so that right minus left cannot overflow. With left 0 and
  // right 0 the width is 0, the geometry is left as it is, and only the show state is applied.
  const std::int64_t width = std::int64_t{p.right} - p.left;
  const std::int64_t height = std::int64_t{p.bottom} - p.top;
  if (width > 0 && height > 0 && width <= std::numeric_limits<int>::max() &&
      height <= std::numeric_limits<int>::max()) {
    const QRect r = gui::fitInside(QRect(p.left, p.top, static_cast<int>(width), static_cast<int>(height)),
                                  placementArea(w));
    if (isTopLevel(w)) {
      const QSize extra = w->frameGeometry().size() - w->size();
      w->move(r.topLeft());
      // Resizing to the frame rectangle minus the current decoration makes the outer frame match
      // the stored rectangle.
      w->resize(r.size() - extra);
      // The frame is known once the window shows: the size is finished then.
      if (!w->isVisible()) {
        if (PlacementTracker* t = trackerOf(w)) t->setPendingFrame(r);
      }
    } else {
      w->setGeometry(r);
    }
    // Saving while the window is still maximised or minimised then returns this fitted rectangle.
    if (PlacementTracker* t = trackerOf(w)) t->set(r);
  }
  // The new state starts from the current one with only the maximised and minimised bits removed,
  // so other bits such as full screen are kept.
  Qt::WindowStates st = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
  switch (p.showCmd) {
    case kShowMaximized:
      st |= Qt::WindowMaximized;
      break;
    // Show commands 2, 6 and 7 all minimise. The restore flag adds the maximised bit so that Qt
    // restores the window to maximised.
    case kShowMinimized:
    case 6:  // minimised without activation
    case 7:
      st |= Qt::WindowMinimized;
      if (p.flags & kRestoreToMaximized) st |= Qt::WindowMaximized;
      break;
    default:  // normal; also "hidden", which would lose the window
      break;
  }
  // Setting the state only when it differs avoids a needless state-change event.
  if (st != w->windowState()) w->setWindowState(st);
  // A data window's form gives way where the area is smaller than it.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
    if (auto* dw = dynamic_cast<gui::DataWindow*>(sub->widget())) dw->keepInView();
  return true;
}

bool LOADWINDOWPLACEMENT(QWidget* window, std::string_view name) {
  QX_TRACE("LOADWINDOWPLACEMENT");
  // The tracker is attached even when no entry can be read, so a later save still knows the normal
  // rectangle.
  if (window) trackPlacement(window);
  const auto path = settingsPath();
  if (!path || !window) return false;
  FABINIFILE ini(*path);
  const std::string text = ALLTRIM(ini.GetString(name, kEntry));
  if (const auto p = parsePlacement(text)) return SetWindowPlacement(window, *p);
  // Any text that parsePlacement rejects, including an empty or missing entry, is deleted, and the
  // window keeps its current geometry.
  ini.DeleteEntry(name, kEntry);
  return false;
}

bool SAVEWINDOWPLACEMENT(QWidget* window, std::string_view name) {
  QX_TRACE("SAVEWINDOWPLACEMENT");
  const auto path = settingsPath();
  WindowPlacement p;
  // Fails only when no placed widget is found. Without a settings path nothing is written, yet the
  // result is still true.
  if (!GetWindowPlacement(window, p)) return false;
  if (path) FABINIFILE(*path).WriteString(name, kEntry, placementText(p));
  return true;
}

// Takes the name first and drops the load result.
void RESTOREFENSTER(std::string_view name, QWidget* window) { QX_TRACE("RESTOREFENSTER"); LOADWINDOWPLACEMENT(window, name); }

void SAVEFENSTER(std::string_view name, QWidget* window) { QX_TRACE("SAVEFENSTER"); SAVEWINDOWPLACEMENT(window, name); }

}  // namespace qx::ui
