#include <gtest/gtest.h>

#include <string>

#include "settings/PasswordHash.h"
#include "text/Text.h"

namespace vireo {
namespace {

// PBKDF2-HMAC-SHA256 of "harbex" with the salt "vireo-test-salt!" and 1000 iterations, as
// computed by `openssl kdf` and Python's hashlib.
constexpr const char* kHarbex1000 =
    "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=";

TEST(PasswordHash, VerifiesKnownAnswers) {
  EXPECT_TRUE(VerifyPassword("harbex", kHarbex1000));
  EXPECT_FALSE(VerifyPassword("harbeX", kHarbex1000));
  EXPECT_FALSE(VerifyPassword("harbex ", kHarbex1000));
  EXPECT_FALSE(VerifyPassword("", kHarbex1000));

  // The GBK bytes of the entry are hashed as they stand.
  const std::string gbk =
      "pbkdf2-sha256$2$dmlyZW8tdGVzdC1zYWx0IQ==$D1t5SWmaJbwwtwRfmDr2WfxKo8Si5S4DtVZ37EC2zWU=";
  EXPECT_TRUE(VerifyPassword(Gbk("管理员"), gbk));
  EXPECT_FALSE(VerifyPassword("管理员", gbk));  // the UTF-8 bytes are another password
}

TEST(PasswordHash, HashesWithTheFullCountAndVerifies) {
  const std::string stored = HashPassword(Gbk("新密码"));
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$600000$", 0), 0u) << stored;
  EXPECT_TRUE(IsHashedForm(stored));
  EXPECT_EQ(stored.find(Gbk("新密码")), std::string::npos);
  EXPECT_TRUE(VerifyPassword(Gbk("新密码"), stored));
  EXPECT_FALSE(VerifyPassword("harbex", stored));
}

TEST(PasswordHash, EveryHashHasItsOwnSalt) {
  const std::string a = HashPassword("harbex", 1000);
  const std::string b = HashPassword("harbex", 1000);
  EXPECT_NE(a, b);
  EXPECT_TRUE(VerifyPassword("harbex", a));
  EXPECT_TRUE(VerifyPassword("harbex", b));
}

TEST(PasswordHash, AnythingButTheExactFormIsNoHash) {
  static const char* const cases[] = {
      "",
      "harbex",
      "pbkdf2-sha256$",
      "PBKDF2-SHA256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha1$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      // iteration count: missing, zero, leading zero, signed, not digits, above the bound
      "pbkdf2-sha256$$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$0$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$01000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$+1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$1e3$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$10000001$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/"
      "Eb2BcPzU=",
      "pbkdf2-sha256$99999999999$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/"
      "Eb2BcPzU=",
      // salt: 15 bytes, a character outside base64, stray padding bits, no padding, missing
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0I*==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IR==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$1000$$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      // hash: 31 bytes, 33 bytes, missing, blanks around it, a fourth field
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPw==",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzUA",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU= ",
      " pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=",
      "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=$",
  };
  ASSERT_TRUE(IsHashedForm(kHarbex1000));
  for (const char* stored : cases) {
    EXPECT_FALSE(IsHashedForm(stored)) << stored;
    EXPECT_FALSE(VerifyPassword("harbex", stored)) << stored;
    EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
  }
}

TEST(PasswordHash, ConstantTimeEqualsIsExact) {
  static const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"harbex", "harbex", true},
      {"harbex", "Harbex", false},
      {"harbex", "harbe", false},
      {"", "harbex", false},
      {"harbex", "harbexx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConstantTimeEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace vireo
