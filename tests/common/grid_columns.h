// Every column of a grid in view at once: none starts left of the viewport
// or ends right of it, and the grid needs no horizontal scroll bar.
#pragma once

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>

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

}  // namespace qx::test
