#pragma once
// Stand-in of the shell's file-copy animation: pages flying from one folder
// to another, painted in code.
#include <QWidget>

class QTimer;

namespace qx::gui {

class AnimationControl : public QWidget {
public:
    explicit AnimationControl(QWidget* parent = nullptr);
    void play();
    void stop();
    bool isPlaying() const;
    int frame() const { return frame_; }
    static constexpr int frameCount = 12;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* timer_;
    int frame_ = 0;
};

}  // namespace qx::gui
