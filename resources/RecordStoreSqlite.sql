-- The card-issue record store on SQLite (Client.db beside the programs).
-- A date-time is the text "yyyy-MM-dd hh:mm:ss.zzz" of local wall time; IsCopy is 0 or 1.
-- The build makes an empty Client.db from this file; an installation never replaces one.

-- Readers and one writer of several programs share the file; the mode stays with the file.
PRAGMA journal_mode = WAL;

CREATE TABLE T_Room (
  RoomNo TEXT NOT NULL,
  LastCheckInTime TIMESTAMP
);
-- One row per room, also when several programs add the same room at once.
CREATE UNIQUE INDEX IX_Room_RoomNo ON T_Room (RoomNo);

CREATE TABLE T_IssueCardRecord (
  RegisterId TEXT,
  CardNo TEXT,
  RoomNo TEXT,
  CardType INTEGER,
  LastCheckInTime TIMESTAMP,
  CheckInTime TIMESTAMP,
  CheckOutTime TIMESTAMP,
  IsCopy BOOLEAN,
  GuestName TEXT,
  OpratingTime TIMESTAMP
);
CREATE INDEX IX_IssueCardRecord_RoomNo ON T_IssueCardRecord (RoomNo);
-- The records dialog: newest first, and a filter on room, register id or card number, without a
-- walk of the whole table. The programs add these to a database made without them.
CREATE INDEX IX_IssueCardRecord_OpratingTime ON T_IssueCardRecord (OpratingTime);
CREATE INDEX IX_IssueCardRecord_RoomNo_Time ON T_IssueCardRecord (RoomNo, OpratingTime);
CREATE INDEX IX_IssueCardRecord_RegisterId_Time ON T_IssueCardRecord (RegisterId, OpratingTime);
CREATE INDEX IX_IssueCardRecord_CardNo_Time ON T_IssueCardRecord (CardNo, OpratingTime);
