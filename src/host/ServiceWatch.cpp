#include "host/ServiceWatch.h"

#include <utility>

namespace vireo {

ServiceWatch::ServiceWatch(Notify notify) : notify_(std::move(notify)) {}

void ServiceWatch::Watch(std::string name, Post post, std::chrono::milliseconds limit) {
  parts_.push_back(Part{std::move(name), std::move(post), limit, nullptr, {}, false});
}

void ServiceWatch::Ready(std::string_view status) {
  status_ = std::string(status);
  notify_("READY=1\nSTATUS=" + status_);
}

void ServiceWatch::Status(std::string_view status) {
  if (status == status_) return;
  status_ = std::string(status);
  notify_("STATUS=" + status_);
}

std::vector<std::string> ServiceWatch::Tick(Clock::time_point now) {
  std::vector<std::string> silent;
  for (Part& part : parts_) {
    if (part.waiting) {
      if (!part.answered->load()) {
        if (part.limit.count() > 0 && now - part.asked > part.limit) silent.push_back(part.name);
        continue;
      }
      part.waiting = false;
    }
    auto answered = std::make_shared<std::atomic<bool>>(false);
    if (!part.post([answered] { answered->store(true); })) {
      silent.push_back(part.name);
      continue;
    }
    part.answered = std::move(answered);
    part.asked = now;
    part.waiting = true;
  }
  if (silent.empty()) notify_("WATCHDOG=1");
  return silent;
}

}  // namespace vireo
