#pragma once
// Runs script text through a fresh engine and gives back what it logged.

#include "common/engine_format.h"
#include "common/text.h"
#include "engine/script_engine.h"

#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace kestrun::testing {

struct ScriptRun
{
    std::string history;            // the history file's bytes
    std::vector<std::string> lines; // the history split into lines, margin removed
    std::string error;              // the message of an exception that ended the run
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

inline TVariable *var(const std::string &name) { return Variables().FindVariable(name); }

// A German-style engine format: "," for decimals, "." between date parts.
inline EngineFormat CommaFormat()
{
    EngineFormat f;
    f.DecimalSeparator = ',';
    f.DateSeparator = '.';
    f.ShortDateFormat = "dd.mm.yyyy";
    return f;
}

// Script text from lines, each ended by CR LF.
inline std::string Crlf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto &l : lines)
        text.append(l).append("\r\n");
    return text;
}

// The texts a script wrote with "LOG out:..." lines, without the prefix.
inline std::vector<std::string> Outputs(const ScriptRun &run)
{
    std::vector<std::string> out;
    for (const auto &l : run.lines)
        if (l.rfind("out:", 0) == 0)
            out.push_back(l.substr(4));
    return out;
}

inline bool HasLine(const ScriptRun &run, const std::string &text)
{
    return std::find(run.lines.begin(), run.lines.end(), text) != run.lines.end();
}

inline size_t CountContaining(const ScriptRun &run, const std::string &part)
{
    size_t n = 0;
    for (const auto &l : run.lines)
        n += l.find(part) != std::string::npos;
    return n;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs a script's lines as a top-level run of engine, its history beside
// scriptPath, and collects what the run left.
inline ScriptRun RunScriptLines(TScriptKestrun &engine, const std::string &scriptPath, const std::string &text)
{
    engine.History().SetBase(scriptPath, {});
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

// A fresh store and engine, a pinned number/date format, the history in a
// temporary folder; the script file is written there as "script.ftp".
class EngineHarness
{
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
        return RunScriptLines(engine, ScriptPath(), text);
    }

    QTemporaryDir dir;
    TScriptKestrun engine;
};

} // namespace kestrun::testing
