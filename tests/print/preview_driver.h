// Drives the print preview the next command opens, as a user would: its
// tool bar's buttons by their (translated) names.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace qx::print::test {

// The preview's tool bar button ("Landscape", "Print", "Page setup").
inline QAction* previewAction(QPrintPreviewDialog& preview, const char* sourceText) {
  QToolBar* bar = preview.findChild<QToolBar*>();
  const QString text = QCoreApplication::translate("QPrintPreviewDialog", sourceText);
  if (bar)
    for (QAction* a : bar->actions())
      if (a->text() == text) return a;
  ADD_FAILURE() << "no button " << sourceText;
  return nullptr;
}

inline int previewPages(QPrintPreviewDialog& preview) {
  auto* widget = preview.findChild<QPrintPreviewWidget*>();
  return widget ? widget->pageCount() : -1;
}

// Runs `step` on the preview once it is open; closes it afterwards when the
// step left it open.
inline void whenPreviewOpens(std::function<void(QPrintPreviewDialog&)> step) {
  QTimer::singleShot(0, [step] {
    auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (!preview) {
      ADD_FAILURE() << "no preview open";
      return;
    }
    step(*preview);
    if (preview->isVisible()) preview->reject();
  });
}

}  // namespace qx::print::test
