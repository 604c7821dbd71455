/*
 * Tests RunIssueSteps, which chooses the start time of a card, calls the encoder and then stores
 * the room's time and a record of the attempt, as the options ask. With native times on, a copy
 * starts at the time stored for its room and a new card at the present moved back by DelayMinutes;
 * with them off, the requested check-in is used. The first group runs against a real SQLite store
 * and reads the tables back. The second uses a fake store that can fail or give up, and checks
 * which writes follow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "FakeDoorlock.h"
#include "FakeRecordStore.h"
#include "SqliteRows.h"
#include "StoredTime.h"
#include "TempDir.h"
#include "doorlock/IssueSteps.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

// The issue steps against the encoder fake and a real store on a fresh, empty Client.db, on a
// clock that the test sets.
class IssueStepsTest : public ::testing::Test {
 protected:
  IssueStepsTest() {
    // The database must be in place before Open. Option.ini is not created here, so the store and
    // options_ start from their defaults and each test switches on what it needs.
    std::filesystem::copy_file(VIREO_EMPTY_CLIENTDB, dir_ / "Client.db");
    store_.Open(RecordStoreSettings::Load(dir_ / "Option.ini", dir_.Path()));
    input_.RegisterId = "R1";
    input_.BuildingCode = "00";
    input_.FloorCode = "01";
    input_.RoomNo = "02";
    input_.GuestName = Gbk("张三");
    input_.CheckIn = StrToDateTime("2008-05-01 11:50:00");
    input_.CheckOut = StrToDateTime("2008-05-03 12:30:00");
  }

  bool Issue() {
    // Set to -1 beforehand, so that a number the steps failed to set would show up in cardNos_.
    std::int64_t cardNo = -1;
    const bool issued = RunIssueSteps(NoClient(), input_, options_, &device_, &store_, cardNo,
                                      [this] { return now_; });
    cardNos_.push_back(cardNo);
    return issued;
  }
  // Reads the database file by its path and not through store_, so the rows are checked
  // independently of the code that wrote them.
  Rows Query(const char* sql) const { return SqliteRows(dir_ / "Client.db", sql); }
  // The room's key is building, floor and room number joined: 00, 01 and 02 give 000102.
  TDateTime Stored() { return StoredTime(store_, "000102"); }

  // The order of these members matters: log_ and options_ take their paths from dir_, and store_
  // is built on log_.
  const TempDir dir_;
  TLogFile log_{dir_ / "test.LOG"};
  TDoorlockRecordManager store_{log_};
  TSysOption options_{dir_ / "Option.ini", std::nullopt};
  FakeDoorlock device_;
  IssueCardInput input_;
  std::vector<std::int64_t> cardNos_;
  TDateTime now_ = EncodeDateTime({2026, 12, 18, 9, 30, 0, 250});  // the steps' present time
};

// One millisecond as a fraction of a day. Half of it is the usual tolerance below for a time that
// has been through the store.
constexpr TDateTime kMillisecond = 1.0 / 86400000;

// Neither option is set, so this also fixes the defaults: no native times and no records, hence
// both tables stay empty.
TEST_F(IssueStepsTest, WithoutNativeTimesTheCardStartsAtTheCheckInAndTheRoomIsNotKept) {
  device_.issueCardNo = 5;
  EXPECT_TRUE(Issue());
  ASSERT_EQ(device_.issues.size(), 1u);
  EXPECT_DOUBLE_EQ(device_.issues[0].start, input_.CheckIn);
  EXPECT_DOUBLE_EQ(device_.issues[0].end, input_.CheckOut);
  EXPECT_EQ(cardNos_, std::vector<std::int64_t>{5});
  EXPECT_TRUE(Query("select * from T_Room").empty());
  EXPECT_TRUE(Query("select * from T_IssueCardRecord").empty());
}

TEST_F(IssueStepsTest, ACopyForAnUnknownRoomStoresItsStartBeforeTheEncoderEvenWhenItFails) {
  options_.UseNativeDoorlockDb = true;
  options_.DelayMinutes = 10;
  input_.IsCopy = true;
  device_.issueResult = false;
  EXPECT_FALSE(Issue());
  // The present, moved ten minutes earlier.
  const TDateTime stored = Stored();
  EXPECT_NEAR(stored, EncodeDateTime({2026, 12, 18, 9, 20, 0, 250}), kMillisecond / 2)
      << FormatTimestamp(stored);
  // The encoder gets exactly the value that the store gives back, so later copies can match this
  // card to the last bit.
  EXPECT_DOUBLE_EQ(device_.issues[0].start, stored);

  // The next copy, later, gets the very same start; a failed new card changes nothing.
  now_ = IncMinutes(now_, 45);
  device_.issueResult = true;
  EXPECT_TRUE(Issue());
  EXPECT_DOUBLE_EQ(device_.issues[1].start, stored);
  input_.IsCopy = false;
  device_.issueResult = false;
  EXPECT_FALSE(Issue());
  EXPECT_DOUBLE_EQ(Stored(), stored);
  // One row means that the later attempts neither added a second entry for the room nor removed
  // the first.
  EXPECT_EQ(Query("select count(*) from T_Room"), (Rows{{"1"}}));
}

TEST_F(IssueStepsTest, ANewCardWrittenBecomesTheRoomsStartAndItsCopiesFollow) {
  options_.UseNativeDoorlockDb = true;
  EXPECT_TRUE(Issue());
  // The present: the requested check-in never reaches the encoder with native times.
  const TDateTime start = device_.issues[0].start;
  // DelayMinutes is left at its default here, and the start is the present unmoved.
  EXPECT_DOUBLE_EQ(start, now_);
  // A tolerance is needed because a new card goes to the encoder before its time is stored, so the
  // encoder gets the clock's own value and not one read back.
  EXPECT_NEAR(Stored(), start, kMillisecond / 2);
  now_ = IncMinutes(now_, 45);
  // The copy is made 45 minutes later, so a start near the first card's can only come from the
  // store.
  input_.IsCopy = true;
  EXPECT_TRUE(Issue());
  EXPECT_NEAR(device_.issues[1].start, start, kMillisecond / 2);
}

// Native times stay off, so both check-in columns hold the requested time. The second attempt uses
// INT64_MIN to show that the lowest card number survives storage, and the guest name, given
// through Gbk, is read back as plain source text.
TEST_F(IssueStepsTest, EveryAttemptIsRecordedWhateverTheResult) {
  options_.SaveDoorlockRecord = true;
  device_.issueResult = false;
  EXPECT_FALSE(Issue());
  device_.issueResult = true;
  device_.issueCardNo = INT64_MIN;
  input_.IsCopy = true;
  now_ = EncodeDateTime({2026, 12, 18, 9, 31, 7, 500});
  EXPECT_TRUE(Issue());
  // Each attempt is stamped with the present time of its own.
  EXPECT_EQ(Query("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                  "CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord "
                  "order by rowid"),
            (Rows{{"R1", "0", "000102", "1", "2008-05-01 11:50:00.000", "2008-05-01 11:50:00.000",
                   "2008-05-03 12:30:00.000", "0", "张三", "2026-12-18 09:30:00.250"},
                  {"R1", "-9223372036854775808", "000102", "1", "2008-05-01 11:50:00.000",
                   "2008-05-01 11:50:00.000", "2008-05-03 12:30:00.000", "1", "张三",
                   "2026-12-18 09:31:07.500"}}));
}

// With native times the card's start is not the requested check-in: the record keeps both, the
// start that the encoder got as LastCheckInTime and the moved check-in as CheckInTime.
TEST_F(IssueStepsTest, WithNativeTimesTheRecordKeepsTheEncodersStartApartFromTheCheckIn) {
  options_.UseNativeDoorlockDb = true;
  options_.SaveDoorlockRecord = true;
  EXPECT_TRUE(Issue());
  input_.IsCopy = true;
  EXPECT_TRUE(Issue());
  ASSERT_EQ(device_.issues.size(), 2u);
  const StoreResult<IssueCardPage> read = store_.QueryIssueCardRecords({}, std::nullopt, 10);
  ASSERT_TRUE(read.Ok()) << read.Error;
  const IssueCardPage& page = *read.Value;
  ASSERT_EQ(page.Rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Issue 0 is the older one and therefore the last row: index 1 - 0 = 1.
    const IssueCardRecord& record = page.Rows[1 - i];  // newest first
    EXPECT_NEAR(record.LastCheckInTime, device_.issues[i].start, kMillisecond) << i;
    EXPECT_DOUBLE_EQ(record.CheckInTime, input_.CheckIn) << i;
    // The difference is in days. The start lies in 2026 and the check-in in 2008, so a record that
    // mixed up the two columns would fail here.
    EXPECT_GT(std::abs(record.LastCheckInTime - record.CheckInTime), 1.0) << i;
  }
}

TEST_F(IssueStepsTest, WithoutAnEncoderTheAttemptFailsAndIsStillRecorded) {
  options_.SaveDoorlockRecord = true;
  std::int64_t cardNo = 3;
  // A null device is allowed: the steps return false and reset the caller's 3 to 0. No clock is
  // passed, so the record's time cannot be predicted and only its card number is queried.
  EXPECT_FALSE(RunIssueSteps(NoClient(), input_, options_, nullptr, &store_, cardNo));
  EXPECT_EQ(cardNo, 0);
  EXPECT_EQ(Query("select CardNo from T_IssueCardRecord"), (Rows{{"0"}}));
}

}  // namespace
}  // namespace vireo::test

namespace vireo::test {
namespace {

// The steps' decisions against a store that answers, fails or gives up, without a database.
TEST(IssueStepsOnAFakeStore, EachAnswerOfTheStoreLeadsToItsStartAndWrites) {
  using LookUp = FakeRecordStore::LookUp;
  const TDateTime kept = StrToDateTime("2008-05-01 11:50:00");
  struct Case {
    const char* what;
    bool copy;
    bool roomKnown;
    LookUp lookUp;
    bool issued;
    bool keptStart;                   // the card starts at the room's stored time
    std::vector<std::string> writes;  // with native times and records on
  };
  // A copy of an unknown room stores its start, but after a look-up that failed or gave up nothing
  // is set, since the room may well have a time that would be overwritten. The card is still
  // issued, with a start from the clock. A new card sets the room's time only once the encoder has
  // succeeded. The record comes last in each case, whatever the result.
  const Case cases[] = {
      {"copy of a known room", true, true, LookUp::Answers, true, true, {"Record 000102"}},
      {"copy of a new room",
       true,
       false,
       LookUp::Answers,
       true,
       false,
       {"Set first copy's 000102", "Record 000102"}},
      {"copy, look-up failed", true, true, LookUp::Fails, true, false, {"Record 000102"}},
      {"copy, look-up gave up", true, true, LookUp::GivesUp, true, false, {"Record 000102"}},
      {"copy, look-up gave up, card failed",
       true,
       false,
       LookUp::GivesUp,
       false,
       false,
       {"Record 000102"}},
      {"new card written",
       false,
       true,
       LookUp::Answers,
       true,
       false,
       {"Set 000102", "Record 000102"}},
      {"new card failed", false, true, LookUp::Answers, false, false, {"Record 000102"}},
  };
  // Every operation is the desk's, so that the store takes it in that desk's turn.
  RequestContext desk;
  desk.client = "10.0.0.5";
  // The same address as a number, one byte for each part: 10, 0, 0, 5 is 0A 00 00 05.
  desk.clientKey = 0x0A000005;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRecordStore store;
    store.lookUp = c.lookUp;
    if (c.roomKnown) store.rooms["000102"] = kept;
    // The path does not exist, so no file can influence the options set below.
    TSysOption options{std::filesystem::path("/nonexistent/Option.ini"), std::nullopt};
    options.UseNativeDoorlockDb = true;
    options.SaveDoorlockRecord = true;
    options.DelayMinutes = 10;
    FakeDoorlock device;
    device.issueResult = c.issued;
    IssueCardInput input;
    input.BuildingCode = "00";
    input.FloorCode = "01";
    input.RoomNo = "02";
    // A day later than the kept time and far from the clock, so the checks can tell which of the
    // three times became the card's start.
    input.CheckIn = StrToDateTime("2008-05-02 12:00:00");
    input.CheckOut = StrToDateTime("2008-05-03 12:00:00");
    input.IsCopy = c.copy;
    std::int64_t cardNo = 0;
    const TDateTime now = EncodeDateTime({2026, 12, 18, 9, 30, 0, 250});
    EXPECT_EQ(RunIssueSteps(desk, input, options, &device, &store, cardNo, [now] { return now; }),
              c.issued);

    ASSERT_EQ(device.issues.size(), 1u);
    const TDateTime start = device.issues[0].start;
    if (c.keptStart) {
      EXPECT_DOUBLE_EQ(start, kept);
    } else {
      // The clock's 09:30:00.250 less the ten minutes of DelayMinutes.
      EXPECT_DOUBLE_EQ(start, EncodeDateTime({2026, 12, 18, 9, 20, 0, 250}))
          << FormatTimestamp(start);
    }
    // Only a copy needs the room's stored time, so a new card must not ask for it.
    EXPECT_EQ(store.lookUps, c.copy ? 1 : 0);
    EXPECT_EQ(store.calls, c.writes);
    // Look-ups are counted apart from calls, so both are added: a copy of a new room makes one
    // look-up and two writes, which gives three entries with the desk's key.
    EXPECT_EQ(store.clients,
              std::vector<std::uint32_t>(store.calls.size() + store.lookUps, desk.clientKey));
    // A room's time changes only by what the steps wrote.
    if (c.roomKnown && c.writes.front() == "Record 000102") {
      EXPECT_DOUBLE_EQ(store.rooms["000102"], kept);
    }
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_DOUBLE_EQ(store.records[0].LastCheckInTime, start);
    EXPECT_DOUBLE_EQ(store.records[0].CheckInTime, input.CheckIn);
  }
}

// A store that loses every write does not change what the front desk is told.
TEST(IssueStepsOnAFakeStore, WritesThatFailLeaveTheDevicesResult) {
  // Both results are tried, so neither a success turned into a failure nor the opposite goes
  // unnoticed. The card number 7 must reach the caller either way.
  for (const bool issued : {true, false}) {
    FakeRecordStore store;
    store.failWrites = true;
    TSysOption options{std::filesystem::path("/nonexistent/Option.ini"), std::nullopt};
    options.UseNativeDoorlockDb = true;
    options.SaveDoorlockRecord = true;
    FakeDoorlock device;
    device.issueResult = issued;
    device.issueCardNo = 7;
    IssueCardInput input;
    input.RoomNo = "02";
    std::int64_t cardNo = 0;
    EXPECT_EQ(RunIssueSteps(NoClient(), input, options, &device, &store, cardNo), issued);
    EXPECT_EQ(cardNo, 7);
    // Confirms that the writes really were lost, without which the checks above would prove
    // nothing.
    EXPECT_TRUE(store.records.empty());
  }
}

}  // namespace
}  // namespace vireo::test
