/*
 * Count either flushes at once or schedules one Flush, and scheduled_ keeps later events to
 * counting until it runs.
 */
#include "net/LogLimiter.h"

#include "text/Text.h"

namespace vireo {

std::string CountSuffix(std::size_t count) {
  if (count <= 1) return std::string();
  return Gbk("（自上条记录以来共 ") + std::to_string(count) + Gbk(" 次）");
}

void LogLimiter::Count(std::string detail) {
  ++count_;
  detail_ = std::move(detail);
  if (scheduled_) return;
  // With a line at 0 s and events at 0.3 s and 0.7 s, one call at 1 s logs a count of 2.
  if (!last_ || hooks_.now() - *last_ >= kInterval) return Flush();
  scheduled_ = true;
  hooks_.schedule(*last_ + kInterval, [this] {
    scheduled_ = false;
    Flush();
  });
}

void LogLimiter::Flush() {
  if (count_ == 0) return;
  hooks_.log(line_(detail_, count_));
  count_ = 0;
  last_ = hooks_.now();
}

void LogLimiter::Reset() {
  scheduled_ = false;
  last_.reset();
}

}  // namespace vireo
