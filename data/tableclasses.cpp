/*
 * Opens the pupils and projects tables. The shared INIT settles the sharing mode, the read-only
 * mode and the driver from its optional arguments. It then works out the table's folder and name,
 * opens the table, attaches the index files the class lists and goes to the top. The _VO
 * constructors call INIT with the caller's arguments, while DBSCHUELER and DBPROJEKTE build
 * through the Deferred constructors, which do not open anything, and then call INIT from openHome
 * with a path in the global data folder. After INIT, CDBFPATH and CNAME hold the folder and name
 * that were opened, and the index paths are built from them.
 */
#include "data/tableclasses.h"

#include <sys/stat.h>
#include <unistd.h>

#include "data/tools.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "platform/win/files.h"

namespace qx::data {

namespace {

// If getcwd fails, for example because the path is longer than the buffer, the result falls back
// to "./".
std::string currentFolder() {
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return "./";
  return win::withSlash(buf);
}

}  // namespace

TableClassServer::TableClassServer(const TableClass& cls, std::string defaultName, HYPERLABEL label)
    : CNAME(std::move(defaultName)), cls_(cls), label_(std::move(label)) {}

void TableClassServer::INIT(const std::optional<std::string>& file, std::optional<bool> shared,
                            std::optional<bool> readOnly, const std::optional<std::string>& driver) {
  QX_TRACE(projects() ? "DBPROJEKTE_VO:INIT" : "DBSCHUELER_VO:INIT");
  // Exclusive opening is switched off at start, so an unset mode means shared.
  if (shared) LSHAREDMODE = *shared;
  else if (!LSHAREDMODE) LSHAREDMODE = true;
  if (readOnly) LREADONLYMODE = *readOnly;
  if (driver) XDRIVER = *driver;

  // Starts true only when the requested path equals the class's current folder and name. Inside
  // the index loop it takes the result of each SETINDEX, so afterwards it reflects the last index
  // that was actually set, or its starting value if no index file was found.
  bool atHome = false;
  std::string spec;
  if (file) {
    const std::string home = CDBFPATH + CNAME;
    std::string folder = win::folderOf(*file);
    std::string name = file->substr(folder.size());
    // If the path has no folder, the current working folder is used. If the path ends at the
    // folder, the class's default name is used.
    if (folder.empty()) folder = currentFolder();
    if (name.empty()) name = CNAME;
    spec = folder + name;
    // Only a path that differs from the current one changes CDBFPATH and CNAME, and the index
    // paths below are resolved against them.
    if (spec == home) {
      atHome = true;
    } else {
      CDBFPATH = folder;
      CNAME = name;
      spec = CDBFPATH + CNAME;
    }
  } else {
    // CDBFPATH starts empty, so unless an earlier INIT set it, the bare class name is opened.
    spec = CDBFPATH + CNAME;
  }

  QX_LINE();
  // LSHAREDMODE is always set by the lines above, so the dereference holds a value.
  open(spec, *LSHAREDMODE, LREADONLYMODE, XDRIVER);
  QX_LINE();
  // If the table did not open, no index is attached and the cursor is not positioned.
  if (!USED()) return;
  QX_LINE();
  for (const IndexFileEntry& e : INDEXLIST()) {
    std::string bag = CDBFPATH + e.file;
    QX_LINE();
    // An entry's own folder is honoured only at home; elsewhere the index is looked for beside the
    // table. Names that are not regular files are skipped.
    if (atHome && !e.folder.empty()) bag = win::withSlash(e.folder) + e.file;
    if (win::isRegularFile(bag)) atHome = SETINDEX(bag);
  }
  QX_LINE();
  if (atHome && NORDER > 0) (void)SETORDER(NORDER);  // callers that need an order set it themselves
  QX_LINE();
  GOTOP();
}

DBSCHUELER_VO::DBSCHUELER_VO(Deferred)
    : TableClassServer(kDBSCHUELER, "Schueler.dbf", HYPERLABEL{"DBSCHUELER_VO", "dbSchueler_vo", "", "dbSchueler_vo"}) {}

DBSCHUELER_VO::DBSCHUELER_VO(const std::optional<std::string>& file, std::optional<bool> shared,
                             std::optional<bool> readOnly, const std::optional<std::string>& driver)
    : DBSCHUELER_VO(Deferred{}) {
  INIT(file, shared, readOnly, driver);
}

void DBSCHUELER::openHome() {
  QX_TRACE("DBSCHUELER:INIT");
  INIT(globalDataFolder() + "Schueler.dbf", std::nullopt, std::nullopt, std::nullopt);
}

DBPROJEKTE_VO::DBPROJEKTE_VO(Deferred)
    : TableClassServer(kDBPROJEKTE, "Projekte.dbf", HYPERLABEL{"DBPROJEKTE_VO", "dbProjekte_vo", "", "dbProjekte_vo"}) {}

DBPROJEKTE_VO::DBPROJEKTE_VO(const std::optional<std::string>& file, std::optional<bool> shared,
                             std::optional<bool> readOnly, const std::optional<std::string>& driver)
    : DBPROJEKTE_VO(Deferred{}) {
  INIT(file, shared, readOnly, driver);
}

void DBPROJEKTE::openHome() {
  QX_TRACE("DBPROJEKTE:INIT");
  INIT(globalDataFolder() + "Projekte", std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace qx::data
