/*
 * Runs the update wizard, one step per press of the next button. STEP1 connects and stages
 * version.inf, filelist.inf and its signature. It accepts only a list that verifies against
 * publicKey, hashes every name and carries a version the running one may take. STEP2 fetches each
 * listed file capped at its listed size, checks sizes and hashes, and commits the staging into the
 * update folder; STEP3 lets the wizard end with 1. Status lines pump events, so cancel can be
 * pressed mid-step. stepRunning_, transferRunning_, stopRequested_ and cancel_ decide how
 * PSHCANCEL reacts, and a cancelled wizard discards the staging.
 */
#include "online/dlginetupdate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

#include "foundation/folderroutines.h"
#include "foundation/trace.h"
#include "online/core/handover.h"
#include "online/core/updatelist.h"
#include "online/core/updatesignature.h"
#include "online/core/version.h"
#include "online/mlwizardtitle.h"
#include "online/myhttp.h"
#include "platform/gui/messagebox.h"
#include "platform/net/address.h"
#include "platform/net/httpclient.h"
#include "platform/win/files.h"

namespace qx::online {
namespace upd = update;

std::string wizardtext::found(const std::string& version, const std::string& current, std::uint32_t files,
                              std::uint64_t totalBytes) {
  // Sizes are whole kilobytes by integer division: 1536000 bytes show as 1500 kByte, and anything
  // under 1024 bytes as 0.
  return "Der Assistent hat die Version " + version + " gefunden und kann die bei Ihnen derzeit installierte Version " +
         current + " auf diese neue Version aktualisieren. Das Update umfasst " + std::to_string(files) +
         " Dateien mit einer Gesamtgröße von ca. " + std::to_string(totalBytes / 1024) +
         " kByte. Wenn Sie jetzt mit dem Download des Updates beginnen möchten, betätigen Sie bitte die Schaltfläche "
         "WEITER.";
}

gui::DialogTemplate DLGINETUPDATE_VO::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "DLGINETUPDATE_VO";
  t.caption = "Update";
  t.w = 356;
  t.h = 209;
  t.flags = gui::DlgNoSysMenu;
  // The title row gets a create hook, so an MLWIZARDTITLE is built in place of a plain text
  // control.
  auto title = gui::layoutRow(110, K::FixedText, "CUSTITEL", "", 0, 0, 356, 64);
  title.create = [](QWidget* parent) -> QWidget* { return new MLWIZARDTITLE(parent); };
  // MLEVERSINFO overlaps the progress rows. The constructor hides both sets, STEP1 shows the
  // release notes, and STEP2 swaps in the progress controls.
  t.controls = {
      title,
      gui::layoutRow(100, K::FixedText, "TXTBAR", "", 0, 181, 356, 1, gui::SunkenEdge),
      gui::layoutRow(101, K::DefPushButton, "PSHNEXT", "&Weiter", 240, 188, 53, 15),
      gui::layoutRow(102, K::PushButton, "PSHCANCEL", "&Abbrechen", 300, 188, 54, 15),
      gui::layoutRow(103, K::ProgressBar, "PGBPROGRESS", "", 6, 81, 344, 13),
      gui::layoutRow(104, K::FixedText, "TXTSTEP", "", 6, 134, 344, 20),
      gui::layoutRow(105, K::FixedText, "TXTPROGRESS", "aktuelle Datei", 6, 70, 54, 11),
      gui::layoutRow(106, K::FixedText, "TXTTOTAL", "alle Dateien", 6, 96, 54, 10),
      gui::layoutRow(107, K::ProgressBar, "PGBTOTAL", "", 6, 107, 344, 12),
      gui::layoutRow(108, K::MultiLineEdit, "MLEVERSINFO", "", 6, 70, 343, 106, gui::ReadOnly | gui::SunkenEdge),
      gui::layoutRow(109, K::FixedText, "TXTSTATE", "", 6, 121, 344, 12),
  };
  return t;
}

DLGINETUPDATE_VO::DLGINETUPDATE_VO(gui::Window* owner) : gui::Dialog(owner, layout(), true) {}

DLGINETUPDATE::DLGINETUPDATE(gui::Window* owner)
    : DLGINETUPDATE_VO(owner), info_([this](const std::string& t) { ADDPROTOKOLL(t); }) {
  QX_TRACE("DLGINETUPDATE:INIT");
  addCommand("PSHNEXT", [this] { PSHNEXT(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  // The separator is restyled as a sunken line only when the control really is a QLabel.
  if (auto* sep = controlAs<QLabel>("TXTBAR")) sep->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  controlAs<QLabel>("TXTSTEP")->setWordWrap(true);
  // Plain text keeps file names from the server from being read as markup.
  controlAs<QLabel>("TXTSTEP")->setTextFormat(Qt::PlainText);
  controlAs<QPlainTextEdit>("MLEVERSINFO")->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MLWIZARDTITLE* t = title();
  t->MYCAPTION(wizardtext::kWelcomeCaption);
  t->CTEXT(wizardtext::kWelcome);
  t->ICONSIZE(QSize(32, 32));
  t->setIcon(ICOWIZ());
  // The first press runs STEP1, which relabels the button.
  controlAs<QPushButton>("PSHNEXT")->setText("&Start");
  control("PSHNEXT")->show();
  showControls({"PGBPROGRESS", "PGBTOTAL", "TXTPROGRESS", "TXTTOTAL", "TXTSTATE", "MLEVERSINFO"}, false);
}

DLGINETUPDATE::~DLGINETUPDATE() = default;

MLWIZARDTITLE* DLGINETUPDATE::title() const { return controlAs<MLWIZARDTITLE>("CUSTITEL"); }

void DLGINETUPDATE::showControls(std::initializer_list<const char*> names, bool visible) {
  for (const char* n : names) control(n)->setVisible(visible);
}

void DLGINETUPDATE::ADDPROTOKOLL(const std::string& text) {
  QX_TRACE("DLGINETUPDATE:ADDPROTOKOLL");
  controlAs<QLabel>("TXTSTEP")->setText(QString::fromStdString(text));
  // Pumping events repaints the label and lets clicks run while a step is busy, so PSHCANCEL and
  // PSHNEXT can be entered mid-step.
  QCoreApplication::processEvents();
}

bool DLGINETUPDATE::say(const std::string& text) {
  ADDPROTOKOLL(text);
  // Returns false after a stop request, so each step ends at its next status line.
  return !stopRequested_;
}

void DLGINETUPDATE::BYTECOUNTER(std::uint64_t bytes) {
  QX_TRACE("DLGINETUPDATE:BYTECOUNTER:ASSIGN");
  counter_ += bytes;
  // Progress is the bytes counted so far against the list's total size; counter_ is reset when
  // STEP2 begins.
  if (!control("PGBTOTAL")->isHidden())
    controlAs<QProgressBar>("PGBTOTAL")->setValue(MYHTTP::percent(counter_, info_.TOTALFILESIZE));
}

void DLGINETUPDATE::PSHNEXT() {
  QX_TRACE("DLGINETUPDATE:PSHNEXT");
  // A second press while a step pumps events is ignored.
  if (stepRunning_) return;
  stepRunning_ = true;
  // The box count taken before the step tells the failure path whether the step already showed its
  // own box.
  const unsigned long boxesBefore = gui::messageBoxesShown();
  QX_LINE();
  // step_ selects the step; any value other than 1 or 2 runs STEP3.
  bool ok = step_ == 1 ? STEP1() : step_ == 2 ? STEP2() : STEP3();
  stepRunning_ = false;
  if (ok && !stopRequested_) {
    // After STEP3 succeeds, step_ passes 3 and the dialog ends with 1.
    if (++step_ > 3) finish(1);
  } else {
    // A step that failed with no more than its status line would close the
    // wizard before anyone could read it: say it in a box first.
    QX_LINE();
    if (!stopRequested_ && !cancel_ && gui::messageBoxesShown() == boxesBefore) tellFailure();
    QX_LINE();
    // stepRunning_ is already false here, so PSHCANCEL closes the connection and finishes with 0,
    // discarding the staging.
    PSHCANCEL();
  }
}

void DLGINETUPDATE::tellFailure() {
  const std::string status = controlAs<QLabel>("TXTSTEP")->text().toStdString();
  // The text joins a fixed line, the current status if any, and the advice from fail, or network
  // advice when none was set.
  gui::TEXTBOX(this, "Fehler",
               "Das Update konnte nicht geladen werden.\r\n\r\n" + (status.empty() ? std::string() : status + "\r\n\r\n") +
                   (advice_.empty() ? std::string(wizardtext::kNetworkAdvice) : advice_),
               gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

// Lets a step write return fail(...): sets the status and the advice for tellFailure and gives
// false.
bool DLGINETUPDATE::fail(const std::string& status, std::string advice) {
  ADDPROTOKOLL(status);
  advice_ = std::move(advice);
  return false;
}

bool DLGINETUPDATE::failedFetch(const std::string& name, bool listed) {
  const net::FetchResult& r = client_->lastResult();
  // The last GETFILE's status picks the message. For a listed file, TooLarge means more bytes than
  // its listed size, since STEP2 caps each fetch there.
  switch (r.status) {
    case net::FetchStatus::TooLarge:
      if (listed) return fail("Datei " + name + " hat nicht die korrekte Größe.", wizardtext::kServerAdvice);
      return fail("Datei " + name + " ist größer als erlaubt.", wizardtext::kServerAdvice);
    case net::FetchStatus::LocalError:
      return fail("Datei " + name + " konnte nicht im Ordner " + staging_->folder() + " gespeichert werden.",
                  wizardtext::kFolderAdvice);
    case net::FetchStatus::Timeout:
      return fail("Datei " + name + " konnte nicht gelesen werden: Der Server hat nicht rechtzeitig geantwortet.",
                  wizardtext::kNetworkAdvice);
    default:
      return fail("Datei " + name + " konnte nicht gelesen werden", wizardtext::kNetworkAdvice);
  }
}

void DLGINETUPDATE::PSHCANCEL() {
  QX_TRACE("DLGINETUPDATE:PSHCANCEL");
  if (transferRunning_) {
    // During a transfer, a confirmed cancel only aborts the client, and STEP2 sees cancel_ once
    // GETFILE returns. transferRunning_ is tested again after the question because the transfer
    // may end while the question is open.
    if (gui::TEXTBOX(this, "Frage", "Möchten Sie die Übertragung der Dateien jetzt wirklich abbrechen ?",
                     gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDYES && transferRunning_) {
      cancel_ = true;
      if (client_) client_->abort();
    }
    return;
  }
  if (stepRunning_) {
    // The step stops at its next status line; the wizard ends after it.
    stopRequested_ = true;
    if (client_) client_->abort();
    return;
  }
  // No step runs: close the remote side if connected, drop the client and end with 0.
  if (connected_ && client_) client_->closeRemote();
  client_.reset();
  finish(0);
}

void DLGINETUPDATE::cancelCommand() {
  // Esc goes the way of the cancel button, and not while it is disabled.
  if (control("PSHCANCEL")->isEnabled()) PSHCANCEL();
}

void DLGINETUPDATE::finish(int result) {
  // Only a cancel discards the staging; result 1 keeps the committed update.
  if (result == 0 && staging_) staging_->discard();
  endDialog(result);
}

bool DLGINETUPDATE::refuseUntrusted() {
  // Returning false fails the step, and PSHNEXT then cancels the wizard.
  gui::TEXTBOX(this, "Hinweis", kUntrustedUpdate, gui::MB_OK | gui::MB_ICONEXCLAMATION);
  return false;
}

bool DLGINETUPDATE::STEP1() {
  QX_TRACE("DLGINETUPDATE:STEP1");
  net::BaseAddress base = net::splitBaseAddress(CURL);
  MLWIZARDTITLE* t = title();
  t->MYCAPTION(wizardtext::kSearchCaption);
  t->CTEXT(wizardtext::kSearch);
  t->REFRESH();
  control("PSHNEXT")->setEnabled(false);
  // The client and the connection are made once and kept for STEP2.
  if (!client_)
    client_ = std::make_unique<MYHTTP>(kAgent, controlAs<QProgressBar>("PGBPROGRESS"), this, CPRGPFAD);
  if (!connected_) {
    QX_LINE();
    if (!client_->connectRemote(base.serverPart)) {
      ADDPROTOKOLL("Verbindung konnte nicht hergestellt werden");
      return false;
    }
    if (!say("Verbindung hergestellt")) return false;
    connected_ = true;
  }
  std::string folder = win::withSlash(CUPDATEPATH);
  // The staging folder first: it fails when a link stands in place of the
  // update folder, before anything there is touched.
  staging_ = std::make_unique<UpdateStaging>(folder);
  QX_LINE();
  if (!staging_->prepare())
    return fail("Der Ordner " + staging_->folder() + " konnte nicht angelegt werden.", wizardtext::kFolderAdvice);
  std::string oldVersion = win::resolveIn(folder, upd::kVersionFile);
  std::error_code ec;
  // A version.inf left in the update folder is removed; errors are ignored through ec.
  if (win::isRegularFile(oldVersion)) std::filesystem::remove(oldVersion, ec);
  client_->setCurDir(base.remoteFolder);
  if (!say("Aktuelles Verzeichnis ist " + client_->curDir())) return false;
  if (!say("Versionsinformationen werden gelesen")) return false;
  QX_LINE();
  bool fetched = client_->GETFILE(upd::kVersionFile, staging_->path(upd::kVersionFile), false, 10, upd::kVersionFileLimit);
  if (!say("Versionsinformationen gelesen")) return false;
  // Only a TooLarge result stops here; other failures show up as the missing file checked next,
  // which gets its own box.
  if (!fetched && client_->lastResult().status == net::FetchStatus::TooLarge) return failedFetch(upd::kVersionFile, false);
  if (!win::isRegularFile(staging_->path(upd::kVersionFile))) {
    gui::TEXTBOX(this, "Fehler",
                 "Versionsinformationen konnten nicht gelesen werden!\r\n\r\nEventuell im SETUP die Proxy-Einstell "
                 "überprüfen!\r\nInternet-Zugang überprüfen!",
                 gui::MB_OK | gui::MB_ICONEXCLAMATION);
    return false;
  }
  if (!say("Lesen der Liste der zu übertragenden Dateien")) return false;
  QX_LINE();
  fetched = client_->GETFILE(upd::kFileList, staging_->path(upd::kFileList), false, 10, upd::kFileListLimit);
  if (stopRequested_) return false;
  // Other failures of the list or signature fetch are caught by READFILELIST and the signature
  // check below.
  if (!fetched && client_->lastResult().status == net::FetchStatus::TooLarge) return failedFetch(upd::kFileList, false);
  QX_LINE();
  fetched = client_->GETFILE(upd::kSignature, staging_->path(upd::kSignature), false, 10, upd::kSignatureLimit);
  if (!fetched && client_->lastResult().status == net::FetchStatus::TooLarge) return failedFetch(upd::kSignature, false);
  if (!say("Dateiliste gelesen")) return false;
  QX_LINE();
  if (!info_.READFILELIST(staging_->path(upd::kFileList))) {
    // A refused name becomes the advice; a list that could not be read sets no advice here.
    if (info_.refusedName())
      advice_ = "Die Dateiliste des Updates nennt den unzulässigen Dateinamen \"" + *info_.refusedName() +
                "\"; ein Update mit einem solchen Namen wird nicht übernommen. " + wizardtext::kServerAdvice;
    return false;
  }

  // Only what the publisher signed: the list, and through its hash lines
  // version.inf and every listed file.
  std::string list, signature;
  QX_LINE();
  // Order matters: the list is verified against the signature before its hashes are trusted. Every
  // name must have a hash line, and version.inf must match its hash before READUPDATEINFO parses
  // it. An empty public key refuses every update.
  if (publicKey.empty() || !upd::readWholeFile(staging_->path(upd::kFileList), list) ||
      !upd::readWholeFile(staging_->path(upd::kSignature), signature) || !upd::verifySignature(list, signature, publicKey) ||
      !info_.unhashedNames().empty() ||
      upd::sha256Hex(staging_->path(upd::kVersionFile)) != info_.hashOf(upd::kVersionFile))
    return refuseUntrusted();

  QX_LINE();
  if (!info_.READUPDATEINFO(staging_->path(upd::kVersionFile))) {
    gui::TEXTBOX(this, "Fehler",
                 "Es konnte kein Update gefunden werden.\r\n\r\nEventuell im SETUP Einstellung zu LANBOX-PC "
                 "überprüfen!\r\nInternet-Zugang überprüfen!",
                 gui::MB_OK | gui::MB_ICONEXCLAMATION);
    return false;
  }
  QX_LINE();
  // The installed version is compared by UPDATEINFO::CHECKVERSION; the box shows versions as
  // shownVersion trims them.
  if (!info_.CHECKVERSION(CVERSION)) {
    gui::TEXTBOX(this, "Hinweis",
                 "Die bei Ihnen installierte Version " + CVERSION +
                     " kann mit dem vorliegenden Update nicht aktualisiert werden.\r\nEntweder ist Ihre Version "
                     "bereits aktuell oder das Update erfordert eine höhere Version der Software.\r\n\r\nDas Update "
                     "trägt die Versionsnummer " +
                     shownVersion(info_.AKTVERSION) + " und erfordert mind. eine Version " +
                     shownVersion(info_.NEEDVERSION),
                 gui::MB_OK | gui::MB_ICONINFORMATION);
    return false;
  }
  controlAs<QPlainTextEdit>("MLEVERSINFO")->setPlainText(QString::fromStdString(info_.VERSIONREADME));
  control("MLEVERSINFO")->show();
  t->MYCAPTION(wizardtext::kFoundCaption);
  // FILECOUNT and TOTALFILESIZE come from READFILELIST.
  t->CTEXT(wizardtext::found(shownVersion(info_.AKTVERSION), CVERSION, info_.FILECOUNT, info_.TOTALFILESIZE));
  t->REFRESH();
  controlAs<QPushButton>("PSHNEXT")->setText("&Weiter");
  control("PSHNEXT")->setEnabled(true);
  control("PSHNEXT")->show();
  return true;
}

bool DLGINETUPDATE::STEP2() {
  QX_TRACE("DLGINETUPDATE:STEP2");
  control("MLEVERSINFO")->hide();
  control("PSHNEXT")->setEnabled(false);
  MLWIZARDTITLE* t = title();
  t->MYCAPTION(wizardtext::kTransferCaption);
  t->CTEXT(wizardtext::kTransfer);
  t->REFRESH();
  // transferRunning_ is true only around each GETFILE. PSHCANCEL therefore asks before aborting a
  // transfer, and between files it stops the step without asking.
  transferRunning_ = false;
  for (const char* bar : {"PGBPROGRESS", "PGBTOTAL"}) {
    controlAs<QProgressBar>(bar)->setRange(0, 100);
    controlAs<QProgressBar>(bar)->setValue(0);
  }
  showControls({"PGBPROGRESS", "PGBTOTAL", "TXTPROGRESS", "TXTTOTAL", "TXTSTATE"}, true);
  counter_ = 0;
  const auto& files = info_.FILES();
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    const UpdateFile& f = files[i];
    if (!say("Datei " + f.name + " wird übertragen")) return false;
    controlAs<QLabel>("TXTSTATE")->setText(
        QString::fromStdString("Übertrage Datei " + std::to_string(i + 1) + " von " + std::to_string(n)));
    transferRunning_ = true;
    // No byte past the listed size is taken.
    QX_LINE();
    // A size text like '12x' caps the fetch at 12; CHECKFILES rejects that text afterwards.
    bool ok = client_->GETFILE(f.name, staging_->path(f.name), false, sizeValue(f.size), sizeValue(f.size));
    transferRunning_ = false;
    // An aborted fetch also fails, so cancel_ is tested before ok in order to report the cancel.
    if (cancel_) {
      ADDPROTOKOLL("Transfer wurde abgebrochen.");
      return false;
    }
    if (!ok) return failedFetch(f.name, true);
    if (!say("Datei " + f.name + " gelesen")) return false;
  }
  // Every file as listed and as signed, before anything is moved in.
  QX_LINE();
  // Sizes come first, then each file's hash against its signed line; only after both does commit
  // touch the update folder.
  if (!info_.CHECKFILES(staging_->folder())) {
    advice_ = wizardtext::kServerAdvice;
    return false;
  }
  for (const auto& f : files)
    if (upd::sha256Hex(staging_->path(f.name)) != info_.hashOf(f.name)) return refuseUntrusted();
  QX_LINE();
  if (!staging_->commit(info_))
    return fail("Das Update konnte nicht im Ordner " + staging_->updateFolder() + " gespeichert werden.",
                wizardtext::kFolderAdvice);
  QX_LINE();
  deletePackages(staging_->updateFolder());
  showControls({"PGBPROGRESS", "PGBTOTAL", "TXTPROGRESS", "TXTTOTAL", "TXTSTATE", "MLEVERSINFO", "TXTSTEP"}, false);
  if (cancel_) return false;
  t->MYCAPTION(wizardtext::kDoneCaption);
  t->CTEXT(wizardtext::kDone);
  // The update is in place, so cancel is disabled. The wizard then ends through Beenden, which
  // runs STEP3 and finishes with 1.
  control("PSHCANCEL")->setEnabled(false);
  t->REFRESH();
  controlAs<QPushButton>("PSHNEXT")->setText("&Beenden");
  control("PSHNEXT")->setEnabled(true);
  control("PSHNEXT")->show();
  return true;
}

bool DLGINETUPDATE::STEP3() {
  QX_TRACE("DLGINETUPDATE:STEP3");
  // Nothing is left to do; returning true lets PSHNEXT end the dialog with 1.
  return true;
}

}  // namespace qx::online
