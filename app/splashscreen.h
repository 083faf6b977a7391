// The splash screen: opens first, stays on top, closes itself by its timer.
#pragma once

#include <QImage>

#include "platform/gui/dialog.h"

namespace qx::app {

class SPLASHSCREEN : public gui::Dialog {
 public:
  explicit SPLASHSCREEN(gui::CommandTarget* owner);  // INIT

  // Shows the window on top, starts the 3-second timer, paints and pauses.
  void SHOW(int showState = 1);
  // Destroys the window (the timer's handler).
  void TIMER();

  static int timerMilliseconds();
  static constexpr int kTimerMilliseconds = 3000;

  // The bitmap "Splash_Bmp", 440 x 100, drawn in code.
  static QImage drawBitmap();

 protected:
  // The user cannot close it, but the program's end can: a splash screen
  // that refused would keep the program running without a window.
  void closeEvent(QCloseEvent* e) override;

 private:
  static gui::DialogTemplate layout();
};

}  // namespace qx::app
