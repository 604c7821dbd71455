/*
 * Checks how RequestFramer takes a request ended by a zero byte out of a stream that arrives in
 * pieces. Every case is fed three times, in the pieces given, as one piece and byte by byte, and
 * the three framers must end in the same state. Whole and TooLong are final: later bytes change
 * neither the state nor the request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeroByte.h"
#include "net/RequestFramer.h"

namespace vireo::test {
namespace {

using State = RequestFramer::State;

TEST(RequestFramerTest, FindsTheRequestWhereverThePiecesAreCut) {
  static const struct {
    const char* name;
    // Counts the bytes before the zero, not the zero itself: with 4, "abcd" and a zero is Whole,
    // while a fifth byte makes it TooLong even before a zero has come.
    std::size_t limit;
    std::vector<std::string> pieces;
    State state;
    std::string request;  // when Whole
  } cases[] = {
      {"one piece", 8, {"<Req/>" + Zero()}, State::Whole, "<Req/>"},
      {"empty request", 8, {Zero()}, State::Whole, ""},
      {"zero in a later piece", 8, {"<R", "eq", "/>" + Zero()}, State::Whole, "<Req/>"},
      {"zero alone in the last piece", 8, {"<Req/>", Zero()}, State::Whole, "<Req/>"},
      {"empty pieces", 8, {"", "ab", "", Zero()}, State::Whole, "ab"},
      {"bytes after the zero", 8, {"ab" + Zero() + "cd", "ef"}, State::Whole, "ab"},
      {"exactly the limit", 4, {"abcd" + Zero()}, State::Whole, "abcd"},
      {"limit reached, zero still to come", 4, {"abcd"}, State::NeedMore, ""},
      {"limit reached, then the zero", 4, {"ab", "cd", Zero()}, State::Whole, "abcd"},
      {"one past the limit before the zero", 4, {"abcde" + Zero()}, State::TooLong, ""},
      {"one past the limit across pieces", 4, {"abc", "de" + Zero()}, State::TooLong, ""},
      {"past the limit with no zero yet", 4, {"ab", "cde"}, State::TooLong, ""},
      {"a zero after the limit was passed", 4, {"abcde", Zero()}, State::TooLong, ""},
      {"no zero yet", 8, {"ab", "cd"}, State::NeedMore, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    for (const std::string& piece : c.pieces) stream += piece;
    RequestFramer asSent(c.limit);
    RequestFramer whole(c.limit);
    RequestFramer byteByByte(c.limit);
    // Keeps what Add returned for the last piece, so the return value is checked as well as
    // Current.
    State last = State::NeedMore;
    for (const std::string& piece : c.pieces) last = asSent.Add(piece);
    whole.Add(stream);
    // The length is given, so the zero byte is passed on like any other and does not end the view.
    for (const char byte : stream) byteByByte.Add(std::string_view(&byte, 1));
    EXPECT_EQ(last, c.state);
    for (const RequestFramer* framer : {&asSent, &whole, &byteByByte}) {
      EXPECT_EQ(framer->Current(), c.state);
      // A request's text is asked for in the Whole state alone; for the other states the table's
      // empty string is not compared.
      if (c.state == State::Whole) {
        EXPECT_EQ(framer->Request(), c.request);
      }
    }
  }
}

TEST(RequestFramerTest, AnEndedRequestIgnoresWhatFollows) {
  RequestFramer whole(8);
  ASSERT_EQ(whole.Add("ab" + Zero()), State::Whole);
  // A second complete request is neither appended to the first nor put in its place.
  EXPECT_EQ(whole.Add("cd" + Zero()), State::Whole);
  EXPECT_EQ(whole.Request(), "ab");

  RequestFramer tooLong(2);
  ASSERT_EQ(tooLong.Add("abc"), State::TooLong);
  EXPECT_EQ(tooLong.Add(Zero()), State::TooLong);
}

}  // namespace
}  // namespace vireo::test
