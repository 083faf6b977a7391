#include "data/filecheck.h"

#include <dirent.h>
#include <unistd.h>

#include <vector>

#include "data/protocol.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tablecheck.h"
#include "data/tools.h"
#include "data/userregister.h"
#include "data/writeprotect.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace qx::data {

namespace {

using xbase::Status;

Status failed(const std::string& step, const std::string& file) {
  return Status(xbase::Code::Io, file, step);
}

// `code`, with the Status of the failure kept in `why`.
int failedWith(int code, Status s, Status* why) {
  *why = std::move(s);
  return code;
}

// Erases the files of `folder` whose names begin with "NEU_" (case ignored).
void eraseNeuFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() >= 4 && cp1252::equalNoCase(name.substr(0, 4), "NEU_")) names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& n : names) ::unlink((folder + n).c_str());
}

// The conversion's own leftovers in the settings folder ("~qx*": copies
// on their way aside, a "Neu_" table being written, backups and journals of
// its replaces). A conversion runs only while its workstation is alone on
// the data folder: with no other workstation in the register and no
// replace under way here, they belong to a run that ended. Only regular
// files go, never what a link points at.
void tidyWorkFolder(const std::string& work, const std::string& data) {
  xbase::finishInterruptedReplaces(work);
  if (userCount(data) >= 2 || xbase::replaceUnderWay(work)) return;
  DIR* dir = ::opendir(work.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 3 && cp1252::equalNoCase(name.substr(0, 3), "~qx")) names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& n : names)
    if (xbase::fileKind(work + n) == xbase::FileKind::Regular) (void)xbase::removeFile(work + n);
}

// Copies the table aside, creates "Neu_" and copies the records into it;
// `why` receives the Status of a failure, when there is one.
int convertTable(const std::string& tableFile, const std::string& base, const std::string& work, const TableClass& cls,
                 Status* why) {
  const std::string table = win::resolveCase(tableFile);
  const std::string altDbf = work + "Alt_" + base + ".dbf";
  const std::string altFpt = work + "Alt_" + base + ".fpt";
  {
    SharedTableLock lock(table);
    if (!lock.status().ok()) return failedWith(kCheckAltDbf, lock.status(), why);
    const std::string memo = xbase::findCompanion(table, ".fpt");
    if (win::failAt(failpoint::kCheckAltDbf)) return kCheckAltDbf;
    if (!memo.empty() && win::failAt(failpoint::kCheckAltFpt)) return kCheckAltFpt;
    bool memoFailed = false;
    if (Status s = copyPairAside(table, memo, altDbf, altFpt, &memoFailed); !s.ok())
      return failedWith(memoFailed ? kCheckAltFpt : kCheckAltDbf, s, why);
  }

  const std::string neu = work + "Neu_" + base + ".dbf";
  if (win::failAt(failpoint::kCheckNeuCreate)) return kCheckNeuCreate;
  if (Status s = xbase::Table::create(neu, toFieldDefs(DBSTRUCTFROMSERVERCLASS(cls))); !s.ok())
    return failedWith(kCheckNeuCreate, s, why);

  xbase::Table alt, target;
  if (win::failAt(failpoint::kCheckOpen)) return kCheckCopyFailed;
  if (Status s = alt.open(altDbf, {.exclusive = true}); !s.ok()) return failedWith(kCheckCopyFailed, s, why);
  if (Status s = target.open(neu, {.exclusive = true}); !s.ok()) return failedWith(kCheckCopyFailed, s, why);
  CopyResult r;
  bool ok = COPYDB(alt, target, nullptr, &r);
  const Status closed = target.close();
  (void)alt.close();  // only read
  if (ok && closed.ok()) return kCheckOk;
  return failedWith(kCheckCopyFailed, r.status.ok() ? closed : r.status, why);
}

// Replaces the data table by its converted copy, both files together;
// `why` receives the Status of a failure, when there is one.
int copyBack(const std::string& tableFile, const std::string& base, const std::string& data, const std::string& work,
             Status* why) {
  const std::string table = win::resolveCase(tableFile);
  const std::string neuDbf = work + "Neu_" + base + ".dbf";
  const std::string neuFpt = xbase::findCompanion(neuDbf, ".fpt");
  const std::string altDbf = work + "Alt_" + base + ".dbf";
  const std::string altFpt = work + "Alt_" + base + ".fpt";

  // Held exclusively from the comparison to the rename: nobody writes in between.
  xbase::Table held;
  if (Status s = held.open(table, {.exclusive = true}); !s.ok()) return failedWith(kCheckCopyBack, s, why);
  // The data table must still be what was converted.
  const std::string memo = xbase::findCompanion(table, ".fpt");
  if (!sameContent(table, altDbf) || (!memo.empty() && !sameContent(memo, altFpt))) return kCheckCopyBack;

  std::string tmpDbf;
  if (Status s = xbase::makeTempFile(data, ".dbf", &tmpDbf); !s.ok()) return failedWith(kCheckCopyBack, s, why);
  const std::string tmpFpt = xbase::withExtension(tmpDbf, ".fpt");
  Status s = copyFileSafe(neuDbf, tmpDbf);
  if (s.ok() && !neuFpt.empty()) {
    if (win::pathExists(tmpFpt)) s = failed("copyback.fpt", tmpFpt);
    else s = copyFileSafe(neuFpt, tmpFpt);
  }
  if (s.ok() && win::failAt(failpoint::kCheckCopyback)) s = failed(failpoint::kCheckCopyback, table);
  if (s.ok()) s = xbase::replaceTableFiles(held, tmpDbf, xbase::kDbf | xbase::kFpt);
  (void)held.close();  // only held, never written
  ::unlink(tmpDbf.c_str());
  if (!neuFpt.empty()) ::unlink(tmpFpt.c_str());
  if (!s.ok()) return failedWith(kCheckCopyBack, s, why);
  // The old index file no longer fits; the reorganisation builds a new one
  // (it erases one left here first, or reports that it could not).
  (void)xbase::eraseTableFiles(table, xbase::kCdx);
  return kCheckOk;
}

}  // namespace

MaintenanceFolders currentFolders() { return {globalDataFolder(), globalSettingsFolder()}; }

int dbCheck2(const MaintenanceFolders& folders, MaintenanceUi& ui, int mode, const std::tm& when) {
  return dbCheck2(folders, ui, mode, when, nullptr);
}

int dbCheck2(const MaintenanceFolders& folders, MaintenanceUi& ui, int mode, const std::tm& when,
             std::vector<TableCheck>* damaged, std::vector<std::string>* inUse, std::vector<SpecialFile>* special,
             Status* why) {
  QX_TRACE("DBCHECK2");
  const std::string data = win::withSlash(folders.data);
  const std::string work = win::withSlash(folders.settings);
  auto box = ui.statusBox("Datenbanken überprüfen", "Die Datenbanken werden überprüft!");
  ui.waitCursor(true);
  ProtocolFile proto(work + structProtocolName(mode), kStructProtocolTitle, when);
  // A replace that a crash interrupted is completed or rolled back first:
  // that of a "Neu_" table in the work folder before its files are erased
  // (else the next open there would settle it over the new "Neu_" table),
  // and that of a converted table in the data folder.
  xbase::finishInterruptedReplaces(work);
  eraseNeuFiles(work);
  xbase::finishInterruptedReplaces(data);

  struct Converted {
    std::string file;
    std::string base;
  };
  std::vector<Converted> converted;
  std::vector<TableCheck> found;
  std::vector<std::string> busy;
  std::vector<SpecialFile> odd;
  int code = kCheckOk;
  Status cause;  // of a failure, when known
  for (const auto& [file, cls] : tableList(mode, data)) {
    const std::string base = fileBaseName(file);
    proto.write(protocolName30(base));
    QX_LINE();
    const Structure declared = FIELDDESC2STRUCT(cls->fieldDesc());
    // A name that exists but holds no regular file (a dead link too) is not "missing".
    if (std::vector<SpecialFile> found = specialFilesOf(file); !found.empty()) {
      std::string what;
      for (const SpecialFile& f : found)
        what += (what.empty() ? "" : ", ") + fileBaseName(f.path) + f.path.substr(f.path.rfind('.')) + ": " +
                xbase::fileKindName(f.kind);
      proto.writeLine(std::string(kResultNotAFile) + " (" + what + ")");
      odd.insert(odd.end(), found.begin(), found.end());
      continue;
    }
    if (!win::isRegularFileNoCase(file)) {
      proto.writeLine(kResultNew);
      QX_LINE();
      if (win::failAt(failpoint::kCheckCreate))
        code = kCheckCreateFailed;
      else if (Status s = xbase::Table::create(file, toFieldDefs(DBSTRUCTFROMSERVERCLASS(*cls))); !s.ok())
        code = failedWith(kCheckCreateFailed, s, &cause);
    } else if (TableCheck check = checkTable(file); check.damaged()) {
      // Never converted: the conversion would carry only what the damaged header shows.
      proto.writeLine(std::string(kResultDamaged) + " (" + check.status.description() + ")");
      found.push_back(std::move(check));
      continue;
    } else {
      xbase::Table instance;
      QX_LINE();
      const xbase::Status opened = instance.open(file);
      if (opened.code() == xbase::Code::SharingViolation) {
        // Held exclusively elsewhere (a pack, a conversion): its structure is not known now.
        proto.writeLine(kResultInUse);
        busy.push_back(win::resolveCase(file));
        continue;
      }
      QX_LINE();
      const bool same = opened.ok() && AEQUAL(declared, DBSTRUCT(instance));
      (void)instance.close();  // only read
      if (same) {
        proto.writeLine(kResultOk);
        continue;
      }
      proto.writeLine(kResultDiffers);
      // No table is converted under another workstation.
      if (userCount(data) >= 2) {
        code = kCheckOthersActive;
        break;
      }
      QX_LINE();
      code = convertTable(file, base, work, *cls, &cause);
      if (code == kCheckOk) converted.push_back({file, base});
    }
    if (code != kCheckOk) break;
  }
  for (const Converted& c : converted) {
    if (code != kCheckOk) break;
    QX_LINE();
    code = copyBack(c.file, c.base, data, work, &cause);
  }
  if (code != kCheckOk) proto.writeLine(conversionFailureLine(code));
  if (!cause.ok()) proto.writeLine(cause.toString());
  if (code == kCheckOk && !found.empty()) code = kCheckDamaged;
  if (code == kCheckOk && !odd.empty()) code = kCheckNotAFile;
  if (code == kCheckOk && !busy.empty()) code = kCheckInUse;
  if (damaged) *damaged = std::move(found);
  if (inUse) *inUse = std::move(busy);
  if (special) *special = std::move(odd);
  if (why) *why = std::move(cause);
  proto.close();
  ui.waitCursor(false);
  box->ENDDIALOG();
  return code;
}

int DBCHECK2(MaintenanceUi& ui, int mode) { return dbCheck2(currentFolders(), ui, mode, localNow()); }

std::string writeProtectedText(const std::vector<std::string>& what, const std::string& dataFolder) {
  return writeProtectedHead(what, dataFolder) +
         "\r\n\r\nDie Prüfung und die Reorganisation der Datenbanken wurden deshalb ausgelassen; es wurde nichts "
         "verändert.\r\n\r\nBitte lassen Sie den Schreibschutz aufheben (zum Beispiel vom Betreuer des Netzwerks) und "
         "starten Sie das Programm dann neu.";
}

std::string inUseText(const std::vector<std::string>& tables, const std::string& protocol) {
  std::string names;
  for (std::size_t i = 0; i < tables.size(); ++i)
    names += (i == 0 ? "" : i + 1 == tables.size() ? " und " : ", ") + std::string("\u201E") +
             fileBaseName(tables[i]) + ".dbf\u201C";
  const bool one = tables.size() == 1;
  return std::string(one ? "Die Tabelle " : "Die Tabellen ") + names + (one ? " wird" : " werden") +
         " gerade an einem anderen Arbeitsplatz bearbeitet (zum Beispiel reorganisiert) und konnte" +
         (one ? "" : "n") + " deshalb nicht geprüft werden.\r\n\r\nEs wurde nichts verändert; auch die "
         "Reorganisation wurde ausgelassen. Einzelheiten stehen im Protokoll\r\n" + protocol +
         "\r\n\r\nBitte starten Sie das Programm noch einmal, wenn die Arbeit am anderen Arbeitsplatz beendet ist.";
}

std::string memosLostText(const std::string& tableFile, std::uint32_t lost, bool done) {
  const bool one = lost == 1;
  const std::string verb = one ? (done ? "ließ" : "lässt") : (done ? "ließen" : "lassen");
  const std::string field = one ? (done ? "dieses Feld ist" : "dieses Feld bleibt")
                                : (done ? "diese Felder sind" : "diese Felder bleiben");
  return (one ? std::string("1 Text") : std::to_string(lost) + " Texte") + " aus der Memodatei \u201E" +
         fileBaseName(tableFile) + ".fpt\u201C (zum Beispiel " + (one ? "eine Beschreibung" : "Beschreibungen") +
         ") " + verb + " sich nicht mehr lesen; " + field + " in der neuen Tabelle leer.";
}

std::string damagedTableQuestion(const TableCheck& check, const std::string& protocol, const Recovery& plan,
                                 const std::tm& when) {
  std::string text = "Die Tabelle \u201E" + fileBaseName(check.file) + ".dbf\u201C im Datenordner ist beschädigt:\r\n" +
                     damageText(check) +
                     "\r\n\r\nEs wurde nichts verändert: die Tabelle wurde weder umgewandelt noch reorganisiert. "
                     "Einzelheiten stehen im Protokoll\r\n" +
                     protocol + "\r\n\r\n";
  if (!plan.status) return text + "Die lesbaren Datensätze lassen sich nicht retten. Bitte spielen Sie eine Sicherheitskopie zurück.";
  const std::string kept = defectName(check.file, when);
  const std::string what = plan.recovered == 0
                               ? "eine neue, leere Tabelle angelegt werden? Es lässt sich kein Datensatz mehr lesen."
                               : "eine neue Tabelle mit den lesbaren Datensätzen (" + std::to_string(plan.recovered) +
                                     " von " + std::to_string(plan.found) + ") angelegt werden?";
  std::string lost;
  if (plan.recovered > 0 && plan.memosLost > 0)
    lost = "\r\n\r\n" + memosLostText(check.file, plan.memosLost, false) +
           " Alle anderen Felder der Datensätze werden übernommen.";
  return text + "Soll die beschädigte Datei als \u201E" + kept.substr(kept.find_last_of('/') + 1) +
         "\u201C im Datenordner aufbewahrt und " + what + lost;
}

FileCheckResult fileCheck(const MaintenanceFolders& folders, MaintenanceUi& ui, const std::tm& when) {
  QX_TRACE("WINSHELL:FILECHECK");
  FileCheckResult r;
  // A write-protected folder is told once; the check and the reorganisation could only fail table by table.
  if (const auto locked = writeProtectedTables(folders.data); !locked.empty()) {
    r.checkCode = kCheckReadOnly;
    ui.alert("Datenbanken prüfen", writeProtectedText(locked, folders.data));
    return r;
  }
  auto box = ui.statusBox("Datenbanken prüfen", "Die Datenbanken werden überprüft!");
  std::vector<TableCheck> damaged;
  const std::string protocol = win::withSlash(folders.settings) + structProtocolName(1);
  // Before a missing table is created anew: leftovers may hold its only copy.
  const Leftovers leftovers = tidyLeftovers(folders.data, tableList(1, folders.data));
  if (!leftovers.files.empty() && !leftovers.removed && !leftovers.keptBecause.empty())
    ui.alert("Datenbanken prüfen", leftoversText(leftovers));
  tidyWorkFolder(win::withSlash(folders.settings), folders.data);
  QX_LINE();
  xbase::Status why;
  r.checkCode = dbCheck2(folders, ui, 1, when, &damaged, &r.inUse, &r.special, &why);
  if (!r.special.empty()) ui.alert("Datenbanken prüfen", specialFilesText(r.special));
  if (!r.inUse.empty()) ui.alert("Datenbanken prüfen", inUseText(r.inUse, protocol));
  if (r.checkCode == kCheckOthersActive) {
    // One box; the reorganisation would only be refused the same way.
    ui.info("Hinweis", othersActiveText("Die Umwandlung der Datenbanken ist", otherWorkstations(folders.data)));
    box->ENDDIALOG();
    return r;
  }
  if (r.checkCode != kCheckOk && r.checkCode != kCheckDamaged && r.checkCode != kCheckInUse &&
      r.checkCode != kCheckNotAFile)
    ui.alert("Datenbanken prüfen", conversionFailureText(r.checkCode, why) + "\r\n\r\n" +
                                       conversionFailureLine(r.checkCode) + "\r\n" + protocol);
  for (const TableCheck& check : damaged) {
    r.damaged.push_back(check.file);
    const TableClass* cls = nullptr;
    for (const auto& [file, c] : tableList(1, folders.data))
      if (win::resolveCase(file) == check.file) cls = c;
    if (!cls) continue;
    const Recovery plan = planRecovery(check.file, *cls);
    const bool yes = ui.question("Datenbanken prüfen", damagedTableQuestion(check, protocol, plan, when)) && plan.status;
    if (!yes) continue;
    QX_LINE();
    const Recovery done = recoverTable(check.file, *cls, when);
    if (done.status) {
      ++r.recovered;
      const std::string lost = done.memosLost > 0 ? " " + memosLostText(check.file, done.memosLost, true) : "";
      ui.info("Datenbanken prüfen", "Die neue Tabelle \u201E" + fileBaseName(check.file) + ".dbf\u201C enthält " +
                                        std::to_string(done.recovered) + " lesbare Datensätze." + lost +
                                        " Die beschädigte Datei bleibt als \u201E" +
                                        done.keptAs.substr(done.keptAs.find_last_of('/') + 1) +
                                        "\u201C im Datenordner erhalten.");
    } else {
      ui.alert("Datenbanken prüfen", "Die lesbaren Datensätze der Tabelle \u201E" + fileBaseName(check.file) +
                                         ".dbf\u201C konnten nicht gerettet werden. Es wurde nichts verändert.\r\n(" +
                                         done.status.toString() + ")");
    }
  }
  // With a damaged table found, or one held elsewhere, this start writes nothing more.
  QX_LINE();
  if (damaged.empty() && r.inUse.empty() && r.special.empty())
    r.reorganised = reorganisation(folders, ui, when, ReorgCaller::AfterCheck);
  box->ENDDIALOG();
  return r;
}

FileCheckResult FILECHECK(MaintenanceUi& ui) { return fileCheck(currentFolders(), ui, localNow()); }
FileCheckResult FILECHECK() { return FILECHECK(maintenanceUi()); }
int DBCHECK2(int mode) { return DBCHECK2(maintenanceUi(), mode); }

}  // namespace qx::data
