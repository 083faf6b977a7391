/*
 * Loads a Qt translation catalog from a file and installs it application-wide so that it answers
 * only for Qt's print-support windows. setRunLanguageFile finds the file with locate, reads its
 * bytes under the size limit and loads them into a ReportTranslator. It then swaps that translator
 * in for the previous one, which is held in the shared InForce state. runLanguageFile reports the
 * path that state records. On any failure the installed catalog stays as it was.
 */
#include "platform/report/language.h"

#include "platform/gui/app.h"
#include "platform/win/files.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

namespace qx::report {

namespace {

// Translation contexts of Qt's print support: the preview dialog and
// widget, the print dialog with its pages and the page set-up.
bool isReportContext(const char* context) {
  static const char* const prefixes[] = {"QPrint", "QPageSetup", "QUnixPrint", "QUnixPageSetup",
                                         "QCupsJobWidget", "QPPD", "QAbstractPrintDialog"};
  // A null context matches none of the prefixes.
  if (!context) return false;
  const QByteArray c(context);
  for (const char* p : prefixes)
    if (c.startsWith(p)) return true;
  return false;
}

// A catalog that answers for the report layer's windows only and holds its
// own copy of the file's bytes.
class ReportTranslator : public QTranslator {
 public:
  // Qt's load from memory does not copy the data, so the bytes are kept in bytes_ for the
  // translator's lifetime.
  bool loadBytes(QByteArray bytes) {
    bytes_ = std::move(bytes);
    return load(reinterpret_cast<const uchar*>(bytes_.constData()), static_cast<int>(bytes_.size()));
  }
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    // An empty answer makes Qt ask the next installed translator, so texts from other contexts
    // fall through to the general catalog.
    if (!isReportContext(context)) return {};
    return QTranslator::translate(context, sourceText, disambiguation, n);
  }

 private:
  QByteArray bytes_;
};

struct InForce {
  std::unique_ptr<ReportTranslator> translator;
  std::string path;
};
InForce& inForce() {
  static InForce state;
  return state;
}

QString locate(const QString& name) {
  // A name with a slash is used as given, without searching the two folders.
  if (name.contains(QLatin1Char('/'))) return name;
  for (const QString& folder :
       {QCoreApplication::applicationDirPath(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    // This is skipped because an empty folder would resolve against the current folder.
    if (folder.isEmpty()) continue;
    const QString candidate = QDir(folder).filePath(name);
    if (win::isRegularFile(candidate.toStdString())) return candidate;
  }
  return {};
}

bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool setRunLanguageFile(const std::string& file, std::string* why) {
  gui::ensureQtApplication();
  const QString path = locate(QString::fromStdString(file));
  if (path.isEmpty()) return fail(why, "not found: " + file);
  // A file that grows while it is read is refused as well.
  const std::optional<std::string> read = win::readFile(path.toStdString(), static_cast<std::size_t>(kLanguageFileLimit));
  if (!read)
    return fail(why, (errno == EFBIG ? "larger than the limit: " : "cannot be read: ") + path.toStdString());
  auto translator = std::make_unique<ReportTranslator>();
  if (!translator->loadBytes(QByteArray(read->data(), static_cast<qsizetype>(read->size()))))
    return fail(why, "no translation catalog: " + path.toStdString());
  InForce& state = inForce();
  // The old translator is removed before its owner is replaced, so Qt never keeps a pointer to a
  // deleted translator.
  if (state.translator) QCoreApplication::removeTranslator(state.translator.get());
  QCoreApplication::installTranslator(translator.get());
  state.translator = std::move(translator);
  // The path is stored only after installation has succeeded.
  state.path = QFileInfo(path).absoluteFilePath().toStdString();
  return true;
}

std::string runLanguageFile() { return inForce().path; }

}  // namespace qx::report
