#pragma once

#include <gtest/gtest.h>

#include <string>

#include "recordstore/RecordStore.h"

namespace vireo::test {

// A room's stored time, read through the look-up that the issue steps use: 0 for a room
// without one. A look-up that fails fails the test (and reads as 0).
inline TDateTime StoredTime(RecordStore& store, const std::string& roomKey) {
  const StoreResult<TDateTime> read = store.LookUpLastCheckInTime(NoClient(), roomKey);
  EXPECT_TRUE(read.Ok()) << "looking up " << roomKey << ": " << read.Error;
  return read.Value.value_or(0);
}

}  // namespace vireo::test
