-- The card-issue record store on PostgreSQL, shared by several front desks. Load it once into
-- an empty database made with the UTF8 encoding:
--   psql -h <host> -U <owner> -d <database> -v ON_ERROR_STOP=1 -f RecordStorePostgreSql.sql
-- A date-time is a timestamp without time zone holding local wall time to the millisecond.

CREATE TABLE T_Room (
  RoomNo text NOT NULL,
  LastCheckInTime timestamp(3) without time zone
);
-- One row per room, also when several front desks add the same room at once.
CREATE UNIQUE INDEX IX_Room_RoomNo ON T_Room (RoomNo);

CREATE TABLE T_IssueCardRecord (
  RegisterId text,
  CardNo text,
  RoomNo text,
  CardType integer,
  LastCheckInTime timestamp(3) without time zone,
  CheckInTime timestamp(3) without time zone,
  CheckOutTime timestamp(3) without time zone,
  IsCopy boolean,
  GuestName text,
  OpratingTime timestamp(3) without time zone
);
CREATE INDEX IX_IssueCardRecord_RoomNo ON T_IssueCardRecord (RoomNo);
-- The records dialog: newest first, and a filter on room, register id or card number, without a
-- walk of the whole table. The programs add these to a database made without them.
CREATE INDEX IX_IssueCardRecord_OpratingTime ON T_IssueCardRecord (OpratingTime);
CREATE INDEX IX_IssueCardRecord_RoomNo_Time ON T_IssueCardRecord (RoomNo, OpratingTime);
CREATE INDEX IX_IssueCardRecord_RegisterId_Time ON T_IssueCardRecord (RegisterId, OpratingTime);
CREATE INDEX IX_IssueCardRecord_CardNo_Time ON T_IssueCardRecord (CardNo, OpratingTime);
