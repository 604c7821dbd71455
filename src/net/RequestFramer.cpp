/*
 * Gathers pieces until a zero byte or the limit settles the state for good.
 */
#include "net/RequestFramer.h"

namespace vireo {

RequestFramer::State RequestFramer::Add(std::string_view piece) {
  if (state_ != State::NeedMore) return state_;
  const std::size_t zero = piece.find('\0');
  if (zero != std::string_view::npos) {
    // Exactly limit_ bytes still pass: with a limit of 4, four bytes and a zero are Whole.
    if (request_.size() + zero > limit_) return state_ = State::TooLong;
    request_.append(piece.substr(0, zero));
    return state_ = State::Whole;
  }
  request_.append(piece);
  if (request_.size() > limit_) state_ = State::TooLong;
  return state_;
}

}  // namespace vireo
