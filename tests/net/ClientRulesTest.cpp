/*
 * Checks the rules that decide who may connect, by direct calls without opening a socket. A
 * ClientFilter is built from an optional setting, parses it in its constructor and then answers
 * per address, while ParseListenAddress turns text into a number; both report bad text by throwing
 * ListenerError. ConnectionCaps holds the count per client, but the total of open connections is
 * kept by its caller and passed in with each arrival. The tests run tables of cases in a loop,
 * with SCOPED_TRACE naming the one that fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/ClientRules.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

TEST(ClientFilterTest, LetsInWhomTheSettingAllows) {
  // Each address under no AllowedClients at all (protected mode), an empty one, and a list.
  static const struct {
    const char* address;
    bool absent, empty, listed;
  } cases[] = {
      {"127.0.0.1", true, true, false},
      {"127.255.0.9", true, true, false},
      {"10.1.2.3", true, true, true},
      {"172.16.0.1", true, true, false},
      {"172.31.255.254", true, true, false},
      {"172.32.0.1", false, true, false},
      {"172.15.255.255", false, true, false},
      {"192.168.5.6", true, true, false},
      {"192.169.0.1", false, true, false},
      {"169.254.1.1", true, true, false},
      {"203.0.113.7", false, true, true},
      {"203.0.113.8", false, true, false},
      {"100.64.0.1", false, true, false},  // the carriers' shared range is not this hotel's
      {"8.8.8.8", false, true, false},
      {"::1", true, true, false},
      {"fc00::1", true, true, false},
      {"fdff:3456::1", true, true, false},
      {"fe80::1", true, true, false},
      {"febf::1", true, true, false},
      {"fec0::1", false, true, false},
      {"2001:db8::1", false, true, false},
      {"::ffff:192.168.1.2", true, true, false},  // IPv4-mapped: as the IPv4 address
      {"::ffff:203.0.113.7", false, true, true},
      {"::ffff:8.8.8.8", false, true, false},
      {"no address", false, false, false},
  };
  const ClientFilter absent(std::nullopt);
  // A blank setting is not an absent one: it accepts any address, where nullopt means protected
  // mode.
  const ClientFilter empty(std::string(" "));
  const ClientFilter listed(std::string("10.0.0.0/8, 203.0.113.7"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(absent.Allows(c.address), c.absent);
    EXPECT_EQ(empty.Allows(c.address), c.empty);
    EXPECT_EQ(listed.Allows(c.address), c.listed);
  }
}

// The ranges of a list: a prefix keeps its bits only, whatever the address has past it.
TEST(ClientFilterTest, AListsRangesCoverTheirPrefixOnly) {
  static const struct {
    const char* allowed;
    const char* address;
    bool allows;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {" 127.0.0.1 , 127.0.0.2 ", "127.0.0.2", true},
      {"10.0.0.0/8,127.0.0.0/30", "127.0.0.3", true},
      {"10.0.0.0/8,127.0.0.0/30", "127.0.0.4", false},
      {"127.0.0.0/31", "127.0.0.2", false},
      {"127.0.0.3/31", "127.0.0.2", true},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"192.168.1.7/32", "192.168.1.7", true},
      {"192.168.1.7/32", "192.168.1.6", false},
      {"172.16.0.0/12", "172.31.0.1", true},
      {"172.16.0.0/12", "172.32.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.allowed) + " / " + c.address);
    EXPECT_EQ(ClientFilter(std::string(c.allowed)).Allows(c.address), c.allows);
  }
}

// The words of protected mode come from the program, which knows where the setting is kept; the
// lines of the other rules are the filter's own.
TEST(ClientFilterTest, SaysWhichRuleIsInForceAndWhyAnAddressIsRefused) {
  ProtectedModeWording settingsFile;
  settingsFile.unset = Gbk("配置中没有 AllowedClients");
  // Receives the refused address, and its result is put straight at the end of the refusal line,
  // so it must bring its own leading punctuation. Describe does not use it.
  settingsFile.howToAllow = [](const std::string& address) { return Gbk("；请加入 ") + address; };
  const std::string protectedRanges =
      Gbk("：只接受本机和内网地址（127.0.0.0/8、10.0.0.0/8、172.16.0.0/12、192.168.0.0/16、"
          "169.254.0.0/16）的连接");
  static const std::string kRefused = "203.0.113.9";
  const struct {
    const char* what;
    std::optional<std::string> allowed;
    // An empty wording leaves the filter's default text for a setting that is absent; the wording
    // has no effect on the blank and listed cases.
    ProtectedModeWording wording;
    std::string describe;
    // Empty where the filter accepts any address, and the refusal line is then not checked.
    std::string refusal;
  } cases[] = {
      {"protected, the listener's own words",
       std::nullopt,
       {},
       Gbk("没有设置 AllowedClients") + protectedRanges,
       Gbk("拒绝来自 203.0.113.9 的连接：没有设置 AllowedClients，只接受本机和内网地址")},
      {"protected, the program's words", std::nullopt, settingsFile,
       Gbk("配置中没有 AllowedClients") + protectedRanges,
       Gbk("拒绝来自 203.0.113.9 的连接：配置中没有 AllowedClients，只接受本机和内网地址；请加入 "
           "203.0.113.9")},
      {"blank", std::string(" "), settingsFile, Gbk("AllowedClients 为空：接受任何地址的连接"), ""},
      {"a list", std::string(" 10.0.0.0/8, 127.0.0.1 "), settingsFile,
       Gbk("只接受 AllowedClients 所列地址的连接：10.0.0.0/8, 127.0.0.1"),
       Gbk("拒绝来自 203.0.113.9 的连接：该地址不在 AllowedClients 之列")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClientFilter filter(c.allowed, c.wording);
    EXPECT_EQ(filter.Describe(), c.describe);
    if (!c.refusal.empty()) {
      EXPECT_EQ(filter.RefusalLine(kRefused), c.refusal);
    }
  }
}

TEST(ClientRulesTest, ASettingThatDoesNotParseIsNamedInTheError) {
  static const struct {
    const char* allowedClients;
    const char* named;  // the entry named in the error
  } badLists[] = {
      {"10.0.0.0/33", "10.0.0.0/33"},
      {"10.0.0.1/", "10.0.0.1/"},
      {"10.0.0.1/ 8", "10.0.0.1/ 8"},
      {"10.0.0.1/008", "10.0.0.1/008"},
      {"10.0.0.1/-8", "10.0.0.1/-8"},
      {"127.0.0.1, 10.0.0", "10.0.0"},
      {"127.0.0.1;10.0.0.1", "127.0.0.1;10.0.0.1"},
      {"127.0.0.1,,10.0.0.1", ""},
      {"127.0.0.1,", ""},
      {"fe80::1", "fe80::1"},
      {"localhost", "localhost"},
  };
  for (const auto& c : badLists) {
    SCOPED_TRACE(c.allowedClients);
    try {
      // The constructor itself must throw, so a bad list never yields a filter that could be
      // asked.
      ClientFilter filter{std::string(c.allowedClients)};
      ADD_FAILURE() << "the list parsed";
    } catch (const ListenerError& e) {
      EXPECT_EQ(e.what(),
                Gbk("设置 AllowedClients 中的“") + c.named + Gbk("”不是有效的 IPv4 地址或地址段"));
    }
  }

  // Exactly one IPv4 address is accepted: a range fails here though AllowedClients takes it, and
  // so does an empty value.
  static const char* const badAddresses[] = {"localhost", "", "192.168.1.300", "10.0.0.1/8", "::1"};
  for (const char* value : badAddresses) {
    SCOPED_TRACE(value);
    try {
      ParseListenAddress(value);
      ADD_FAILURE() << "the address parsed";
    } catch (const ListenerError& e) {
      EXPECT_EQ(e.what(), Gbk("设置 ListenAddress 的值“") + value + Gbk("”不是有效的 IPv4 地址"));
    }
  }
}

TEST(ClientRulesTest, ListenAddressIsTakenWithoutTheSpaceAroundIt) {
  // Zero is a valid result, not a sign of failure, since failures throw.
  EXPECT_EQ(ParseListenAddress("0.0.0.0"), 0U);
  EXPECT_EQ(ParseListenAddress(" 127.0.0.1\t"), 0x7F000001U);
  // The first octet is the highest byte: 192, 168, 1, 20 are C0, A8, 01, 14.
  EXPECT_EQ(ParseListenAddress("192.168.1.20"), 0xC0A80114U);
}

// Connections come (+) and go (-) from clients 1 and 2; each arrival is admitted or refused by
// the cap it meets, the one in all named first.
TEST(ConnectionCapsTest, AdmitsUpToEachCapAndMakesRoomAsConnectionsGo) {
  using Admission = ConnectionCaps::Admission;
  constexpr Admission kIn = Admission::kAdmitted;
  constexpr Admission kCap = Admission::kOverCap;
  constexpr Admission kClientCap = Admission::kOverClientCap;
  struct Step {
    char change;  // '+' arrives, '-' goes
    std::uint32_t client;
    // Not read for '-'; those steps hold kIn merely to fill the field.
    Admission admission;  // for an arrival
  };
  static const struct {
    const char* what;
    // Zero means no cap.
    std::size_t maxConnections, maxPerClient;
    // In "both caps", client 1 is refused at 2 of its own while 2 are open in all; once client 2
    // makes it 3, the same client gets kOverCap instead. When client 2 goes, the total is back at
    // 2 and client 1 meets its own cap again.
    std::vector<Step> steps;
  } cases[] = {
      {"no caps", 0, 0, {{'+', 1, kIn}, {'+', 1, kIn}, {'+', 1, kIn}, {'+', 2, kIn}}},
      {"the cap in all",
       2,
       0,
       {{'+', 1, kIn},
        {'+', 2, kIn},
        {'+', 1, kCap},
        {'+', 2, kCap},
        {'-', 1, kIn},
        {'+', 2, kIn}}},
      {"the cap per client",
       0,
       2,
       {{'+', 1, kIn},
        {'+', 1, kIn},
        {'+', 1, kClientCap},
        {'+', 2, kIn},
        {'-', 1, kIn},
        {'+', 1, kIn},
        {'+', 1, kClientCap}}},
      {"both caps: the one in all first",
       3,
       2,
       {{'+', 1, kIn},
        {'+', 1, kIn},
        {'+', 1, kClientCap},
        {'+', 2, kIn},
        {'+', 1, kCap},
        {'+', 2, kCap},
        {'-', 2, kIn},
        {'+', 1, kClientCap},
        {'+', 2, kIn}}},
      {"a client gone entirely starts again",
       0,
       1,
       {{'+', 1, kIn}, {'-', 1, kIn}, {'+', 1, kIn}, {'+', 1, kClientCap}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionCaps caps(c.maxConnections, c.maxPerClient);
    std::size_t open = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (step.change == '-') {
        // Pairs with one earlier admitted arrival of the same client; a refused one has nothing to
        // give back.
        caps.Leave(step.client);
        --open;
        continue;
      }
      const std::size_t before = caps.OpenFrom(step.client);
      const Admission admission = caps.Admit(step.client, open);
      EXPECT_EQ(admission, step.admission);
      // Follows the actual answer, not the expected one, so the total still agrees with the
      // per-client counts after a failed expectation.
      if (admission == kIn) ++open;
      // A refusal must leave the client's count as it was; otherwise refused attempts would use up
      // its cap with no Leave to free it.
      EXPECT_EQ(caps.OpenFrom(step.client), before + (admission == kIn ? 1 : 0));
    }
  }
}

}  // namespace
}  // namespace vireo::test
