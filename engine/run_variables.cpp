// The predefined variables: those set once when the engine is created and
// those every top-level run starts with.

#include "engine/run_variables.h"

#include "common/datetime.h"
#include "common/paths.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "common/week_number.h"
#include "engine/arguments.h"
#include "engine/expression_parser.h"
#include "engine/script_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrun {

namespace {

// The folder part of a path with its trailing "/", as scripts append file
// names to it directly.
std::string folderWithSlash(const std::string &path)
{
    if (path.empty())
        return {};
    std::string dir = AbsoluteFileDir(path);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string programPath(const TScriptKestrun &engine)
{
    return engine.RunParameters.empty() ? std::string() : engine.RunParameters[0];
}

std::string processorName()
{
    QFile cpuinfo("/proc/cpuinfo");
    if (cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!cpuinfo.atEnd()) {
            const QByteArray line = cpuinfo.readLine();
            if (line.startsWith("model name")) {
                const int colon = line.indexOf(':');
                if (colon >= 0)
                    return line.mid(colon + 1).trimmed().toStdString();
            }
        }
    }
    return QSysInfo::currentCpuArchitecture().toStdString();
}

std::string loggedOnUser()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    const char *user = std::getenv("USER");
    return user ? user : "";
}

std::string trayCaption()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
}

} // namespace

TStartScan InitialVariables(TScriptKestrun &e, const std::vector<std::string> &scriptLines)
{
    const std::string program = programPath(e);
    const std::string programDir = folderWithSlash(program);

    Variables().SetVariable("Today", TValue::DateTime(Now()), vtDate);
    for (const char *name : {"NUMIPLIST", "TICKCOUNT", "NOW"})
        e.SetNumericVariable(name, 0);
    e.NumericMirror().SetVariable("TICKCOUNT", 0);
    e.NumericMirror().SetVariable("NOW", Now());
    e.SetVariable("lastservererror", TValue(int32_t(0)), vtInteger);
    e.SetOutsideVariable("lastservererrortext", TValue(std::string()), vtText);
    e.SetVariable("lastserverreply", TValue(int32_t(0)), vtInteger);
    e.SetOutsideVariable("lastserverreplytext", TValue(std::string()), vtText);
    e.SetOutsideVariable("KestrunDir", TValue(programDir), vtText);
    for (const char *name :
         {"FORMTOP", "FORMLEFT", "FORMWIDTH", "FORMHEIGHT", "NUMREMOTETREEFILES", "NUMREMOTETREEDIRS",
          "NUMLOCALTREEFILES", "NUMLOCALTREEDIRS", "HTTPNUMLINKS", "HTTPNUMFILES", "NUMREMOTEFILES", "NUMLOCALFILES",
          "NUMREMOTEDIRS", "NUMLOCALDIRS", "LOCALSELECTEDCOUNT", "REMOTESELECTEDCOUNT"})
        e.SetNumericVariable(name, 0);
    e.SetOutsideVariable("TRAYCAPTION", TValue(trayCaption()), vtText);
    e.SetOutsideVariable("WindowsDir", TValue(GetWindowsDir()), vtText);
    e.SetOutsideVariable("SystemDir", TValue(GetSystemDir()), vtText);
    e.SetOutsideVariable("NewLine", TValue(std::string("//13////10//")), vtText);
    e.SetOutsideVariable("ScriptDir", TValue(e.IsCompiledScript ? programDir : programDir + "Scripts"), vtText);
    e.SetOutsideVariable("ZentilDir", TValue(programDir), vtText);
    e.SetOutsideVariable("LogFilename", TValue(e.History().FileName()), vtText);
    e.SetOutsideVariable("OldLogFilename", TValue(e.History().OldFileName()), vtText);
    e.SetNumericVariable("REGNUMKEYNAMES", 0);
    e.SetNumericVariable("REGNUMVALUENAMES", 0);
    e.SetIntegerVariable("WeekNumber", WeekOfYear(Date()));
    e.SetForceLower(0);
    e.SetForceUpper(0);

    TStartScan scan;
    const size_t count = std::min<size_t>(scriptLines.size(), 21);
    for (size_t i = 0; i < count; ++i) {
        const std::string line = Trim(scriptLines[i]);
        if (StartsWithNoCase(line, "loadskin")) {
            std::string first, second;
            SplitArguments(Trim(line.substr(8)), first, second);
            scan.Skins.push_back(first);
        } else if (SameText(line, "hideapp")) {
            scan.HideApp = true;
        }
    }
    return scan;
}

void SetRunStartVariables(TScriptKestrun &e)
{
    const TValue empty{std::string()};
    for (const char *name : {"DBUSERNAME",
                             "DBPASSWORD",
                             "DIALOGCAPTION",
                             "DLGTITLE",
                             "DLGFILTER",
                             "DLGFOLDER",
                             "LASTHTTPFILENAME",
                             "LASTHTTPHEADERFILENAME",
                             "CurrentInifile",
                             "TRAYCAPTION",
                             "ZIPFILENAME",
                             "ZIPSUBDIRS",
                             "ZIPPASSWORD",
                             "ZIPROOTDIR",
                             "SCRAMBLEPASSWORD",
                             "EmailServer",
                             "EmailSenderName",
                             "EmailSender",
                             "EmailSubject",
                             "EmailUser",
                             "EmailPass",
                             "EmailText",
                             "EmailAddress",
                             "DIALENTRY",
                             "DIALLOGINUSER",
                             "DIALLOGINPASSWORD",
                             "HOST"})
        e.SetVariable(name, empty, vtText);
    e.SetVariable("KeepTimeStamp", TValue(false), vtLogical);
    for (const char *name : {"USER", "PASSWORD", "PROXY", "PROXYTYPE", "PROXYUSER", "PROXYPASSWORD"})
        e.SetVariable(name, empty, vtText);

    e.SetOutsideVariable("COMPUTERNAME", TValue(QSysInfo::machineHostName().toStdString()), vtText);
    e.SetOutsideVariable("CPUNAME", TValue(processorName()), vtText);
    e.SetOutsideVariable("CPUTYPE", TValue(QSysInfo::currentCpuArchitecture().toStdString()), vtText);
    e.SetOutsideVariable("WINDOWSVERSION", TValue(QSysInfo::prettyProductName().toStdString()), vtText);
    e.SetOutsideVariable("SYSTEMUSER", TValue(loggedOnUser()), vtText);

    std::string localDir;
    if (!e.IsCompiledScript && e.RunParameters.size() > 1)
        localDir = AbsoluteFileDir(e.RunParameters[1]);
    else
        localDir = QDir::currentPath().toStdString();
    e.SetOutsideVariable("CurrentLocalDir", TValue(localDir), vtText);

    e.SetVariable("TIMEOUTSET", TValue(false), vtLogical);
    e.SetVariable("COMPILEDSCRIPT", TValue(e.IsCompiledScript), vtLogical);
    e.SetVariable("FORMCENTERED", TValue(true), vtLogical);
    e.SetVariable("FORMDISPLAYLINKS", TValue(true), vtLogical);
    e.SetVariable("PERFORMCHECKS", TValue(false), vtLogical);
    e.SetVariable("FORMTOP", TValue(int32_t(0)), vtInteger);
    e.SetVariable("FORMLEFT", TValue(int32_t(0)), vtInteger);
    e.SetVariable("FORMWIDTH", TValue(int32_t(200)), vtInteger);
    e.SetVariable("FORMHEIGHT", TValue(int32_t(200)), vtInteger);
    e.SetVariable("REMOTESELECTEDCOUNT", TValue(int32_t(0)), vtInteger);
    e.SetVariable("TIMEOUT", TValue(std::string("60")), vtText);
    e.SetVariable("EmailPort", TValue(int32_t(25)), vtInteger);
    e.SetVariable("PORT", TValue(int32_t(21)), vtInteger);
    e.SetVariable("PROXYPORT", TValue(int32_t(21)), vtInteger);
    e.SetVariable("HTTPDATE", TValue::DateTime(Now()), vtDateTime);
}

} // namespace kestrun
