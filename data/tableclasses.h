// The table classes of the pupils and projects tables.
//
// `DBSCHUELER_VO` and `DBPROJEKTE_VO` are table servers that declare their
// table's fields (`FIELDDESC`), index orders (`INDEXLIST`) and one
// read/write property per field, and share the general opening.
// `DBSCHUELER` and `DBPROJEKTE` fix the table to the data folder (`CDATPFAD`):
// opened shared and read-write with the production index, no order
// controlling, on the lowest visible record. The declared lists answer
// also when the table could not be opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/fielddesc.h"
#include "data/schema.h"
#include "foundation/trace.h"
#include "platform/xbase/server.h"

namespace qx::data {

// One read/write property per field: reads and writes go through the
// field of that name and keep the trace as "CLASS:PROPERTY:ACCESS/ASSIGN".
#define QX_FIELD_PROPERTY(CLS, F, FIELD)         \
  xbase::Value F() {                             \
    QX_TRACE(#CLS ":" #F ":ACCESS");             \
    return get(FIELD);                           \
  }                                              \
  bool F(const xbase::Value& v) {                \
    QX_TRACE(#CLS ":" #F ":ASSIGN");             \
    return put(FIELD, v);                        \
  }

// The general opening of both table classes.
class TableClassServer : public xbase::DBSERVER {
 public:
  FieldDesc FIELDDESC() const {
    QX_TRACE(projects() ? "DBPROJEKTE_VO:FIELDDESC:ACCESS" : "DBSCHUELER_VO:FIELDDESC:ACCESS");
    return cls_.fieldDesc();
  }
  IndexList INDEXLIST() const {
    QX_TRACE(projects() ? "DBPROJEKTE_VO:INDEXLIST:ACCESS" : "DBSCHUELER_VO:INDEXLIST:ACCESS");
    return cls_.indexList();
  }
  const HYPERLABEL& HyperLabel() const { return label_; }
  const TableClass& tableClass() const { return cls_; }

  // Class defaults, overwritten by the opening with what was opened.
  std::string CDBFPATH;
  std::string CNAME;
  std::string XDRIVER = "DBFCDX";
  bool LREADONLYMODE = false;
  std::optional<bool> LSHAREDMODE;
  int NORDER = 1;

 protected:
  TableClassServer(const TableClass& cls, std::string defaultName, HYPERLABEL label);
  // file, shared, read-only, driver: each optional.
  void INIT(const std::optional<std::string>& file, std::optional<bool> shared, std::optional<bool> readOnly,
            const std::optional<std::string>& driver);

  xbase::Value get(const char* field) { return FIELDGET(field); }
  // The projects class, else the pupils class (for the routine names).
  bool projects() const { return std::string_view(cls_.name) == "DBPROJEKTE"; }
  bool put(const char* field, const xbase::Value& v) { return FIELDPUT(field, v); }

 private:
  const TableClass& cls_;
  HYPERLABEL label_;
};

class DBSCHUELER_VO : public TableClassServer {
 public:
  explicit DBSCHUELER_VO(const std::optional<std::string>& file = std::nullopt, std::optional<bool> shared = std::nullopt,
                         std::optional<bool> readOnly = std::nullopt,
                         const std::optional<std::string>& driver = std::nullopt);

  QX_FIELD_PROPERTY(DBSCHUELER_VO, KLASSE, "KLASSE")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, ZUNAME_S, "ZUNAME_S")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, VORNAME_S, "VORNAME_S")
  // The sex field is `SEX`; `GESCHLECHT` is another name for it.
  QX_FIELD_PROPERTY(DBSCHUELER_VO, GESCHLECHT, "SEX")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, WUNSCH1, "WUNSCH1")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, WUNSCH2, "WUNSCH2")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, WUNSCH3, "WUNSCH3")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, PROJEKT, "PROJEKT")
  QX_FIELD_PROPERTY(DBSCHUELER_VO, SEX, "SEX")

 protected:
  struct Deferred {};
  explicit DBSCHUELER_VO(Deferred);
};

// The pupils table of the data folder; arguments are ignored.
class DBSCHUELER : public DBSCHUELER_VO {
 public:
  template <class... Ignored>
  explicit DBSCHUELER(Ignored&&...) : DBSCHUELER_VO(Deferred{}) {
    openHome();
  }

 private:
  void openHome();
};

class DBPROJEKTE_VO : public TableClassServer {
 public:
  explicit DBPROJEKTE_VO(const std::optional<std::string>& file = std::nullopt, std::optional<bool> shared = std::nullopt,
                         std::optional<bool> readOnly = std::nullopt,
                         const std::optional<std::string>& driver = std::nullopt);

  QX_FIELD_PROPERTY(DBPROJEKTE_VO, NR, "NR")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, TITEL, "TITEL")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, LEITER, "LEITER")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, MAXIMUM, "MAXIMUM")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, TEILNEHMER, "TEILNEHMER")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, ERSTWAHL, "ERSTWAHL")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, ZWEITWAHL, "ZWEITWAHL")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, DRITTWAHL, "DRITTWAHL")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, PLUS, "PLUS")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, MINUS, "MINUS")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, BESCHREIB, "BESCHREIB")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, BESONDERES, "BESONDERES")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, ZIELGRUPPE, "ZIELGRUPPE")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, KOSTEN, "KOSTEN")
  QX_FIELD_PROPERTY(DBPROJEKTE_VO, RAUM, "RAUM")

 protected:
  struct Deferred {};
  explicit DBPROJEKTE_VO(Deferred);
};

// The projects table of the data folder; arguments are ignored.
class DBPROJEKTE : public DBPROJEKTE_VO {
 public:
  template <class... Ignored>
  explicit DBPROJEKTE(Ignored&&...) : DBPROJEKTE_VO(Deferred{}) {
    openHome();
  }

 private:
  void openHome();
};

}  // namespace qx::data

#undef QX_FIELD_PROPERTY
