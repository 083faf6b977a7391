// The schema of the two tables: field specification classes, field
// descriptions and index lists of the pupils and projects table classes,
// and the table-class register that the checks look classes up in.
#pragma once

#include <string>
#include <string_view>

#include "data/fielddesc.h"

namespace qx::data {

#define QX_DECLARE_FIELDSPEC(CLS) \
  class CLS : public FIELDSPEC {  \
   public:                        \
    CLS();                        \
  };

QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_KLASSE)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_ZUNAME_S)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_VORNAME_S)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_GESCHLECHT)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_WUNSCH1)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_WUNSCH2)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_WUNSCH3)
QX_DECLARE_FIELDSPEC(DBSCHUELER_VO_PROJEKT)

QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_NR)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_TITEL)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_LEITER)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_MAXIMUM)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_TEILNEHMER)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_ERSTWAHL)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_ZWEITWAHL)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_DRITTWAHL)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_PLUS)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_MINUS)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_BESCHREIB)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_BESONDERES)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_ZIELGRUPPE)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_KOSTEN)
QX_DECLARE_FIELDSPEC(DBPROJEKTE_VO_RAUM)

#undef QX_DECLARE_FIELDSPEC

// Declared lists; each call builds new arrays with new specification objects.
FieldDesc schuelerFieldDesc();
IndexList schuelerIndexList();
FieldDesc projekteFieldDesc();
IndexList projekteIndexList();

// A table class as the checks see it: its name, the file name its table
// has in the data folder, and its declared lists. The lists do not depend
// on an open table.
struct TableClass {
  const char* name;      // "DBSCHUELER"
  const char* fileName;  // "Schueler.dbf"
  FieldDesc (*fieldDesc)();
  IndexList (*indexList)();
};

extern const TableClass kDBSCHUELER;
extern const TableClass kDBPROJEKTE;

// The class of that name (case ignored), or nullptr when none.
const TableClass* findTableClass(std::string_view name);

// `PAINTEDSTRUCTURE` of a class: the structure to create for it.
Structure DBSTRUCTFROMSERVERCLASS(const TableClass& cls);
// The class's `INDEXLIST`.
IndexList DBINDEXLISTFROMSERVERCLASS(const TableClass& cls);

}  // namespace qx::data
