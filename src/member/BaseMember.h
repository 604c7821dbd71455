#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vireo {

// The kind of member card an operation is for, passed through to the device unchanged.
inline constexpr std::int32_t kHotelMemberCard = -1;     // "酒店会员卡"
inline constexpr std::int32_t kAllianceMemberCard = 11;  // "青岚联盟卡"

// A member-card encoder: the host holds one in member-card mode; the request handler, the main
// window and the test dialog call it. Texts are GBK; an absent text (an argument the caller does
// not give, an output the device does not set) is an empty optional, which callers take as empty.
//
// Thread safety: called from the listener's workers, several at once, and from the main thread,
// with no lock held by the caller, so every device serialises its own operations. The card
// operations work without OpenPort. The slot order is fixed: a device of another make keeps it.
class TBaseMember {
 public:
  virtual ~TBaseMember() = default;

  // The device's own settings dialog, modal. Main thread only.
  virtual void ShowOption() = 0;
  virtual void OpenPort() = 0;
  virtual void ClosePort() = 0;
  // A slot of the device contract that nothing in this program calls.
  virtual void Reserved() = 0;
  virtual void Beep() = 0;
  // Writes a card: the card number and three more texts (the request's positions 2 to 4, which
  // may carry the member's password). True when written.
  virtual bool WriteCard(const std::optional<std::string>& cardNo,
                         const std::optional<std::string>& text2,
                         const std::optional<std::string>& text3,
                         const std::optional<std::string>& text4, std::int32_t channel) = 0;
  // Reads the card on the encoder. True when read. Each output starts empty (absent) and is set
  // or left alone by the device, whatever the result.
  virtual bool ReadCard(bool readFlag, std::optional<std::string>& cardNo,
                        std::optional<std::string>& password,
                        std::optional<std::string>& expireDate, std::optional<std::string>& name,
                        std::optional<std::string>& score, std::int32_t channel) = 0;
};

}  // namespace vireo
