/*
 * Keeps a registry of live StartCheck objects so that cancelAll can reach them all. It also marks
 * the main window with a property, so that mayRun turns away every check that comes later. A check
 * shows a label and a cancel button in the main window's status bar. An event filter on the window
 * stops the check when the window is hidden.
 */
#include "online/startcheck.h"

#include <QEvent>
#include <QVariant>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "platform/gui/shell.h"

namespace qx::online {
namespace {

// A function-local static, built on first use. Each constructor adds its object here and each
// destructor erases it, so cancelAll never reaches a destroyed check.
std::vector<StartCheck*>& running() {
  static std::vector<StartCheck*> checks;
  return checks;
}

// Set on a main window once its checks at start are to stop.
constexpr const char* kStopped = "qxStartChecksStopped";

QWidget* windowOf(gui::Window* shell) { return shell ? shell->widget() : nullptr; }

}  // namespace

StartCheck::StartCheck(gui::Window* shell, const std::string& text) {
  // The check is registered before the early returns, so cancelAll also reaches a check that has
  // no window or status bar.
  running().push_back(this);
  if (!shell) return;
  window_ = shell->widget();
  if (window_) window_->installEventFilter(this);
  if (!mayRun(shell)) {
    canceller_.cancel();  // nothing to wait for: the window is gone
    return;
  }
  auto* main = dynamic_cast<gui::ShellWindow*>(shell);
  gui::StatusBar* bar = main ? main->statusBarOf() : nullptr;
  if (!bar) return;
  auto* box = new QWidget(bar);
  box->setObjectName("startCheck");
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QString::fromStdString(text), box);
  label->setTextFormat(Qt::PlainText);
  auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), box);
  cancel->setObjectName("startCheckCancel");
  cancel->setAutoDefault(false);
  layout->addWidget(label);
  layout->addWidget(cancel);
  // Connecting with this as context ends the connection when the check is destroyed.
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { stop(); });
  bar->addWidget(box);
  box->show();
  indicator_ = box;
}

StartCheck::~StartCheck() {
  std::erase(running(), this);
  if (window_) window_->removeEventFilter(this);
  // indicator_ is a QPointer: if the status bar has already deleted the box, data() is null and
  // the delete does nothing.
  delete indicator_.data();
}

void StartCheck::cancelAll() {
  for (StartCheck* c : running()) c->stop();
}

bool StartCheck::mayRun(gui::Window* shell) {
  QWidget* w = windowOf(shell);
  // Having no window counts as may run. A window that is hidden, or that carries the stop mark,
  // counts as may not.
  return !w || (w->isVisible() && !w->property(kStopped).toBool());
}

void StartCheck::stop() {
  // Marking the window as well as cancelling this check makes mayRun refuse every later check over
  // the same window.
  if (window_) window_->setProperty(kStopped, true);
  canceller_.cancel();
}

// A close the window refuses ("Nein" to its question) leaves it shown;
// one it accepts hides it.
bool StartCheck::eventFilter(QObject* watched, QEvent* e) {
  if (watched == window_ && e->type() == QEvent::Hide) stop();
  // Returning false lets the Hide event still reach the window.
  return false;
}

}  // namespace qx::online
