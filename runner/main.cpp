// The runner: runs one script and exits with the script's exit code.

#include "engine/arguments.h"
#include "engine/script_engine.h"
#include "engine/script_file.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>

using namespace kestrun;

namespace {

class StdoutView : public TRunView {
public:
    void LogLineAdded(const std::string &line) override
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

// The exit status is 8 bits: anything outside 0..255 must not read as success.
int exitStatus(const std::string &exitCode, bool endedByError)
{
    std::string t = TrimControl(exitCode);
    if (t.empty())
        return endedByError ? 1 : 0;
    try {
        size_t used = 0;
        long long v = std::stoll(t, &used, 10);
        if (used != t.size())
            return 255;
        return (v < 0 || v > 255) ? 255 : static_cast<int>(v);
    } catch (...) {
        return 255;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> params;
    for (int i = 0; i < argc; ++i)
        if (argv[i][0] != '\0')
            params.emplace_back(argv[i]);

    std::string script, logDir;
    for (size_t i = 1; i < params.size(); ++i) {
        if (StartsWithCi(params[i], "/logdir:"))
            logDir = params[i].substr(8);
        else if (script.empty() && !TScriptKestrun::IsSwitchParameter(params[i]))
            script = params[i];
    }
    if (script.empty()) {
        std::cerr << "usage: vorrix SCRIPT.ftp [parameters...] [/hide] [/tray] [/logdir:FOLDER]\n";
        return 2;
    }
    std::vector<std::string> lines;
    std::string error;
    for (char &c : script)
        if (c == '\\')
            c = '/';
    if (!LoadScriptFile(script, lines, error)) {
        std::cerr << error << "\n";
        return 1;
    }

    TScriptKestrun engine;
    StdoutView view;
    engine.SetView(&view);
    engine.RunParameters = params;
    engine.History().SetBase(script, logDir);
    engine.History().Rotate();
    bool failed = false;
    try {
        int start = -1;
        engine.ExecuteLines(start, 0, lines);
    } catch (const std::exception &e) {
        failed = true;
        engine.AddLogLine(lkError, std::string("Error: ") + e.what());
    }
    engine.History().Close();
    return exitStatus(engine.GetVariable("ExitCode"), failed);
}
