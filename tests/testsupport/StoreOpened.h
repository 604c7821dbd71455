#pragma once

#include <future>

#include "recordstore/DoorlockRecordManager.h"

namespace vireo::test {

// Returns once the store's thread has run everything queued before this call, its Open's
// connecting included, so that the log and the status are what the open left. Open itself
// returns before that.
inline void WaitForOpen(TDoorlockRecordManager& store) {
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  store.Post([&done] { done.set_value(); });
  ran.wait();
}

}  // namespace vireo::test
