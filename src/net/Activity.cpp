/*
 * Carries one row per handled request from the worker threads to the window. ActivityHandler puts
 * a row on its stack, lets the wrapped handler fill it through NoteActivity and posts it when the
 * call ends. ActivitySink is a ring in which each slot's turn number tells whether Post may fill
 * it or Take may empty it.
 */
#include "net/Activity.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "text/Text.h"

namespace vireo {

const std::string& ActivityResultText(ActivityResult result) {
  // Indexed by the enum's value, so the order must match ActivityResult.
  static const std::string texts[] = {Gbk("成功"), Gbk("失败"), Gbk("无应答")};
  return texts[static_cast<std::size_t>(result)];
}

// A capacity of 5 gives 8 slots and mask 7. Two is the least that works: with one slot, a filled
// slot's turn + 1 would equal the next post's turn and look free.
ActivitySink::ActivitySink(std::size_t capacity)
    : slots_(std::bit_ceil(std::max<std::size_t>(capacity, 2))), mask_(slots_.size() - 1) {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    slots_[i].turn.store(i, std::memory_order_relaxed);
}

// Counts first, so a dropped row is also in served or failed.
void ActivitySink::Post(ActivityRow row) noexcept {
  (row.Failed() ? failed_ : served_).fetch_add(1, std::memory_order_relaxed);
  std::size_t turn = posted_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[turn & mask_];
    const std::size_t ready = slot.turn.load(std::memory_order_acquire);
    // With 4 slots, turn 4 meets slot 0: while row 0 waits there ready is 1 and lead -3, so full;
    // once taken, ready is 4 and lead 0.
    const auto lead = static_cast<std::ptrdiff_t>(ready - turn);
    if (lead == 0) {
      // The slot is free for this turn: claim the turn, or learn the one another post left.
      if (posted_.compare_exchange_weak(turn, turn + 1, std::memory_order_relaxed)) {
        slot.row = std::move(row);
        // Release makes the row visible to Take's acquire load; it must follow the move.
        slot.turn.store(turn + 1, std::memory_order_release);
        return;
      }
    } else if (lead < 0) {
      // Still holding the row of a lap ago: the window has not taken it. Full.
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    } else {
      turn = posted_.load(std::memory_order_relaxed);
    }
  }
}

void ActivitySink::Take(std::vector<ActivityRow>& rows) {
  rows.clear();
  for (;;) {
    Slot& slot = slots_[taken_ & mask_];
    // A slot claimed but not yet filled ends this take; its row comes with the next.
    if (slot.turn.load(std::memory_order_acquire) != taken_ + 1) return;
    rows.push_back(std::move(slot.row));
    // Frees the slot for the next lap, so the row must be moved out before this.
    slot.turn.store(taken_ + slots_.size(), std::memory_order_release);
    ++taken_;
  }
}

namespace {

class ActivityHandler final : public MessageHandler {
 public:
  ActivityHandler(std::unique_ptr<MessageHandler> inner, std::shared_ptr<ActivitySink> sink)
      : inner_(std::move(inner)), sink_(std::move(sink)) {}

  void HandleMessage(Connection& connection, const RequestContext& context,
                     const std::u16string& text) override {
    ActivityRow row;
    row.time = std::chrono::system_clock::now();
    row.client = context.client;
    const auto began = std::chrono::steady_clock::now();
    RequestContext noted = context;
    // Points into this stack frame: valid only until this call returns.
    noted.activity = &row;
    struct Post {
      ActivityRow& row;
      ActivitySink& sink;
      std::chrono::steady_clock::time_point began;
      bool threw = true;
      // Runs on return and on an exception alike. A throw turns even a noted Success into NoReply.
      ~Post() {
        if (threw) row.result = ActivityResult::NoReply;
        row.taken = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - began);
        sink.Post(std::move(row));
      }
    } post{row, *sink_, began};
    inner_->HandleMessage(connection, noted, text);
    post.threw = false;
  }

 private:
  const std::unique_ptr<MessageHandler> inner_;
  const std::shared_ptr<ActivitySink> sink_;
};

}  // namespace

// Overwrites all three fields, so the last call wins, defaults included.
void NoteActivity(const RequestContext& context, ActivityOperation operation, ActivityResult result,
                  std::string subject) {
  ActivityRow* const row = context.activity;
  if (row == nullptr) return;
  row->operation = operation;
  row->result = result;
  row->subject = std::move(subject);
}

HandlerFactory WithActivity(HandlerFactory factory, std::shared_ptr<ActivitySink> sink) {
  return
      [factory = std::move(factory), sink = std::move(sink)]() -> std::unique_ptr<MessageHandler> {
        std::unique_ptr<MessageHandler> inner = factory();
        if (inner == nullptr) return nullptr;
        return std::make_unique<ActivityHandler>(std::move(inner), sink);
      };
}

}  // namespace vireo
