#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "text/DateTime.h"

namespace vireo {

class TLogFile;

// Which database the card-issue record store uses: section [RecordStore] of Option.ini.
// The password of a server engine never lives here: libpq's password or service file holds it.
struct RecordStoreSettings {
  std::string Driver = "QSQLITE";      // Qt SQL driver: QSQLITE or QPSQL
  std::filesystem::path DatabaseFile;  // QSQLITE: the database file (Client.db beside the programs)
  std::string Host;                    // QPSQL
  int Port = 5432;                     // QPSQL
  std::string Database;                // QPSQL
  std::string User;                    // QPSQL

  // [RecordStore] Driver, Host, Port, Database, User of `iniFile`; DatabaseFile is `dir`/Client.db.
  static RecordStoreSettings Load(const std::filesystem::path& iniFile,
                                  const std::filesystem::path& dir);
};

// The door-lock interface's own database: the last check-in time of every room (T_Room) and a
// record of every card-issue attempt (T_IssueCardRecord). Texts are GBK; date-times local day
// counts, where 0 means "no time stored".
//
// Every operation runs on one thread of the store's own, which owns the database connection
// (Qt SQL allows a connection only on the thread that made it); callers on any thread wait for
// the result, and the thread serialises the operations. No operation reports failure to its
// caller: every database error is written to the log as one entry and swallowed. A database out
// of reach at Open is tried again by the next operation.
class TDoorlockRecordManager {
 public:
  // `log` must outlive the store. Starts the store's thread; opens nothing.
  explicit TDoorlockRecordManager(TLogFile& log);
  // Closes the connection and ends the store's thread.
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens the connection; a failure (file missing, server down, driver missing) is logged with
  // the driver's message, and the store stays usable.
  void Open(const RecordStoreSettings& settings);

  // The room's LastCheckInTime; 0 when the room has no row, the value is empty, or on error.
  TDateTime GetLastCheckInTime(const std::string& roomKey);
  // Updates the room's time; adds the room (AddRoom) when no row changed. Atomic as a whole.
  void SetLastCheckInTime(const std::string& roomKey, TDateTime time);
  // Adds a room row and logs "新建房间" followed by the key.
  void AddRoom(const std::string& roomKey, TDateTime time);
  void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                          const std::string& roomNo, std::int32_t cardType,
                          TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
                          bool isCopy, const std::string& guestName, TDateTime opratingTime);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo
