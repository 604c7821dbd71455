#include "recordstore/DoorlockRecordManager.h"

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "recordstore/RecordStatements.h"
#include "recordstore/StoreConnection.h"
#include "text/Text.h"

namespace vireo {
namespace {

// `read` as an operation that keeps its value or its failure in `result`. It captures its
// arguments by value, and the result lives in shared ownership: a caller that gave up may be
// gone before its operation ends.
template <class T, class Read>
std::function<void()> Reading(std::shared_ptr<StoreResult<T>> result, Read read) {
  return [result = std::move(result), read = std::move(read)] {
    try {
      result->Value = read();
      result->Error.clear();
    } catch (const std::exception& error) {
      result->Value.reset();
      result->Error = error.what();
      throw;  // logged, and the connection dropped, as for every operation
    }
  };
}

template <class T>
StoreResult<T> NoAnswer(int seconds) {
  return StoreResult<T>::Failed(Gbk("记录库在 ") + std::to_string(seconds) +
                                Gbk(" 秒内没有回答（[RecordStore] Timeout）"));
}

// Runs `read` on `connection` for a caller that must hear how it went, in the turn of `client`,
// and waits for it.
template <class T, class Read>
StoreResult<T> Ask(StoreConnection& connection, const char* name, Read read,
                   std::uint32_t client = 0) {
  auto result = std::make_shared<StoreResult<T>>();
  if (connection.Run(name, Reading<T>(result, std::move(read)), client)) return std::move(*result);
  return NoAnswer<T>(connection.TimeoutSeconds());
}

// A read started for a caller that does not wait, waited for after all.
template <class T, class Start>
StoreResult<T> Waited(Start start) {
  std::promise<StoreResult<T>> promise;
  std::future<StoreResult<T>> result = promise.get_future();
  start([&promise](StoreResult<T> value) { promise.set_value(std::move(value)); });
  return result.get();
}

// Ask for a caller that does not wait: `done` gets what Ask would return.
template <class T, class Read>
void AskLater(StoreConnection& connection, const char* name, Read read, ReadDone<T> done) {
  auto result = std::make_shared<StoreResult<T>>();
  connection.Start(name, Reading<T>(result, std::move(read)),
                   [result, done = std::move(done), seconds = connection.TimeoutSeconds()](
                       bool ran) { done(ran ? std::move(*result) : NoAnswer<T>(seconds)); });
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& log)
    : issues_(std::make_unique<StoreConnection>(log, "issues", true)),
      reads_(std::make_unique<StoreConnection>(log, "reads", false)) {}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

void TDoorlockRecordManager::Open(const RecordStoreSettings& settings) {
  issues_->SetTimeout(settings.Timeout);
  issues_->Open(settings);
  // The reads connect when the dialog first asks; what is wrong with the settings has been
  // logged once by now.
  reads_->SetTimeout(settings.Timeout);
  reads_->Post([c = reads_.get(), settings] { c->Configure(settings, false); });
}

RecordStoreStatus TDoorlockRecordManager::Status() const { return issues_->Status(); }

void TDoorlockRecordManager::Probe() {
  issues_->Post([c = issues_.get()] { c->Check(); });
}

void TDoorlockRecordManager::Post(std::function<void()> task) { issues_->Post(std::move(task)); }

StoreResult<TDateTime> TDoorlockRecordManager::LookUpLastCheckInTime(const RequestContext& context,
                                                                     const std::string& roomKey) {
  return Ask<TDateTime>(
      *issues_, "GetLastCheckInTime",
      [c = issues_.get(), roomKey] { return SelectLastCheckInTime(*c, roomKey); },
      context.clientKey);
}

// A first copy's room has no row as a rule. It may have one all the same, without a time that
// reads (empty, or not a date-time): the look-up gave 0 for it, and an insert alone would fail
// on the unique index at every copy card of that room. The update and insert of the one
// statement set its time instead, and so it reads from then on.
void TDoorlockRecordManager::SetLastCheckInTime(const RequestContext& context,
                                                const std::string& roomKey, TDateTime time,
                                                RoomTimeStep step) {
  issues_->Run(
      step == RoomTimeStep::FirstCopy ? "AddRoom" : "SetLastCheckInTime",
      [c = issues_.get(), roomKey, time] { UpsertLastCheckInTime(*c, roomKey, time); },
      context.clientKey);
}

void TDoorlockRecordManager::AddIssueCardRecord(const RequestContext& context,
                                                const IssueCardRecord& record) {
  issues_->Run(
      "AddIssueCardRecord", [c = issues_.get(), record] { InsertIssueCardRecord(*c, record); },
      context.clientKey);
}

StoreResult<IssueCardPage> TDoorlockRecordManager::QueryIssueCardRecords(
    const IssueCardFilter& filter, const std::optional<IssueCardCursor>& after, int limit) {
  return Waited<IssueCardPage>([&](ReadDone<IssueCardPage> done) {
    QueryIssueCardRecords(filter, after, limit, std::move(done));
  });
}

StoreResult<std::int64_t> TDoorlockRecordManager::CountIssueCardRecords(
    const IssueCardFilter& filter) {
  return Waited<std::int64_t>(
      [&](ReadDone<std::int64_t> done) { CountIssueCardRecords(filter, std::move(done)); });
}

void TDoorlockRecordManager::QueryIssueCardRecords(const IssueCardFilter& filter,
                                                   const std::optional<IssueCardCursor>& after,
                                                   int limit, ReadDone<IssueCardPage> done) {
  AskLater<IssueCardPage>(
      *reads_, "QueryIssueCardRecords",
      [c = reads_.get(), filter, after, limit] {
        return SelectIssueCardPage(*c, filter, after, limit);
      },
      std::move(done));
}

void TDoorlockRecordManager::CountIssueCardRecords(const IssueCardFilter& filter,
                                                   ReadDone<std::int64_t> done) {
  AskLater<std::int64_t>(
      *reads_, "CountIssueCardRecords",
      [c = reads_.get(), filter] { return CountIssueCards(*c, filter); }, std::move(done));
}

}  // namespace vireo
