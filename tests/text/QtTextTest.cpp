#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "text/QtText.h"
#include "text/Text.h"

namespace vireo {
namespace {

TEST(QtText, TheWidgetsTextCrossesToGbkAndBack) {
  static const struct {
    const char* name;
    const char16_t* text;
    const char* gbk;  // UTF-8 of what GbkFromQString gives, through Gbk()
  } cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"0103305", "0103305"},
      {"Chinese", u"张三 发卡", "张三 发卡"},
      {"a character GBK lacks", u"a\U0001F600b", "a?b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf16(c.text);
    const std::string gbk = GbkFromQString(text);
    EXPECT_EQ(gbk, Gbk(c.gbk));
    if (gbk.find('?') == std::string::npos) {
      EXPECT_EQ(QStringFromGbk(gbk), text);
    }
  }
}

TEST(QtText, AnEntryLosesItsBlanksAndControlCharactersAtBothEndsOnly) {
  EXPECT_EQ(TrimmedEntry(QStringLiteral(" \t\r\n 张 三\x01 ")), QStringLiteral(u"张 三"));
  EXPECT_EQ(TrimmedEntry(QStringLiteral("\x1F\x20")), QString());
  EXPECT_EQ(TrimmedEntry(QStringLiteral(u"\u3000房号\u3000")), QStringLiteral(u"\u3000房号\u3000"))
      << "an ideographic blank is a character of the entry";
}

}  // namespace
}  // namespace vireo
