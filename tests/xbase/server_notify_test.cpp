// Clients, notifications with suspend and reset, and closing all tables.
#include <gtest/gtest.h>

#include <functional>

#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

// Records every notification as an (event, field) pair in arrival order, so a test can check both
// how many came and of what kind.
struct Recorder : ServerClient {
  std::vector<std::pair<ServerEvent, int>> events;
  void serverNotify(DBSERVER&, ServerEvent e, int field) override { events.push_back({e, field}); }
};

class ServerClients : public ::testing::Test {
 protected:
  // Builds the pupils table, opens it and attaches the recorder last, so only what a test does
  // after this point can reach it.
  void SetUp() override {
    makePupils(dir.path(), samplePupils(), true);
    ASSERT_TRUE(db.open(dir.file("Schueler.dbf")));
    db.attach(&client);
  }
  TempFolder dir;
  Recorder client;  // outlives the server, which tells it of the close
  DBSERVER db;
};

// FIELDPUT is expected to report field number 2 for VORNAME_S, and every other operation reports
// -1 as its field.
TEST_F(ServerClients, OperationsNotifyTheirKind) {
  struct Case {
    const char* what;
    std::function<bool()> op;
    ServerEvent event;
    int field;
  };
  const std::vector<Case> cases = {
      {"GOTOP", [&] { return db.GOTOP(); }, ServerEvent::RecordChange, -1},
      {"SKIP", [&] { return db.SKIP(1); }, ServerEvent::RecordChange, -1},
      {"GOTO", [&] { return db.GOTO(3); }, ServerEvent::RecordChange, -1},
      {"FIELDPUT", [&] { return db.FIELDPUT("VORNAME_S", Value(std::string("Eva"))); },
       ServerEvent::FieldChange, 2},
      {"APPEND", [&] { return db.APPEND(); }, ServerEvent::Append, -1},
      {"DELETE", [&] { return db.DELETE(); }, ServerEvent::Delete, -1},
      {"SEEK", [&] { return db.SETORDER("ZUNAME") && db.SEEK(Value(std::string("Bauer"))); },
       ServerEvent::RecordChange, -1},
      {"NOTIFY", [&] { db.NOTIFY(); return true; }, ServerEvent::RecordChange, -1},
  };
  // The cases share one server and run in list order, so DELETE acts on the record APPEND has just
  // made, and SEEK sets its own order first.
  for (const auto& c : cases) {
    client.events.clear();
    ASSERT_TRUE(c.op()) << c.what;
    // Exactly one notification per case, so the SETORDER before SEEK must send none of its own.
    ASSERT_EQ(client.events.size(), 1u) << c.what;
    EXPECT_EQ(client.events[0].first, c.event) << c.what;
    EXPECT_EQ(client.events[0].second, c.field) << c.what;
  }
}

// Two suspends need two resets before notifications flow again, and a reset sends no catch-up
// notice for the moves and the write made in between.
TEST_F(ServerClients, SuspendIsACounterAndResetSendsNothing) {
  client.events.clear();
  db.SUSPENDNOTIFICATION();
  db.SUSPENDNOTIFICATION();
  db.GOTOP();
  db.SKIP(2);
  EXPECT_TRUE(db.FIELDPUT("SEX", Value(1.0)));
  db.RESETNOTIFICATION();
  db.SKIP(1);
  EXPECT_TRUE(client.events.empty());
  db.RESETNOTIFICATION();
  EXPECT_TRUE(client.events.empty());
  EXPECT_FALSE(db.suspended());
  // NOTIFY still sends exactly one RecordChange once the counter is back at zero.
  db.NOTIFY();
  ASSERT_EQ(client.events.size(), 1u);
  db.RESETNOTIFICATION();  // not below zero
  db.SKIP(1);
  // The count grows from 1 to 2, so the third reset left the counter at zero rather than below it.
  EXPECT_EQ(client.events.size(), 2u);
}

// The fixture client plus `other` attached twice gives a count of 2, so a second attach of the
// same client adds nothing. The detach returns the count that remains, 1, and the detached client
// hears nothing afterwards.
TEST_F(ServerClients, CloseIsAlwaysSentAndDetachCounts) {
  Recorder other;
  db.attach(&other);
  db.attach(&other);
  EXPECT_EQ(db.clientCount(), 2);
  EXPECT_EQ(db.detach(&other), 1);
  db.SUSPENDNOTIFICATION();
  client.events.clear();
  // Close reaches the client even while notifications are suspended.
  ASSERT_TRUE(db.CLOSE());
  ASSERT_EQ(client.events.size(), 1u);
  EXPECT_EQ(client.events[0].first, ServerEvent::Close);
  // A second CLOSE still succeeds but sends no second Close event.
  EXPECT_TRUE(db.CLOSE());
  EXPECT_EQ(client.events.size(), 1u);
  EXPECT_TRUE(other.events.empty());
}

// CLOSEALL closes every open server, the second one on the same file included, and sends the
// fixture client its Close.
TEST_F(ServerClients, CloseAllLeavesEveryServerSafelyClosed) {
  DBSERVER second(dir.file("Schueler.dbf"));
  ASSERT_TRUE(second.USED());
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  // The trap collects raised errors. It stays empty through all the calls below, so a closed
  // server answers with false, empty or zero results without raising anything.
  ErrorTrap trap;
  DBSERVER::CLOSEALL();
  EXPECT_FALSE(db.USED());
  EXPECT_FALSE(second.USED());
  ASSERT_FALSE(client.events.empty());
  EXPECT_EQ(client.events.back().first, ServerEvent::Close);
  // Everything on a closed server fails harmlessly.
  EXPECT_FALSE(db.GOTOP());
  EXPECT_FALSE(db.SKIP(1));
  EXPECT_FALSE(db.GOTO(1));
  EXPECT_FALSE(db.SEEK(Value(std::string("A"))));
  EXPECT_FALSE(db.FIELDPUT("ZUNAME_S", Value(std::string("x"))));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(db.FIELDGET("ZUNAME_S")));
  EXPECT_FALSE(db.APPEND());
  EXPECT_FALSE(db.DELETE());
  EXPECT_FALSE(db.PACK());
  EXPECT_FALSE(db.SETORDER("ZUNAME"));
  EXPECT_FALSE(db.CREATEORDER("X", "", "zuname_s"));
  EXPECT_FALSE(db.FLOCK());
  EXPECT_EQ(db.RECCOUNT(), 0u);
  EXPECT_EQ(db.ORDERCOUNT(), 0);
  EXPECT_TRUE(db.DBSTRUCT().empty());
  std::vector<std::uint32_t> list;
  EXPECT_FALSE(db.visibleRecords(&list).ok());
  std::string buffer;
  EXPECT_FALSE(db.peekRecord(1, &buffer).ok());
  EXPECT_TRUE(db.CLOSE());
  EXPECT_TRUE(trap.errors.empty());
  // And it opens again.
  EXPECT_TRUE(db.open(dir.file("Schueler.dbf")));
  EXPECT_EQ(db.ORDERCOUNT(), 8);
}

}  // namespace
}  // namespace qx::xbase
