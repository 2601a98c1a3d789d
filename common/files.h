#pragma once
// File sizes, time stamps, folder probes and temporary files. A name whose
// last part holds "*" or "?" is searched for like a directory search: the
// first matching entry (in byte order of the names, "." and ".." skipped)
// counts, letter case ignored. A name holding a NUL byte, which the system
// would read only up to the NUL, names no file: it is never found, and an
// open or a write of it fails with EINVAL.
#include "common/datetime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct stat;

namespace kestrun {

// Size of the first entry found, 0 when none is found or it is a folder.
std::int64_t LocalFileSize(std::string_view fileName);

// Last-write time (local) of the first entry found; 0 when none is found.
TDateTime GetFileDateTime(std::string_view fileName);

// Sets the last-write time of an existing file to the local time `value`.
// A missing file is left alone and counts as done. On failure the result is
// false and `errorText` says "Could not stamp local time of file: " and the
// quoted name.
bool SetFileDateTime(std::string_view fileName, TDateTime value, std::string &errorText);
bool SetFileDateTime(std::string_view fileName, TDateTime value);

// Sets the last-write time of a file to UTC seconds since 1970; false when
// that failed (a missing file among them).
bool SetFileModifiedSecs(const std::string &fileName, std::int64_t secsSinceEpoch);

// True when the path names a folder. With `noWildcards` a path holding "*"
// or "?" is false; otherwise such a path is searched and its first entry
// must be a folder.
bool LocalDirExists(std::string_view path, bool noWildcards);

// Opens a file with `flags` (O_RDONLY, O_WRONLY | O_CREAT, ...; O_CLOEXEC is
// added, a file made gets mode 0666 less the umask) without ever waiting:
// a named pipe with nobody at its other end is refused with "Nothing is at
// the other end of the pipe" in `errorText`. A pipe or a device that does
// open is kept. Returns the descriptor, or -1 with the reason and errno set.
int OpenWithoutWaiting(std::string_view fileName, int flags, std::string &errorText);

// Writes all of `bytes`; false with errno set when they did not all go. A
// descriptor opened with O_NONBLOCK (a pipe whose reader may never read) is
// waited on in short slices while it takes nothing, and `stopped` is asked
// between them: once it holds, the rest is given up with errno ECANCELED.
// A write that goes through at once costs nothing more than write() itself.
bool WriteAll(int fd, std::string_view bytes, const std::function<bool()> &stopped = {});

// Opens a regular file with `flags` (O_RDONLY, ...; O_CLOEXEC is added).
// Opening never blocks: a named pipe nobody writes to, a device or a folder
// is refused with "Not a regular file" in `errorText` ("Is a directory" for
// a folder; a link is followed to what it names). Returns the descriptor, or
// -1 with the reason and errno set (ENOENT for a missing file). `info`, when
// given, receives the file's status from the check.
int OpenRegularFile(std::string_view fileName, int flags, std::string &errorText, struct stat *info = nullptr);

// Reads a whole regular file as bytes; false when it cannot be read, with
// the reason in `errorText` ("Not a regular file" for a pipe or a device
// such as /dev/zero, so a read always ends).
bool ReadWholeFile(std::string_view fileName, std::string &bytes, std::string &errorText);
bool ReadWholeFile(std::string_view fileName, std::string &bytes);

// Writes `bytes` to a new file in the target's folder and renames it over the
// target only when it is complete, so a failure never truncates or destroys
// an existing file. An existing target keeps its permissions; a symbolic link
// is written through to the file it points to. A target this user may not
// write (a read-only file) is left alone and the reason is "Permission
// denied". On failure the result is false and `errorText` holds the reason.
bool WriteFileAtomically(std::string_view fileName, std::string_view bytes, std::string &errorText);
bool WriteFileAtomically(std::string_view fileName, std::string_view bytes);

// Creates a new, empty file named folder + "/" + prefix + six random
// characters + suffix, atomically and only if no such name exists (mkstemp:
// O_EXCL, mode 0600, closed on exec), so no other process can have it open or
// have planted a link there. An empty folder is the current folder. Returns the
// open descriptor with its name in `path`; -1 with errno set on failure.
int CreateTempFile(std::string_view folder, std::string_view prefix, std::string_view suffix, std::string &path);

// The user's temporary folder ($TMPDIR, else /tmp), without a trailing "/".
std::string TempFolder();

// Creates a new, empty, uniquely named file "cv??????.tmp" in the temporary
// folder (mode 0600, no race with other processes) and returns its path;
// empty when it could not be created.
std::string MakeTempFileName();

} // namespace kestrun
