#pragma once
// Runs script text through a fresh engine and gives back what it logged.

#include "common/engine_format.h"
#include "common/text.h"
#include "engine/script_engine.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrun::testing {

struct ScriptRun {
    std::string history;             // the history file's bytes
    std::vector<std::string> lines;  // the history split into lines, margin removed
    std::string error;               // the message of an exception that ended the run
    bool ended_by_error = false;
};

inline std::vector<std::string> StripMargins(const std::string &history)
{
    std::vector<std::string> out;
    for (auto &l : SplitTextLines(history))
        out.push_back(l.rfind(kLogMargin, 0) == 0 ? l.substr(13) : l);
    return out;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh store and engine, a pinned number/date format, the history in a
// temporary folder; the script file is written there as "script.ftp".
class EngineHarness {
public:
    EngineHarness()
    {
        ResetVariables();
        EngineFormat f;
        SetCurrentFormat(f);
        engine.RunParameters = {"/usr/bin/vorrix", ScriptPath()};
    }

    std::string ScriptPath() const { return dir.path().toStdString() + "/script.ftp"; }

    ScriptRun Run(const std::string &text, std::vector<std::string> extraParams = {})
    {
        {
            std::ofstream out(ScriptPath(), std::ios::binary);
            out << text;
        }
        for (auto &p : extraParams)
            engine.RunParameters.push_back(p);
        engine.History().SetBase(ScriptPath(), {});
        engine.History().Rotate();
        ScriptRun run;
        try {
            int start = -1;
            engine.ExecuteLines(start, 0, SplitTextLines(text));
        } catch (const std::exception &e) {
            run.ended_by_error = true;
            run.error = e.what();
        }
        engine.History().Close();
        run.history = ReadFile(engine.History().FileName());
        run.lines = StripMargins(run.history);
        return run;
    }

    QTemporaryDir dir;
    TScriptKestrun engine;
};

} // namespace kestrun::testing
