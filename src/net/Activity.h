#pragma once

// What the main window shows of the requests being served. A handler says, through the
// request's context, which operation the request was, how it ended and which room or card it
// concerned (NoteActivity); the factory wrapper of WithActivity adds the client, the time and the
// time taken and posts the row to an ActivitySink, which the window drains. A worker never waits
// for the window: the sink holds a bounded queue, and a row that does not fit is counted and
// dropped.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/Listener.h"
#include "request/RequestContext.h"

namespace vireo {

// An operation as the activity list names it. The host names only the two that any request
// can be; each mode names the operations it serves beside its handler, so that a new mode adds
// its own without touching the host.
class ActivityOperation {
 public:
  // `name`: UTF-8 with static storage (a literal), as the list shows it.
  explicit constexpr ActivityOperation(const char* name) : name_(name) {}
  const char* Name() const { return name_; }

 private:
  const char* name_;
};
// The request parsed but named no operation this program serves.
inline constexpr ActivityOperation kUnknownOperation{"未知操作"};
inline constexpr ActivityOperation kUnparsableOperation{"无法解析"};

enum class ActivityResult : std::uint8_t { Success, Failure, NoReply };

// The texts the window shows, GBK: "成功", "失败", "无应答".
const std::string& ActivityResultText(ActivityResult result);

struct ActivityRow {
  std::chrono::system_clock::time_point time;  // when the handling began
  std::string client;                          // the peer's address, dotted
  ActivityOperation operation = kUnknownOperation;
  ActivityResult result = ActivityResult::NoReply;
  // GBK: the room or card number where the operation has one, else empty. Never a password,
  // never a whole ID number.
  std::string subject;
  std::chrono::microseconds taken{0};

  bool Failed() const { return result != ActivityResult::Success; }
};

// The rows of the requests served, between the workers and the window: a bounded ring without
// a lock (slots numbered by turn, as in Vyukov's bounded queue), so that a worker posting a
// row never waits for another thread, not even for one preempted in the middle of its post.
// Take gives the window what came since its last call.
class ActivitySink {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  // The capacity is rounded up to a power of two.
  explicit ActivitySink(std::size_t capacity = kDefaultCapacity);
  ActivitySink(const ActivitySink&) = delete;
  ActivitySink& operator=(const ActivitySink&) = delete;

  // Any thread. Counts the row as served or failed; queues it, or drops and counts it when
  // `capacity` rows are waiting already.
  void Post(ActivityRow row) noexcept;
  // The rows posted and complete, oldest first, in `rows` (whatever it held is gone). One
  // thread only (the window's); a caller that keeps its vector costs no allocation once it
  // has grown.
  void Take(std::vector<ActivityRow>& rows);
  std::size_t Capacity() const { return slots_.size(); }

  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::uint64_t Served() const { return served_.load(std::memory_order_relaxed); }
  std::uint64_t Failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    // The turn of the post that may fill it next, and once filled that turn + 1; emptied by
    // Take, it waits for the post one lap later.
    std::atomic<std::size_t> turn{0};
    ActivityRow row;
  };
  std::vector<Slot> slots_;
  const std::size_t mask_;
  std::atomic<std::size_t> posted_{0};  // turns handed out to posts
  std::size_t taken_ = 0;               // the next turn Take reads; its thread only
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> served_{0};
  std::atomic<std::uint64_t> failed_{0};
};

// Called by a handler while it handles the request of `context`: the operation first, as soon
// as it is known, and again with the result and the subject when it is done. Does nothing when
// the context has no activity row (the handler was not made through WithActivity).
void NoteActivity(const RequestContext& context, ActivityOperation operation,
                  ActivityResult result = ActivityResult::NoReply, std::string subject = {});

// Handlers from `factory` whose every request posts one row to `sink`: what the handler noted,
// or "未知操作" when it noted nothing; "无应答" when it threw. The sink must outlive the
// handlers (the listener's Stop).
HandlerFactory WithActivity(HandlerFactory factory, std::shared_ptr<ActivitySink> sink);

}  // namespace vireo
