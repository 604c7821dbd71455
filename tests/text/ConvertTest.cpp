#include "text/Convert.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

TEST(StrToInt, ReadsDecimalAndHexadecimal) {
  static const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"8885", 8885},       {"-30", -30},          {"+7", 7},
      {"0x22B5", 8885},     {"0X22b5", 8885},      {"$22B5", 8885},
      {"  12", 12},         {"01", 1},             {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"-$10", -16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  }
}

TEST(StrToInt, RefusesWhatIsNoInteger) {
  static const char* const cases[] = {"",   "abc", "12 ", "1.5", "0x",          "$",
                                      "--1", "+-1", "1e3", "2147483648", "$100000000", "true"};
  for (const char* text : cases) {
    std::int32_t value = 99;
    EXPECT_FALSE(TryStrToInt(text, value)) << text;
    EXPECT_EQ(value, 99) << text;
    EXPECT_THROW(StrToInt(text), ConvertError) << text;
    EXPECT_EQ(StrToIntDef(text, 8885), 8885) << text;
  }
}

}  // namespace
}  // namespace vireo
