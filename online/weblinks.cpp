/*
 * Turns the start settings into web addresses and a launcher path, and opens them. Each page
 * command asks first, builds its address from the start settings of CPRGPFAD, reports an unusable
 * address and hands a valid one to urlOpener. The launcher command checks that the file exists,
 * asks, then starts it through programStarter. Both hooks are function objects held in statics, so
 * assigning through the returned reference changes what every later call does.
 */
#include "online/weblinks.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/startini.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "foundation/ui/help.h"
#include "platform/gui/messagebox.h"
#include "platform/win/files.h"

namespace qx::online {

QUrl webUrl(const std::string& base, const std::string& path) {
  QString b = QString::fromStdString(base).trimmed();
  if (!b.contains(QLatin1String("://"))) b = "https://" + b;
  while (b.endsWith('/')) b.chop(1);
  QUrl url(b + QString::fromStdString(path), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https")) return {};
  return url;
}

WebTargets webTargets(const std::string& programFolder) {
  // The hotline host falls back to the web host, and the web host falls back to kDefaultWebHost,
  // so setting WebAdresse alone moves all four pages.
  std::string web = startIniValue(programFolder, "WebAdresse", kDefaultWebHost);
  std::string hotline = startIniValue(programFolder, "HotlineAdresse", web);
  // Each target is built on its own. An unusable base gives invalid addresses, which are reported
  // only when that page is opened.
  return {webUrl(hotline, "/wox/index.php?option=com_content&task=view&id=34&Itemid=68"),
          webUrl(web, "/phpBB2/index.php"), webUrl(web, "/qxhelpdesk"), webUrl(web, "")};
}

std::string launcherPath(const std::string& programFolder) {
  std::string name = startIniValue(programFolder, "RufnovaProgramm", kDefaultLauncher);
  // Only a file of the program folder itself.
  if (name.find('/') != std::string::npos || name == "." || name == "..") name = kDefaultLauncher;
  return win::resolveCase(win::withSlash(ALLTRIM(programFolder)) + name);
}

UrlOpener& urlOpener() {
  static UrlOpener open = [](const QUrl& url) {
    // Qt hands the address to the desktop's opener as one argument.
    if (!QDesktopServices::openUrl(url)) gui::FABMESSAGEINFO(ui::noBrowserText(url.toString().toStdString()), "Hinweis");
  };
  return open;
}

ProgramStarter& programStarter() {
  static ProgramStarter start = [](const std::string& program) {
    // Starts the program detached with an empty argument list. The call returns true only if the
    // process started.
    return QProcess::startDetached(QString::fromStdString(program), {});
  };
  return start;
}

namespace {

bool ask(const std::string& question) { return gui::FABMESSAGEYESNO(question, "Abfrage", 2); }

// which is a pointer to member that picks one of the four WebTargets addresses. The question comes
// before the address is built, so an unusable setting is reported only after the user answers yes.
void openPage(const std::string& question, QUrl WebTargets::*which) {
  if (!ask(question)) return;
  QUrl url = webTargets(globalText("CPRGPFAD")).*which;
  if (!url.isValid()) {
    gui::FABMESSAGEINFO("Die Internetadresse in der Datei \u201E" + globalText("CPRGPFAD") +
                            "QXStart.ini\u201C (Abschnitt [Setup], \"WebAdresse\" oder \"HotlineAdresse\") ist "
                            "keine Adresse, die mit http:// oder https:// aufgerufen werden kann. Es wurde keine "
                            "Seite geöffnet.\r\n\r\nBitte lassen Sie den Eintrag vom Betreuer des Computers "
                            "berichtigen.",
                        "Hinweis");
    return;
  }
  // An empty opener makes the command do nothing after the question.
  if (urlOpener()) urlOpener()(url);
}

}  // namespace

void INTERNETHOTLINE() {
  QX_TRACE("WINSHELL:INTERNETHOTLINE");
  openPage("Hiermit können Sie Infos über die Hotline aufrufen.\r\n\r\nSoll dies geschehen?", &WebTargets::hotline);
}

void INTERNETFORUM() {
  QX_TRACE("WINSHELL:INTERNETFORUM");
  openPage("Im QX-Forum können sich Schulen gegenseitig helfen.\r\nEs ist möglich, Fragen zu stellen und zu "
           "beantworten.\r\n\r\nSoll das QX-Forum aufgerufen werden?",
           &WebTargets::forum);
}

void INTERNETHELPDESK() {
  QX_TRACE("WINSHELL:INTERNETHELPDESK");
  openPage("Im QX-HelpDesk werden nur Anfragen von Schulen angenommen und\r\nbearbeitet, welche KEINEN "
           "Hotline-Vertrag mit der Fa. Valmerk\r\nabgeschlossen haben.\r\n\r\nSoll das QX-HelpDesk aufgerufen "
           "werden?",
           &WebTargets::helpDesk);
}

void QXINTERNET() {
  QX_TRACE("WINSHELL:QXINTERNET");
  openPage("Hiermit können Sie die WEB-Site der Firma WOX-Soft GmbH aufrufen.\r\n\r\nSoll dies geschehen?",
           &WebTargets::webSite);
}

void RUFNOVA() {
  QX_TRACE("WINSHELL:RUFNOVA");
  std::string path = launcherPath(globalText("CPRGPFAD"));
  QFileInfo fi(QString::fromStdString(path));
  // The file is checked before asking, so a missing launcher is reported without any question.
  if (!fi.isFile()) {
    gui::FABMESSAGEINFO("Das Programm zum Aufrufen von Rufnova fehlt!", "Info");
    return;
  }
  if (!ask("Hiermit können Sie unseren Service Rufnova aufrufen.\r\n\r\nSoll dies geschehen?")) return;
  QX_LINE();
  // An empty starter skips the start without a message. The failure text names the absolute path
  // that was tried.
  if (programStarter() && !programStarter()(fi.absoluteFilePath().toStdString()))
    gui::FABMESSAGEINFO("Das Programm \u201E" + fi.absoluteFilePath().toStdString() +
                            "\u201C zum Aufrufen von Rufnova ließ sich nicht starten.\r\n\r\nBitte lassen "
                            "Sie vom Betreuer des Computers prüfen, ob es ausführbar ist.",
                        "Hinweis");
}

}  // namespace qx::online
