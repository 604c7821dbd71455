#pragma once

#include <cstdint>
#include <string>

#include "text/DateTime.h"

namespace vireo {

// A room-key card encoder: the host holds one in door-lock mode; the request handler, the main
// window and the test dialog call it. Texts are GBK; date-times are local day counts.
//
// Thread safety: called from the listener's workers, several at once, and from the main thread,
// with no lock held by the caller, so every device serialises its own operations.
// The slot order is fixed: a device of another make keeps it.
class TBaseDoorlock {
 public:
  virtual ~TBaseDoorlock() = default;

  // The device's own settings dialog, modal. Main thread only.
  virtual void ShowOption() = 0;
  // Port and beeper, for the test dialog; the card operations must work without OpenPort.
  virtual void OpenPort() = 0;
  virtual void Beep() = 0;
  virtual void ClosePort() = 0;
  // Writes a room card. True when a card was written. `cardNo` (set to 0 by the caller) receives
  // the new card's number; a device may set it on failure too, and the caller then reports it.
  virtual bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                         const std::string& floorCode, const std::string& roomNo,
                         const std::string& guestName, TDateTime start, TDateTime start2,
                         TDateTime end, TDateTime end2, bool isCopy, std::int64_t& cardNo) = 0;
  // Reads the card on the encoder. True when one was read; its number in `cardNo`.
  virtual bool ReadCard(std::int64_t& cardNo) = 0;
  // Erases the card on the encoder. True when it was erased.
  virtual bool EraseCard() = 0;
};

}  // namespace vireo
