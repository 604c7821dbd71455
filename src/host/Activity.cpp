#include "host/Activity.h"

#include <utility>

#include "text/Text.h"

namespace vireo {

const std::string& ActivityOperationText(ActivityOperation operation) {
  static const std::string texts[] = {Gbk("未知操作"), Gbk("无法解析"), Gbk("读取身份证"),
                                      Gbk("发卡"),     Gbk("读卡"),     Gbk("注销卡"),
                                      Gbk("写会员卡"), Gbk("读会员卡")};
  return texts[static_cast<std::size_t>(operation)];
}

const std::string& ActivityResultText(ActivityResult result) {
  static const std::string texts[] = {Gbk("成功"), Gbk("失败"), Gbk("无应答")};
  return texts[static_cast<std::size_t>(result)];
}

ActivitySink::ActivitySink(std::size_t capacity) : capacity_(capacity) {
  waiting_.reserve(capacity_);
}

void ActivitySink::Post(ActivityRow row) noexcept {
  (row.Failed() ? failed_ : served_).fetch_add(1, std::memory_order_relaxed);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Reserved up to the capacity, so the push never allocates under the lock.
    if (waiting_.size() < capacity_) {
      waiting_.push_back(std::move(row));
      return;
    }
  }
  dropped_.fetch_add(1, std::memory_order_relaxed);
}

void ActivitySink::Take(std::vector<ActivityRow>& rows) {
  rows.clear();
  rows.reserve(capacity_);  // outside the lock: the workers never wait for an allocation
  const std::lock_guard<std::mutex> hold(lock_);
  rows.swap(waiting_);
}

namespace {

// The row of the request being handled on this thread; null outside an ActivityHandler.
thread_local ActivityRow* currentRow = nullptr;

class ActivityHandler final : public MessageHandler {
 public:
  ActivityHandler(std::unique_ptr<MessageHandler> inner, std::shared_ptr<ActivitySink> sink)
      : inner_(std::move(inner)), sink_(std::move(sink)) {}

  void HandleMessage(Connection& connection, const std::u16string& text) override {
    ActivityRow row;
    row.time = std::chrono::system_clock::now();
    const auto began = std::chrono::steady_clock::now();
    currentRow = &row;
    struct Post {
      ActivityRow& row;
      Connection& connection;
      ActivitySink& sink;
      std::chrono::steady_clock::time_point began;
      bool threw = true;
      ~Post() {
        currentRow = nullptr;
        if (threw) row.result = ActivityResult::NoReply;
        row.taken = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - began);
        try {
          row.client = connection.PeerAddress();
        } catch (...) {
          // A row without its address rather than none.
        }
        sink.Post(std::move(row));
      }
    } post{row, connection, *sink_, began};
    inner_->HandleMessage(connection, text);
    post.threw = false;
  }

 private:
  const std::unique_ptr<MessageHandler> inner_;
  const std::shared_ptr<ActivitySink> sink_;
};

}  // namespace

void NoteActivity(ActivityOperation operation, ActivityResult result, std::string subject) {
  if (currentRow == nullptr) return;
  currentRow->operation = operation;
  currentRow->result = result;
  currentRow->subject = std::move(subject);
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
