// Table workloads on the pupils table "Schueler.dbf".
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench.h"
#include "bench/pupils.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace {

using namespace qx::xbase;
using qx::bench::Outcome;

// Only append writes this many rows; read and write count the records they walk.
constexpr std::uint32_t kPupils = 100000;

// Field order matches the eight values of pupilValues, which append writes by position; two digits
// hold wishes 1 to 40.
std::vector<FieldDef> pupilStructure() {
  return {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
          {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0},  {"WUNSCH3", 'N', 2, 0},   {"PROJEKT", 'N', 2, 0}};
}

std::string pupilsPath(const std::string& folder) { return folder + "/Schueler.dbf"; }

// An Outcome with only the error set, so zero items.
Outcome failed(const Status& s) {
  Outcome o;
  o.error = s.toString();
  return o;
}

// The note is empty when the size cannot be read.
std::string sizeNote(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? std::string() : "file " + std::to_string(size) + " bytes";
}

Outcome appendPupils(const std::string& folder) {
  const std::string path = pupilsPath(folder);
  if (Status s = Table::create(path, pupilStructure()); !s) return failed(s);
  Table t;
  if (Status s = t.open(path); !s) return failed(s);
  // A fixed seed appends the same rows on every run.
  std::mt19937 rng(2024);
  for (std::uint32_t i = 0; i < kPupils; ++i) {
    const auto values = qx::bench::pupilValues(rng, i);
    if (Status s = t.appendBlank(); !s) return failed(s);
    for (int f = 0; f < 8; ++f)
      if (Status s = t.fieldPut(f, values[f]); !s) return failed(s);
  }
  // Flushed before the size is read, so the note covers every row.
  if (Status s = t.flush(); !s) return failed(s);
  return {kPupils, sizeNote(path), {}};
}

Outcome readPupils(const std::string& folder) {
  Table t;
  if (Status s = t.open(pupilsPath(folder)); !s) return failed(s);
  std::uint64_t records = 0;
  double checksum = 0;
  Value v;
  // Each move's status is checked at the top of the next pass; the walk ends when eof is true.
  for (Status s = t.goTop(); !t.eof(); s = t.skip()) {
    if (!s) return failed(s);
    for (int f = 0; f < t.fieldCount(); ++f) {
      if (Status g = t.fieldGet(f, &v); !g) return failed(g);
      // Only numeric values add to the sum; character fields are read but skipped.
      if (const double* d = std::get_if<double>(&v)) checksum += *d;
    }
    ++records;
  }
  return {records, "sum of numbers " + std::to_string(static_cast<long long>(checksum)), {}};
}

Outcome writeProjekt(const std::string& folder) {
  Table t;
  if (Status s = t.open(pupilsPath(folder)); !s) return failed(s);
  const int projekt = t.fieldIndex("PROJEKT");
  std::uint64_t records = 0;
  for (Status s = t.goTop(); !t.eof(); s = t.skip()) {
    if (!s) return failed(s);
    // PROJEKT cycles 1 to 40: record 0 gets 1, record 39 gets 40, record 40 gets 1 again.
    if (Status p = t.fieldPut(projekt, Value(double(1 + records % 40))); !p) return failed(p);
    ++records;
  }
  return {records, sizeNote(pupilsPath(folder)), {}};
}

// Orders 100, 110 and 120 put append first, so read and write find its file.
const qx::bench::Registration r1(100, "pupils_append", "create Schueler.dbf and append 100,000 pupils, every field written",
                                 appendPupils);
const qx::bench::Registration r2(110, "pupils_read", "walk Schueler.dbf and read every field of every record", readPupils);
const qx::bench::Registration r3(120, "pupils_write", "walk Schueler.dbf and write PROJEKT of every record", writeProjekt);

}  // namespace
