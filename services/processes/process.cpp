#include "services/processes/process.h"

#include "common/paths.h"
#include "common/text.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char **environ;

namespace kestrun {

// What the waiter thread of a child shares with the component: the component
// may be gone before the child ends, and a later start must not take the
// notice of an earlier one.
struct TProcess::Shared
{
    std::mutex Mutex;
    TProcess *Owner = nullptr;
    uint64_t Start = 0;
};

namespace {

// Signals a runner may ignore or block that a new program must find in their
// default state: an ignored signal stays ignored across exec.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGCHLD,
                                   SIGUSR1, SIGUSR2, SIGTTIN, SIGTTOU, SIGTSTP, SIGALRM};

class SpawnSetup
{
public:
    SpawnSetup(const std::string &directory, bool ownSession)
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        // Nothing the runner holds open (history file, sockets, pipes) is
        // the new program's business.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        if (!directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : kDefaultSignals)
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (ownSession)
            flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attr_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    int Spawn(pid_t &pid, std::vector<std::string> &args, bool usePath)
    {
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        return usePath ? posix_spawnp(&pid, argv[0], &actions_, &attr_, argv.data(), environ)
                       : posix_spawn(&pid, argv[0], &actions_, &attr_, argv.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// The working folder as given, without one trailing "\" and then one "/".
std::string WorkingFolder(const std::string &directory)
{
    std::string folder = Trim(directory);
    if (folder.empty())
        return folder;
    if (folder.back() == '\\')
        folder.pop_back();
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return BackslashToSlash(folder);
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string &command)
{
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    bool started = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c != '"')
                current += c;
            else if (i + 1 < command.size() && command[i + 1] == '"')
                current += command[++i];
            else
                quoted = false;
        } else if (c == ' ' || c == '\t') {
            if (started)
                args.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            started = true;
            if (c == '"')
                quoted = true;
            else
                current += c;
        }
    }
    if (started)
        args.push_back(std::move(current));
    return args;
}

std::string ResolveCommandProgram(const std::string &command,
                                  const std::function<std::string(const std::string &)> &resolve)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0;
    while (begin < command.size() && blank(command[begin]))
        ++begin;
    size_t end = begin;
    bool quoted = false;
    while (end < command.size() && (quoted || !blank(command[end]))) {
        if (command[end] == '"')
            quoted = !quoted;
        ++end;
    }
    const std::vector<std::string> words = SplitCommandLine(command.substr(begin, end - begin));
    if (words.empty())
        return command;
    const std::string program = resolve(words.front());
    if (program == words.front())
        return command;
    std::string shown = program;
    if (program.find_first_of(" \t\"") != std::string::npos) {
        shown = "\"";
        for (char c : program)
            shown += c == '"' ? std::string("\"\"") : std::string(1, c);
        shown += '"';
    }
    return command.substr(0, begin) + shown + command.substr(end);
}

uint32_t ExitCodeOfStatus(int status)
{
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 255;
}

TProcess::TProcess(QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
{
    shared_->Owner = this;
}

TProcess::~TProcess()
{
    std::lock_guard<std::mutex> lock(shared_->Mutex);
    shared_->Owner = nullptr;
}

void TProcess::Execute()
{
    uint64_t start = 0;
    {
        std::lock_guard<std::mutex> lock(shared_->Mutex);
        start = ++shared_->Start;
    }
    FFinished = false;
    FProcessFailed = false;
    FExitCode = 0;
    FErrorText.clear();

    std::vector<std::string> args = SplitCommandLine(Command);
    if (!args.empty() && ResolveProgram)
        args[0] = ResolveProgram(args[0]);
    // The system reads each argument only up to a NUL byte: a command line
    // holding one would start another program, or pass other arguments.
    const bool named = !HoldsNul(Command) && !HoldsNul(Directory) &&
        std::none_of(args.begin(), args.end(), [](const std::string &arg) { return HoldsNul(arg); });
    pid_t pid = -1;
    int rc = EINVAL;
    if (named && !args.empty() && !args[0].empty()) {
        SpawnSetup setup(WorkingFolder(Directory), !Wait);
        rc = setup.Spawn(pid, args, UsePath);
    }
    if (rc != 0) {
        FErrorText = std::strerror(rc);
        QMetaObject::invokeMethod(
            this, [this, start] { Finish(start, true, 255); }, Qt::QueuedConnection);
        return;
    }
    WatchChild(pid, start);
    if (!Wait)
        QMetaObject::invokeMethod(
            this, [this, start] { Finish(start, false, 0); }, Qt::QueuedConnection);
}

void TProcess::Finish(uint64_t start, bool failed, uint32_t exitCode)
{
    {
        std::lock_guard<std::mutex> lock(shared_->Mutex);
        if (start != shared_->Start)
            return;
    }
    FProcessFailed = failed;
    FExitCode = exitCode;
    FFinished = true;
    emit OnFinished(exitCode);
}

// Every child is reaped by a thread of its own, so none is left a zombie;
// the notice of a waited-for child reaches the component as a queued call.
void TProcess::WatchChild(int pid, uint64_t start)
{
    const bool report = Wait;
    std::shared_ptr<Shared> shared = shared_;
    auto waiter = [shared, pid, start, report] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (!report)
            return;
        const uint32_t code = ExitCodeOfStatus(status);
        std::lock_guard<std::mutex> lock(shared->Mutex);
        if (TProcess *owner = shared->Owner)
            QMetaObject::invokeMethod(
                owner, [owner, start, code] { owner->Finish(start, false, code); }, Qt::QueuedConnection);
    };
    try {
        std::thread(waiter).detach();
    } catch (const std::system_error &) {
        // No thread to spare: a waited-for child is waited for here, so the
        // caller is not left waiting for ever.
        if (report)
            waiter();
    }
}

} // namespace kestrun
