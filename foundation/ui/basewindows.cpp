/*
 * Implements the base dialog and data windows, the forms' fixed-text labels and the drawn program
 * icon, each constructor registering in the routine trace. DTAWINDOW's modal state disables every
 * sibling window. SETMODAL(false) enables them again, and the close handler and destructor both
 * call it while the window is still modal. READONLY reads and writes the owner window's state.
 */
#include "foundation/ui/basewindows.h"

#include "platform/gui/fonts.h"
#include "foundation/trace.h"

#include <QCloseEvent>
#include <QImage>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qx::ui {

// ---- DLGWINDOW

DLGWINDOW::DLGWINDOW(gui::Window* owner, const gui::DialogTemplate& layout, bool modal)
    : gui::Dialog(owner, layout, modal)
{
    QX_TRACE("DLGWINDOW:INIT");
}

// ---- DTAWINDOW

DTAWINDOW::DTAWINDOW(gui::Window* owner, const gui::DialogTemplate* layout) : gui::DataWindow(owner)
{
    QX_TRACE("DTAWINDOW:INIT");
    if (layout)
        buildForm(*layout);
}

DTAWINDOW::~DTAWINDOW()
{
    if (modal_)
        SETMODAL(false);
}

bool DTAWINDOW::READONLY() const
{
    QX_TRACE("DTAWINDOW:READONLY:ACCESS");
    // Without an owner the window counts as not read-only, and an assignment is dropped.
    gui::Window* o = ownerWindow();
    return o && o->readOnly();
}

void DTAWINDOW::READONLY(bool value)
{
    QX_TRACE("DTAWINDOW:READONLY:ASSIGN");
    if (gui::Window* o = ownerWindow())
        o->setReadOnly(value);
}

// Siblings are the shell's MDI subwindows when there is a shell, this window's own among them.
// Otherwise they are the parent's child widgets that are top-level windows exactly when this one
// is.
std::vector<QWidget*> DTAWINDOW::siblings() const
{
    std::vector<QWidget*> out;
    if (gui::ShellWindow* s = shell()) {
        for (QMdiSubWindow* sub : s->mdiArea()->subWindowList())
            out.push_back(sub);
    } else if (QWidget* p = parentWidget()) {
        for (QObject* o : p->children()) {
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() == isWindow())
                out.push_back(w);
        }
    }
    return out;
}

void DTAWINDOW::SETMODAL(bool modal)
{
    QX_TRACE("DTAWINDOW:SETMODAL");
    for (QWidget* w : siblings())
        w->setEnabled(!modal);
    // Enables this window's frame and the window itself again, since the loop may have disabled
    // them as siblings.
    QWidget* self = const_cast<DTAWINDOW*>(this)->frame();
    self->setEnabled(true);
    setEnabled(true);
    modal_ = modal;
}

void DTAWINDOW::closeEvent(QCloseEvent* e)
{
    gui::DataWindow::closeEvent(e);
    // A window that closes while it holds its siblings disabled frees them.
    if (e->isAccepted() && modal_)
        SETMODAL(false);
}

// ---- MYFIXEDTEXT

MYFIXEDTEXT::MYFIXEDTEXT(QWidget* owner, int id) : QLabel(owner), id_(id)
{
    QX_TRACE("MYFIXEDTEXT:INIT");
    setBackground(QColor(236, 236, 236));
    setFont(gui::makeFont("Courier New", 9));
}

void MYFIXEDTEXT::setBackground(const QColor& color)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

STAT_FIXEDTEXT::STAT_FIXEDTEXT(QWidget* owner, int id) : MYFIXEDTEXT(owner, id)
{
    QX_TRACE("STAT_FIXEDTEXT:INIT");
    setBackground(QColor(236, 236, 236));
}

// ---- APPICON

APPICON::APPICON() : APPICON(std::vector<int>{16, 32, 48, 64, 128, 256}) {}

// Each size is drawn on its own rather than scaled, so small sizes get their own pen widths and
// leave out the flag.
APPICON::APPICON(const std::vector<int>& sizes)
{
    QX_TRACE("APPICON:INIT");
    for (int s : sizes)
        icon_.addPixmap(QPixmap::fromImage(draw(s)));
}

QImage APPICON::draw(int size)
{
    // A blue rounded square with a white "QX" and a small yellow project flag.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QRectF box(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, QColor(65, 125, 193));
    g.setColorAt(1, QColor(20, 60, 130));
    // The outline pen is s/32 wide but at least 1 pixel: 1 at sizes 16 and 32, 8 at 256.
    p.setPen(QPen(QColor(10, 40, 90), std::max(1.0, s / 32)));
    p.setBrush(g);
    p.drawRoundedRect(box, s * 0.18, s * 0.18);
    QFont f = gui::makeFont("Arial", 10, gui::FontBold);
    // The letters are 46% of the size and at least 6 pixels high: 7 at 16, 117 at 256.
    f.setPixelSize(std::max(6, static_cast<int>(s * 0.46)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, s * 0.12, s, s * 0.8), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("QX"));
    // Below 24 pixels the flag and its white pole are left out.
    if (size >= 24) {
        QPainterPath flag;
        flag.moveTo(s * 0.70, s * 0.10);
        flag.lineTo(s * 0.90, s * 0.17);
        flag.lineTo(s * 0.70, s * 0.24);
        flag.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 214, 0));
        p.drawPath(flag);
        p.setPen(QPen(Qt::white, std::max(1.0, s / 48)));
        p.drawLine(QPointF(s * 0.70, s * 0.10), QPointF(s * 0.70, s * 0.34));
    }
    return img;
}

}  // namespace qx::ui
