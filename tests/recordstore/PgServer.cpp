/*
 * Runs PostgreSQL's own programs as child processes to make, start, stop and remove throwaway
 * clusters. Each of these calls goes through RunProgram, which waits for the program and turns a
 * failure into an exception carrying its output. A constructor makes the folder and the cluster,
 * Start must come before CreateDatabase, and the destructor or StopAndRemove takes server and
 * folder away. SharedPgServer settles once per process whether the tests use a server described by
 * the environment or one kept in ownServer, which StopOwnPgServer ends.
 */
#include "PgServer.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace vireo::test {
namespace {

constexpr uid_t kNobody = 65534;

bool RunsAsRoot() { return geteuid() == 0; }

// Runs `program` of `binDir` and gives back what it printed; throws with that output when it
// does not end with 0. `asServerUser`: as "nobody" when this process is root.
std::string RunProgram(const std::filesystem::path& binDir, const std::string& program,
                       const std::vector<std::string>& args, bool asServerUser = false) {
  std::vector<std::string> argv{(binDir / program).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // execv wants a null-terminated array of char pointers. They point into argv's strings, so argv
  // must not change from here on, and all of it is built before the fork because the child may not
  // allocate.
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const bool drop = asServerUser && RunsAsRoot();

  int pipeFds[2];
  // O_CLOEXEC closes both original ends at exec; the copies dup2 makes on 1 and 2 lack the flag
  // and stay open for the program.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: the test process has threads.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(pipeFds[1], 1) < 0 || dup2(pipeFds[1], 2) < 0) {
      _exit(126);
    }
    // The order matters: after setuid the process no longer has the right to change its groups.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  // The parent's copy of the write end has to go, or the read below would never see the end of the
  // output.
  close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  // Reads to the end before waiting for the child: a program that fills the pipe would block, and
  // waiting first would then never return.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(program + " failed:\n" + output);
  }
  return output;
}

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname. The
// socket is closed again so that the server can bind the port itself.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  if (!ok) throw std::system_error(errno, std::generic_category(), "free port");
  return ntohs(address.sin_port);
}

// mkdtemp makes a folder only its owner can enter, so as root it must change hands before initdb
// or pg_basebackup runs as the other user. Otherwise nothing is done.
void HandToServerUser(const std::filesystem::path& folder) {
  if (RunsAsRoot() && lchown(folder.c_str(), kNobody, kNobody) != 0) {
    throw std::system_error(errno, std::generic_category(), "chown " + folder.string());
  }
}

}  // namespace

std::optional<std::filesystem::path> PgBinDir() {
  // A folder counts only with all three programs in it. The error_code overload makes an
  // unreadable folder count as incomplete instead of throwing.
  const auto complete = [](const std::filesystem::path& dir) {
    std::error_code ignored;
    return std::filesystem::exists(dir / "initdb", ignored) &&
           std::filesystem::exists(dir / "pg_ctl", ignored) &&
           std::filesystem::exists(dir / "psql", ignored);
  };
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::filesystem::path dir(std::string(rest.substr(0, colon)));
      // Empty PATH entries are skipped. The result is the folder pg_ctl really lies in: a link in
      // the PATH folder is followed to its target.
      if (!dir.empty() && complete(dir))
        return std::filesystem::canonical(dir / "pg_ctl").parent_path();
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Debian keeps the server programs of each major version out of the PATH.
  std::vector<std::filesystem::path> versions;
  // With an error code a missing folder gives an empty loop, so the function ends with nullopt
  // rather than an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    if (complete(entry.path() / "bin")) versions.push_back(entry.path() / "bin");
  }
  if (versions.empty()) return std::nullopt;
  // Compares the versions as numbers: ".../9/bin" gives 9 and ".../16/bin" gives 16, so 16 wins,
  // where text order would choose 9.
  return *std::max_element(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.parent_path().filename().string()) <
           std::stoi(b.parent_path().filename().string());
  });
}

bool PgRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

std::string Psql(const std::filesystem::path& binDir, int port, const std::string& database,
                 const std::vector<std::string>& args) {
  // ON_ERROR_STOP makes a failing script end with a non-zero status, which RunProgram needs in
  // order to throw. -X keeps a user's own psqlrc from changing the outcome.
  std::vector<std::string> all{"-X", "-q",        "-v", "ON_ERROR_STOP=1",
                               "-h", "127.0.0.1", "-p", std::to_string(port),
                               "-U", kPgUser,     "-d", database};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(binDir, "psql", all);
}

// The lambda reads the member binDir_, not the parameter, which has been moved from; the private
// constructor sets the member before it calls the lambda.
PgServer::PgServer(std::filesystem::path binDir)
    : PgServer(std::move(binDir), [this](const std::filesystem::path& data) {
        RunProgram(binDir_, "initdb",
                   {"-D", data.string(), "-U", kPgUser, "-A", "trust", "-E", "UTF8", "--locale=C",
                    "--no-sync"},
                   true);
      }) {}

PgServer::PgServer(std::filesystem::path binDir, const PgServer& primary)
    : PgServer(std::move(binDir), [this, &primary](const std::filesystem::path& data) {
        RunProgram(binDir_, "pg_basebackup",
                   {"-h", "127.0.0.1", "-p", std::to_string(primary.Port()), "-U", kPgUser, "-D",
                    data.string(), "-R", "-X", "stream", "-c", "fast", "--no-sync"},
                   true);
      }) {}

PgServer::PgServer(std::filesystem::path binDir,
                   const std::function<void(const std::filesystem::path& data)>& makeCluster)
    : binDir_(std::move(binDir)) {
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "vireo-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  folder_ = pattern;
  // The destructor does not run for an object whose constructor throws, so the folder is removed
  // here.
  try {
    port_ = FreePort();
    HandToServerUser(folder_);
    makeCluster(folder_ / "data");
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

PgServer::~PgServer() {
  if (released_) return;
  try {
    if (running_) Stop();
  } catch (...) {
    // Removing the folder below takes the cluster away all the same.
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PgServer::Start() {
  // -w returns only when the server takes connections, so CreateDatabase can follow at once. -l
  // sends the server's output to a file; otherwise it would keep RunProgram's pipe open and the
  // read there would not end.
  RunProgram(binDir_, "pg_ctl",
             {"start", "-w", "-t", "60", "-D", (folder_ / "data").string(), "-l",
              (folder_ / "server.log").string(), "-o",
              "-p " + std::to_string(port_) +
                  " -c listen_addresses=127.0.0.1 -c unix_socket_directories='' -c fsync=off"},
             true);
  running_ = true;
}

void PgServer::Stop() {
  // An immediate stop skips the clean shutdown, so the next Start recovers from the write-ahead
  // log. The data folder stays.
  RunProgram(binDir_, "pg_ctl",
             {"stop", "-w", "-m", "immediate", "-D", (folder_ / "data").string()}, true);
  running_ = false;
}

void PgServer::Promote() {
  RunProgram(binDir_, "pg_ctl", {"promote", "-w", "-t", "60", "-D", (folder_ / "data").string()},
             true);
}

void PgServer::CreateDatabase(const std::string& name,
                              const std::filesystem::path& schemaFile) const {
  // The name goes into the SQL unquoted, where PostgreSQL folds it to lower case, but to psql as
  // it stands: it must be a plain lower-case identifier.
  Psql(binDir_, port_, "postgres", {"-c", "create database " + name});
  Psql(binDir_, port_, name, {"-f", schemaFile.string()});
}

void PgServer::StopAndRemove(const std::filesystem::path& binDir,
                             const std::filesystem::path& folder) {
  try {
    // pg_ctl finds the server through its data folder, so no PgServer object is needed.
    RunProgram(binDir, "pg_ctl",
               {"stop", "-w", "-m", "immediate", "-D", (folder / "data").string()}, true);
  } catch (...) {
    // Not running any more: the folder goes all the same.
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

namespace {
// Null unless SharedPgServer had to start a server itself.
std::unique_ptr<PgServer> ownServer;
}  // namespace

const SharedPg& SharedPgServer(const std::filesystem::path& schemaFile) {
  // Runs once, so only the first call's schemaFile counts. If it throws, the next call tries
  // again.
  static const SharedPg shared = [&schemaFile] {
    SharedPg pg;
    if (const char* info = std::getenv("VIREO_PG_SERVER")) {
      std::ifstream in(info);
      std::string port, folder, binDir;
      if (!std::getline(in, port)) {
        pg.reason = std::string("no server: ") + info + " is missing";
      } else if (port == "unavailable") {
        std::getline(in, pg.reason);
      } else if (std::getline(in, folder) && std::getline(in, binDir)) {
        pg.port = std::stoi(port);
        pg.binDir = binDir;
      }
      return pg;
    }
    const auto binDir = PgBinDir();
    if (!binDir) {
      pg.reason = "PostgreSQL is not installed";
      return pg;
    }
    ownServer = std::make_unique<PgServer>(*binDir);
    ownServer->Start();
    ownServer->CreateDatabase(kPgTemplate, schemaFile);
    pg.port = ownServer->Port();
    pg.binDir = *binDir;
    return pg;
  }();
  return shared;
}

// Does nothing when there is no such server. The SharedPg already handed out still names the old
// port, so no test may use it afterwards.
void StopOwnPgServer() { ownServer.reset(); }

}  // namespace vireo::test
