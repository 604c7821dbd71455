#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "police/BasePolice.h"
#include "police/IdReader.h"

namespace vireo {

class TLogFile;

// The police device of the program: the resident identity card on the ID-card reader.
class TIdReaderPolice : public TBasePolice {
 public:
  // `log` must outlive the device. The reader libraries are looked for in `libraryDir` at the
  // first read (the program passes the executable's folder). `showOption` shows the port
  // settings dialog; empty shows nothing.
  TIdReaderPolice(TLogFile& log, std::filesystem::path libraryDir,
                  std::function<void()> showOption);

  void ShowOption() override;

  // Null when the card could not be read, after logging the reader's reason. Throws
  // ConvertError when the card's nation code is no number, and std::runtime_error when the
  // card text file cannot be opened; nothing is logged then. Thread-safe: concurrent reads
  // wait for each other.
  std::unique_ptr<TGuest> ReadGuest() override;
  // The same read; the reader's message when it read none.
  std::unique_ptr<TGuest> ReadGuestWithProblem(std::string& problem) override;

  // The nation's name without the suffix "族" (GBK); empty for a code outside the table.
  static std::string GetNationName(int code);

  // The guest record of a card text: the fields of the card converted from UTF-16LE to GBK.
  // Throws ConvertError when the nation code is no decimal number.
  static std::unique_ptr<TGuest> GuestFromCardText(const CardText& text);

 private:
  TLogFile& log_;
  const std::function<void()> showOption_;
  std::mutex readLock_;
  IdReader reader_;
};

}  // namespace vireo
