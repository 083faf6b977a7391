// The progress boxes: percentages and texts of DLGPROGRESS, its cancel flag
// (button and Esc), the status box DLGANZEIGE, and both boxes blocking the
// input to the other windows while they are open.
#include "foundation/ui/progress.h"

#include "platform/gui/animation.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

using namespace qx::ui;
namespace gui = qx::gui;

namespace {

void pressEsc(QWidget* w)
{
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &esc);
}

// A click as the window system delivers it: to the top-level window, which
// passes it on unless a modal window blocks it.
void clickThroughWindow(QWidget* top, QWidget* target)
{
    const QPoint p = target->mapTo(top, target->rect().center());
    const QPointF global = top->mapToGlobal(QPointF(p));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(top->windowHandle(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(top->windowHandle(), &release);
}

}  // namespace

TEST(DLGPROGRESS, LayoutCaptionAndTips)
{
    gui::ensureQtApplication();
    DLGPROGRESS box;
    EXPECT_EQ(box.caption(), "Feedback");
    EXPECT_EQ(box.resourceName(), "dlgProgress_vo");
    EXPECT_EQ(box.size(), box.units().size(204, 73));
    EXPECT_EQ(box.control("BARFEEDBACK")->toolTip(), QStringLiteral("Laufbalken 1-100%"));
    EXPECT_EQ(box.control("PSHCANCEL")->toolTip(), QStringLiteral("Abbruch des Prozesses [Esc]"));
    EXPECT_EQ(box.controlAs<QPushButton>("PSHCANCEL")->text(), QStringLiteral("&Abbruch"));
    EXPECT_EQ(box.feedbackText(), "...");
    EXPECT_EQ(box.percentText(), "99 %");
    auto* bar = box.controlAs<QProgressBar>("BARFEEDBACK");
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 100);
    // The animation stands where the place holder was, which is hidden.
    ASSERT_NE(box.animation(), nullptr);
    EXPECT_EQ(box.animation()->geometry(), box.control("TXTAVI")->geometry());
    EXPECT_TRUE(box.control("TXTAVI")->isHidden());
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    box.CAPTION("Reorganisation");
    EXPECT_EQ(box.caption(), "Reorganisation");
}

TEST(DLGPROGRESS, PercentagesOfSteps)
{
    gui::ensureQtApplication();
    struct Case {
        unsigned count;
        unsigned step;
        int bar;
        std::string percent;
    };
    const std::vector<Case> cases = {
        {2, 1, 50, "50 %"},   {2, 2, 100, "100 %"}, {3, 1, 33, "33 %"},  // truncated
        {3, 2, 66, "66 %"},   {3, 4, 100, "100 %"},                      // beyond COUNT: full
        {0, 1, 100, "100 %"}, {0, 0, 100, "100 %"},                      // no steps: full, no crash
        {200, 1, 1, "1 %"},   {1000, 5, 1, "1 %"},                       // below 1: the bar's least
        {4000000000u, 4000000000u, 100, "100 %"},                        // no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.step));
        DLGPROGRESS box;
        box.COUNT(c.count);
        box.SHOW();
        EXPECT_TRUE(box.UPDATE(c.step, "Schüler"));
        EXPECT_EQ(box.barPosition(), c.bar);
        EXPECT_EQ(box.percentText(), c.percent);
        EXPECT_EQ(box.feedbackText(), "Schüler");
        EXPECT_EQ(box.lastPercent(), static_cast<unsigned>(c.bar));
        box.ENDDIALOG();
    }
}

TEST(DLGPROGRESS, TextsChangeOnlyWithThePercentage)
{
    gui::ensureQtApplication();
    DLGPROGRESS box;
    box.COUNT(200);
    box.SHOW();
    box.UPDATE(100, "Erste");
    EXPECT_EQ(box.feedbackText(), "Erste");
    box.UPDATE(101, "Zweite");  // still 50 %: the old text stays
    EXPECT_EQ(box.feedbackText(), "Erste");
    box.UPDATE(102);  // 51 %, no text given: the text stays
    EXPECT_EQ(box.feedbackText(), "Erste");
    EXPECT_EQ(box.percentText(), "51 %");
    box.UPDATE(104, "");  // an empty text clears the line
    EXPECT_EQ(box.feedbackText(), "");
    box.PERCENT(false);
    box.UPDATE(110, "Ohne");
    EXPECT_EQ(box.percentText(), "52 %");  // the label no longer follows
    EXPECT_EQ(box.barPosition(), 55);
    EXPECT_TRUE(box.UPDATETEXT("Sofort"));
    EXPECT_EQ(box.feedbackText(), "Sofort");
    EXPECT_TRUE(box.UPDATEBAR(200));
    EXPECT_EQ(box.barPosition(), 100);
    EXPECT_EQ(box.feedbackText(), "Sofort");
}

TEST(DLGPROGRESS, CancelByButtonOrEsc)
{
    gui::ensureQtApplication();
    struct Case {
        const char* name;
        bool cancelEnabled;
        bool useEsc;
    };
    for (Case c : {Case{"button", true, false}, Case{"Esc", true, true}, Case{"Esc with CANCEL false", false, true}}) {
        SCOPED_TRACE(c.name);
        DLGPROGRESS box;
        box.COUNT(10);
        box.CANCEL(c.cancelEnabled);
        box.SHOW();
        EXPECT_EQ(box.control("PSHCANCEL")->isEnabled(), c.cancelEnabled);
        EXPECT_TRUE(box.UPDATE(1));
        if (c.useEsc)
            pressEsc(&box);
        else
            box.controlAs<QPushButton>("PSHCANCEL")->click();
        EXPECT_FALSE(box.UPDATE(2));
        EXPECT_FALSE(box.UPDATE(3, "weiter"));
        EXPECT_FALSE(box.UPDATETEXT("weiter"));
        EXPECT_TRUE(box.isVisible());  // the operation runs on; the box stays
        box.ENDDIALOG();
    }
}

TEST(DLGPROGRESS, CancelTrueDoesNotEnableAgainAndEndIsOnce)
{
    gui::ensureQtApplication();
    DLGPROGRESS box;
    box.CANCEL(false);
    box.CANCEL(true);
    EXPECT_FALSE(box.control("PSHCANCEL")->isEnabled());
    box.SHOW();
    EXPECT_TRUE(box.animation()->isPlaying());
    box.ENDDIALOG();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.dialogResult(), 99);
    EXPECT_FALSE(box.animation()->isPlaying());
    box.ENDDIALOG();  // a second end changes nothing
    EXPECT_EQ(box.dialogResult(), 99);
    EXPECT_FALSE(box.isVisible());
}

TEST(DLGANZEIGE, StatusTextHiddenCancelAndEnd)
{
    gui::ensureQtApplication();
    DLGANZEIGE box;
    EXPECT_EQ(box.resourceName(), "dlgAnzeige_vo");
    EXPECT_EQ(box.text(), "Bearbeitung im Gange...");
    EXPECT_EQ(box.controlAs<QLabel>("TXTANZEIGE")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    box.CAPTION("Datenbanken prüfen");
    box.SHOW();
    EXPECT_EQ(box.caption(), "Datenbanken prüfen");
    // The cancel button lies below the client area: not reachable.
    QWidget* cancel = box.control("PSHCANCEL");
    EXPECT_FALSE(box.rect().intersects(cancel->geometry()));
    EXPECT_FALSE(box.ANZEIGE("Die Datenbanken werden überprüft!"));
    EXPECT_EQ(box.text(), "Die Datenbanken werden überprüft!");
    pressEsc(&box);  // no system menu, no cancel command: nothing happens
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.ANZEIGE("x"));
    box.ENABLECANCEL(true);
    EXPECT_TRUE(cancel->isEnabled());
    box.ENABLECANCEL(false);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(box.cancelAllowed());
    box.ENABLECANCEL(true);
    EXPECT_FALSE(cancel->isEnabled());  // true does not enable it again
    box.PSHCANCEL();
    EXPECT_TRUE(box.ANZEIGE("y"));
    box.ENDDIALOG();
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.cancelled());
}

TEST(ProgressBoxes, BlockInputToOtherWindowsWhileOpen)
{
    gui::ensureQtApplication();
    gui::ShellWindow shell;
    auto* button = new QPushButton(QStringLiteral("Schüler"), &shell);
    button->setGeometry(10, 40, 80, 24);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    shell.resize(400, 300);
    shell.show();
    QApplication::processEvents();
    clickThroughWindow(&shell, button);
    ASSERT_EQ(clicks, 1);  // the click reaches the shell while no box is open

    auto check = [&](gui::Dialog& box, auto&& show, auto&& update, auto&& end) {
        clicks = 0;
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        show();
        EXPECT_EQ(QApplication::activeModalWidget(), &box);
        clickThroughWindow(&shell, button);
        // Timers keep running while the box pumps the pending messages.
        bool timerRan = false;
        QTimer::singleShot(0, &shell, [&] { timerRan = true; });
        update();
        EXPECT_TRUE(timerRan);
        EXPECT_EQ(clicks, 0);  // blocked while the box is open
        end();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        clickThroughWindow(&shell, button);
        EXPECT_EQ(clicks, 1);  // and free again once it has ended
    };
    {
        DLGPROGRESS box(&shell);
        box.COUNT(2);
        check(box, [&] { box.SHOW(); }, [&] { box.UPDATE(1, "Schüler"); }, [&] { box.ENDDIALOG(); });
        EXPECT_EQ(box.owner(), &shell);
    }
    {
        DLGANZEIGE box(&shell);
        check(box, [&] { box.SHOW(); }, [&] { box.ANZEIGE("Text"); }, [&] { box.ENDDIALOG(); });
    }
    {
        // A box that goes away without ENDDIALOG (an early return) frees the others too.
        clicks = 0;
        auto* box = new DLGPROGRESS(&shell);
        box->SHOW();
        clickThroughWindow(&shell, button);
        EXPECT_EQ(clicks, 0);
        delete box;
        clickThroughWindow(&shell, button);
        EXPECT_EQ(clicks, 1);
    }
}

TEST(ProgressBoxes, AMessageBoxOverAnOpenBoxIsAnsweredAndTheBoxGoesOn)
{
    gui::ensureQtApplication();
    DLGPROGRESS box;
    box.COUNT(4);
    box.SHOW();
    box.UPDATE(1, "eins");
    QWidget* modalInBox = nullptr;
    gui::setDialogAnswerer([&](const gui::DialogShown&) {
        modalInBox = QApplication::activeModalWidget();
        return gui::IDYES;
    });
    const bool yes = gui::FABMESSAGEYESNO("Weiter?", "Abfrage");
    gui::setDialogAnswerer(nullptr);
    EXPECT_TRUE(yes);
    ASSERT_NE(modalInBox, nullptr);
    EXPECT_NE(modalInBox, &box);  // the message box is on top while it is open
    EXPECT_EQ(QApplication::activeModalWidget(), &box);
    EXPECT_TRUE(box.UPDATE(2, "zwei"));
    EXPECT_EQ(box.percentText(), "50 %");
    box.ENDDIALOG();
}

namespace {
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
}  // namespace

TEST(DLGANZEIGE, PaintedAndCentredBeforeTheWorkStarts)
{
    gui::ensureQtApplication();
    DLGANZEIGE box;
    PaintCounter counter;
    box.installEventFilter(&counter);
    box.CAPTION("Datenbanken überprüfen");
    box.SHOW();
    // No further message is processed here, as during a conversion.
    EXPECT_GE(counter.paints, 1);
    const QRect screen = box.screen()->availableGeometry();
    const QPoint mid = box.frameGeometry().center();
    EXPECT_LE(std::abs(mid.x() - screen.center().x()), 8);
    EXPECT_LE(std::abs(mid.y() - screen.center().y()), 8);
    const int before = counter.paints;
    box.ANZEIGE("Tabelle Schueler.dbf");
    EXPECT_GT(counter.paints, before);
    box.ENDDIALOG();
}
