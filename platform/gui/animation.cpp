/*
 * Paints a looping animation of a white page travelling in an arc from a left folder to a right
 * one. A child QTimer advances frame_ every 100 ms and asks for a repaint; showing the widget
 * starts the timer and hiding it stops it, so only a visible control animates. paintEvent derives
 * every size from the widget's current size.
 */
#include "platform/gui/animation.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace qx::gui {

AnimationControl::AnimationControl(QWidget* parent) : QWidget(parent), timer_(new QTimer(this))
{
    timer_->setInterval(100);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        // Counts 0 to 11 and wraps, so after frame 11 the page restarts at the left folder.
        frame_ = (frame_ + 1) % frameCount;
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
}

void AnimationControl::play() { timer_->start(); }
void AnimationControl::stop() { timer_->stop(); }
bool AnimationControl::isPlaying() const { return timer_->isActive(); }

void AnimationControl::showEvent(QShowEvent*) { play(); }
void AnimationControl::hideEvent(QHideEvent*) { stop(); }

void AnimationControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = height();
    const int w = width();
    const int folderW = std::max(16, h * 3 / 4);
    const int folderH = std::max(12, h / 2);
    const int top = (h - folderH) / 2 + 2;
    // Both folders centred as a group.
    const int span = std::min(w - 4, folderW * 5);
    const int left = (w - span) / 2;
    const int right = left + span - folderW;
    auto folder = [&](int x) {
        p.setPen(QColor(150, 120, 20));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(x, top, folderW, folderH);
        p.drawRect(x, top - 3, folderW / 3, 3);
    };
    folder(left);
    folder(right);
    // One page on its way, lifted in an arc.
    const double t = static_cast<double>(frame_) / (frameCount - 1);
    const int pageW = folderW / 2;
    const int pageH = folderH * 2 / 3;
    const int px = left + folderW / 4 + static_cast<int>(t * (right - left));
    // 4t(1-t) is 0 at both folders and 1 at t = 0.5, so the page rises at most h/3; with h = 30,
    // frame 6 (t ≈ 0.55) lifts it 9 px.
    const int lift = static_cast<int>(4.0 * t * (1.0 - t) * (h / 3.0));
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(px, top - lift, pageW, pageH);
}

}  // namespace qx::gui
