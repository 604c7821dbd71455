/*
 * Each call appends its name to one ordered list under a mutex and returns at once with an answer
 * from the public fields; IssueCard also keeps its arguments. Results and card numbers are
 * independent, so a call that returns false can still hand back a number. Hold the mutex to look
 * at the lists while another thread may be calling.
 */
#pragma once

// For the door-lock tests: an encoder that records what it was asked and answers what the
// test set (and the connection that keeps what was written to it).

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FakeConnection.h"
#include "doorlock/BaseDoorlock.h"

namespace vireo::test {

class FakeDoorlock : public TBaseDoorlock {
 public:
  struct Issue {
    std::string registerId, buildingCode, floorCode, roomNo, guestName;
    TDateTime start, start2, end, end2;
    bool isCopy;
    std::int64_t cardNoIn;
  };

  void ShowOption() override { Record("ShowOption"); }
  void OpenPort() override { Record("OpenPort"); }
  void Beep() override { Record("Beep"); }
  void ClosePort() override { Record("ClosePort"); }
  bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                 const std::string& floorCode, const std::string& roomNo,
                 const std::string& guestName, TDateTime start, TDateTime start2, TDateTime end,
                 TDateTime end2, bool isCopy, std::int64_t& cardNo) override {
    // Locked here, not through Record, which would lock the same non-recursive mutex again; one
    // hold keeps both lists in step.
    const std::lock_guard lock(mutex);
    calls.emplace_back("IssueCard");
    issues.push_back({registerId, buildingCode, floorCode, roomNo, guestName, start, start2, end,
                      end2, isCopy, cardNo});
    // With issueCardNo 7, a caller passing 3 gets 7 while the stored issue keeps 3.
    if (issueCardNo) cardNo = *issueCardNo;
    return issueResult;
  }
  bool ReadCard(std::int64_t& cardNo) override {
    Record("ReadCard");
    // Runs after Record has released the mutex, so set the answer before other threads call.
    if (readCardNo) cardNo = *readCardNo;
    return readResult;
  }
  bool EraseCard() override {
    Record("EraseCard");
    return eraseResult;
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<Issue> issues;
  bool issueResult = true;
  bool readResult = true;
  bool eraseResult = true;
  std::optional<std::int64_t> issueCardNo;
  std::optional<std::int64_t> readCardNo;

 private:
  void Record(const char* call) {
    const std::lock_guard lock(mutex);
    calls.emplace_back(call);
  }
};

}  // namespace vireo::test
