#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireo {

// Finds one request in the bytes of a connection as they arrive: the bytes before the first
// zero byte, at most `limit` of them. Not thread-safe; one framer per connection.
class RequestFramer {
 public:
  enum class State { NeedMore, Whole, TooLong };

  explicit RequestFramer(std::size_t limit) : limit_(limit) {}

  // Takes the next piece as it came off the connection. Whole once the zero byte has come with
  // at most `limit` bytes before it; TooLong once more than `limit` bytes came before a zero
  // byte, or before the end of what has come when there is none yet. The outcome depends only
  // on the bytes, not on where the pieces were cut. Once Whole or TooLong, later pieces are
  // ignored (bytes after the zero byte belong to no request) and the state stays.
  State Add(std::string_view piece);

  State Current() const { return state_; }
  // The request without its zero byte; meaningful once Whole.
  const std::string& Request() const { return request_; }

 private:
  const std::size_t limit_;
  std::string request_;
  State state_ = State::NeedMore;
};

}  // namespace vireo
