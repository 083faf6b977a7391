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

#include "data/fielddesc.h"
#include "data/schema.h"
#include "platform/xbase/server.h"

namespace qx::data {

// The general opening of both table classes.
class TableClassServer : public xbase::DBSERVER {
 public:
  FieldDesc FIELDDESC() const { return cls_.fieldDesc(); }
  IndexList INDEXLIST() const { return cls_.indexList(); }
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

  xbase::Value KLASSE() { return get("KLASSE"); }
  bool KLASSE(const xbase::Value& v) { return put("KLASSE", v); }
  xbase::Value ZUNAME_S() { return get("ZUNAME_S"); }
  bool ZUNAME_S(const xbase::Value& v) { return put("ZUNAME_S", v); }
  xbase::Value VORNAME_S() { return get("VORNAME_S"); }
  bool VORNAME_S(const xbase::Value& v) { return put("VORNAME_S", v); }
  // The sex field is `SEX`; `GESCHLECHT` is another name for it.
  xbase::Value GESCHLECHT() { return get("SEX"); }
  bool GESCHLECHT(const xbase::Value& v) { return put("SEX", v); }
  xbase::Value WUNSCH1() { return get("WUNSCH1"); }
  bool WUNSCH1(const xbase::Value& v) { return put("WUNSCH1", v); }
  xbase::Value WUNSCH2() { return get("WUNSCH2"); }
  bool WUNSCH2(const xbase::Value& v) { return put("WUNSCH2", v); }
  xbase::Value WUNSCH3() { return get("WUNSCH3"); }
  bool WUNSCH3(const xbase::Value& v) { return put("WUNSCH3", v); }
  xbase::Value PROJEKT() { return get("PROJEKT"); }
  bool PROJEKT(const xbase::Value& v) { return put("PROJEKT", v); }
  xbase::Value SEX() { return get("SEX"); }
  bool SEX(const xbase::Value& v) { return put("SEX", v); }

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

#define QX_FIELD_PROPERTY(F)                           \
  xbase::Value F() { return get(#F); }                 \
  bool F(const xbase::Value& v) { return put(#F, v); }
  QX_FIELD_PROPERTY(NR)
  QX_FIELD_PROPERTY(TITEL)
  QX_FIELD_PROPERTY(LEITER)
  QX_FIELD_PROPERTY(MAXIMUM)
  QX_FIELD_PROPERTY(TEILNEHMER)
  QX_FIELD_PROPERTY(ERSTWAHL)
  QX_FIELD_PROPERTY(ZWEITWAHL)
  QX_FIELD_PROPERTY(DRITTWAHL)
  QX_FIELD_PROPERTY(PLUS)
  QX_FIELD_PROPERTY(MINUS)
  QX_FIELD_PROPERTY(BESCHREIB)
  QX_FIELD_PROPERTY(BESONDERES)
  QX_FIELD_PROPERTY(ZIELGRUPPE)
  QX_FIELD_PROPERTY(KOSTEN)
  QX_FIELD_PROPERTY(RAUM)
#undef QX_FIELD_PROPERTY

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
