/*
 * Declares the columns of the pupils table and the projects table as field specification classes,
 * each constructor passing a symbol, caption, help key, type letter, length and decimal count to
 * FIELDSPEC. The builder functions turn these classes into field description lists, with a new
 * specification object per entry and call, and into index lists of key expressions. The two
 * TableClass constants bind a table name and a file name to these builders. Callers look a
 * constant up by name and turn it into the structure to create and its index list, and the lists
 * are built anew on each call.
 */
#include "data/schema.h"

#include "foundation/trace.h"
#include "platform/win/cp1252.h"

namespace qx::data {

// Each generated constructor passes an empty string as the third HYPERLABEL value; type letters
// are C for character, N for numeric and M for memo. KOSTEN, with length 5 and 2 decimals, is the
// only spec here with decimals.
#define QX_DEFINE_FIELDSPEC(CLS, SYM, CAPTION, HELP, TYPE, LEN, DEC) \
  CLS::CLS() : FIELDSPEC(HYPERLABEL{SYM, CAPTION, "", HELP}, TYPE, LEN, DEC) {}

// The pupil class for the sex column is named GESCHLECHT, but its symbol is SEX, and the field
// description below uses that symbol as its entry name.
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_KLASSE, "KLASSE", "Klasse", "dbSchueler_vo_Klasse", "C", 14, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_ZUNAME_S, "ZUNAME_S", "Zuname S", "dbSchueler_vo_Zuname_s", "C", 20, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_VORNAME_S, "VORNAME_S", "Vorname S", "dbSchueler_vo_vorname_s", "C", 20, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_GESCHLECHT, "SEX", "Geschlecht", "dbSchueler_vo_geschlecht", "N", 1, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_WUNSCH1, "WUNSCH1", "Wunsch1", "dbSchueler_vo_wunsch1", "N", 2, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_WUNSCH2, "WUNSCH2", "Wunsch2", "dbSchueler_vo_wunsch2", "N", 2, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_WUNSCH3, "WUNSCH3", "Wunsch3", "dbSchueler_vo_wunsch3", "N", 2, 0)
QX_DEFINE_FIELDSPEC(DBSCHUELER_VO_PROJEKT, "PROJEKT", "Projekt", "dbSchueler_vo_projekt", "N", 2, 0)

QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_NR, "NR", "Nr", "dbProjekte_vo_Nr", "N", 2, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_TITEL, "TITEL", "Titel", "dbProjekte_vo_Titel", "C", 30, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_LEITER, "LEITER", "Leiter", "dbProjekte_vo_Leiter", "C", 20, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_MAXIMUM, "MAXIMUM", "Maximum", "dbProjekte_vo_maximum", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_TEILNEHMER, "TEILNEHMER", "Teilnehmer", "dbProjekte_vo_Teilnehmer", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_ERSTWAHL, "ERSTWAHL", "Erstwahl", "dbProjekte_vo_ERSTWAHL", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_ZWEITWAHL, "ZWEITWAHL", "Zweitwahl", "dbProjekte_vo_ZWEITWAHL", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_DRITTWAHL, "DRITTWAHL", "Drittwahl", "dbProjekte_vo_DRITTWAHL", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_PLUS, "PLUS", "Plus", "dbProjekte_vo_PLUS", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_MINUS, "MINUS", "Minus", "dbProjekte_vo_MINUS", "N", 3, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_BESCHREIB, "BESCHREIB", "Beschreib", "dbProjekte_vo_Beschreib", "M", 10, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_BESONDERES, "BESONDERES", "Besonderes", "dbProjekte_vo_Besonderes", "M", 10, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_ZIELGRUPPE, "ZIELGRUPPE", "Zielgruppe", "dbProjekte_vo_ZIELGRUPPE", "C", 20, 0)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_KOSTEN, "KOSTEN", "Kosten", "dbProjekte_vo_KOSTEN", "N", 5, 2)
QX_DEFINE_FIELDSPEC(DBPROJEKTE_VO_RAUM, "RAUM", "Raum", "dbProjekte_vo_RAUM", "C", 20, 0)

#undef QX_DEFINE_FIELDSPEC

namespace {

// Builds one entry whose two name fields both take `name`; make_shared creates a new Spec on every
// call, so no two lists share a specification object.
template <class Spec>
FieldDescEntry entry(const char* name) {
  return FieldDescEntry{name, name, std::make_shared<Spec>()};
}

}  // namespace

// Eight entries in column order; the list is handed whole to FIELDDESC2STRUCT when the structure
// is built, so this order is the order of the fields passed there.
FieldDesc schuelerFieldDesc() {
  return {
      entry<DBSCHUELER_VO_KLASSE>("KLASSE"),     entry<DBSCHUELER_VO_ZUNAME_S>("ZUNAME_S"),
      entry<DBSCHUELER_VO_VORNAME_S>("VORNAME_S"), entry<DBSCHUELER_VO_GESCHLECHT>("SEX"),
      entry<DBSCHUELER_VO_WUNSCH1>("WUNSCH1"),   entry<DBSCHUELER_VO_WUNSCH2>("WUNSCH2"),
      entry<DBSCHUELER_VO_WUNSCH3>("WUNSCH3"),   entry<DBSCHUELER_VO_PROJEKT>("PROJEKT"),
  };
}

// One index file entry named SCHUELER with eight tags, each given as tag name, two flags, key
// expression and an empty string. The SCHUELER tag orders by class, then sex as str(sex,1,0), then
// surname and first name. ZUFALL keys on substr(zuname_s,2,4) and is the only tag whose second
// flag is false.
IndexList schuelerIndexList() {
  return {IndexFileEntry{"SCHUELER",
                         "",
                         {
                             {"SCHUELER", true, true, "Klasse+str(sex,1,0)+zuname_s+vorname_s", ""},
                             {"ZUFALL", true, false, "substr(zuname_s,2,4)", ""},
                             {"VORNAME", true, true, "vorname_s+zuname_s", ""},
                             {"ZUNAME", true, true, "zuname_s+vorname_s", ""},
                             {"WUNSCH1", true, true, "wunsch1", ""},
                             {"WUNSCH2", true, true, "wunsch2", ""},
                             {"WUNSCH3", true, true, "wunsch3", ""},
                             {"PROJEKT", true, true, "projekt", ""},
                         }}};
}

FieldDesc projekteFieldDesc() {
  return {
      entry<DBPROJEKTE_VO_NR>("NR"),
      entry<DBPROJEKTE_VO_TITEL>("TITEL"),
      entry<DBPROJEKTE_VO_LEITER>("LEITER"),
      entry<DBPROJEKTE_VO_MAXIMUM>("MAXIMUM"),
      entry<DBPROJEKTE_VO_TEILNEHMER>("TEILNEHMER"),
      entry<DBPROJEKTE_VO_ERSTWAHL>("ERSTWAHL"),
      entry<DBPROJEKTE_VO_ZWEITWAHL>("ZWEITWAHL"),
      entry<DBPROJEKTE_VO_DRITTWAHL>("DRITTWAHL"),
      entry<DBPROJEKTE_VO_PLUS>("PLUS"),
      entry<DBPROJEKTE_VO_MINUS>("MINUS"),
      entry<DBPROJEKTE_VO_BESCHREIB>("BESCHREIB"),
      entry<DBPROJEKTE_VO_BESONDERES>("BESONDERES"),
      entry<DBPROJEKTE_VO_ZIELGRUPPE>("ZIELGRUPPE"),
      entry<DBPROJEKTE_VO_KOSTEN>("KOSTEN"),
      entry<DBPROJEKTE_VO_RAUM>("RAUM"),
  };
}

// A single index file and tag, both named Projekte, keyed on the project number NR.
IndexList projekteIndexList() {
  return {IndexFileEntry{"Projekte", "", {{"Projekte", true, true, "NR", ""}}}};
}

// Static data holding a name, a file name and two function pointers, so the lists are built only
// when a caller invokes them.
const TableClass kDBSCHUELER{"DBSCHUELER", "Schueler.dbf", &schuelerFieldDesc, &schuelerIndexList};
const TableClass kDBPROJEKTE{"DBPROJEKTE", "Projekte.dbf", &projekteFieldDesc, &projekteIndexList};

// Tries the pupils class before the projects class and returns the first whose name matches under
// cp1252::equalNoCase; any other name, empty included, gives nullptr.
const TableClass* findTableClass(std::string_view name) {
  for (const TableClass* c : {&kDBSCHUELER, &kDBPROJEKTE})
    if (cp1252::equalNoCase(name, c->name)) return c;
  return nullptr;
}

Structure DBSTRUCTFROMSERVERCLASS(const TableClass& cls) {
  QX_TRACE("DBSTRUCTFROMSERVERCLASS");
  return FIELDDESC2STRUCT(cls.fieldDesc());
}

// Returns the list built by the class's index builder, a new one on every call.
IndexList DBINDEXLISTFROMSERVERCLASS(const TableClass& cls) {
  QX_TRACE("DBINDEXLISTFROMSERVERCLASS");
  return cls.indexList();
}

}  // namespace qx::data
