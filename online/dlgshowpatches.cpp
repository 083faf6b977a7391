/*
 * Reads the update folder's read-me file for the viewer and builds the German box texts for a file
 * that is missing, unreadable or too big to show. readMeText checks the size before reading, reads
 * at most kReadMeLimit bytes, counts lines the way the text field splits them, and converts
 * Windows-1252 to UTF-8. The dialog's constructor calls it once, shows any box it asks for and
 * fills the read-only field. lines() then reads the text back out of the field block by block, so
 * the print-out holds what is on screen.
 */
#include "online/dlgshowpatches.h"

#include <QDebug>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "online/rptbittelesen.h"
#include "platform/gui/messagebox.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace qx::online {

namespace {

// A count with German thousands dots ("4.194.304").
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit that starts a group of three counted from the right: 4194304
    // has seven digits, so dots go in at i=1 and i=4, giving "4.194.304".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// why finishes the sentence that follows "im Update-Ordner", so it must start with a verb phrase
// such as "ist zu groß ...".
std::string notShown(const std::string& why) {
  return std::string("Die Datei \"") + kReadMeName + "\" im Update-Ordner " + why +
         ".\r\n\r\nEs wurde nichts verändert. Sie können die Datei mit einem anderen Programm öffnen.";
}

std::string tooLargeLine() { return std::string(kReadMeName) + " ist zu groß zum Anzeigen."; }

// The box text for a file that cannot be read; the system's text goes to the log.
std::string unreadable(int err) {
  qWarning("%s: %s", kReadMeName, std::strerror(err));
  // The box names a cause only for the listed errno values; any other error leaves why empty, and
  // the sentence ends after "gelesen werden".
  std::string why;
  if (err == EACCES || err == EPERM)
    why = ": Der Zugriff wurde verweigert";
  else if (err == EINVAL || err == EISDIR)
    why = ": An ihrer Stelle steht keine gewöhnliche Datei";
  else if (err == EIO)
    why = ": Der Datenträger meldet einen Lesefehler";
  return std::string("Die Datei \"") + kReadMeName + "\" im Update-Ordner kann nicht gelesen werden" + why +
         ".\r\n\r\nEs wurde nichts verändert. Bitte lassen Sie den Update-Ordner von der Systembetreuung prüfen.";
}

}  // namespace

std::string readMeText(const std::string& path, std::string* error, std::string* notice) {
  const std::string real = win::resolveCase(path);
  // A missing file returns this fixed line and leaves error and notice untouched.
  if (!win::pathExists(real)) return std::string(kReadMeName) + " nicht gefunden!";
  // If the size cannot be determined it counts as 0, so the file passes this check and the bounded
  // read below still caps it.
  const std::uint64_t size = win::fileSize(real).value_or(0);
  if (size > kReadMeLimit) {
    if (notice) *notice = readMeTooLargeText(size);
    return tooLargeLine();
  }
  // Never more than the limit, also of a file that grows while it is read; a FIFO must not block.
  const std::optional<std::string> read = win::readFile(real, kReadMeLimit);
  if (!read) {
    const int err = errno;
    // EFBIG from the bounded read means more than the limit arrived, so the file grew after the
    // size check. Taking at least limit+1 keeps the notice above the limit even if the size now
    // reads lower.
    if (err == EFBIG) {
      if (notice) *notice = readMeTooLargeText(std::max<std::uint64_t>(win::fileSize(real).value_or(0), kReadMeLimit + 1));
      return tooLargeLine();
    }
    if (error) *error = unreadable(err);
    // The field then shows as many blanks as the file had bytes, and error holds the reason for
    // the box.
    return std::string(static_cast<std::size_t>(size), ' ');
  }
  const std::string& bytes = *read;
  // Lines as the text field makes them: CR LF, LF or CR alone ends one.
  std::uint64_t lines = 1, longest = 0, length = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\n' && c != '\r') {
      longest = std::max(longest, ++length);
      continue;
    }
    // Skipping the LF of a CR LF pair keeps that pair from counting as two breaks.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    ++lines;
    length = 0;
  }
  if (lines > kReadMeLines || longest > kReadMeLineChars) {
    // When there are both too many lines and a line that is too long, the box reports the line
    // count.
    if (notice)
      *notice = lines > kReadMeLines
                    ? notShown("hat zu viele Zeilen, um sie anzuzeigen (" + grouped(lines) +
                               " Zeilen; angezeigt werden Dateien bis " + grouped(kReadMeLines) + " Zeilen)")
                    : notShown("hat zu lange Zeilen, um sie anzuzeigen (eine Zeile hat " + grouped(longest) +
                               " Zeichen; angezeigt werden Zeilen bis " + grouped(kReadMeLineChars) + " Zeichen)");
    return tooLargeLine();
  }
  // Only a file that passed every limit is converted, so the field never gets more than
  // kReadMeLimit bytes of source.
  return cp1252::toUtf8(bytes);
}

// Below 100 MB in KB rounded up (a size just over the limit shows over it),
// above in MB.
std::string readMeTooLargeText(std::uint64_t size) {
  // 100 << 20 is 100 MiB. The limit of 4194304 bytes shows as 4.096 KB, while 4194305 bytes rounds
  // up to 4.097 KB and so never shows as equal to the limit. From 100 MiB on, sizes are whole MiB
  // rounded down.
  const bool kb = size < (std::uint64_t{100} << 20);
  const auto shown = [kb](std::uint64_t b) {
    return kb ? grouped((b + 1023) >> 10) + " KB" : grouped(b >> 20) + " MB";
  };
  return notShown("ist zu groß, um sie anzuzeigen (" + shown(size) + "; angezeigt werden Dateien bis " +
                  shown(kReadMeLimit) + ")");
}

gui::DialogTemplate DLGSHOWPATCHES::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgShowPatches_vo";
  t.caption = "Historie der Programmänderungen (BitteLesen-Datei)";
  t.w = 311;
  t.h = 219;
  // The names MLTEXT, PSHPRINT and PSHOK are what addCommand and controlAs look up, so they must
  // stay as they are.
  t.controls = {
      gui::layoutRow(101, K::MultiLineEdit, "MLTEXT", "", 4, 3, 303, 197, gui::ReadOnly | gui::SunkenEdge),
      gui::layoutRow(102, K::PushButton, "PSHPRINT", "Drucken", 199, 203, 53, 13),
      gui::layoutRow(100, K::PushButton, "PSHOK", "Schließen", 254, 203, 53, 13),
  };
  return t;
}

DLGSHOWPATCHES::DLGSHOWPATCHES(gui::Window* owner) : ui::DLGWINDOW(owner, layout(), true) {
  QX_TRACE("DLGSHOWPATCHES:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHPRINT", [this] { PSHPRINT(); });
  QPlainTextEdit* text = MLTEXT();
  // Without wrapping, each field line is one counted line, so the line-count and line-length
  // limits hold for what is actually shown.
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette p = text->palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  text->setPalette(p);

  std::string error, notice;
  // Each box appears only when readMeText filled its text, and an error box comes before a notice
  // box.
  std::string content = readMeText(globalText("CUPDATEPFAD") + kReadMeName, &error, &notice);
  if (!error.empty()) gui::FABMESSAGEALERT(error, "Fehler");
  if (!notice.empty()) gui::FABMESSAGEALERT(notice, "Hinweis");
  QString shown = QString::fromStdString(content);
  // Turns each CR LF into the single LF that setPlainText takes as one line break.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text->setPlainText(shown);
}

QPlainTextEdit* DLGSHOWPATCHES::MLTEXT() const { return controlAs<QPlainTextEdit>("MLTEXT"); }

std::vector<std::string> DLGSHOWPATCHES::lines() const {
  std::vector<std::string> out;
  // One string per text block, which is one line at each break, however the field is scrolled.
  for (QTextBlock b = MLTEXT()->document()->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
  return out;
}

void DLGSHOWPATCHES::PSHOK() {
  QX_TRACE("DLGSHOWPATCHES:PSHOK");
  endDialog(1);
}

void DLGSHOWPATCHES::PSHPRINT() {
  QX_TRACE("DLGSHOWPATCHES:PSHPRINT");
  // The report gets the field's lines rather than the file, so it works on the same text the user
  // sees.
  RPTBITTELESEN job(this, false, lines(), "BitteLesen-Datei");
}

void SHOWPATCHES(gui::Window* owner) {
  QX_TRACE("WINSHELL:SHOWPATCHES");
  DLGSHOWPATCHES dlg(owner);
  // Centred before the dialog is shown, so it opens over the middle of its owner.
  dlg.center();
  dlg.showDialog();
}

}  // namespace qx::online
