// The update wizard: step 1 fetches and checks the update's information
// files, step 2 fetches every listed file with two progress bars, step 3
// ends. Its result is 1 when finished with "&Beenden", 0 otherwise.
//
// Everything lands in the staging folder first; the publisher's signature
// over "filelist.inf" is checked in step 1, the size and SHA-256 of every
// file in step 2, and only then is the update moved into the update folder
// with "version.inf" last.
//
// The cancel button (also Esc) asks while a file is being fetched and then
// sets the cancel request; during other work of a step it asks the step to
// stop and the wizard ends once the step has returned. The HTTP client is
// released only when no step is running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/trace.h"
#include "online/core/staging.h"
#include "online/core/updateinfo.h"
#include "platform/gui/dialog.h"

namespace qx::online {

class MLWIZARDTITLE;
class MYHTTP;

class DLGINETUPDATE_VO : public gui::Dialog {
 public:
  explicit DLGINETUPDATE_VO(gui::Window* owner);
  static gui::DialogTemplate layout();
};

class DLGINETUPDATE : public DLGINETUPDATE_VO {
 public:
  explicit DLGINETUPDATE(gui::Window* owner);
  ~DLGINETUPDATE() override;

  std::string CURL;         // base address of the update server
  std::string CUPDATEPATH;  // update folder, ending with "/"
  std::string CVERSION;     // running version
  std::string CPRGPFAD;     // folder of the proxy file (the settings folder)
  std::string publicKey;    // the publisher's key (base64); none refuses every update

  void PSHNEXT();
  void PSHCANCEL();
  bool STEP1();
  bool STEP2();
  bool STEP3();
  void ADDPROTOKOLL(const std::string& text);
  bool CANCEL() const {
    QX_TRACE("DLGINETUPDATE:CANCEL:ACCESS");
    return cancel_;
  }
  void BYTECOUNTER(std::uint64_t bytes);

  // State, for the program's tests.
  int step() const { return step_; }
  bool connected() const { return connected_; }
  bool transferRunning() const { return transferRunning_; }
  bool stepRunning() const { return stepRunning_; }
  bool hasClient() const { return client_ != nullptr; }
  std::uint64_t byteCounter() const { return counter_; }
  MLWIZARDTITLE* title() const;
  const UPDATEINFO& info() const { return info_; }

 protected:
  void cancelCommand() override;

 private:
  // ADDPROTOKOLL; false once the user asked the step to stop.
  bool say(const std::string& text);
  bool refuseUntrusted();
  void tellFailure();
  // Sets the status line and what the failure box advises; false.
  bool fail(const std::string& status, std::string advice);
  // The same for the client's last failed fetch of the name (listed: a
  // file of the list, else an information file).
  bool failedFetch(const std::string& name, bool listed);
  void finish(int result);
  void showControls(std::initializer_list<const char*> names, bool visible);

  UPDATEINFO info_;
  std::unique_ptr<UpdateStaging> staging_;
  std::unique_ptr<MYHTTP> client_;
  bool cancel_ = false;
  bool stopRequested_ = false;
  bool connected_ = false;
  bool transferRunning_ = false;
  bool stepRunning_ = false;
  std::string advice_;  // what the failure box says after the status line
  int step_ = 1;
  std::uint64_t counter_ = 0;
};

// The long texts of the title band.
namespace wizardtext {
inline constexpr const char* kWelcomeCaption = "Willkommen zum Update-Assistenten";
inline constexpr const char* kWelcome =
    "Dieser Assistent unterstützt Sie bei der Suche nach neuen Versionen Ihrer Software im Internet. Der Assistent "
    "wird im ersten Schritt eine Internetverbindung herstellen und prüfen ob eine neue Version Ihrer Software "
    "vorliegt. Betätigen Sie jetzt die Schaltfläche START um die Suche zu starten.";
inline constexpr const char* kSearchCaption = "Übertragung der Versionsinformationen";
inline constexpr const char* kSearch =
    "Der Assistent sucht gerade nach einer neuen Version. Bitte warten Sie bis diese Suche abgeschlossen ist.";
inline constexpr const char* kFoundCaption = "Informationen zur neuen Version";
inline constexpr const char* kTransferCaption = "Übertragung von Dateien";
inline constexpr const char* kTransfer =
    "Bitte warten Sie, während der Assistent die Dateien für das Update auf Ihren Rechner übeträgt. Sie können "
    "diesen Vorgang jederzeit abbrechen indem Sie die Schaltfläche ABBRECHEN betätigen. Das Update wird dann nicht "
    "fortgesetzt.";
inline constexpr const char* kDoneCaption = "Übertragung abgeschlossen";
inline constexpr const char* kDone =
    "Die Übertragung der für das Update erforderlichen Dateien konnte erfolgreich abgeschlossen werden. Um das "
    "Update zu installieren beenden Sie jetzt bitte Ihre Anwendung und starten Sie diese dann neu. Das Update wird "
    "dann automatisch installiert.";
// What the failure box advises after the status line.
inline constexpr const char* kNetworkAdvice =
    "Es wurde nichts installiert; das Programm bleibt, wie es ist. Bitte prüfen Sie den Internet-Zugang (im SETUP "
    "auch die Proxy-Einstellung) und versuchen Sie es später noch einmal.";
inline constexpr const char* kServerAdvice =
    "Das Update auf dem Server ist fehlerhaft. Es wurde nichts installiert; das Programm bleibt, wie es ist. Bitte "
    "versuchen Sie es später noch einmal; besteht der Fehler weiter, wenden Sie sich bitte an die Hotline.";
inline constexpr const char* kFolderAdvice =
    "Es wurde nichts installiert; das Programm bleibt, wie es ist. Der Ordner muss ein beschreibbarer Ordner im "
    "Datenordner sein und darf keine Verknüpfung auf einen anderen Ordner sein. Bitte lassen Sie das von der "
    "Systembetreuung prüfen und versuchen Sie es dann noch einmal.";
// "Der Assistent hat die Version ... gefunden ..." of step 1.
std::string found(const std::string& version, const std::string& current, std::uint32_t files,
                  std::uint64_t totalBytes);
}  // namespace wizardtext

}  // namespace qx::online
