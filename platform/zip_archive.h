#pragma once
// Zip archives on libzip: building (deflate at level 9, traditional PKWARE
// encryption with a password, which every reader knows) and unpacking
// (also WinZip AES, decrypted here). An archive changes whole or not at
// all; an unpacked file reaches its name whole or not at all.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun {

class EZipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The texts scripts know these failures by.
class EZipBadCrc : public EZipError
{
public:
    EZipBadCrc()
        : EZipError("Bad CRC in Zipfile")
    { }
};
class EZipBadPassword : public EZipError
{
public:
    EZipBadPassword()
        : EZipError("Wrong password for ZIP")
    { }
};
// The work was stopped between blocks (Cancel, an ending signal).
class EZipStopped : public EZipError
{
public:
    EZipStopped()
        : EZipError("Cancelled")
    { }
};

// One file to store: where it is, and its name in the archive.
struct TZipInput
{
    std::string Path;
    std::string Name;
    std::int64_t Size = 0;
};

struct TZipEvents
{
    // A file is being stored or unpacked (its archive name).
    std::function<void(const std::string &name, std::int64_t size)> OnStart;
    // An entry that is not unpacked, with the reason.
    std::function<void(const std::string &name, const std::string &reason)> OnSkipped;
    // Asked between blocks while the work goes on (the window stays alive
    // inside it); true stops the work with EZipStopped.
    std::function<bool()> Stopped;
};

// Adds the files to the archive (created when missing; an entry of the same
// name is replaced) and returns how many were stored. Nothing to store
// leaves the archive untouched; a failure or a stop leaves it as it was.
int ZipFiles(const std::string &archive, const std::vector<TZipInput> &files, const std::string &password,
             const TZipEvents &events);

// Unpacks every entry under `folder` and returns how many files were
// written. An entry whose name is unsafe (absolute, "..", "\", a part that
// is no plain name), a link entry, or one whose folder is a link is skipped
// through OnSkipped. A bad CRC, a wrong password, a write failure or a stop
// raises; the file it was writing keeps its old content.
int UnzipArchive(const std::string &archive, const std::string &folder, const std::string &password,
                 const TZipEvents &events);

} // namespace kestrun
