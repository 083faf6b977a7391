// A check the program makes by itself at start (update, news) runs while
// the main window stays usable: the status bar says what runs and offers
// "Abbrechen"; closing the main window (not a close it refuses) cancels it
// too, and so does every online command of the menu, so no two of them run
// into each other.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>

#include "platform/net/httpclient.h"

namespace qx::gui {
class Window;
}

namespace qx::online {

class StartCheck : public QObject {
 public:
  StartCheck(gui::Window* shell, const std::string& text);
  ~StartCheck() override;

  // Attach the clients of the check to this.
  net::FetchCanceller* canceller() { return &canceller_; }
  bool cancelled() const { return canceller_.cancelled(); }
  // Cancels every check running now; the checks at start still to come
  // do not run.
  static void cancelAll();
  // Whether a check at start may still run over this main window: not once
  // it is closed or hidden, nor once a check over it was cancelled.
  static bool mayRun(gui::Window* shell);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Cancels this check and those still to come over the window.
  void stop();
  net::FetchCanceller canceller_;
  QPointer<QWidget> window_;
  QPointer<QWidget> indicator_;
};

}  // namespace qx::online
