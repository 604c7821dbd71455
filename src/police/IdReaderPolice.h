#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "net/ClientTurnLock.h"
#include "police/BasePolice.h"
#include "police/IdReader.h"

namespace vireo {

class TLogFile;

// What the hotel chooses for the cards other than the resident card ([PoliceOption]).
struct CardOptions {
  // A foreign card's Chinese name as the guest's name when the card holds one; otherwise, and
  // by default, its English name.
  bool ChineseForeignName = false;
  // The type codes the front desk receives; 11 is the resident card's.
  std::int32_t PermitCardTypeID = 11;
  std::int32_t ForeignCardTypeID = 11;
};

// A card whose type flag names a kind of card this program cannot read; what() is the reason,
// GBK, naming the flag.
class UnsupportedCardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The police device of the program: the identity card on the ID-card reader, of any kind the
// reader reads (CardKind).
class TIdReaderPolice : public TBasePolice {
 public:
  // `log` must outlive the device. The reader libraries are looked for in `libraryDir` at the
  // first read (the program passes the executable's folder). `showOption` shows the port
  // settings dialog; empty shows nothing.
  TIdReaderPolice(TLogFile& log, std::filesystem::path libraryDir, std::function<void()> showOption,
                  CardOptions options = {});

  void ShowOption() override;

  // Null when the card could not be read or is of a kind the program does not know, after
  // logging the reason. Throws ConvertError when a resident card's nation code is no number, and
  // std::runtime_error when the card text file cannot be opened; nothing is logged then.
  // Thread-safe: concurrent reads wait for each other.
  std::unique_ptr<TGuest> ReadGuest() override;
  // The same read; the reader's message when it read none.
  std::unique_ptr<TGuest> ReadGuestWithProblem(std::string& problem) override;

  // The nation's name without the suffix "族" (GBK); empty for a code outside the table.
  static std::string GetNationName(int code);

  // The guest record of a card text: the kind from the type flag (the UTF-16 unit at byte 248:
  // "J" permit, "I" foreign 2017, "Y" foreign 2023, anything but an uppercase Latin letter a
  // resident card), the fields of its layout converted from UTF-16LE to GBK. Throws
  // UnsupportedCardError for any other uppercase Latin letter, ConvertError when a resident
  // card's nation code is no decimal number.
  static std::unique_ptr<TGuest> GuestFromCardText(const CardText& text,
                                                   const CardOptions& options = {});

 private:
  TLogFile& log_;
  const std::function<void()> showOption_;
  const CardOptions options_;
  // One read at a time, in the order they come; the desks' requests are in turn by client
  // already (their handlers take the device's turns).
  ClientTurnLock readLock_;
  IdReader reader_;
};

}  // namespace vireo
