#include "services/processes/app_startup.h"

#include "common/bus_thread.h"
#include "common/datetime.h"
#include "common/files.h"
#include "services/processes/app_exception.h"
#include "services/processes/display_probe.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <unistd.h>

namespace kestrun {

namespace {

// Unattended runs (cron, services) have no per-user runtime folder; Qt falls
// back to its own and says so on every start. That notice is nobody's
// business and would reach every cron mail, so it alone is dropped.
QtMessageHandler g_previousHandler = nullptr;

void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// True when the dispatcher's switch was set here: it is taken back once the
// application exists, so programs started later do not inherit it.
bool g_ownDispatcherChosen = false;

// A server has no display; the program then draws nowhere instead of failing.
// Nothing then needs GLib's main loop either: Qt's own dispatcher wakes the
// loop once for a batch of posted events where GLib's writes its wake-up
// descriptor for each one, which a transfer of many small files pays for
// several times a file.
bool chooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
            qputenv("QT_NO_GLIB", "1");
            return true;
        }
    }
    return false;
}

// A display named but out of reach would make Qt abort the program; it then
// draws offscreen, as on a server. The platform is set for this program
// only: what it starts gets the caller's environment.
std::string g_unreachableDisplay;
bool g_offscreenForUnreachable = false;

void avoidUnreachableDisplay()
{
    g_unreachableDisplay = UnreachableDisplayOfEnvironment();
    if (g_unreachableDisplay.empty())
        return;
    g_offscreenForUnreachable = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A caller that closed standard input, output or error would otherwise see
// the next file opened (a history, a script) take that number, and whatever
// is written to the stream would land in it.
void fillClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) { // only when a lower one failed to open
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Under a file-size limit (ulimit -f, systemd's LimitFSIZE=) a write past it
// raises SIGXFSZ, whose default ends the process on the spot: no error line,
// no end banner, a temporary file left behind. Caught, the write fails with
// EFBIG instead and each writer takes its usual failure path. A handler, not
// SIG_IGN: an ignored signal stays ignored in the programs a script starts,
// a caught one is back to its default there.
void onFileSizeLimit(int) { }

void failWritesPastTheFileSizeLimit()
{
    struct sigaction action
    { };
    action.sa_handler = onFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

// QApplication keeps references to these for its whole life.
int g_qtArgc = 1;
char *g_qtArgv[2] = {nullptr, nullptr};

int &qtArgc(const char *program)
{
    g_qtArgv[0] = const_cast<char *>(program);
    g_qtArgc = 1;
    return g_qtArgc;
}

TAppException &exceptionSink()
{
    static TAppException sink = [] {
        TAppException s;
        s.ShowExcep = false;
        return s;
    }();
    return sink;
}

// Qt's platform layer frees fontconfig's current configuration as the
// application goes, and asking for the current one loads it first: the
// configuration files and every font folder's cache read (and a missing cache
// written) at the end of each run that never drew a letter. Under a loaded
// machine that is the wait that keeps a signalled run from ending at once.
// Such a run hands fontconfig an empty configuration, which is what then gets
// freed. A configuration that may be in use is left alone: fontconfig maps
// its larger caches while one is loaded, and the browser engine keeps threads
// of its own that may use it until the very end.
bool fontConfigurationMayBeInUse()
{
    std::string maps;
    if (!ReadWholeFile("/proc/self/maps", maps))
        return true;
    for (std::string_view rest = maps; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if ((line.find("fontconfig") != line.npos && line.find(".cache-") != line.npos) ||
            line.find("libQt6WebEngineCore") != line.npos)
            return true;
    }
    return false;
}

void releaseUnusedFontConfiguration()
{
    if (fontConfigurationMayBeInUse())
        return;
    if (FcConfig *empty = FcConfigCreate()) {
        FcConfigSetCurrent(empty);
        FcConfigDestroy(empty); // being current holds a reference of its own
    }
}

} // namespace

void PrepareProgramStart()
{
    AwaitBusThreadAtExit();
    fillClosedStandardDescriptors();
    failWritesPastTheFileSizeLimit();
    PinLocalTimeZone();
    g_previousHandler = qInstallMessageHandler(filterMessages);
    g_ownDispatcherChosen = chooseHeadlessPlatform();
    avoidUnreachableDisplay();
}

const std::string &UnreachableDisplay() { return g_unreachableDisplay; }

TKestrunApplication::TKestrunApplication(const char *program)
    : QApplication(qtArgc(program), g_qtArgv)
{
    if (g_ownDispatcherChosen)
        qunsetenv("QT_NO_GLIB");
    if (g_offscreenForUnreachable)
        qunsetenv("QT_QPA_PLATFORM");
    exceptionSink();
}

TKestrunApplication::~TKestrunApplication() { releaseUnusedFontConfiguration(); }

bool TKestrunApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        exceptionSink().HandleException(e.what());
    } catch (...) {
        exceptionSink().HandleException("Unknown exception");
    }
    return false;
}

} // namespace kestrun
