// Declared fields and index orders of a table class, and the structure
// rows the check compares them with.
//
// A table class declares its fields (`FIELDDESC`: symbol, upper-case name,
// field specification) and its index files with their orders (`INDEXLIST`).
// `FIELDDESC2STRUCT` turns the declaration into structure rows of the shape
// the table server reports for an open table, so `AEQUAL` can compare the
// two row by row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace qx::data {

struct HYPERLABEL {
  std::string name;         // the field's symbol
  std::string caption;
  std::string description;
  std::string helpContext;
};

// Field specification: label plus type letter, length and decimals.
class FIELDSPEC {
 public:
  FIELDSPEC(HYPERLABEL label, std::string type, int length, int decimals)
      : label_(std::move(label)), type_(std::move(type)), length_(length), decimals_(decimals) {}
  virtual ~FIELDSPEC() = default;

  const HYPERLABEL& HyperLabel() const { return label_; }
  const std::string& ValType() const { return type_; }
  int Length() const { return length_; }
  int Decimals() const { return decimals_; }

 private:
  HYPERLABEL label_;
  std::string type_;
  int length_;
  int decimals_;
};

// One entry of `FIELDDESC`: {symbol, upper-case name, specification}.
struct FieldDescEntry {
  std::string symbol;
  std::string name;
  std::shared_ptr<FIELDSPEC> spec;
};
using FieldDesc = std::vector<FieldDescEntry>;

// One order of an index file: {name, duplicates allowed, ascending, key, condition}.
struct OrderEntry {
  std::string name;
  bool duplicates = true;
  bool ascending = true;
  std::string key;
  std::string condition;  // empty: none
};

// One index-file entry of `INDEXLIST`: {file name, folder, orders}.
struct IndexFileEntry {
  std::string file;
  std::string folder;  // empty: the table's folder
  std::vector<OrderEntry> orders;
};
using IndexList = std::vector<IndexFileEntry>;

// A structure row: name, type letter, length, decimals, alias name.
struct StructRow {
  std::string name;
  std::string type;
  int length = 0;
  int decimals = 0;
  std::string alias;
};
using Structure = std::vector<StructRow>;

// Structure rows of a declared field list, same order; the alias is the name again.
Structure FIELDDESC2STRUCT(const FieldDesc& desc);

// Deep comparison: same number of rows; at each position the same name,
// type and alias (texts equal also when they differ only in letter case),
// the same length and decimals.
bool AEQUAL(const Structure& a, const Structure& b);

// The same comparison on arrays of dynamic values: equal counts; at each
// position nested arrays compared alike, other values of the same kind
// exactly equal, texts also when they differ only in letter case.
bool AEQUAL(const Array& a, const Array& b);

// Texts as `AEQUAL` compares them: exactly equal, or equal without regard to case.
bool textEqual(const std::string& a, const std::string& b);

}  // namespace qx::data
