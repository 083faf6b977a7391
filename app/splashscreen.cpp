/*
 * Builds the splash window from a two-control template, a picture drawn in code and a line of
 * text, and runs it for the start. SHOW centres the window on top and starts a single-shot timer
 * whose handler, TIMER, ends the dialog. It then lets pending messages paint the window and blocks
 * the calling thread for pauseMs. The pause and the timer are file-scope values that the test
 * setters can change. The window deletes itself when closed.
 */
#include "app/splashscreen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QCloseEvent>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/splashscreen_testing.h"
#include "foundation/ui/palettes.h"
#include "platform/gui/app.h"
#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

// The default is 2000 ms. Zero or less skips the sleep.
int pauseMs = 2000;
int timerMs = SPLASHSCREEN::kTimerMilliseconds;

QLabel* pictureControl(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(QPixmap::fromImage(SPLASHSCREEN::drawBitmap()));
  // The 440 x 100 image is stretched to whatever size the control gets.
  l->setScaledContents(true);
  return l;
}

}  // namespace

void setSplashPause(int ms) { pauseMs = ms; }
void setSplashTimer(int ms) { timerMs = ms; }
int SPLASHSCREEN::timerMilliseconds() { return timerMs; }

gui::DialogTemplate SPLASHSCREEN::layout() {
  gui::DialogTemplate t;
  t.resource = "SplashScreen";
  t.caption = "QX starten";
  t.w = 293;
  t.h = 74;
  t.flags = gui::DlgNoSysMenu;
  gui::ControlTemplate pic;
  pic.id = 100;
  pic.kind = gui::ControlKind::FixedText;
  pic.x = 0, pic.y = 0, pic.w = 293, pic.h = 62;
  pic.create = pictureControl;
  gui::ControlTemplate text;
  text.id = 101;
  text.kind = gui::ControlKind::FixedText;
  text.name = "SPLASHTEXT";
  text.text = "Projekttage verwalten in der Schule";
  text.style = gui::AlignCenter;
  text.x = 0, text.y = 60, text.w = 293, text.h = 12;
  t.controls = {pic, text};
  return t;
}

SPLASHSCREEN::SPLASHSCREEN(gui::CommandTarget* owner) : gui::Dialog(nullptr, layout(), false) {
  QX_TRACE("SPLASHSCREEN:INIT");
  setOwner(owner);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  // Qt deletes the window after it closes. This is why owners keep it in a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without a SPLASHTEXT control, the text styling is skipped.
  if (QWidget* t = control("SPLASHTEXT")) {
    QFont f = gui::makeFont("MS Sans Serif", 10);
    f.setBold(true);
    t->setFont(f);
    t->setAutoFillBackground(true);
    QPalette p = t->palette();
    p.setColor(QPalette::Window, ui::COLOR::predefined(7).qcolor());
    p.setColor(QPalette::WindowText, Qt::black);
    t->setPalette(p);
  }
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
}

void SPLASHSCREEN::SHOW(int /*showState*/) {
  QX_TRACE("SPLASHSCREEN:SHOW");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  center();
  showDialog();
  // The timer is a child of the window, so it goes away with the window.
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("splashTimer"));
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, this, [this] { TIMER(); });
  timer->start(timerMilliseconds());
  // This runs before the sleep so the window is painted. No events run during the sleep, so with
  // the defaults of 3000 and 2000 ms the timer has about 1000 ms left when SHOW returns.
  gui::Application::processPendingMessages();
  if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

void SPLASHSCREEN::TIMER() { QX_TRACE("SPLASHSCREEN:TIMER"); endDialog(0); }

void SPLASHSCREEN::closeEvent(QCloseEvent* e) {
  // Any close is accepted and ends the dialog the same way the timer does.
  e->accept();
  endDialog(0);
}

QImage SPLASHSCREEN::drawBitmap() {
  QImage img(440, 100, QImage::Format_RGB888);
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, 100);
  g.setColorAt(0.0, QColor(170, 205, 240));
  g.setColorAt(1.0, Qt::white);
  p.fillRect(img.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f = gui::makeFont("Arial", 40);
  f.setBold(true);
  // The pixel size overrides the 40-point size given above.
  f.setPixelSize(56);
  p.setFont(f);
  QRect r = img.rect();
  // Soft grey shadow: the text a few times, slightly offset and faint.
  for (int d = 5; d >= 2; --d) {
    p.setPen(QColor(90, 90, 90, 40));
    p.drawText(r.translated(d, d), Qt::AlignCenter, "QX-Projekt");
  }
  p.setPen(QColor(20, 60, 170));
  p.drawText(r, Qt::AlignCenter, "QX-Projekt");
  return img;
}

}  // namespace qx::app
