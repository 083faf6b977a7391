// The head band of a wizard page: background, a gradient strip along the
// lower edge (light blue at both ends, white in the middle), an optional
// icon at the left, a bold one-line title and a word-wrapped description.
//
// Properties do not repaint; REFRESH does. The geometry and the gradient
// are pure functions so they can be checked without painting.
#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QWidget>
#include <string>
#include <vector>

#include "foundation/trace.h"

class QPainter;

namespace qx::online {

// Left, top, right, bottom as the painting routines take them.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};

struct TitleLayout {
  bool gradient = true;
  Box leftStrip, rightStrip;  // gradient strips
  Box icon;                   // empty when there is no icon
  Box caption;                // the title line's rectangle
  Box text;                   // the description's rectangle
};

TitleLayout titleLayout(QSize band, bool hasIcon, QSize iconSize, bool gradient, int gradientHeight);

// The colours of the count + 1 lines of a gradient over count steps; each
// channel runs from start to end and stays between the two.
std::vector<QColor> gradientColors(QColor start, QColor end, int count);

// Paints the gradient line by line into the box (along the width: vertical
// lines from left to right inclusive). Returns the number of lines.
int FILLGRADIENT(QPainter& p, const Box& box, QColor start, QColor end, bool alongWidth);

// The system's menu font.
QFont GETMENUFONTHANDLE();

// The font for the description: the base font when the word-wrapped text
// fits the box, else the largest smaller size (down to 6 points) that fits,
// so no line is cut off.
QFont descriptionFont(const QFont& base, const Box& box, const QString& text);

// The wizard icon "ICOWIZ", drawn in code (16 and 32 pixels).
QIcon ICOWIZ();

class MLWIZARDTITLE : public QWidget {
 public:
  explicit MLWIZARDTITLE(QWidget* parent = nullptr);

  void setIcon(const QIcon& icon) { icon_ = icon; }  // ICON
  void MYCAPTION(const std::string& text) {
    QX_TRACE("MLWIZARDTITLE:MYCAPTION:ASSIGN");
    caption_ = text;
  }
  void CTEXT(const std::string& text) {
    QX_TRACE("MLWIZARDTITLE:CTEXT:ASSIGN");
    text_ = text;
  }
  void NBACKGROUNDCOLOR(QColor c) {
    QX_TRACE("MLWIZARDTITLE:NBACKGROUNDCOLOR:ASSIGN");
    background_ = c;
  }
  void LGRADIENT(bool on) {
    QX_TRACE("MLWIZARDTITLE:LGRADIENT:ASSIGN");
    gradient_ = on;
  }
  void NGRADIENTHEIGHT(int h) {
    QX_TRACE("MLWIZARDTITLE:NGRADIENTHEIGHT:ASSIGN");
    gradientHeight_ = h;
  }
  void NGRADIENTSTARTCOLOR(QColor c) {
    QX_TRACE("MLWIZARDTITLE:NGRADIENTSTARTCOLOR:ASSIGN");
    start_ = c;
  }
  void NGRADIENTENDCOLOR(QColor c) {
    QX_TRACE("MLWIZARDTITLE:NGRADIENTENDCOLOR:ASSIGN");
    end_ = c;
  }
  void ICONSIZE(QSize s) {
    QX_TRACE("MLWIZARDTITLE:ICONSIZE:ASSIGN");
    iconSize_ = s;
  }
  void REFRESH() {
    QX_TRACE("MLWIZARDTITLE:REFRESH");
    update();
  }

  // What it shows (for tests and screenshots).
  const std::string& caption() const { return caption_; }
  const std::string& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QIcon icon_;
  std::string caption_ = "WizardTitel";
  std::string text_ = "WizardText";
  QColor background_{255, 255, 255};
  bool gradient_ = true;
  int gradientHeight_ = 7;
  QColor start_{128, 128, 255};
  QColor end_{255, 255, 255};
  QSize iconSize_{32, 32};
};

}  // namespace qx::online
