#pragma once
// Files and wildcards through the file cipher. A mask is listed whole before
// the first file is written, so no file made here is taken again; a file that
// fails goes to the caller and to an exception log in the target's folder,
// and the next one is processed.
#include <functional>
#include <string>
#include <string_view>

namespace kestrun {

// Told of every file that failed: its name as found and the reason.
using TCryptFailure = std::function<void(const std::string &name, const std::string &message)>;

struct TCryptFilesResult
{
    int Found = 0;        // files the source named or matched
    int Failed = 0;       // of them, those that failed
    bool Stopped = false; // `stop` ended the work; no later file was begun
};

// `source` is a file or a mask ("*", "?" in its name part). A single file
// goes to `target`; with a mask each found name takes the target's extension
// in the target's folder ("*.txt" to "*.txt.rc4" makes a.txt a.rc4). `stop`
// is asked between blocks (see RC4CryptFile); the file it stops fails with
// the reason "Stopped: ..." and is the last one.
TCryptFilesResult EncryptFiles(const std::string &source, const std::string &target, std::string_view key,
                               const TCryptFailure &onFailure = {}, const std::function<bool()> &stop = {});
// The cipher is its own inverse: the same procedure.
TCryptFilesResult DecryptFiles(const std::string &source, const std::string &target, std::string_view key,
                               const TCryptFailure &onFailure = {}, const std::function<bool()> &stop = {});

// The target of one found file.
std::string CryptTargetName(const std::string &source, const std::string &target, const std::string &foundName);

// The target's folder, "/" and the running program's file name with the
// extension ".Exceptions.log".
std::string ExceptionLogName(const std::string &target);

// Appends "yyyy-MM-dd hh:mm File: \"name\" Exception Message: message" and
// CR LF, creating the log when missing; its own failures are ignored.
void AppendExceptionLog(const std::string &fileName, const std::string &message, const std::string &logFile);

} // namespace kestrun
