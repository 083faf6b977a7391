/*
 * Puts a laid-out Document on paper by drawing the same millimetre operations on a PDF writer, a
 * printer or the print preview. Text is measured and wrapped with fontAt1200Dpi, the font drawPage
 * also draws with, so measured and drawn widths agree. contentExtent, fitInside and onSheet move
 * and shrink a finished document onto other margins or another sheet without laying it out again.
 * PrinterPage and previewDocument keep the printer's page and the shown document in step, calling
 * a relayout callback when the user changes the page.
 */
#include "platform/report/document.h"

#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/win/files.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QCoreApplication>
#include <QAction>
#include <QBuffer>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <memory>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

namespace qx::report {

namespace {

constexpr double kMmPerInch = 25.4;
// Millimetres to reference units: 25.4 mm is 1200, so 10 mm is about 472.4.
double refUnits(double mm) { return mm * kRefDpi / kMmPerInch; }

QPageLayout pageLayout(const Document& doc) {
  const PageSetup setup = pageSetupOf(doc);
  QPageSize size(QSizeF(setup.widthMm, setup.heightMm), QPageSize::Millimeter, QString(),
                 QPageSize::FuzzyOrientationMatch);
  QPageLayout layout(size, setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(setup.left, setup.top, setup.right, setup.bottom), QPageLayout::Millimeter);
  // The margins are the list's, shown in the page set-up; the pages are
  // drawn from the sheet's corner.
  layout.setMode(QPageLayout::FullPageMode);
  return layout;
}

PageSetup setupOf(const QPageLayout& layout) {
  const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
  const QMarginsF m = layout.margins(QPageLayout::Millimeter);
  PageSetup s;
  // The shorter side is taken as the width whatever way the printer reports the sheet, so the
  // result compares directly with pageSetupOf.
  s.widthMm = std::min(size.width(), size.height());
  s.heightMm = std::max(size.width(), size.height());
  s.landscape = layout.orientation() == QPageLayout::Landscape;
  s.left = m.left();
  s.top = m.top();
  s.right = m.right();
  s.bottom = m.bottom();
  return s;
}

// The text's box: from the top of its line to the lowest descent.
void textBox(const Op& op, double* left, double* top, double* right, double* bottom) {
  // Uses the reference font, as the measuring helpers do. The height is ascent plus descent,
  // because drawPage puts the baseline at the top plus the ascent.
  const double w = textWidthMm(op.font, op.text);
  QFontMetricsF fm(referenceFont(op.font));
  double x = op.x;
  if (op.align == Align::Center) x -= w / 2;
  if (op.align == Align::Right) x -= w;
  *left = x;
  *right = x + w;
  *top = op.y;
  *bottom = op.y + (fm.ascent() + fm.descent()) * kMmPerInch / kRefDpi;
}

void drawAll(QPainter& painter, QPagedPaintDevice& device, const Document& doc, double dpi,
             const std::string& message = {}, const std::string& title = {},
             const std::function<void()>& eachPage = {}) {
  // An empty message means no progress box. A null cancel text leaves the box without a cancel
  // button; it shows at once and stays at its maximum until destroyed when drawAll returns.
  std::unique_ptr<QProgressDialog> progress;
  if (!message.empty()) {
    progress = std::make_unique<QProgressDialog>(QString::fromStdString(message), QString(), 0,
                                                 static_cast<int>(doc.pages.size()));
    progress->setWindowTitle(QString::fromStdString(title));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->show();
  }
  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    // The device starts with one page, so a new one is opened only before each later page.
    if (i > 0) device.newPage();
    drawPage(painter, doc.pages[i], dpi);
    if (eachPage) eachPage();
    if (progress) {
      progress->setValue(static_cast<int>(i + 1));
      // Lets the box repaint between pages while ignoring clicks and keys.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
}

// The preview opens wide enough for its whole tool bar, so that its print
// button is in view; on a screen narrower than that the print button moves
// to the front of the bar, ahead of what the bar hides.
void fitPreviewToolBar(QPrintPreviewDialog& dialog) {
  QToolBar* bar = dialog.findChild<QToolBar*>();
  if (!bar || bar->actions().isEmpty()) return;
  dialog.ensurePolished();
  if (QLayout* layout = dialog.layout()) layout->activate();
  const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
  // Counts the whole bar plus the layout's side margins. The layout is activated first so its
  // margins and hints are current.
  const int need = bar->sizeHint().width() + margins.left() + margins.right();
  QScreen* screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, need, 600);
  const int room = area.width();
  // Set explicitly, the size no longer comes from the hints at show: the
  // height is what a window opens with (two thirds of the screen).
  const QSize now = dialog.sizeHint();
  dialog.resize(std::max(now.width(), std::min(need, room)), std::max(now.height(), area.height() * 2 / 3));
  if (need > room) {
    QAction* print = bar->actions().last();  // the bar ends with the print action
    bar->removeAction(print);
    bar->insertAction(bar->actions().first(), print);
  }
}

}  // namespace

bool PageSetup::sameAs(const PageSetup& o) const {
  // Strictly under 0.1 mm per measure: a printer rounding a margin by 0.05 mm still counts as the
  // same page, while a change of 0.1 mm does not.
  auto near = [](double a, double b) { return std::fabs(a - b) < 0.1; };
  return near(widthMm, o.widthMm) && near(heightMm, o.heightMm) && landscape == o.landscape && near(left, o.left) &&
         near(top, o.top) && near(right, o.right) && near(bottom, o.bottom);
}

PageSetup pageSetupOf(const Document& doc) {
  PageSetup s;
  // Normalises to the upright sheet: a document laid out as 297 × 210 gives 210 × 297, and
  // landscape comes only from the flag. Negative margins count as 0.
  s.widthMm = std::min(doc.widthMm, doc.heightMm);
  s.heightMm = std::max(doc.widthMm, doc.heightMm);
  s.landscape = doc.landscape;
  s.left = std::max(0.0, doc.marginLeft);
  s.top = std::max(0.0, doc.marginTop);
  s.right = std::max(0.0, doc.marginRight);
  s.bottom = std::max(0.0, doc.marginBottom);
  return s;
}

Extent contentExtent(const Document& doc) {
  Extent e;
  auto add = [&e](double l, double t, double r, double b) {
    if (e.empty) {
      e = {l, t, r, b, false};
      return;
    }
    e.left = std::min(e.left, l);
    e.top = std::min(e.top, t);
    e.right = std::max(e.right, r);
    e.bottom = std::max(e.bottom, b);
  };
  for (const Page& page : doc.pages)
    for (const Op& op : page.ops) {
      // Lines and boxes reach half their pen width beyond their geometry, and text has no pen.
      // Example: a line from (10, 20) to (50, 20) with pen 0.4 spans 9.8, 19.8 to 50.2, 20.2.
      const double half = op.kind == Op::Text ? 0 : std::max(0.0, op.pen) / 2;
      switch (op.kind) {
        case Op::Text: {
          if (op.text.empty()) break;
          double l, t, r, b;
          textBox(op, &l, &t, &r, &b);
          add(l, t, r, b);
          break;
        }
        case Op::Line:
          add(std::min(op.x, op.x2) - half, std::min(op.y, op.y2) - half, std::max(op.x, op.x2) + half,
              std::max(op.y, op.y2) + half);
          break;
        case Op::Rect:
          // min and max let a box with a negative width or height count from its far corner.
          add(std::min(op.x, op.x + op.w) - half, std::min(op.y, op.y + op.h) - half,
              std::max(op.x, op.x + op.w) + half, std::max(op.y, op.y + op.h) + half);
          break;
      }
    }
  return e;
}

Document fitInside(const Document& doc, double left, double top, double right, double bottom) {
  const Extent e = contentExtent(doc);
  const double areaW = std::max(1.0, doc.widthMm - left - right);
  const double areaH = std::max(1.0, doc.heightMm - top - bottom);
  if (e.empty || (e.left >= left && e.top >= top && e.right <= doc.widthMm - right && e.bottom <= doc.heightMm - bottom))
    return doc;
  const double w = e.right - e.left, h = e.bottom - e.top;
  // Never enlarges: it takes the stronger of the two reductions. The 1e-6 keeps a zero width or
  // height from dividing by zero.
  const double scale = std::min({1.0, areaW / std::max(w, 1e-6), areaH / std::max(h, 1e-6)});
  // The least move that brings the (scaled) content inside.
  auto place = [](double from, double size, double low, double high) { return std::clamp(from, low, high - size); };
  // Example: a 210 mm sheet with margins 20 and 15 leaves 175 mm. Content from 10 to 200 mm is
  // scaled by 175/190 ≈ 0.92 to 175 mm wide, and place(10, 175, 20, 195) moves its left edge to
  // 20, so it ends at 195.
  const double x0 = place(e.left, w * scale, left, doc.widthMm - right);
  const double y0 = place(e.top, h * scale, top, doc.heightMm - bottom);
  auto mx = [&](double x) { return x0 + (x - e.left) * scale; };
  auto my = [&](double y) { return y0 + (y - e.top) * scale; };
  // Every coordinate pair is mapped whatever the kind, and pen and font size shrink by the same
  // factor, so text keeps its place against lines and boxes.
  Document out = doc;
  for (Page& page : out.pages)
    for (Op& op : page.ops) {
      op.x = mx(op.x);
      op.y = my(op.y);
      op.x2 = mx(op.x2);
      op.y2 = my(op.y2);
      op.w *= scale;
      op.h *= scale;
      op.pen *= scale;
      op.font.points *= scale;
    }
  return out;
}

Document onSheet(const Document& doc, const PageSetup& sheet) {
  // A document wider than tall goes across the sheet, whichever way round the sheet was given.
  const bool across = doc.widthMm > doc.heightMm;
  const double shortSide = std::min(sheet.widthMm, sheet.heightMm), longSide = std::max(sheet.widthMm, sheet.heightMm);
  Document out = doc;
  out.widthMm = across ? longSide : shortSide;
  out.heightMm = across ? shortSide : longSide;
  // Margins shrink in step with the sheet and never grow. Example: 297 × 210 onto A5 (148 × 210):
  // out is 210 × 148, r = min(1, 210/297 ≈ 0.707, 148/210 ≈ 0.705) ≈ 0.705, so a 20 mm margin
  // becomes about 14.1 mm.
  const double r =
      std::min({1.0, out.widthMm / std::max(doc.widthMm, 1.0), out.heightMm / std::max(doc.heightMm, 1.0)});
  out.marginLeft = doc.marginLeft * r;
  out.marginTop = doc.marginTop * r;
  out.marginRight = doc.marginRight * r;
  out.marginBottom = doc.marginBottom * r;
  return fitInside(out, std::max(0.0, out.marginLeft), std::max(0.0, out.marginTop), std::max(0.0, out.marginRight),
                   std::max(0.0, out.marginBottom));
}

std::vector<std::string> Document::texts(int page) const {
  std::vector<std::string> out;
  if (page < 0 || page >= static_cast<int>(pages.size())) return out;
  for (const Op& op : pages[static_cast<std::size_t>(page)].ops)
    if (op.kind == Op::Text) out.push_back(op.text);
  return out;
}

QString mapFace(const std::string& face) {
  QString f = QString::fromStdString(face).trimmed();
  const QString l = f.toLower();
  // Matched trimmed and case-insensitively. An empty face becomes the sans face, and an unlisted
  // face is passed on trimmed, in its own case.
  if (l == "arial" || l == "helvetica" || l.isEmpty()) return QStringLiteral("Liberation Sans");
  if (l == "courier new" || l == "courier") return QStringLiteral("Liberation Mono");
  if (l == "times new roman" || l == "times") return QStringLiteral("Liberation Serif");
  if (l == "ms sans serif" || l == "ms shell dlg" || l == "sansserif") return QStringLiteral("Liberation Sans");
  return f;
}

namespace {

// Without starting the application: for painters, which need it up already.
QFont fontAt1200Dpi(const FontSpec& spec) {
  QFont font(mapFace(spec.face));
  // Sizes outside (0, 200) points fall back to 10. The pixel size is the point size at 1200 dpi:
  // 10 pt gives 10 × 1200 / 72 ≈ 166.7, rounded to 167 px, and never less than 1.
  const double pts = spec.points > 0 && spec.points < 200 ? spec.points : 10;
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pts * kRefDpi / 72.0))));
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  font.setKerning(false);
  return font;
}

}  // namespace

QFont referenceFont(const FontSpec& spec) {
  gui::ensureQtApplication();
  return fontAt1200Dpi(spec);
}

double textWidthMm(const FontSpec& font, const std::string& text) {
  QFontMetricsF fm(referenceFont(font));
  return fm.horizontalAdvance(QString::fromStdString(text)) * kMmPerInch / kRefDpi;
}

double lineHeightMm(const FontSpec& font) {
  QFontMetricsF fm(referenceFont(font));
  return fm.lineSpacing() * kMmPerInch / kRefDpi;
}

std::vector<std::string> wrapText(const FontSpec& font, const std::string& text, double widthMm) {
  QFontMetricsF fm(referenceFont(font));
  const double limit = refUnits(std::max(widthMm, 1.0));
  QString all = QString::fromStdString(text);
  all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  std::vector<std::string> out;
  for (const QString& para : all.split(QChar('\n'))) {
    QString line;
    // Runs of blanks collapse to one. A paragraph of blanks only still yields one empty line, so
    // blank lines in the text survive.
    const QStringList words = para.split(QChar(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
      out.emplace_back();
      continue;
    }
    for (QString word : words) {
      QString trial = line.isEmpty() ? word : line + QChar(' ') + word;
      // Greedy fill: a word joins the line while the line still fits the limit.
      if (fm.horizontalAdvance(trial) <= limit) {
        line = trial;
        continue;
      }
      if (!line.isEmpty()) out.push_back(line.toStdString());
      line.clear();
      // A word wider than the line is cut, after a hyphen where one fits.
      while (fm.horizontalAdvance(word) > limit && word.size() > 1) {
        // n shrinks until the prefix fits, but never below one character, so the loop always moves
        // on. Example: if "Nord-Süd-Achse" is too wide and "Nord-Süd-Ac" fits, the cut moves back
        // after its last hyphen, giving "Nord-Süd-", and "Achse" goes on.
        int n = word.size() - 1;
        while (n > 1 && fm.horizontalAdvance(word.left(n)) > limit) --n;
        const int hyphen = word.left(n).lastIndexOf(QChar('-'));
        if (hyphen > 0) n = hyphen + 1;
        out.push_back(word.left(n).toStdString());
        word = word.mid(n);
      }
      line = word;
    }
    out.push_back(line.toStdString());
  }
  return out;
}

void drawPage(QPainter& painter, const Page& page, double deviceDpi) {
  painter.save();
  // One reference unit becomes 1/1200 inch on any device; 300 dpi gives a scale of 0.25. save and
  // restore leave the caller's painter as it was.
  painter.scale(deviceDpi / kRefDpi, deviceDpi / kRefDpi);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const Op& op : page.ops) {
    switch (op.kind) {
      case Op::Text: {
        const QFont font = fontAt1200Dpi(op.font);
        painter.setFont(font);
        painter.setPen(QPen(Qt::black));
        QFontMetricsF fm(font);
        const QString s = QString::fromStdString(op.text);
        double x = refUnits(op.x);
        const double w = fm.horizontalAdvance(s);
        if (op.align == Align::Center) x -= w / 2;
        if (op.align == Align::Right) x -= w;
        // op.y is the top of the text line but drawText takes the baseline, so the ascent is
        // added.
        painter.drawText(QPointF(x, refUnits(op.y) + fm.ascent()), s);
        break;
      }
      case Op::Line:
        // Pens are at least one reference unit wide, so a hairline or a pen of 0 still shows.
        painter.setPen(QPen(op.penColor, std::max(1.0, refUnits(op.pen))));
        painter.drawLine(QPointF(refUnits(op.x), refUnits(op.y)), QPointF(refUnits(op.x2), refUnits(op.y2)));
        break;
      case Op::Rect: {
        if (op.pen > 0)
          painter.setPen(QPen(op.penColor, std::max(1.0, refUnits(op.pen))));
        else
          painter.setPen(Qt::NoPen);
        painter.setBrush(op.fill ? QBrush(op.fillColor) : QBrush(Qt::NoBrush));
        painter.drawRect(QRectF(refUnits(op.x), refUnits(op.y), refUnits(op.w), refUnits(op.h)));
        painter.setBrush(Qt::NoBrush);
        break;
      }
    }
  }
  painter.restore();
}

namespace {

// The PDF is built wholly in memory through a QBuffer over out, at 1200 dpi, so drawPage's scale
// is 1. Returns false when the buffer or painter cannot start, when ending fails, or when nothing
// was written.
bool drawPdf(const Document& doc, const std::string& title, const std::string& message, QByteArray* out,
             const std::function<void()>& eachPage = {}) {
  out->clear();
  QBuffer buffer(out);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QPdfWriter writer(&buffer);
  writer.setResolution(static_cast<int>(kRefDpi));
  writer.setTitle(QString::fromStdString(title));
  writer.setCreator(QStringLiteral("QX-Projekt"));
  writer.setPageLayout(pageLayout(doc));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  drawAll(painter, writer, doc, writer.resolution(), message, title, eachPage);
  return painter.end() && !out->isEmpty();
}

}  // namespace

bool renderPdf(const Document& doc, const std::string& title, QByteArray* out, const std::function<void()>& eachPage) {
  return drawPdf(doc, title, {}, out, eachPage);
}

// Written beside the file and renamed over it: a write that fails leaves
// the old file whole, and a replaced file keeps its mode and group. Only a
// plain file is replaced (never a device in its place).
bool storePdf(const std::string& path, const QByteArray& bytes) {
  struct stat st{};
  // A path that does not exist yet fails stat and is written; an existing one that is not a
  // regular file is refused.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    qWarning("report: %s is no plain file; the PDF is not written there", path.c_str());
    return false;
  }
  if (win::writeFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
    return true;
  qWarning("report: %s not written: %s", path.c_str(), std::strerror(errno));
  return false;
}

bool writePdf(const Document& doc, const std::string& path, const std::string& title, const std::string& message) {
  gui::ensureQtApplication();
  QByteArray bytes;
  // The whole PDF is drawn before the file is touched, so a failed drawing leaves any old file as
  // it was.
  return drawPdf(doc, title, message, &bytes) && storePdf(path, bytes);
}

PrinterPage::PrinterPage(QPrinter& printer, Document& doc, Relayout relayout)
    : printer_(printer), doc_(doc), relayout_(std::move(relayout)) {
  put();
}

void PrinterPage::put() {
  printer_.setPageLayout(pageLayout(doc_));
  // Full-page mode keeps the painter's origin at the sheet's corner, where drawPage expects it.
  printer_.setFullPage(true);
  // A printer may hold other margins than asked (its least ones): that is
  // the page as it took the document's, no change by the user.
  onPrinter_ = setupOf(printer_.pageLayout());
}

bool PrinterPage::follow(std::string* why) {
  const PageSetup wanted = setupOf(printer_.pageLayout());
  printer_.setFullPage(true);
  if (wanted.sameAs(onPrinter_)) return true;
  Document next;
  std::string reason;
  // Without a callback every change is refused. On success the referenced document is replaced and
  // the new page becomes the accepted one.
  if (relayout_ && relayout_(wanted, &next, &reason)) {
    doc_ = std::move(next);
    onPrinter_ = wanted;
    return true;
  }
  if (why) *why = reason.empty() ? std::string("Diese Liste lässt sich nur auf ihrer eigenen Seite drucken.") : reason;
  // On refusal the printer gets the document's own page back, so preview and print still match the
  // pages that exist.
  put();
  return false;
}

void previewDocument(const Document& doc, const std::string& title, const std::string& docName, QWidget* owner,
                     const PreviewActions& actions) {
  gui::ensureQtApplication();
  // A copy: relayouts replace it through PrinterPage, and the caller's document stays as given.
  Document shown = doc;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(docName));
  PrinterPage page(printer, shown, actions.relayout);
  QPrintPreviewDialog dialog(&printer, owner);
  dialog.setWindowTitle(QString::fromStdString(title));
  QToolBar* bar = dialog.findChild<QToolBar*>();
  // Taken before fitPreviewToolBar, which may move print to the front, after which last() could be
  // another action.
  QAction* print = bar && !bar->actions().isEmpty() ? bar->actions().last() : nullptr;  // the bar ends with it
  fitPreviewToolBar(dialog);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) {
    std::string why;
    // follow runs before drawing, so the pages drawn always match the printer's page in effect.
    if (!page.follow(&why)) {
      // Told once the preview has drawn the page that stays.
      QTimer::singleShot(0, &dialog, [why] {
        gui::messageBox(nullptr, "Seite einrichten", why + "\r\nDie Seite bleibt, wie sie war.",
                        gui::MB_OK | gui::MB_ICONEXCLAMATION);
      });
    }
    QPainter painter;
    if (!painter.begin(p)) return;
    drawAll(painter, *p, shown, p->resolution());
    painter.end();
  });
  if (print) {
    // Drops every connection from this action to the dialog, including its own printing, so only
    // the handler below runs. Without a print callback the button does nothing.
    QObject::disconnect(print, &QAction::triggered, &dialog, nullptr);
    QObject::connect(print, &QAction::triggered, &dialog, [&] {
      if (actions.print && actions.print(printer, page, &dialog)) dialog.accept();
    });
  }
  // Modal: exec returns only when the dialog closes, so the handlers' references to printer, page
  // and shown stay valid while they can run.
  dialog.exec();
}

}  // namespace qx::report
