// Status values, error records and the pluggable handler.
#include <cerrno>
#include <set>
#include <stdexcept>

#include "platform/xbase/status.h"
#include "tests/xbase/xbase_fixture.h"

namespace qx::xbase::test {
namespace {

TEST(ErrorModel, CodesCarryTheNumbersCallersSwitchOn) {
  struct Case {
    Code code;
    unsigned gen, os, sub;
  };
  const Case cases[] = {
      {Code::FileNotFound, 21, 2, 0},    {Code::SharingViolation, 21, 32, 0}, {Code::MemoMissing, 21, 0, 2035},
      {Code::AppendLockRefused, 40, 0, 0}, {Code::DataType, 33, 0, 0},       {Code::DataWidth, 34, 0, 0},
      {Code::Corrupt, 32, 0, 0},          {Code::Unsupported, 30, 0, 0},      {Code::Syntax, 7, 0, 0},
  };
  std::set<unsigned> engineGens;
  for (const Case& c : cases) {
    const Status s(c.code, "/d/Projekte.dbf", "x");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.genCode(), c.gen) << codeName(c.code);
    EXPECT_EQ(s.osCode(), c.os) << codeName(c.code);
    EXPECT_EQ(s.subCode(), c.sub) << codeName(c.code);
  }
  // Type, width and corruption errors stay apart from each other.
  for (Code c : {Code::DataType, Code::DataWidth, Code::Corrupt, Code::Unsupported, Code::Syntax})
    EXPECT_TRUE(engineGens.insert(Status(c).genCode()).second) << codeName(c);
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status::fromErrno(ENOENT, Code::Io, "f", "open").code(), Code::FileNotFound);
  EXPECT_EQ(Status::fromErrno(ENOSPC, Code::Io, "f", "write").osCode(), 112u);
}

TEST(ErrorModel, HandlerReceivesTheRecordAndDecides) {
  EXPECT_EQ(raiseError(Status(Code::Corrupt), "open"), ErrorAnswer::Default);  // no handler: give up
  std::vector<ErrorRecord> seen;
  {
    ScopedErrorHandler outer([&](ErrorRecord& r) {
      seen.push_back(r);
      return ErrorAnswer::Retry;
    });
    const Status s(Code::SharingViolation, "/d/Schueler.dbf", "open shared");
    EXPECT_EQ(raiseError(s, "DBSERVER:INIT", true), ErrorAnswer::Retry);
    EXPECT_EQ(raiseError(s, "DBSERVER:INIT", false), ErrorAnswer::Default);  // retry not offered
    {
      ScopedErrorHandler inner([](ErrorRecord&) { return ErrorAnswer::Default; });
      EXPECT_EQ(raiseError(s, "x", true), ErrorAnswer::Default);
    }
    EXPECT_EQ(raiseError(s, "x", true), ErrorAnswer::Retry);  // outer one is back
    {
      // A handler that leaves by throwing still gets its predecessor restored.
      try {
        ScopedErrorHandler thrower([](ErrorRecord&) -> ErrorAnswer { throw std::runtime_error("break"); });
        (void)raiseError(s, "x");
        ADD_FAILURE() << "no throw";
      } catch (const std::runtime_error&) {
      }
    }
    EXPECT_EQ(raiseError(s, "x", true), ErrorAnswer::Retry);
  }
  EXPECT_EQ(raiseError(Status(Code::Corrupt), "open", true), ErrorAnswer::Default);
  ASSERT_GE(seen.size(), 2u);
  const ErrorRecord& r = seen[0];
  EXPECT_EQ(r.GENCODE, 21u);
  EXPECT_EQ(r.OSCODE, 32u);
  EXPECT_EQ(r.SUBSYSTEM, "DBFCDX");
  EXPECT_EQ(r.OPERATION, "DBSERVER:INIT");
  EXPECT_EQ(r.FILENAME, "/d/Schueler.dbf");
  EXPECT_EQ(r.DESCRIPTION, "open shared");
  EXPECT_TRUE(r.CANDEFAULT);
  EXPECT_TRUE(r.CANRETRY);
  EXPECT_FALSE(seen[1].CANRETRY);
  EXPECT_EQ(r.code, Code::SharingViolation);
}

TEST(ErrorModel, MemoMissingRecordNamesSubCode2035) {
  const ErrorRecord r = makeErrorRecord(Status(Code::MemoMissing, "/d/Projekte.fpt"), "open", false);
  EXPECT_EQ(r.SUBCODE, 2035u);
  EXPECT_EQ(r.GENCODE, 21u);
  EXPECT_EQ(r.FILENAME, "/d/Projekte.fpt");
  // A check that tests OSCODE 2 (missing table: create it) before SUBCODE 2035
  // must not mistake a missing memo file for a missing table.
  EXPECT_NE(r.OSCODE, 2u);
}

}  // namespace
}  // namespace qx::xbase::test
