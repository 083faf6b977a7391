/*
 * Turns a window's paint state into pixels. SETPAINT finds or creates a PaintHook child of the
 * window, fills its WINPAINT and installs the hook as event filter on the client surface. Each
 * paint event then runs WINPAINT::paint, which draws a gradient or bitmap background and then
 * every WINTEXT in list order.
 */
#include "foundation/ui/winpaint.h"
#include "foundation/trace.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace qx::ui {

std::int32_t gradientChannel(std::int32_t v, std::int32_t i, std::int32_t H) {
  // 64 bits keep 2*|v| and its products from overflowing.
  const std::int64_t a = 2 * std::llabs(static_cast<std::int64_t>(v));
  const std::int64_t h = H;
  // For |v| of 256 or more v itself is returned.
  if (a >= 512) return v;
  if (h <= 0) return 0;
  const double F = static_cast<double>(H);
  if (v < -128) {
    return static_cast<std::int32_t>(static_cast<double>((h - i) * (a - 512)) / F);
  }
  // From -128 to -1 the channel rises with i toward 2|v|.
  if (v < 0) return static_cast<std::int32_t>((i * a) / h);
  if (v <= 128) return static_cast<std::int32_t>(((h - i) * a) / h);
  // Negative results wrap later: v=200, H=10, i=5 gives 5*(-112)/10=-56, whose low byte is 200.
  return static_cast<std::int32_t>(static_cast<double>(i * (a - 512)) / F);
}

std::uint32_t gradientLine(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t i,
                           std::int32_t H) {
  const auto low = [](std::int32_t x) { return static_cast<std::uint32_t>(x) & 0xFFu; };
  return low(gradientChannel(r, i, H)) | (low(gradientChannel(g, i, H)) << 8) |
         (low(gradientChannel(b, i, H)) << 16);
}

std::vector<Rect> bitmapTargets(const Rect& client, std::int32_t w, std::int32_t h,
                                std::uint32_t mode) {
  std::vector<Rect> out;
  if (w <= 0 || h <= 0) return out;
  const std::int32_t W = client.right - client.left;
  const std::int32_t H = client.bottom - client.top;
  if (mode & kPaintTiled) {
    // Tiles start at the surface origin; with <=, W=640 and w=320 give columns at 0, 320 and 640.
    for (std::int32_t x = 0; x <= W; x += w) {
      for (std::int32_t y = 0; y <= H; y += h) out.push_back({x, y, x + w, y + h});
    }
    return out;
  }
  // W=640, w=320: dx=321, halved to 160 below.
  std::int32_t dx = (W + 1) - w;
  std::int32_t dy = (H + 1) - h;
  // A bitmap larger than the client gets one target that WINDRAWBITMAP scales into.
  if (dx < 0 || dy < 0) {
    out.push_back({client.left, client.top, client.left + client.right, client.top + client.bottom});
  } else {
    dx >>= 1;
    dy >>= 1;
    out.push_back({client.left + dx, client.top + dy, client.left + dx + w, client.top + dy + h});
  }
  return out;
}

int drawTextFlags(std::uint32_t format) {
  int flags = 0;
  if (format & kDtRight) {
    flags |= Qt::AlignRight;
  } else if (format & kDtCenter) {
    flags |= Qt::AlignHCenter;
  } else {
    flags |= Qt::AlignLeft;
  }
  // Vertical placement applies only to single-line text; multi-line text is top-aligned.
  if (format & kDtSingleLine) {
    flags |= Qt::TextSingleLine;
    if (format & kDtBottom) {
      flags |= Qt::AlignBottom;
    } else if (format & kDtVCenter) {
      flags |= Qt::AlignVCenter;
    } else {
      flags |= Qt::AlignTop;
    }
  } else {
    flags |= Qt::AlignTop;
    if (format & kDtWordBreak) flags |= Qt::TextWordWrap;
  }
  // Without the no-prefix bit Qt shows '&' as a mnemonic marker.
  if (!(format & kDtNoPrefix)) flags |= Qt::TextShowMnemonic;
  return flags;
}

QImage LoadBitmap(const QString& name) {
  // Any other name gives a null image, which WINDRAWBITMAP skips.
  if (name.compare(QLatin1String("WATER"), Qt::CaseInsensitive) == 0) {
    QImage img(320, 200, QImage::Format_RGB888);
    img.fill(QColor(65, 125, 193));
    return img;
  }
  return QImage();
}

namespace {

QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The client surface that a window's painter hooks.
QWidget* paintSurface(QWidget* window) {
  QWidget* w = window;
  // Main windows paint on their central widget, scroll areas on their viewport, where the paint
  // events arrive.
  if (auto* main = qobject_cast<QMainWindow*>(w); main && main->centralWidget()) {
    w = main->centralWidget();
  }
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return w;
}

// Holds a window's WINPAINT and paints its surface.
class PaintHook : public QObject {
public:
  // As a QObject child the hook dies with the window; hookOf finds it by this name.
  explicit PaintHook(QWidget* window) : QObject(window) {
    setObjectName(QStringLiteral("OWINPAINT"));
  }
  ~PaintHook() override {
    if (state.HWND) state.HWND->removeEventFilter(this);
  }

  WINPAINT state;

  void hook(QWidget* surface) {
    state.HWND = surface;
    surface->installEventFilter(this);
  }

  void unhook() {
    if (state.HWND) {
      state.HWND->removeEventFilter(this);
      state.HWND->setAttribute(Qt::WA_OpaquePaintEvent, false);
      state.HWND->update();
    }
    state.HWND = nullptr;
  }

  // Above mode 1 the painter covers the whole area: nothing is erased first.
  void applyEraseRule() {
    if (state.HWND) state.HWND->setAttribute(Qt::WA_OpaquePaintEvent, state.MODE > 1);
  }

protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj != state.HWND) return false;
    if (e->type() == QEvent::Paint) {
      // The event resent below passes this filter again and must reach the surface's own handler.
      if (forwarding_) return false;
      QWidget* surface = state.HWND;
      if (state.MODE <= 1) {
        // The surface's own painting first, as the erase of the background.
        forwarding_ = true;
        // Delivered synchronously, so the widget's background is done before the painter draws
        // over it.
        QCoreApplication::sendEvent(surface, e);
        forwarding_ = false;
      }
      QPainter p(surface);
      const QRect r = surface->rect();
      state.paint(p, Rect{0, 0, r.width(), r.height()});
      return true;
    }
    // All positions depend on the size, so a resize repaints everything.
    if (e->type() == QEvent::Resize) state.HWND->update();
    return false;
  }

private:
  bool forwarding_ = false;
};

PaintHook* hookOf(QWidget* window) {
  if (!window) return nullptr;
  return window->findChild<PaintHook*>(QStringLiteral("OWINPAINT"), Qt::FindDirectChildrenOnly);
}

}  // namespace


WINRECT::WINRECT(std::optional<std::int32_t> left, std::optional<std::int32_t> top,
                 std::optional<std::int32_t> right, std::optional<std::int32_t> bottom) {
  QX_TRACE("WINRECT:INIT");
  LEFT = left;
  TOP = top;
  RIGHT = right;
  BOTTOM = bottom;
}

void SETRC(const WINRECT* rect, Rect& rc) {
  QX_TRACE("SETRC");
  if (!rect) return;
  // Members without a number keep rc's value.
  if (rect->LEFT) rc.left = *rect->LEFT;
  if (rect->TOP) rc.top = *rect->TOP;
  if (rect->RIGHT) rc.right = *rect->RIGHT;
  if (rect->BOTTOM) rc.bottom = *rect->BOTTOM;
}

WINTEXT::WINTEXT(std::string text, std::shared_ptr<FONT> font, const COLOR& /*colour*/,
                 const COLOR& /*shadow*/, const WINRECT* rect, std::optional<std::uint32_t> format)
    : OFONT(std::move(font)), CTEXT(std::move(text)), OCOLOR(168, 204, 248), OSHADOW(120, 113, 114) {
  QX_TRACE("WINTEXT:INIT");
  if (OFONT) OFONT->Bold(true);
  if (format) DWFORMAT = *format;
  QX_LINE();
  SETRC(rect, STRURECT);
}

Rect WINTEXT::textRect(const Rect& R) const {
  const Rect& s = STRURECT;
  // Negative left/top offsets count from the right/bottom edge, positive right/bottom ones from
  // the left/top edge: client 0,0,640,480 with -200,10,0,0 gives 440,10,640,480.
  return Rect{(s.left < 0 ? R.right : R.left) + s.left, (s.top < 0 ? R.bottom : R.top) + s.top,
              (s.right > 0 ? R.left : R.right) + s.right,
              (s.bottom > 0 ? R.top : R.bottom) + s.bottom};
}

std::int32_t WINTEXT::shadowUnit() const {
  const std::int32_t h = OFONT ? OFONT->HEIGHT_X() : 0;
  // Height 40 gives 2; height 10 gives 0, raised to 1.
  return std::max<std::int32_t>(1, std::abs(h) / 19);
}

void WINTEXT::WINDRAWTEXT(QPainter& p, const Rect& client) const {
  QX_TRACE("WINTEXT:WINDRAWTEXT");
  QX_LINE();
  p.save();
  if (OFONT) p.setFont(OFONT->qfont());
  Rect rc = textRect(client);
  const std::int32_t n = shadowUnit();
  const std::int32_t d = LSHADOW ? n : 0;
  const QString text = QString::fromStdString(CTEXT);
  const int flags = drawTextFlags(DWFORMAT);
  // With a shadow k runs n then -n: the shadow is drawn moved by +n, then the text at its own
  // place; without one d=0 gives a single pass.
  for (std::int32_t k = d; k >= -d; k -= 2 * n) {
    rc.left += k;
    rc.right += k;
    rc.top += k;
    rc.bottom += k;
    QColor c;
    if (k > 0) {
      // Empty colours fall back to black and white.
      c = OSHADOW.empty() ? QColor(Qt::black) : OSHADOW.qcolor();
    } else {
      c = OCOLOR.empty() ? QColor(Qt::white) : OCOLOR.qcolor();
    }
    p.setPen(c);
    p.drawText(toQRect(rc), flags, text);
  }
  p.restore();
}

WINPAINT& WINPAINT::REFRESH() {
  QX_TRACE("WINPAINT:REFRESH");
  if (HWND) HWND->update();
  return *this;
}

WINPAINT& WINPAINT::DELETEBITMAP() {
  QX_TRACE("WINPAINT:DELETEBITMAP");
  HBITMAP = QImage();
  return *this;
}

void WINPAINT::RGB(std::int32_t red, std::int32_t green, std::int32_t blue) {
  QX_TRACE("WINPAINT:RGB");
  // Stores only; REFRESH repaints.
  LIR = red;
  LIG = green;
  LIB = blue;
}

WinTextPtr WINPAINT::ADDTEXT(WinTextPtr text) {
  QX_TRACE("WINPAINT:ADDTEXT");
  if (text) ATEXTS.push_back(text);
  return text;
}

void WINPAINT::paint(QPainter& p, const Rect& client) const {
  // Tiled mode ignores the other bits; otherwise mode 3 draws the gradient, then the centred
  // bitmap over it.
  if (MODE & kPaintTiled) {
    WINDRAWBITMAP(p, client, HBITMAP, MODE);
  } else {
    if (MODE & kPaintGradient) GRADIENTFILL(p, client, LIR, LIG, LIB);
    if (MODE & kPaintCentred) WINDRAWBITMAP(p, client, HBITMAP, MODE);
  }
  for (const auto& t : ATEXTS) {
    if (t) t->WINDRAWTEXT(p, client);
  }
}

void GRADIENTFILL(QPainter& p, const Rect& client, std::int32_t red, std::int32_t green,
                  std::int32_t blue) {
  QX_TRACE("GRADIENTFILL");
  const std::int32_t W = client.right - client.left;
  // A client 480 high gives 481 one-pixel lines, y 0 to 480, from the surface origin.
  const std::int32_t H = (client.bottom - client.top) + 1;
  for (std::int32_t i = 1; i <= H; ++i) {
    const std::uint32_t c = gradientLine(red, green, blue, i, H);
    p.fillRect(QRect(0, i - 1, W, 1), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  }
}

void WINDRAWBITMAP(QPainter& p, const Rect& client, const QImage& bitmap, std::uint32_t mode) {
  QX_TRACE("WINDRAWBITMAP");
  if (bitmap.isNull()) return;
  for (const Rect& r : bitmapTargets(client, bitmap.width(), bitmap.height(), mode)) {
    // Targets of the bitmap's own size are drawn unscaled, others stretched.
    if (r.right - r.left == bitmap.width() && r.bottom - r.top == bitmap.height()) {
      p.drawImage(QPoint(r.left, r.top), bitmap);
    } else {
      p.drawImage(toQRect(r), bitmap);
    }
  }
}

WINPAINT* SETPAINT(QWidget* window, std::optional<std::uint32_t> mode, const QString& bitmapName,
                   const PaintTexts& texts) {
  QX_TRACE("WINDOW:SETPAINT");
  if (!window) return nullptr;
  PaintHook* hook = hookOf(window);
  if (!mode) {
    // Unhooking first restores the surface's own painting before the hook is deleted.
    if (hook) {
      hook->unhook();
      hook->state.DELETEBITMAP();
      delete hook;
    }
    return nullptr;
  }
  // Reusing the hook keeps pointers returned earlier valid.
  if (!hook) hook = new PaintHook(window);
  WINPAINT& st = hook->state;
  // Cleared on every call, so omitting a name drops the previous bitmap.
  st.DELETEBITMAP();
  if (!bitmapName.isEmpty()) st.HBITMAP = LoadBitmap(bitmapName);
  // An empty string, null text or empty list keeps the earlier texts.
  if (const auto* s = std::get_if<std::string>(&texts); s && !s->empty()) {
    st.ATEXTS = {std::make_shared<WINTEXT>(*s, std::make_shared<FONT>(QStringLiteral("Arial"), 40),
                                           COLOR(168, 204, 248))};
  } else if (const auto* t = std::get_if<WinTextPtr>(&texts)) {
    if (*t) st.ATEXTS = {*t};
  } else if (const auto* list = std::get_if<std::vector<WinTextPtr>>(&texts); list && !list->empty()) {
    st.ATEXTS = *list;
  }
  st.MODE = *mode;
  // HWND is also null after the surface was destroyed, and the hook then attaches to the current
  // one.
  if (!st.HWND) hook->hook(paintSurface(window));
  // Reads MODE, so it must follow the assignment above.
  hook->applyEraseRule();
  return &st;
}

WINPAINT* OWINPAINT(QWidget* window) {
  QX_TRACE("OWINPAINT");
  PaintHook* hook = hookOf(window);
  // Valid until SETPAINT without a mode or the window's end deletes the hook.
  return hook ? &hook->state : nullptr;
}

}  // namespace qx::ui
