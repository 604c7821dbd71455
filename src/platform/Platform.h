#pragma once

// The few things that differ between operating systems, each behind one function. The
// implementation for the build's platform is chosen in CMake (PlatformPosix.cpp,
// PlatformWindows.cpp).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vireo {

// The folder of the running executable (not the working directory).
std::filesystem::path ExecutableDir();

// Whether the running user may list, read and write the folder `dir` (the access the program
// needs in its data folder). False when it is missing.
bool FolderWritable(const std::filesystem::path& dir);

// Whether the process's stderr is a terminal (someone reads it as it comes); false when it goes to
// a pipe, a file or a service manager's journal.
bool StandardErrorIsTerminal();

// `time` as local calendar time. Safe from any thread.
std::tm LocalTime(std::time_t time);

// Raises the process's limit on open descriptors (files and sockets) as far as it may go
// without privileges: the soft limit up to the hard one. Returns the limit in force afterwards,
// or 0 where there is no such limit to raise (Windows). A limit that cannot be raised is left.
std::uint64_t RaiseDescriptorLimit();

// Makes every file that the process creates from now on, by its own code or by a library
// running in it (the reader library's card files, the database's journals), unreadable to
// others: adds 027 to the process's file-creation mask, once, at start. Nothing on Windows,
// where a new file takes the access control list of its folder.
void RestrictNewFiles();

// The permission bits of the file `path` (not following a symbolic link) when others than its
// owner and group may read it; none when they may not, when it is missing or is not a regular
// file. Always none on Windows, where the folder's access control list decides.
std::optional<std::uint32_t> ReadableByOthers(const std::filesystem::path& path);

// Reads the whole file `path` without following a symbolic link that stands in its place.
enum class ReadResult { kRead, kMissing, kLink, kFailed };
ReadResult ReadFileNoFollow(const std::filesystem::path& path, std::string& content);

// A socket as the system names it: a descriptor on POSIX, a SOCKET on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Waits until `socket` has room for more bytes to be sent, at most `timeoutMs` milliseconds (-1:
// as long as it takes). False when the time passed without; true when there is room, and also
// on an error or hang-up of the socket or a signal, which the next write then reports. For a
// non-blocking socket, whose own wait returns at once.
bool WaitWritable(NativeSocket socket, int timeoutMs);

// Whether the peer of the connected `socket` has reset the connection (or the connection failed
// otherwise), so that nothing sent on it can reach anyone; does not wait. A peer that has only
// shut down its sending side, as `nc -q` does after its request, still reads: false.
bool PeerReset(NativeSocket socket);

// A shared library loaded at run time; unloaded when the object is released.
class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of an exported function, or null when the library does not export it.
  virtual void* Symbol(const char* name) const = 0;
};

// Loads the library at `path`. Returns null and sets `error` to the loader's reason when it
// cannot be loaded.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::filesystem::path& path,
                                                 std::string& error);

// Why the library file `path` must not be loaded, as the program's own text (UTF-8 on POSIX):
// someone other than the user running the program, or root, could put code of his own in its
// place. Empty when it may be loaded, and when it is missing from a folder that passes (the
// loader then says so).
//
// POSIX: the name is walked from the root, one folder at a time, each opened without following
// a link and checked before anything is looked up in it. Every folder on the way must be owned
// by the effective user or by root and not be writable by others, nor by its group unless that
// group is the process's effective group (a supplementary group does not count: it may hold
// users the program knows nothing of), nor by another user or group through its POSIX access
// control list; a sticky folder (`/tmp`) on the way needs only the owner, since others may add
// names to it but not take ours away. The folder that holds the file, and the file (a regular
// file), must pass all of it, sticky or not. A symbolic link is read from the folder it lies in,
// which has passed, and what it names is walked the same way; in a sticky folder it must be
// root's, the folder owner's or the effective user's, as the kernel's protected_symlinks asks. The
// reason names the file or folder, what is wrong with it and the command that mends it. Windows:
// always empty; there the folder's access control list is the administrator's (the program's folder
// under "Program Files" is writable only by administrators).
std::string ReplaceableLibraryReason(const std::filesystem::path& path);

// Loads the library at `path` when ReplaceableLibraryReason finds nothing against it, and then
// exactly the file it checked: on POSIX the file opened by the walk, by its descriptor, so a name
// changed between the check and the load changes nothing. Null, with `refusal` set to that reason,
// when the file must not be loaded; null, with `error` set to the loader's reason, when it is
// missing or cannot be loaded. Windows: as LoadSharedLibrary, `refusal` always empty.
std::unique_ptr<SharedLibrary> LoadTrustedLibrary(const std::filesystem::path& path,
                                                  std::string& refusal, std::string& error);

// The platform's file name of a library: "sdtapi" gives "libsdtapi.so" or "sdtapi.dll".
std::string SharedLibraryFileName(const std::string& baseName);

// Gives the file `path` the content `bytes` so that it is never seen, nor left by a crash or a
// full disk, cut short: the bytes go to a new file in the same folder, are flushed to the disk,
// and that file then takes the place of the old one, keeping its permissions (on POSIX the mode
// bits and, where allowed, the owner; on Windows the attributes and the access control list).
// A file that the process may not write is refused as a write in place would be. `path` is
// taken as it stands: a symbolic link in its place is refused (false), never followed. A new
// file is readable by its owner and group only.
// Returns true once the new content is in place. False when it could not be: then the old file
// (or its absence) is as it was and no file of the attempt is left behind, except where Windows
// has already moved the old file aside in the middle of the exchange and the new one cannot take
// its name: then the new content is kept under its temporary name ("<path>.<pid>-<n>.tmp").
bool ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` to the end of the file `path`, creating it when missing (readable by its owner
// and group only), never through a symbolic link in its place (false), in one write that
// goes to the file's end as it is at that moment, so that another process appending to the same
// file never lands inside them. Returns true once they are all in the file. False when they
// could not be written whole (no permission, a read-only file system, a full disk): then none of
// them stays, as a disk that fills up inside them leaves the part written before cut off again,
// and the file ends where it ended before.
bool AppendToFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vireo
