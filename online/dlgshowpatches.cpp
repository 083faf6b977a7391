#include "online/dlgshowpatches.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "online/rptbittelesen.h"
#include "platform/gui/messagebox.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace qx::online {

std::string readMeText(const std::string& path, std::string* error, std::string* notice) {
  std::string real = win::resolveCase(path);
  QFileInfo fi(QString::fromStdString(real));
  if (!fi.exists()) return std::string(kReadMeName) + " nicht gefunden!";
  const std::uint64_t size = fi.size() > 0 ? static_cast<std::uint64_t>(fi.size()) : 0;
  if (size > kReadMeLimit) {
    if (notice) *notice = readMeTooLargeText(size);
    return std::string(kReadMeName) + " ist zu groß zum Anzeigen.";
  }
  std::string blanks(static_cast<std::size_t>(size), ' ');
  int fd = win::openRegularFile(real);  // a FIFO must not block
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return blanks;
  }
  // The file may grow while it is read: never more than the limit.
  std::string bytes;
  char buf[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::strerror(errno);
      ::close(fd);
      return blanks;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kReadMeLimit) {
      ::close(fd);
      if (notice) *notice = readMeTooLargeText(bytes.size());
      return std::string(kReadMeName) + " ist zu groß zum Anzeigen.";
    }
  }
  ::close(fd);
  return cp1252::toUtf8(bytes);
}

std::string readMeTooLargeText(std::uint64_t size) {
  const auto mb = [](std::uint64_t b) { return std::to_string((b + (1u << 20) - 1) >> 20); };
  return std::string("Die Datei \"") + kReadMeName + "\" im Update-Ordner ist zu groß, um sie anzuzeigen (" + mb(size) +
         " MB; angezeigt werden Dateien bis " + mb(kReadMeLimit) +
         " MB).\r\n\r\nEs wurde nichts verändert. Sie können die Datei mit einem anderen Programm öffnen.";
}

gui::DialogTemplate DLGSHOWPATCHES::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgShowPatches_vo";
  t.caption = "Historie der Programmänderungen (BitteLesen-Datei)";
  t.w = 311;
  t.h = 219;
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
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette p = text->palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  text->setPalette(p);

  std::string error, notice;
  std::string content = readMeText(globalText("CUPDATEPFAD") + kReadMeName, &error, &notice);
  if (!error.empty()) gui::FABMESSAGEALERT(error, "Fehler");
  if (!notice.empty()) gui::FABMESSAGEALERT(notice, "Hinweis");
  QString shown = QString::fromStdString(content);
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text->setPlainText(shown);
}

QPlainTextEdit* DLGSHOWPATCHES::MLTEXT() const { return controlAs<QPlainTextEdit>("MLTEXT"); }

std::vector<std::string> DLGSHOWPATCHES::lines() const {
  std::vector<std::string> out;
  for (QTextBlock b = MLTEXT()->document()->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
  return out;
}

void DLGSHOWPATCHES::PSHOK() {
  QX_TRACE("DLGSHOWPATCHES:PSHOK");
  endDialog(1);
}

void DLGSHOWPATCHES::PSHPRINT() {
  QX_TRACE("DLGSHOWPATCHES:PSHPRINT");
  RPTBITTELESEN job(this, false, lines(), "BitteLesen-Datei");
}

void SHOWPATCHES(gui::Window* owner) {
  QX_TRACE("WINSHELL:SHOWPATCHES");
  DLGSHOWPATCHES dlg(owner);
  dlg.center();
  dlg.showDialog();
}

}  // namespace qx::online
