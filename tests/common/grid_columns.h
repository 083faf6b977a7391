// Every column of a grid in view at once: none starts left of the viewport
// or ends right of it, and the grid needs no horizontal scroll bar.
#pragma once

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "platform/grid/bbrowser.h"

namespace qx::test {

inline void expectEveryColumnInView(qx::grid::BBROWSER& g, int columns) {
  QHeaderView* h = g.horizontalHeader();
  ASSERT_EQ(h->count(), columns);
  for (int s = 0; s < columns; ++s) {
    SCOPED_TRACE(g.GETOPENCOLUMN(s + 1)->CAPTION());
    EXPECT_GE(h->sectionViewportPosition(s), 0);
    EXPECT_LE(h->sectionViewportPosition(s) + h->sectionSize(s), g.viewport()->width());
  }
  EXPECT_FALSE(g.horizontalScrollBar()->isVisible());
}

// Every column at least as wide as its caption (in `captionFont`) and its
// widest shown value (in the cell's own font, else the grid's), each with
// the item view's text margins of 3 pixels a side: no value is cut.
inline void expectNothingCut(qx::grid::BBROWSER& g, const QFont& captionFont) {
  QHeaderView* h = g.horizontalHeader();
  for (int s = 0; s < h->count(); ++s) {
    const std::string caption = g.GETOPENCOLUMN(s + 1)->CAPTION();
    SCOPED_TRACE(caption);
    EXPECT_GE(h->sectionSize(s), QFontMetrics(captionFont).horizontalAdvance(QString::fromStdString(caption)) + 6);
    for (int r = 0; r < g.rowCount(); ++r) {
      const QModelIndex i = g.model()->index(r, s);
      const QVariant font = i.data(Qt::FontRole);
      const QFontMetrics fm(font.isValid() ? font.value<QFont>() : g.font());
      const QString text = i.data(Qt::DisplayRole).toString();
      EXPECT_GE(h->sectionSize(s), fm.horizontalAdvance(text) + 6) << text.toStdString();
    }
  }
}

// The columns take the grid's whole width but the room of a vertical scroll
// bar: none is left over while a value is cut.
inline void expectNoWidthLeft(qx::grid::BBROWSER& g) {
  QHeaderView* h = g.horizontalHeader();
  int sum = 0;
  for (int s = 0; s < h->count(); ++s) sum += h->sectionSize(s);
  const int bar = g.verticalScrollBar()->isVisible() ? 0 : g.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &g);
  EXPECT_GE(sum, g.viewport()->width() - bar);
}

}  // namespace qx::test
