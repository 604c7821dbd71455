#include <gtest/gtest.h>

#include <string>

#include "request/ReceivedRequest.h"
#include "request/RequestDocument.h"
#include "text/Text.h"

namespace vireo {
namespace {

// The rule decides what the log line shows; the handlers' own rules have their tables beside
// the handlers.
TEST(ReceivedRequest, TheRuleSaysWhatTheLogLineLeavesOut) {
  const RequestLogRule maskAlways{false, {1}, ""};
  const RequestLogRule maskWrites{false, {1}, "Write"};
  const RequestLogRule showAll{true, {1}, ""};
  static const struct {
    const char* name;
    const RequestLogRule* rule;
    const char16_t* request;
    const char* logged;
  } cases[] = {
      {"hidden in every request", &maskAlways, u"<R type=\"Read\"><a>1</a><b>x</b></R>",
       "<R type=\"Read\"><a>1</a><b>***</b></R>"},
      {"hidden in the type named", &maskWrites, u"<R TYPE=\"Write\"><a>1</a><b>x</b></R>",
       "<R TYPE=\"Write\"><a>1</a><b>***</b></R>"},
      {"as received in another type", &maskWrites, u"<R type=\"Read\"><a>1</a><b>x</b></R>",
       "<R type=\"Read\"><a>1</a><b>x</b></R>"},
      {"only the length of text that does not parse", &maskWrites, u"<R><b>x</R>",
       "（无法解析的消息，共11字节，内容不记录）"},
      {"all of it where the hotel wants it", &showAll, u"<R><b>张</R>", "<R><b>张</R>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoggedRequest(c.request, *c.rule), Gbk(c.logged));
  }
}

TEST(ReceivedRequest, TheSyntaxErrorComesOnlyWhenTheDocumentIsAskedFor) {
  const ReceivedRequest broken(u"<R><b>x</R>", RequestLogRule{});
  EXPECT_FALSE(broken.Parsed());
  EXPECT_EQ(broken.Logged(), Gbk("（无法解析的消息，共11字节，内容不记录）"));
  EXPECT_THROW(broken.Document(), RequestSyntaxError);

  const ReceivedRequest whole(u"<R type=\"Read\"><a>1</a></R>", RequestLogRule{});
  ASSERT_TRUE(whole.Parsed());
  EXPECT_EQ(whole.Document().ChildText(0), "1");
}

}  // namespace
}  // namespace vireo
