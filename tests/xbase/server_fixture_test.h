// Fixtures for the table-server tests: the pupils and projects tables in a
// temporary folder, and an in-memory model of their orders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/cp1252.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/collate.h"
#include "platform/xbase/expr.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

namespace qx::xbase::testing {

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/qx_server_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Pupil {
  std::string klasse, zuname, vorname;  // UTF-8
  int sex = 0, w1 = 0, w2 = 0, w3 = 0, projekt = 0;
  bool deleted = false;
};

inline const std::vector<FieldDef>& pupilFields() {
  static const std::vector<FieldDef> f = {{"KLASSE", 'C', 14, 0},   {"ZUNAME_S", 'C', 20, 0},
                                          {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
                                          {"WUNSCH1", 'N', 2, 0},   {"WUNSCH2", 'N', 2, 0},
                                          {"WUNSCH3", 'N', 2, 0},   {"PROJEKT", 'N', 2, 0}};
  return f;
}

struct OrderDecl {
  const char* name;
  const char* key;
  bool descending;
};

// The eight orders of the pupils table, in creation order.
inline const std::vector<OrderDecl>& pupilOrders() {
  static const std::vector<OrderDecl> o = {
      {"SCHUELER", "Klasse+str(sex,1,0)+zuname_s+vorname_s", false},
      {"ZUFALL", "substr(zuname_s,2,4)", true},
      {"VORNAME", "vorname_s+zuname_s", false},
      {"ZUNAME", "zuname_s+vorname_s", false},
      {"WUNSCH1", "WUNSCH1", false},
      {"WUNSCH2", "WUNSCH2", false},
      {"WUNSCH3", "WUNSCH3", false},
      {"PROJEKT", "PROJEKT", false}};
  return o;
}

// Pupils with umlauts, equal keys, one-letter and empty surnames.
inline std::vector<Pupil> samplePupils() {
  const char* zu[] = {"Arnold", "Ärger", "Bauer", "Özdemir", "Müller", "Mueller", "Maß", "Masse",
                      "Zander", "abel",  "X",     "Bauer",   "Übel",   "Ulm",     "",    "Ähnlich"};
  const char* vor[] = {"Anna", "Ömer", "Jürgen", "Zoë", "Ben", "Anna", "Lea", "ßabine"};
  const char* kl[] = {"5a", "5b", "10c", "5a", "Ä-Klasse"};
  std::vector<Pupil> out;
  unsigned x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 60; ++i) {
    Pupil p;
    p.zuname = zu[next() % 16];
    p.vorname = vor[next() % 8];
    p.klasse = kl[next() % 5];
    p.sex = static_cast<int>(next() % 2);
    p.w1 = static_cast<int>(next() % 6);
    p.w2 = static_cast<int>(next() % 6);
    p.w3 = static_cast<int>(next() % 12);
    p.projekt = static_cast<int>(next() % 3);
    p.deleted = next() % 7 == 0;
    out.push_back(p);
  }
  return out;
}

inline std::string padBytes(const std::string& utf8, std::size_t n) {
  std::string b = cp1252::fromUtf8(utf8);
  b.resize(n, ' ');
  return b;
}

// Key of an order as the model computes it: text keys as bytes, numbers as values.
struct ModelKey {
  std::string text;
  double number = 0;
  bool numeric = false;
};

inline ModelKey modelKey(const std::string& order, const Pupil& p) {
  const std::string zu = padBytes(p.zuname, 20), vor = padBytes(p.vorname, 20);
  if (order == "SCHUELER") return {padBytes(p.klasse, 14) + std::to_string(p.sex) + zu + vor};
  if (order == "ZUFALL") return {zu.substr(1, 4)};
  if (order == "VORNAME") return {vor + zu};
  if (order == "ZUNAME") return {zu + vor};
  const int v = order == "WUNSCH1" ? p.w1 : order == "WUNSCH2" ? p.w2 : order == "WUNSCH3" ? p.w3 : p.projekt;
  return {"", static_cast<double>(v), true};
}

// Record numbers in the walk order of `order` (German order of the key
// bytes, then recno; a descending order the other way round).
inline std::vector<std::uint32_t> modelWalk(const std::vector<Pupil>& rows, const std::string& order,
                                            bool descending, bool includeDeleted = false) {
  std::vector<std::uint32_t> recs;
  for (std::uint32_t r = 1; r <= rows.size(); ++r)
    if (includeDeleted || !rows[r - 1].deleted) recs.push_back(r);
  std::stable_sort(recs.begin(), recs.end(), [&](std::uint32_t a, std::uint32_t b) {
    const ModelKey ka = modelKey(order, rows[a - 1]), kb = modelKey(order, rows[b - 1]);
    if (ka.numeric) {
      if (ka.number != kb.number) return ka.number < kb.number;
    } else if (int c = collateCompare(ka.text, kb.text); c != 0) {
      return c < 0;
    }
    return a < b;
  });
  if (descending) std::reverse(recs.begin(), recs.end());
  return recs;
}

inline void putPupil(DBSERVER& db, const Pupil& p) {
  ASSERT_TRUE(db.FIELDPUT("KLASSE", Value(p.klasse)));
  ASSERT_TRUE(db.FIELDPUT("ZUNAME_S", Value(p.zuname)));
  ASSERT_TRUE(db.FIELDPUT("VORNAME_S", Value(p.vorname)));
  ASSERT_TRUE(db.FIELDPUT("SEX", Value(double(p.sex))));
  ASSERT_TRUE(db.FIELDPUT("WUNSCH1", Value(double(p.w1))));
  ASSERT_TRUE(db.FIELDPUT("WUNSCH2", Value(double(p.w2))));
  ASSERT_TRUE(db.FIELDPUT("WUNSCH3", Value(double(p.w3))));
  ASSERT_TRUE(db.FIELDPUT("PROJEKT", Value(double(p.projekt))));
}

// Creates "Schueler.dbf" with the rows (deleted ones marked) and, when
// withOrders, its eight orders in "Schueler.cdx".
inline void makePupils(const std::string& folder, const std::vector<Pupil>& rows, bool withOrders) {
  const std::string path = folder + "/Schueler.dbf";
  ASSERT_TRUE(Table::create(path, pupilFields()).ok());
  DBSERVER db(path, false);
  ASSERT_TRUE(db.USED()) << db.status().toString();
  for (const auto& p : rows) {
    ASSERT_TRUE(db.APPEND());
    putPupil(db, p);
    if (p.deleted) {
      ASSERT_TRUE(db.DELETE());
    }
  }
  if (withOrders) {
    for (const auto& o : pupilOrders()) {
      db.SETORDERCONDITION("", o.descending);
      ASSERT_TRUE(db.CREATEORDER(o.name, "", o.key, false)) << o.name << " " << db.status().toString();
    }
  }
  EXPECT_TRUE(db.CLOSE());
}

// A file's bytes as they are now.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Record numbers of a walk from GOTOP with SKIP(1).
inline std::vector<std::uint32_t> walkForward(DBSERVER& db) {
  std::vector<std::uint32_t> out;
  db.GOTOP();
  for (int guard = 0; !db.EOF_() && guard < 100000; ++guard) {
    out.push_back(db.RECNO());
    db.SKIP(1);
  }
  return out;
}

inline std::vector<std::uint32_t> walkBackward(DBSERVER& db) {
  std::vector<std::uint32_t> out;
  db.GOBOTTOM();
  for (int guard = 0; !db.EOF_() && guard < 100000; ++guard) {
    out.push_back(db.RECNO());
    db.SKIP(-1);
    if (db.BOF()) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Collects the error records the server raises.
struct ErrorTrap {
  std::vector<ErrorRecord> errors;
  ScopedErrorHandler scope{[this](ErrorRecord& e) {
    errors.push_back(e);
    return ErrorAnswer::Default;
  }};
};

// A second process changes ZUNAME_S of records 1..`n` to "Neu <n>" in one
// batch and ends (exit 0) inside the batch or, `atTheEnd`, at the batch's
// end between its records and its index pages. Returns its wait status.
inline int endedInABatch(const std::string& dbf, std::uint32_t n, bool atTheEnd) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    DBSERVER db(dbf);
    if (!db.USED() || !db.beginBatch()) _exit(2);
    for (std::uint32_t r = 1; r <= n; ++r)
      if (!db.GOTO(r) || !db.FIELDPUT("ZUNAME_S", Value("Neu " + std::to_string(r)))) _exit(3);
    if (!atTheEnd) _exit(0);
    win::setFailPoint([](std::string_view step) {
      if (step == failpoint::kIndexFlush) _exit(0);
      return false;
    });
    (void)db.endBatch();
    _exit(4);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

}  // namespace qx::xbase::testing
