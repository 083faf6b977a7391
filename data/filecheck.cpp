#include "data/filecheck.h"

#include <dirent.h>
#include <unistd.h>

#include <vector>

#include "data/protocol.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tools.h"
#include "foundation/globals.h"
#include "platform/win/cp1252.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace qx::data {

namespace {

using xbase::Status;

Status failed(const std::string& step, const std::string& file) {
  return Status(xbase::Code::Io, file, step);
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

// Copies the table aside, creates "Neu_" and copies the records into it.
int convertTable(const std::string& tableFile, const std::string& base, const std::string& work,
                 const TableClass& cls) {
  const std::string table = xbase::resolvePath(tableFile);
  const std::string altDbf = work + "Alt_" + base + ".dbf";
  const std::string altFpt = work + "Alt_" + base + ".fpt";
  {
    SharedTableLock lock(table);
    if (!lock.status().ok()) return kCheckAltDbf;
    if (xbase::failAt("check.alt.dbf") || !copyFileSafe(table, altDbf).ok()) return kCheckAltDbf;
    const std::string memo = xbase::findCompanion(table, ".fpt");
    if (!memo.empty()) {
      if (xbase::failAt("check.alt.fpt") || !copyFileSafe(memo, altFpt).ok()) return kCheckAltFpt;
    } else {
      ::unlink(xbase::resolvePath(altFpt).c_str());  // an older copy does not belong to this one
    }
  }

  const std::string neu = work + "Neu_" + base + ".dbf";
  if (xbase::failAt("check.neu.create") ||
      !xbase::Table::create(neu, toFieldDefs(DBSTRUCTFROMSERVERCLASS(cls))).ok())
    return kCheckNeuCreate;

  xbase::Table alt, target;
  if (xbase::failAt("check.open") || !alt.open(altDbf, {.exclusive = true}).ok() ||
      !target.open(neu, {.exclusive = true}).ok())
    return kCheckCopyFailed;
  CopyResult r;
  const bool ok = COPYDB(alt, target, nullptr, &r);
  target.close();
  alt.close();
  return ok ? kCheckOk : kCheckCopyFailed;
}

// Replaces the data table by its converted copy, both files together.
int copyBack(const std::string& tableFile, const std::string& base, const std::string& data,
             const std::string& work) {
  const std::string table = xbase::resolvePath(tableFile);
  const std::string neuDbf = work + "Neu_" + base + ".dbf";
  const std::string neuFpt = xbase::findCompanion(neuDbf, ".fpt");
  const std::string altDbf = work + "Alt_" + base + ".dbf";
  const std::string altFpt = work + "Alt_" + base + ".fpt";

  // The data table must still be what was converted.
  const std::string memo = xbase::findCompanion(table, ".fpt");
  if (!sameContent(table, altDbf) || (!memo.empty() && !sameContent(memo, altFpt))) return kCheckCopyBack;

  std::string tmpDbf;
  if (!xbase::makeTempFile(data, ".dbf", &tmpDbf).ok()) return kCheckCopyBack;
  const std::string tmpFpt = xbase::withExtension(tmpDbf, ".fpt");
  Status s = copyFileSafe(neuDbf, tmpDbf);
  if (s.ok() && !neuFpt.empty()) {
    if (::access(tmpFpt.c_str(), F_OK) == 0) s = failed("copyback.fpt", tmpFpt);
    else s = copyFileSafe(neuFpt, tmpFpt);
  }
  if (s.ok() && xbase::failAt("check.copyback")) s = failed("check.copyback", table);
  if (s.ok()) s = xbase::replaceTableFiles(table, tmpDbf, xbase::kDbf | xbase::kFpt);
  ::unlink(tmpDbf.c_str());
  if (!neuFpt.empty()) ::unlink(tmpFpt.c_str());
  if (!s.ok()) return kCheckCopyBack;
  // The old index file no longer fits; the reorganisation builds a new one.
  xbase::eraseTableFiles(table, xbase::kCdx);
  return kCheckOk;
}

}  // namespace

MaintenanceFolders currentFolders() { return {globalText("CDATPFAD"), globalText("CINIPFAD")}; }

int dbCheck2(const MaintenanceFolders& folders, MaintenanceUi& ui, int mode, const std::tm& when) {
  const std::string data = withSlash(folders.data);
  const std::string work = withSlash(folders.settings);
  auto box = ui.statusBox("Datenbanken überprüfen", "Die Datenbanken werden überprüft!");
  ui.waitCursor(true);
  ProtocolFile proto(work + structProtocolName(mode), kStructProtocolTitle, when);
  eraseNeuFiles(work);

  struct Converted {
    std::string file;
    std::string base;
  };
  std::vector<Converted> converted;
  int code = kCheckOk;
  for (const auto& [file, cls] : tableList(mode, data)) {
    const std::string base = fileBaseName(file);
    proto.write(protocolName30(base));
    const Structure declared = FIELDDESC2STRUCT(cls->fieldDesc());
    if (!fileExists(file)) {
      proto.writeLine(kResultNew);
      if (xbase::failAt("check.create") || !xbase::Table::create(file, toFieldDefs(DBSTRUCTFROMSERVERCLASS(*cls))).ok())
        code = kCheckCreateFailed;
    } else {
      xbase::Table instance;
      const bool same = instance.open(file).ok() && AEQUAL(declared, DBSTRUCT(instance));
      instance.close();
      if (same) {
        proto.writeLine(kResultOk);
        continue;
      }
      proto.writeLine(kResultDiffers);
      code = convertTable(file, base, work, *cls);
      if (code == kCheckOk) converted.push_back({file, base});
    }
    if (code != kCheckOk) break;
  }
  for (const Converted& c : converted) {
    if (code != kCheckOk) break;
    code = copyBack(c.file, c.base, data, work);
  }
  if (code != kCheckOk) proto.writeLine(conversionFailureLine(code));
  proto.close();
  ui.waitCursor(false);
  box->ENDDIALOG();
  return code;
}

int DBCHECK2(MaintenanceUi& ui, int mode) { return dbCheck2(currentFolders(), ui, mode, localNow()); }

FileCheckResult fileCheck(const MaintenanceFolders& folders, MaintenanceUi& ui, const std::tm& when) {
  auto box = ui.statusBox("Datenbanken prüfen", "Die Datenbanken werden überprüft!");
  FileCheckResult r;
  r.checkCode = dbCheck2(folders, ui, 1, when);
  if (r.checkCode != kCheckOk)
    ui.alert("Datenbanken prüfen", conversionFailureLine(r.checkCode) + "\r\n" + withSlash(folders.settings) +
                                       structProtocolName(1));
  r.reorganised = reorganisation(folders, ui, when);
  box->ENDDIALOG();
  return r;
}

FileCheckResult FILECHECK(MaintenanceUi& ui) { return fileCheck(currentFolders(), ui, localNow()); }
FileCheckResult FILECHECK() { return FILECHECK(maintenanceUi()); }
int DBCHECK2(int mode) { return DBCHECK2(maintenanceUi(), mode); }

}  // namespace qx::data
