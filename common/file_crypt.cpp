#include "common/file_crypt.h"

#include "common/files.h"
#include "common/local_search.h"
#include "common/paths.h"
#include "common/rc4.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <vector>

namespace kestrun {

namespace {

std::string ProgramFileName()
{
    if (QCoreApplication::instance() != nullptr) {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!name.isEmpty())
            return name.toStdString();
    }
    return "kestrun";
}

std::string JoinFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::string CryptTargetName(const std::string &source, const std::string &target, const std::string &foundName)
{
    if (!IsLocalMask(source))
        return target;
    return JoinFolder(SearchFolder(target), ChangeFileExt(foundName, ExtractFileExt(target)));
}

std::string ExceptionLogName(const std::string &target)
{
    return JoinFolder(SearchFolder(target), ChangeFileExt(ProgramFileName(), ".Exceptions.log"));
}

void AppendExceptionLog(const std::string &fileName, const std::string &message, const std::string &logFile)
{
    if (HoldsNul(logFile))
        return;
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")).toStdString();
    const std::string line = stamp + " File: \"" + fileName + "\" Exception Message: " + message + "\r\n";
    // The log is kept as well as it can be: a pipe nobody reads is not
    // waited for, and a line a full one does not take at once is dropped.
    std::string reason;
    const int fd = OpenWithoutWaiting(logFile, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, reason);
    if (fd < 0)
        return;
    // One write per line, so lines of two programs never interleave.
    const ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

TCryptFilesResult EncryptFiles(const std::string &source, const std::string &target, std::string_view key,
                               const TCryptFailure &onFailure, const std::function<bool()> &stop)
{
    TCryptFilesResult result;
    const std::string logFile = ExceptionLogName(target);
    auto fail = [&](const std::string &name, const std::string &message) {
        ++result.Failed;
        AppendExceptionLog(name, message, logFile);
        if (onFailure)
            onFailure(name, message);
    };
    // Listed whole first: the targets written below are never found.
    std::vector<TLocalEntry> found;
    try {
        found = SearchLocal(source, skFiles);
    } catch (const std::exception &e) {
        fail(source, e.what());
        return result;
    }
    const std::string folder = SearchFolder(source);
    for (const TLocalEntry &entry : found) {
        ++result.Found;
        try {
            if (!RC4CryptFile(JoinFolder(folder, entry.Name), CryptTargetName(source, target, entry.Name), key, stop))
                fail(entry.Name, "File not found");
        } catch (const ERC4Stopped &e) {
            fail(entry.Name, e.what());
            result.Stopped = true;
            return result;
        } catch (const std::exception &e) {
            fail(entry.Name, e.what());
        }
    }
    return result;
}

TCryptFilesResult DecryptFiles(const std::string &source, const std::string &target, std::string_view key,
                               const TCryptFailure &onFailure, const std::function<bool()> &stop)
{
    return EncryptFiles(source, target, key, onFailure, stop);
}

} // namespace kestrun
