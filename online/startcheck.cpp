#include "online/startcheck.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "platform/gui/shell.h"

namespace qx::online {
namespace {

std::vector<StartCheck*>& running() {
  static std::vector<StartCheck*> checks;
  return checks;
}

}  // namespace

StartCheck::StartCheck(gui::Window* shell, const std::string& text) {
  running().push_back(this);
  if (!shell) return;
  window_ = shell->widget();
  if (window_) window_->installEventFilter(this);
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
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { canceller_.cancel(); });
  bar->addWidget(box);
  box->show();
  indicator_ = box;
}

StartCheck::~StartCheck() {
  std::erase(running(), this);
  if (window_) window_->removeEventFilter(this);
  delete indicator_.data();
}

void StartCheck::cancelAll() {
  for (StartCheck* c : running()) c->canceller_.cancel();
}

bool StartCheck::eventFilter(QObject* watched, QEvent* e) {
  if (watched == window_ && (e->type() == QEvent::Close || e->type() == QEvent::Hide)) canceller_.cancel();
  return false;
}

}  // namespace qx::online
