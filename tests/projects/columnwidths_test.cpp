// The projects grid cuts no value while there is room: at the size the
// window opens with and in a wider window, every column is at least as wide
// as its caption and its widest value, or, when that cannot be, every column
// is still in view and no width is left over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>

#include "projects_fixture.h"
#include "tests/common/grid_columns.h"

namespace qx::projectdays::test {
namespace {

struct Texts {
  const char* leiter;
  const char* titel;
  const char* zielgruppe;
  const char* raum;
};

class ProjectColumns : public ProjectsTest {
 protected:
  void write(const Texts& t) {
    const std::vector<Project> rows = {{1, "", 12}, {2, "", 12}, {3, "", 12}};
    fixture::writeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, rows, [&t](const Project& p) -> fixture::Record {
      return {{"NR", double(p.nr)},          {"TITEL", std::string(t.titel)},
              {"LEITER", std::string(t.leiter)}, {"MAXIMUM", 12.0},
              {"TEILNEHMER", 10.0},        {"ZIELGRUPPE", std::string(t.zielgruppe)},
              {"RAUM", std::string(t.raum)}, {"KOSTEN", 12.5}};
    });
  }
};

TEST_F(ProjectColumns, NoValueCutWhileThereIsRoom) {
  const struct {
    Texts texts;
    bool wholeAtFirst;  // all values fit the window's first size
  } cases[] = {
      {{"Frau Lang", "Töpfern", "5-7", "R1"}, true},
      // What the school office saw cut: "Frau Weiße…", "Wer…", "Klassen …".
      {{"Frau Weißenberger", "Wer wird Millionär? Quiz am PC", "Klassen 5 bis 7", "Werkraum 2"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.titel);
    write(c.texts);
    DTAPROJEKTE* w = open();
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    grid::BBROWSER& g = *w->PROJEKTBROWSER;
    ASSERT_EQ(g.rowCount(), 3);
    ASSERT_NO_FATAL_FAILURE(qx::test::expectEveryColumnInView(g, 13));
    if (c.wholeAtFirst) {
      qx::test::expectNothingCut(g, g.font());
    } else {
      qx::test::expectNoWidthLeft(g);
      // None narrower than its caption all the same.
      for (int s = 0; s < 13; ++s)
        EXPECT_GE(g.horizontalHeader()->sectionSize(s),
                  QFontMetrics(g.font()).horizontalAdvance(QString::fromStdString(g.GETOPENCOLUMN(s + 1)->CAPTION())));
    }
    // A window wider by a third: every value whole, every column in view.
    w->frame()->resize(w->frame()->width() * 4 / 3, w->frame()->height());
    QApplication::processEvents();
    qx::test::expectNothingCut(g, g.font());
    qx::test::expectEveryColumnInView(g, 13);
    // A value that grew is fitted again when the grid shows it anew.
    ASSERT_TRUE(g.SERVER()->GOTO(2));
    ASSERT_TRUE(g.SERVER()->FIELDPUT("LEITER", xbase::Value(std::string("Herr Müller-Lüdenscheid"))));
    g.REFRESH();
    qx::test::expectNothingCut(g, g.font());
    qx::test::expectEveryColumnInView(g, 13);
    w->closeWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace qx::projectdays::test
