/*
 * Calls from several threads land in one ordered list under a mutex, while card writes and reads
 * also store their arguments in lists of their own. Those entries compare by value, so a test can
 * check a whole list at once. The answers come from public fields, and the returned flag does not
 * depend on the texts: a read that returns false still fills its outputs.
 */
#pragma once

// For the member-card tests: an encoder that records what it was asked and answers what the
// test set.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "member/BaseMember.h"

namespace vireo::test {

class FakeMember : public TBaseMember {
 public:
  using Text = std::optional<std::string>;
  struct Write {
    Text cardNo, text2, text3, text4;
    std::int32_t channel;
    bool operator==(const Write&) const = default;
  };
  struct Read {
    bool readFlag;
    std::int32_t channel;
    bool outputsAbsent;  // every output came in absent
    bool operator==(const Read&) const = default;
  };

  void ShowOption() override { Record("ShowOption"); }
  void OpenPort() override { Record("OpenPort"); }
  void ClosePort() override { Record("ClosePort"); }
  void Reserved() override { Record("Reserved"); }
  void Beep() override { Record("Beep"); }
  bool WriteCard(const Text& cardNo, const Text& text2, const Text& text3, const Text& text4,
                 std::int32_t channel) override {
    // Takes the mutex directly because Record would lock it a second time; name and arguments go
    // in under one hold.
    const std::lock_guard lock(mutex);
    calls.emplace_back("WriteCard");
    writes.push_back({cardNo, text2, text3, text4, channel});
    return writeResult;
  }
  bool ReadCard(bool readFlag, Text& cardNo, Text& password, Text& expireDate, Text& name,
                Text& score, std::int32_t channel) override {
    const std::lock_guard lock(mutex);
    calls.emplace_back("ReadCard");
    // Must come before the outputs are set, or outputsAbsent would describe this fake's own
    // answers instead of what the caller passed.
    reads.push_back({readFlag, channel, !cardNo && !password && !expireDate && !name && !score});
    // With only readName set, a caller's old cardNo survives and name alone is replaced.
    const auto set = [](Text& output, const Text& value) {
      if (value) output = value;
    };
    set(cardNo, readCardNo);
    set(password, readPassword);
    set(expireDate, readExpireDate);
    set(name, readName);
    set(score, readScore);
    return readResult;
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<Write> writes;
  std::vector<Read> reads;
  bool writeResult = true;
  bool readResult = true;
  // What ReadCard sets; an absent one leaves its output alone.
  Text readCardNo, readPassword, readExpireDate, readName, readScore;

 private:
  void Record(const char* call) {
    const std::lock_guard lock(mutex);
    calls.emplace_back(call);
  }
};

}  // namespace vireo::test
