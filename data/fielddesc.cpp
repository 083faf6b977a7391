/*
 * Turns a declared field list into structure rows and compares two structures, or two arrays of
 * dynamic values, position by position; texts count as equal when they match exactly or differ
 * only in letter case.
 */
#include "data/fielddesc.h"

#include "foundation/trace.h"
#include "platform/win/cp1252.h"

namespace qx::data {

Structure FIELDDESC2STRUCT(const FieldDesc& desc) {
  QX_TRACE("FIELDDESC2STRUCT");
  Structure rows;
  rows.reserve(desc.size());
  for (const FieldDescEntry& e : desc) {
    StructRow r;
    r.name = e.name;
    // A field without a specification keeps an empty type and zero length and decimals in its row.
    if (e.spec) {
      r.type = e.spec->ValType();
      r.length = e.spec->Length();
      r.decimals = e.spec->Decimals();
    }
    r.alias = e.name;
    rows.push_back(std::move(r));
  }
  return rows;
}

bool textEqual(const std::string& a, const std::string& b) {
  // The exact match is tried first, so the case-blind comparison runs only when the texts differ.
  return a == b || cp1252::equalNoCase(a, b);
}

bool AEQUAL(const Structure& a, const Structure& b) {
  QX_TRACE("AEQUAL");
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const StructRow& x = a[i];
    const StructRow& y = b[i];
    if (!textEqual(x.name, y.name) || !textEqual(x.type, y.type) || x.length != y.length ||
        x.decimals != y.decimals || !textEqual(x.alias, y.alias))
      return false;
  }
  return true;
}

bool AEQUAL(const Array& a, const Array& b) {
  QX_TRACE("AEQUAL");
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Value& x = a[i];
    const Value& y = b[i];
    // An array on one side only, or a null array on either side, makes the whole comparison false.
    if (x.isArray() || y.isArray()) {
      QX_LINE();
      if (!x.isArray() || !y.isArray() || !x.array() || !y.array() || !AEQUAL(*x.array(), *y.array()))
        return false;
      continue;
    }
    if (x.kind() != y.kind()) return false;
    if (x == y) continue;
    // Values of another kind must be exactly equal.
    if (x.isText() && textEqual(x.text(), y.text())) continue;
    return false;
  }
  return true;
}

}  // namespace qx::data
