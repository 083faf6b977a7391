#include "online/inetupdate.h"

#include <filesystem>
#include <optional>

#include <QDebug>
#include <QLabel>
#include <QProgressBar>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/startini.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "online/core/staging.h"
#include "online/core/updatelist.h"
#include "online/core/version.h"
#include "online/dlginetupdate.h"
#include "online/myhttp.h"
#include "online/setup.h"
#include "online/startcheck.h"
#include "foundation/ui/progress.h"
#include "platform/gui/command.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "platform/net/address.h"
#include "platform/win/files.h"

namespace fs = std::filesystem;

namespace qx::online {
namespace {

// The named value CUPDATEPFAD, trimmed, ending with "/".
std::string updateFolder() { return win::withSlash(ALLTRIM(globalText("CUPDATEPFAD"))); }

// The box of the menu's check: it says what runs, and its "Abbruch" (or
// Esc) ends the check at once.
class SearchBox : public ui::DLGPROGRESS {
 public:
  SearchBox(gui::Window* owner, net::FetchCanceller& canceller) : ui::DLGPROGRESS(owner), canceller_(canceller) {
    setObjectName(QStringLiteral("updateSearch"));
    CAPTION("Auf Update prüfen");
    addCommand("PSHCANCEL", [this] {
      PSHCANCEL();
      canceller_.cancel();
    });
    if (auto* l = controlAs<QLabel>("TXTFEEDBACK")) l->setText(QStringLiteral("Suche nach einem Update ..."));
    if (QWidget* p = control("TXTPERCENT")) p->hide();
    if (auto* bar = controlAs<QProgressBar>("BARFEEDBACK")) bar->setRange(0, 0);  // runs without a known end
  }
  void cancelCommand() override {
    ui::DLGPROGRESS::cancelCommand();
    canceller_.cancel();
  }

 private:
  net::FetchCanceller& canceller_;
};

}  // namespace

void checkUpdate(gui::Window* shell, bool silent) {
  QX_TRACE(silent ? "WINSHELL:CHECKUPDATESTART" : "WINSHELL:CHECKUPDATE");
  std::string folder = updateFolder();
  std::string current = globalText("QXVERSION");
  net::BaseAddress base = net::splitBaseAddress(updateAddress(globalText("CPRGPFAD")));
  // The window closed or an earlier check at start was cancelled: no more checks.
  if (silent && !StartCheck::mayRun(shell)) return;
  MYHTTP2 client(kAgent);
  // The check at start leaves the window usable and can be cancelled from
  // it; the menu's check shows a box whose "Abbruch" ends it.
  std::optional<StartCheck> background;
  net::FetchCanceller menuCancel;
  std::optional<SearchBox> box;
  if (silent) {
    background.emplace(shell, "Suche nach einem Update im Internet ...");
    client.setCanceller(background->canceller());
  } else {
    StartCheck::cancelAll();
  }
  QX_LINE();
  if (!client.connectRemote(base.serverPart)) return;
  if (!silent) {
    client.setCanceller(&menuCancel);
    box.emplace(shell, menuCancel);
    box->center();
    box->SHOW();
  }
  // Only into a real update folder, never through a link in its place.
  const bool folderOk = ensureUpdateFolder(folder);
  std::error_code ec;
  std::string local = win::resolveIn(folder, kCheckUpdateFile);
  if (folderOk) fs::remove(local, ec);
  local = folder + kCheckUpdateFile;
  client.setCurDir(base.remoteFolder);
  QX_LINE();
  if (folderOk) {
    net::FetchResult r = client.fetchToFile(client.urlFor(update::kVersionFile), local, update::kVersionFileLimit);
    if (!r.ok()) qWarning() << "update check:" << net::fetchStatusName(r.status) << r.httpStatus << r.detail.c_str();
  }
  if (background && background->cancelled()) return;  // the window closed or the user said stop
  background.reset();
  if (box) {
    box->ENDDIALOG();
    box.reset();
    client.setCanceller(nullptr);
    if (menuCancel.cancelled()) return;  // the user said stop: nothing more to say
  }
  // An error page, a compressed body or other bytes hold no version to compare.
  std::string version;
  if (folderOk && win::isRegularFile(local)) {
    QX_LINE();
    version = INIFILE(local).GETSTRING("VersionInfo", "ThisVersion");
    if (!online::isVersion(version)) qWarning() << "update check: no version in" << local.c_str();
  }
  if (online::isVersion(version)) {
    if (online::CHECKVERSION(version, current)) {
      QX_LINE();
      if (gui::FABMESSAGEYESNO("Es wurde eine neuere Version " + online::shownVersion(version) +
                                   " im Internet gefunden!\r\n\r\nWollen Sie jetzt gleich das Update starten?",
                               "Abfrage"))
        WINSHELL_INETUPDATE(shell);
    } else if (!silent) {
      gui::FABMESSAGEINFO("Ihr Programm ist aktuell.");
    }
  } else if (!silent) {
    gui::FABMESSAGEINFO("Es wurden keine Versionsangaben gefunden!", "Info");
  }
}

void WINSHELL_CHECKUPDATE(gui::Window* shell) { checkUpdate(shell, false); }

void WINSHELL_CHECKUPDATESTART(gui::Window* shell) { checkUpdate(shell, true); }

void WINSHELL_INETUPDATE(gui::Window* shell) {
  QX_TRACE("WINSHELL:INETUPDATE");
  StartCheck::cancelAll();
  QX_LINE();
  if (gui::FABMESSAGEYESNO("Wollen Sie eine Sicherheitskopie vor\r\ndem Updaten anlegen?\r\nTipp: empfehlenswert!",
                           "Abfrage") &&
      shell)
    gui::routeCommand(*shell, "BACKUP");  // whatever the backup did, the update goes on

  std::string folder = updateFolder();
  std::error_code ec;
  QX_LINE();
  (void)ensureUpdateFolder(folder);  // a link in its place makes the first step fail

  DLGINETUPDATE dlg(shell);
  dlg.CUPDATEPATH = folder;
  dlg.CPRGPFAD = globalSettingsFolder();
  dlg.CURL = updateAddress(globalText("CPRGPFAD"));
  dlg.CVERSION = globalText("QXVERSION");
  dlg.publicKey = updatePublicKey(globalText("CPRGPFAD"));
  dlg.center();
  QX_LINE();
  if (dlg.showDialog() == 0) {
    for (const char* name : {update::kFileList, update::kVersionFile}) {
      std::string path = win::resolveIn(folder, name);
      if (win::isRealFolder(folder) && win::isRegularFile(path)) fs::remove(path, ec);
    }
    QX_LINE();
    UpdateStaging(folder).discard();
  }
}

void WINSHELL_INETUPDATE_ALT(gui::Window*) {
  QX_TRACE("WINSHELL:INETUPDATE_ALT");
  std::string folder = updateFolder();
  if (!ensureUpdateFolder(folder)) qWarning() << "update folder not made (a link or a file in its place):" << folder.c_str();
  std::string plugin = win::resolveIn(win::withSlash(ALLTRIM(globalText("CPRGPFAD"))), "InetUpdate.dll");
  if (!win::isRegularFile(plugin)) {
    gui::FABMESSAGEALERT("Datei INETUPDATE.DLL nicht gefunden!", "Hinweis");
    return;
  }
  // Its code cannot be checked against the publisher's key, so it is not run.
  qWarning() << "old update plug-in not loaded:" << plugin.c_str();
  gui::FABMESSAGEINFO(
      "Das ältere Update-Zusatzprogramm \u201EInetUpdate.dll\u201C wird nicht mehr unterstützt, weil seine "
      "Herkunft nicht geprüft werden kann. Es wurde nicht gestartet und nichts verändert.\r\n\r\n"
      "Bitte holen Sie das Update über \"Hilfe\" > \"Updates über Internet\".",
      "Hinweis");
}

void registerOnlineClasses() {
  gui::ClassRegistry::add("SETUP", [](gui::CommandTarget* owner) {
    SETUP dlg(dynamic_cast<gui::Window*>(owner));
    dlg.showDialog();
  });
}

}  // namespace qx::online
