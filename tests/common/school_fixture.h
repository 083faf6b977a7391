// Tables of a fixture school made from their table classes: records written
// field by field, deleted marks set, every order of the index files built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/orders.h"
#include "data/schema.h"
#include "data/tools.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace qx::fixture {

// One record: field name and value.
using Record = std::vector<std::pair<const char*, xbase::Value>>;

inline void createTable(const std::string& path, const data::TableClass& cls, const std::vector<Record>& records,
                        const std::vector<bool>& deleted) {
  ASSERT_TRUE(xbase::Table::create(path, data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(cls))).ok()) << path;
  xbase::Table t;
  ASSERT_TRUE(t.open(path, {.exclusive = true}).ok());
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::uint32_t recno = 0;
    ASSERT_TRUE(t.append(&recno).ok());
    for (const auto& [name, v] : records[r]) {
      ASSERT_TRUE(t.putField(recno, t.fieldIndex(name), v).ok()) << name;
    }
    if (deleted[r]) {
      ASSERT_TRUE(t.setDeleted(recno, true).ok());
    }
  }
  for (const data::IndexFileEntry& file : cls.indexList())
    for (const data::OrderEntry& order : file.orders) {
      ASSERT_TRUE(data::createOrder(t, order)) << order.name;
    }
  EXPECT_TRUE(t.close().ok());
}

// The table's index file made anew with every order of the class except
// those named in `without` (an index an interrupted or older build left).
inline void indexWithout(const std::string& path, const data::TableClass& cls,
                         const std::vector<std::string>& without) {
  xbase::Table t;
  ASSERT_TRUE(t.open(path, {.exclusive = true}).ok());
  ASSERT_TRUE(xbase::eraseCompanionFiles(t, xbase::kCdx).ok());
  for (const data::IndexFileEntry& file : cls.indexList())
    for (const data::OrderEntry& order : file.orders) {
      if (std::find(without.begin(), without.end(), order.name) != without.end()) continue;
      ASSERT_TRUE(data::createOrder(t, order)) << order.name;
    }
  EXPECT_TRUE(t.close().ok());
}

// A table of rows: `fields` gives each row's record, a row's `deleted` its mark.
template <class Row, class Fields>
void writeTable(const std::string& path, const data::TableClass& cls, const std::vector<Row>& rows, Fields fields) {
  std::vector<Record> records;
  std::vector<bool> deleted;
  for (const Row& row : rows) {
    records.push_back(fields(row));
    deleted.push_back(row.deleted);
  }
  createTable(path, cls, records, deleted);
}

// The pupils record of a row with the fields KLASSE to PROJEKT.
template <class Pupil>
Record pupilRecord(const Pupil& p) {
  return {{"KLASSE", p.klasse},
          {"ZUNAME_S", p.zuname},
          {"VORNAME_S", p.vorname},
          {"SEX", double(p.sex)},
          {"WUNSCH1", double(p.w1)},
          {"WUNSCH2", double(p.w2)},
          {"WUNSCH3", double(p.w3)},
          {"PROJEKT", double(p.projekt)}};
}

// A projects record with the counters TEILNEHMER to MINUS of the row added.
template <class Project>
Record withCounts(Record record, const Project& p) {
  record.insert(record.end(), {{"TEILNEHMER", double(p.teilnehmer)},
                               {"ERSTWAHL", double(p.erst)},
                               {"ZWEITWAHL", double(p.zweit)},
                               {"DRITTWAHL", double(p.dritt)},
                               {"PLUS", double(p.plus)},
                               {"MINUS", double(p.minus)}});
  return record;
}

}  // namespace qx::fixture
