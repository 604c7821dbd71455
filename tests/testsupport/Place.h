#pragma once

#include <memory>
#include <utility>

namespace vireo::test {

// Puts a new `T` into the device slot `slot` and returns it: whoever takes the slot owns it, and
// the test keeps using it while that owner lives.
template <class T, class Slot>
T& Place(Slot& slot) {
  auto made = std::make_unique<T>();
  T& placed = *made;
  slot = std::move(made);
  return placed;
}

}  // namespace vireo::test
