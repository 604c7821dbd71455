#pragma once

#include <filesystem>
#include <string>

namespace vireo {

// Which database the card-issue record store uses: section [RecordStore] of Option.ini.
// The password of a server engine never lives here: libpq's password file (~/.pgpass, or the
// file named by PGPASSFILE) or its service file supplies it. Texts are GBK, as in the file.
struct RecordStoreSettings {
  std::string Driver = "QSQLITE";      // Qt SQL driver: QSQLITE or QPSQL; any other is refused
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

// GBK: which database the settings name, as the main window shows it: "SQLite <file>" or
// "PostgreSQL <host>:<port> 数据库 <name>", each host with its port when there are several
// ("PostgreSQL db1:5432,db2:5433 数据库 hotel").
std::string RecordStoreWhere(const RecordStoreSettings& settings);

// GBK, for a store that fails: what that means for the front desk and what to do about it, in
// the words of whoever looks after the machine (which file or server, what to check).
std::string RecordStoreAdvice(const RecordStoreSettings& settings);

}  // namespace vireo
