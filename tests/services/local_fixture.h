#pragma once
// Runs script text through an engine whose CurrentLocalDir is a temporary
// work folder; the script and its history live in a folder of their own, so
// listings of the work folder see only what a test put there.

#include "engine/engine_fixture.h"
#include "services/service_commands.h"

#include <QTemporaryDir>

#include <regex>
#include <string>
#include <vector>

namespace kestrun::testing {

class LocalFixture
{
public:
    LocalFixture()
    {
        ResetVariables();
        SetCurrentFormat(EngineFormat{});
        RegisterServiceCommands();
        engine.RunParameters = {"/usr/bin/vorrix", Work("script.ftp")};
    }

    // A path in the work folder (the folder itself for an empty name).
    std::string Work(const std::string &name = {}) const
    {
        const std::string base = work.path().toStdString();
        return name.empty() ? base : base + "/" + name;
    }

    ScriptRun Run(const std::string &text)
    {
        const std::string script = logs.path().toStdString() + "/script.ftp";
        WriteFile(script, text);
        engine.History().SetBase(script, {});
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

    // The history with the work folder shown as "<work>" and every time stamp
    // as "<time>", so that it can be compared whole.
    std::string Normalised(const ScriptRun &run) const
    {
        std::string text;
        for (const std::string &line : run.lines)
            text += line + "\n";
        static const std::regex stamp(R"(\d{1,2}/\d{1,2}/\d{4}( \d{2}:\d{2}:\d{2})?)");
        text = std::regex_replace(text, stamp, "<time>");
        return ReplaceAllNoCase(text, Work(), "<work>");
    }

    QTemporaryDir logs;
    QTemporaryDir work;
    TScriptKestrun engine;
};

} // namespace kestrun::testing
