#include "common/shell_open.h"

#include "common/paths.h"
#include "common/waits.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <string>

namespace kestrun {

void ShellOpenFile(std::string_view path)
{
    ProcessMessages();
    // The quotes a script may have written around the path are not part of it.
    const std::string target = StripQuotes(QuoteIfSpaced(path));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && !target.empty())
        QProcess::startDetached(opener, {QString::fromLocal8Bit(target.data(), static_cast<qsizetype>(target.size()))});
    ProcessMessages();
}

} // namespace kestrun
