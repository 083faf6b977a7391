#include "platform/report/document.h"

#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"

#include <QFileDialog>
#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QCoreApplication>
#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QToolBar>

#include <filesystem>
#include <memory>

#include <cmath>

namespace qx::report {

namespace {

constexpr double kMmPerInch = 25.4;
double refUnits(double mm) { return mm * kRefDpi / kMmPerInch; }

QPageLayout pageLayout(const Document& doc) {
  const double w = doc.landscape ? doc.heightMm : doc.widthMm;
  const double h = doc.landscape ? doc.widthMm : doc.heightMm;
  QPageSize size(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyOrientationMatch);
  return QPageLayout(size, doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

void drawAll(QPainter& painter, QPagedPaintDevice& device, const Document& doc, double dpi,
             const std::string& message = {}, const std::string& title = {}) {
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
    if (i > 0) device.newPage();
    drawPage(painter, doc.pages[i], dpi);
    if (progress) {
      progress->setValue(static_cast<int>(i + 1));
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
  if (l == "arial" || l == "helvetica" || l.isEmpty()) return QStringLiteral("Liberation Sans");
  if (l == "courier new" || l == "courier") return QStringLiteral("Liberation Mono");
  if (l == "times new roman" || l == "times") return QStringLiteral("Liberation Serif");
  if (l == "ms sans serif" || l == "ms shell dlg" || l == "sansserif") return QStringLiteral("Liberation Sans");
  return f;
}

QFont referenceFont(const FontSpec& spec) {
  gui::ensureQtApplication();
  QFont font(mapFace(spec.face));
  const double pts = spec.points > 0 && spec.points < 200 ? spec.points : 10;
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pts * kRefDpi / 72.0))));
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  font.setKerning(false);
  return font;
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
    const QStringList words = para.split(QChar(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
      out.emplace_back();
      continue;
    }
    for (QString word : words) {
      QString trial = line.isEmpty() ? word : line + QChar(' ') + word;
      if (fm.horizontalAdvance(trial) <= limit) {
        line = trial;
        continue;
      }
      if (!line.isEmpty()) out.push_back(line.toStdString());
      line.clear();
      // A word wider than the line is cut, after a hyphen where one fits.
      while (fm.horizontalAdvance(word) > limit && word.size() > 1) {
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
  painter.scale(deviceDpi / kRefDpi, deviceDpi / kRefDpi);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const Op& op : page.ops) {
    switch (op.kind) {
      case Op::Text: {
        const QFont font = referenceFont(op.font);
        painter.setFont(font);
        painter.setPen(QPen(Qt::black));
        QFontMetricsF fm(font);
        const QString s = QString::fromStdString(op.text);
        double x = refUnits(op.x);
        const double w = fm.horizontalAdvance(s);
        if (op.align == Align::Center) x -= w / 2;
        if (op.align == Align::Right) x -= w;
        painter.drawText(QPointF(x, refUnits(op.y) + fm.ascent()), s);
        break;
      }
      case Op::Line:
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

bool writePdf(const Document& doc, const std::string& path, const std::string& title, const std::string& message) {
  gui::ensureQtApplication();
  QPdfWriter writer(QString::fromStdString(path));
  writer.setResolution(static_cast<int>(kRefDpi));
  writer.setTitle(QString::fromStdString(title));
  writer.setCreator(QStringLiteral("QX-Projekt"));
  writer.setPageLayout(pageLayout(doc));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  drawAll(painter, writer, doc, writer.resolution(), message, title);
  return painter.end();
}

bool printDocument(const Document& doc, const std::string& docName, const std::string& message,
                   const std::string& printerName) {
  gui::ensureQtApplication();
  const QPrinterInfo info = printerName.empty() ? QPrinterInfo::defaultPrinter()
                                                : QPrinterInfo::printerInfo(QString::fromStdString(printerName));
  if (info.isNull()) return false;
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(docName));
  printer.setFullPage(true);
  printer.setPageLayout(pageLayout(doc));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  drawAll(painter, printer, doc, printer.resolution(), message, docName);
  return painter.end();
}

void previewDocument(const Document& doc, const std::string& title, const std::string& docName,
                     const std::string& pdfFile, QWidget* owner) {
  gui::ensureQtApplication();
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(docName));
  printer.setFullPage(true);
  printer.setPageLayout(pageLayout(doc));
  if (!pdfFile.empty()) printer.setOutputFileName(QString::fromStdString(pdfFile));
  QPrintPreviewDialog dialog(&printer, owner);
  dialog.setWindowTitle(QString::fromStdString(title));
  fitPreviewToolBar(dialog);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&doc](QPrinter* p) {
    QPainter painter;
    if (!painter.begin(p)) return;
    drawAll(painter, *p, doc, p->resolution());
    painter.end();
  });
  dialog.exec();
}

}  // namespace qx::report
