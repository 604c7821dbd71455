#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/DateTime.h"

namespace vireo {

class TLogFile;

// Which database the card-issue record store uses: section [RecordStore] of Option.ini.
// The password of a server engine never lives here: libpq's password file (~/.pgpass, or the
// file named by PGPASSFILE) or its service file supplies it. Texts are GBK, as in the file.
struct RecordStoreSettings {
  std::string Driver = "QSQLITE";      // Qt SQL driver: QSQLITE or QPSQL
  std::filesystem::path DatabaseFile;  // QSQLITE: the database file (Client.db beside the programs)
  // QPSQL; empty: libpq's default. Several hosts, comma-separated ("db1,db2"), are one server
  // that fails over: the store connects to the first that answers and takes writes, so that
  // after a standby has been promoted it finds the new primary by itself.
  std::string Host;
  int Port = 5432;       // QPSQL; 0: libpq's default (or the service's), or the ports are PortList
  std::string Database;  // QPSQL; empty: libpq's default
  std::string User;      // QPSQL; empty: libpq's default
  std::string Service;   // QPSQL: a service of libpq's service file; may be empty
  int Timeout = 10;      // seconds a caller waits for an operation; 0 or less: no limit
  // QPSQL: libpq's sslmode (disable, allow, prefer, require, verify-ca, verify-full) and
  // sslrootcert (the file of the certificates that the server's must be signed by); empty:
  // libpq's default. Another SslMode is logged and no connection attempted.
  std::string SslMode{};
  std::string SslRootCert{};
  // QPSQL: a port for each host of Host, comma-separated ("5432,5433"), when the Port key lists
  // several (Port is 0 then); empty when it names one. Anything but digits and commas is
  // logged and no connection attempted.
  std::string PortList{};

  // [RecordStore] Driver, Host, Port, Database, User, Service, Timeout, SslMode, SslRootCert of
  // `iniFile`, each with the default above when the file, the section or the key is missing,
  // except that Port is 0 when a Service is named (the service's port then holds), and that a
  // Port with a comma goes to PortList, blanks taken out; DatabaseFile is `dir`/Client.db.
  static RecordStoreSettings Load(const std::filesystem::path& iniFile,
                                  const std::filesystem::path& dir);
};

// One row of T_IssueCardRecord as the records dialog reads it. Texts GBK; a date-time that is
// empty (or does not read) is 0.
struct IssueCardRecord {
  std::string RegisterId;
  std::string CardNo;
  std::string RoomNo;
  std::int32_t CardType = 0;
  TDateTime LastCheckInTime = 0;
  TDateTime CheckInTime = 0;
  TDateTime CheckOutTime = 0;
  bool IsCopy = false;
  std::string GuestName;
  TDateTime OpratingTime = 0;
};

// Which records a query takes; an empty text takes any. Texts GBK.
struct IssueCardFilter {
  std::string RoomNo;      // the room key, whole: "1305" finds 1305 only
  std::string GuestName;   // any part of the name, as typed: "张" finds 张三 and 小张
  std::string RegisterId;  // whole
  std::string CardNo;      // whole
  // OpratingTime from `From` to `To`, both included, when set.
  bool TimeRange = false;
  TDateTime From = 0;
  TDateTime To = 0;
};

// Where a page ends: the next page starts after this row. Opaque to callers; made by the query.
struct IssueCardCursor {
  std::string OpratingTime;  // as the database gives it back
  std::string RowKey;        // the row's place among rows of one time (rowid, ctid)
};

struct IssueCardPage {
  std::vector<IssueCardRecord> Rows;    // newest first
  bool More = false;                    // rows follow this page
  std::optional<IssueCardCursor> Next;  // where the next page starts; empty when none follows
  std::string Error;                    // GBK: why the query did not run; empty when it did
};

// GBK: which database the settings name, as the main window shows it: "SQLite <file>" or
// "PostgreSQL <host>:<port> 数据库 <name>", each host with its port when there are several
// ("PostgreSQL db1:5432,db2:5433 数据库 hotel").
std::string RecordStoreWhere(const RecordStoreSettings& settings);

// GBK, for a store that fails: what that means for the front desk and what to do about it, in
// the words of whoever looks after the machine (which file or server, what to check).
std::string RecordStoreAdvice(const RecordStoreSettings& settings);

// How the store's last operation went, for the main window's status bar.
struct RecordStoreStatus {
  std::string Where;   // RecordStoreWhere of the settings opened; empty before Open
  std::string Advice;  // RecordStoreAdvice of the settings opened; empty before Open
  bool Known = false;  // an operation or check has ended since the store was made
  bool Ok = false;     // it succeeded
  std::string Error;   // GBK: otherwise its error, in Chinese with the driver's text after it
};

// The door-lock interface's own database: the last check-in time of every room (T_Room) and a
// record of every card-issue attempt (T_IssueCardRecord). Texts are GBK; date-times local day
// counts, where 0 means "no time stored". A date-time is stored as a timestamp of the same
// local wall time (no time-zone conversion) to the millisecond, so a value read back equals the
// one written, rounded to the millisecond.
//
// Every operation runs on one thread of the store's own, which owns the database connection
// (Qt SQL allows a connection only on the thread that made it); callers on any thread wait for
// the result, and the thread serialises the operations: each runs whole before the next starts.
// A caller waits at most the settings' Timeout, its time in the queue included; then it goes on
// as after a failed operation (GetLastCheckInTime gives 0) and the log says which operation it
// gave up. The operation is dropped if it has not begun; one under way (a statement that its
// server does not answer) ends when the server answers or the connection is found dead, and is
// never run again. No operation reports failure to its caller: every database error is written
// to the log as one entry (the driver's message, in GBK) and swallowed; only the two reads of the
// records dialog also give its text back. A database out of reach at
// Open, or lost later, is connected again by the next operation; while it stays out of reach every
// operation logs its own error. A connection found lost before any statement of an operation
// has run (its server restarted while the store was idle) is made again, and the operation runs
// on the new one. A server that does not answer holds the store up for one attempt (at most
// 5 s); after it no attempt is made for 5 s, and every operation in that time logs the
// attempt's error at once.
//
// Start-up (every program, after the log and the settings exist):
//   TDoorlockRecordManager store(log);
//   store.Open(RecordStoreSettings::Load(dir / "Option.ini", dir));
// Shut-down: release the store after the last thread that may call it has ended (the listener
// stopped) and before the log.
class TDoorlockRecordManager {
 public:
  // `log` must outlive the store. Starts the store's thread; opens nothing: until Open every
  // operation logs that the store is not open.
  explicit TDoorlockRecordManager(TLogFile& log);
  // Closes the connection and ends the store's thread. No call may be running or follow.
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Connects to the database that `settings` name (a QSQLITE file is opened read-write and
  // never created), and takes their Timeout from this call on; a failure (file missing, server
  // down, driver missing) is logged with the driver's message as one entry, and the store stays
  // usable. Calling it again drops the old connection for the new settings.
  void Open(const RecordStoreSettings& settings);

  // The status after the last operation or check; any thread, never waits for the store.
  RecordStoreStatus Status() const;
  // Queues a check that the database is there (connecting when it is not) and returns at
  // once; its outcome goes only into Status, never into the log, so that the window may ask
  // every few seconds to follow a server that goes and comes back.
  void Probe();
  // Queues `task` to run on the store's thread after the operations queued before it, and
  // returns at once; a caller learns so that the thread still answers (a service's watchdog).
  // Never logs. A task still queued when the store is released is released unrun.
  void Post(std::function<void()> task);

  // The room's LastCheckInTime; 0 when the room has no row, the value is empty, or on error.
  TDateTime GetLastCheckInTime(const std::string& roomKey);
  // The same look-up for a caller that must tell a failure from a room without a time: nothing
  // when the look-up failed or its caller gave up (logged as for every operation), else the
  // room's time or 0.
  std::optional<TDateTime> LookUpLastCheckInTime(const std::string& roomKey);
  // Updates the room's time; adds the room (AddRoom) when no row changed. One unit as a whole,
  // also towards other programs sharing the database: either the time is stored or nothing is.
  void SetLastCheckInTime(const std::string& roomKey, TDateTime time);
  // Adds a room row and logs "新建房间" followed by the key; a room that has a row already
  // (one whose time did not read, so the caller took it for missing) gets its time set instead.
  void AddRoom(const std::string& roomKey, TDateTime time);
  void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                          const std::string& roomNo, std::int32_t cardType,
                          TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
                          bool isCopy, const std::string& guestName, TDateTime opratingTime);

  // For the records dialog, which needs to know when reading failed. The records that `filter`
  // takes, newest first (OpratingTime, then the order of writing), at most `limit` of them,
  // starting after `after` (none: from the newest). Rows without an OpratingTime are not
  // listed. Each call is one operation of the store's thread, so a page waits for the
  // operations queued before it and holds up those after it for one page's query only. A
  // failure (and a caller giving up) is logged as for every operation and its text returned.
  IssueCardPage QueryIssueCardRecords(const IssueCardFilter& filter,
                                      const std::optional<IssueCardCursor>& after, int limit);
  // How many records `filter` takes; nullopt on failure, with its text in `error` (GBK).
  std::optional<std::int64_t> CountIssueCardRecords(const IssueCardFilter& filter,
                                                    std::string& error);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo
