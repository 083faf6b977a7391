// The stored order of the projects table.
//
// A project's position among the visible records in stored order is what
// the pupils' wishes and assignments hold. The user knows a project by its
// number NR. Keeping the stored order equal to the NR order makes both the
// same whenever the numbers run 1..n, also after a project was deleted and
// an empty one with its number appended again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/xbase/value.h"

namespace qx::projectdays {

enum class ProjectOrder {
  InOrder,  // already in NR order; nothing was written
  Sorted,   // rewritten in NR order (deleted records dropped), index rebuilt
  InUse,    // held open elsewhere; nothing was written
  Failed,   // could not be read or rewritten; the table is as it was
};

// Puts the live records of "Projekte.dbf" in `dataFolder` (ends with '/')
// in ascending NR order; equal numbers keep their order among themselves.
// Needs the table for itself: the rewrite is a pack into a new file that
// is renamed into place, after which the index file is built anew.
// `follow`, when given, is a record number that is updated to the number
// the same record has afterwards (0 when it was a deleted one).
ProjectOrder sortProjectsByNumber(const std::string& dataFolder, std::uint32_t* follow = nullptr);

// The number of visible projects n (positions 1..n); -1 when the table
// cannot be read.
long visibleProjectCount(const std::string& dataFolder);

// Why `value` cannot be a pupil's assigned project among `n` projects
// (0 = none, 1..n); empty when it can. With n < 0 (the projects table
// could not be read) every number other than 0 is refused.
std::string projectNumberProblem(const xbase::Value& value, long n);

}  // namespace qx::projectdays
