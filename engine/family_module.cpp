#include "engine/family_module.h"

#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "common/text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace kestrun {

namespace {

// Which module owns each lazily registered code.
std::array<const char *, kKeywordCount> &owners()
{
    static std::array<const char *, kKeywordCount> modules{};
    return modules;
}

std::mutex &loadLock()
{
    static std::mutex lock;
    return lock;
}

void LazyHandler(TScriptKestrun &engine, TExecContext &ctx)
{
    const char *module = ctx.Code < kKeywordCount ? owners()[ctx.Code] : nullptr;
    std::string error;
    if (!module || !LoadFamilyModule(module, error)) {
        engine.SetSuccess(false);
        engine.AddLogLine(lkError, "   ---> Error: Command not available in this build: " +
                                       Trim(CommandKeywords[ctx.Code]) + " (" + error + ")");
        return;
    }
    TCommandHandler handler = FindCommandHandler(ctx.Code);
    if (!handler || handler == &LazyHandler) {
        engine.SetSuccess(false);
        engine.AddLogLine(lkError,
                          "   ---> Error: Command not available in this build: " + Trim(CommandKeywords[ctx.Code]));
        return;
    }
    handler(engine, ctx);
}

// What the libraries of a module say while they are mapped (the browser
// engine's notice that it was loaded late, for one) is the loader's
// business: kept, and told only when the load fails.
std::string *loadTalk = nullptr;

void keepLoadTalk(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (loadTalk && loadTalk->size() < 2000)
        *loadTalk += (loadTalk->empty() ? "" : "; ") + message.toStdString();
}

void *quietDlopen(const std::string &path, std::string &talk)
{
    loadTalk = &talk;
    const QtMessageHandler previous = qInstallMessageHandler(keepLoadTalk);
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    qInstallMessageHandler(previous);
    loadTalk = nullptr;
    return handle;
}

std::string programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    // No application object yet (a unit test): the folder of /proc/self/exe.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2).toStdString();
}

} // namespace

void RegisterLazyFamily(const char *moduleName, std::span<const TCommandCode> codes)
{
    for (TCommandCode code : codes) {
        if (code >= kKeywordCount || FindCommandHandler(code))
            continue;
        owners()[code] = moduleName;
        RegisterCommand(code, &LazyHandler);
    }
}

std::string FamilyModulePath(const std::string &moduleName)
{
    const std::string file = "libkfamily_" + moduleName + ".so";
    if (const char *dir = std::getenv("KESTRUN_MODULE_DIR"); dir && *dir) {
        std::string path = std::string(dir) + "/" + file;
        if (QFileInfo::exists(QString::fromStdString(path)))
            return path;
    }
    return programFolder() + "/../lib/kestrun/" + file;
}

bool LoadFamilyModule(const std::string &moduleName, std::string &error)
{
    std::lock_guard<std::mutex> guard(loadLock());
    static std::map<std::string, std::string> outcomes; // "" when loaded
    if (auto it = outcomes.find(moduleName); it != outcomes.end()) {
        error = it->second;
        return error.empty();
    }
    const std::string path = FamilyModulePath(moduleName);
    std::string talk;
    void *handle = quietDlopen(path, talk);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : ("cannot load " + path);
        if (!talk.empty())
            error += " (" + talk + ")";
    } else if (auto entry = reinterpret_cast<void (*)()>(dlsym(handle, "KestrunRegisterFamily"))) {
        entry(); // the module stays loaded for the life of the process
        error.clear();
    } else {
        error = path + " has no entry point";
        dlclose(handle);
    }
    outcomes[moduleName] = error;
    return error.empty();
}

} // namespace kestrun
