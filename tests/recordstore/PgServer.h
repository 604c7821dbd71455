#pragma once

// A throwaway PostgreSQL server for the record-store tests: a cluster of its own in a temporary
// folder, on a free port of 127.0.0.1 only, without a Unix socket and without fsync, whose
// superuser "vireo" logs in without a password. The server refuses to run as root, so when the
// tests run as root the folder belongs to "nobody" and the server programs run as that user.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireo::test {

// The folder of PostgreSQL's programs (initdb, pg_ctl, psql): on the PATH, else the newest
// under /usr/lib/postgresql; empty when PostgreSQL is not installed.
std::optional<std::filesystem::path> PgBinDir();

// Under CI=true a missing PostgreSQL fails the tests that need it instead of skipping them.
bool PgRequired();

inline constexpr const char* kPgUser = "vireo";
// The database made from the schema at start, which each test copies into one of its own.
inline constexpr const char* kPgTemplate = "vireo_schema";

// psql of `binDir` as the superuser on `database` of the server on `port`, stopping at the
// first error; gives back what it printed. Throws std::runtime_error with psql's output when it
// fails.
std::string Psql(const std::filesystem::path& binDir, int port, const std::string& database,
                 const std::vector<std::string>& args);

class PgServer {
 public:
  // Makes the cluster in a new temporary folder (initdb) and chooses its port; starts nothing.
  // Throws std::runtime_error with the
  // program's output when that fails.
  explicit PgServer(std::filesystem::path binDir);
  // A streaming standby of `primary`, which runs: a copy of its cluster (pg_basebackup -R) in a
  // new temporary folder, on a port of its own; starts nothing.
  PgServer(std::filesystem::path binDir, const PgServer& primary);
  // Stops the server if it runs and removes the folder, unless released.
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Starts the server on the port chosen at creation (free then), also again after Stop.
  void Start();
  // Stops it at once, as a crash or a pulled cable would look to its clients.
  void Stop();
  // Makes a standby a primary that takes writes, and waits until it does.
  void Promote();
  int Port() const { return port_; }
  const std::filesystem::path& Folder() const { return folder_; }
  const std::filesystem::path& BinDir() const { return binDir_; }

  // A new database holding the tables of `schemaFile`.
  void CreateDatabase(const std::string& name, const std::filesystem::path& schemaFile) const;

  // For a server that outlives the process that started it (a CTest fixture): the object
  // forgets it, and StopAndRemove ends it later, from any process, by its folder.
  void Release() { released_ = true; }
  static void StopAndRemove(const std::filesystem::path& binDir,
                            const std::filesystem::path& folder);

 private:
  // A new temporary folder, handed to the server's user, a port, and the cluster in its "data"
  // folder as `makeCluster` makes it.
  PgServer(std::filesystem::path binDir,
           const std::function<void(const std::filesystem::path& data)>& makeCluster);

  std::filesystem::path binDir_;
  std::filesystem::path folder_;
  int port_ = 0;
  bool running_ = false;
  bool released_ = false;
};

// The server that the PostgreSQL tests of one test program share: under CTest the fixture's
// (its info file named by VIREO_PG_SERVER: the port, the server's folder and PostgreSQL's program
// folder, one a line, or "unavailable" and the reason); run by hand, one of this process's own,
// started at the first call with `schemaFile` loaded into kPgTemplate, which every test copies.
struct SharedPg {
  std::optional<int> port;  // empty: unavailable, for `reason`
  std::filesystem::path binDir;
  std::string reason;
};
const SharedPg& SharedPgServer(const std::filesystem::path& schemaFile);
// Stops the server of this process's own, if one was started; for a test environment's
// TearDown, so that it goes before the process's static objects.
void StopOwnPgServer();

}  // namespace vireo::test
