#pragma once
// Runs script text through an engine whose CurrentLocalDir is a temporary
// work folder; the script and its history live in a folder of their own, so
// listings of the work folder see only what a test put there.

#include "engine/engine_fixture.h"
#include "services/service_commands.h"

#include <QDir>
#include <QTemporaryDir>

#include <cctype>
#include <cstdlib>
#include <optional>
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

    // A value that may hold any byte, a NUL too: `value` is written to
    // "<variable>.dat" in the work folder, and the line returned loads it
    // into the variable, for "%%variable%%" in the lines after.
    std::string LoadValue(const std::string &variable, const std::string &value) const
    {
        WriteFile(Work(variable + ".dat"), value);
        return "LOADFROMFILE " + variable + " " + variable + ".dat";
    }

    // Lines that log "out:1" or "out:0" for the outcome of the line before
    // them, then "out:after": whether it failed, and that the run went on.
    static std::string OutcomeLines()
    {
        return Crlf({"IF SUCCESS", "LOG out:1", "ELSE", "LOG out:0", "ENDIF", "LOG out:after"});
    }

    ScriptRun Run(const std::string &text)
    {
        const std::string script = logs.path().toStdString() + "/script.ftp";
        WriteFile(script, text);
        return RunScriptLines(engine, script, text);
    }

    // The history with the work folder shown as "<work>" and every time stamp
    // as "<time>", so that it can be compared whole.
    std::string Normalised(const ScriptRun &run) const
    {
        std::string text;
        for (const std::string &line : run.lines)
            text += line + "\n";
        return ReplaceAllNoCase(MaskStamps(text), Work(), "<work>");
    }

    // Every "M/D/YYYY" with an optional " hh:nn:ss" becomes "<time>".
    static std::string MaskStamps(const std::string &text)
    {
        auto digits = [&text](size_t at, size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (at + i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at + i])))
                    return false;
            return true;
        };
        // Length of a stamp at `at` (0: none): 1 or 2 digits, "/", 1 or 2, "/", 4.
        auto stampAt = [&](size_t at) -> size_t {
            size_t p = at;
            for (int part = 0; part < 2; ++part) {
                if (!digits(p, 1))
                    return 0;
                p += digits(p + 1, 1) ? 2 : 1;
                if (p >= text.size() || text[p] != '/')
                    return 0;
                ++p;
            }
            if (!digits(p, 4))
                return 0;
            p += 4;
            if (p + 9 <= text.size() && text[p] == ' ' && digits(p + 1, 2) && text[p + 3] == ':' && digits(p + 4, 2) &&
                text[p + 6] == ':' && digits(p + 7, 2))
                p += 9;
            return p - at;
        };
        std::string out;
        for (size_t i = 0; i < text.size();) {
            const bool boundary = i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]));
            const size_t length = boundary ? stampAt(i) : 0;
            if (length > 0) {
                out += "<time>";
                i += length;
            } else {
                out += text[i++];
            }
        }
        return out;
    }

    QTemporaryDir logs;
    QTemporaryDir work;
    TScriptKestrun engine;
};

// HOME and XDG_DATA_HOME in a temporary folder while it lives, so that a
// folder moved to the trash lands in <data>/Trash and never in the user's.
class TrashHome
{
public:
    TrashHome()
        : oldHome_(Get("HOME"))
        , oldData_(Get("XDG_DATA_HOME"))
    {
        QDir(root.path()).mkpath("home");
        QDir(root.path()).mkpath("data");
        setenv("HOME", Home().c_str(), 1);
        setenv("XDG_DATA_HOME", Data().c_str(), 1);
    }
    ~TrashHome()
    {
        Restore("HOME", oldHome_);
        Restore("XDG_DATA_HOME", oldData_);
    }
    TrashHome(const TrashHome &) = delete;
    TrashHome &operator=(const TrashHome &) = delete;

    std::string Home() const { return root.path().toStdString() + "/home"; }
    std::string Data() const { return root.path().toStdString() + "/data"; }
    std::string Trashed(const std::string &name) const { return Data() + "/Trash/files/" + name; }

    QTemporaryDir root;

private:
    static std::optional<std::string> Get(const char *name)
    {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char *name, const std::optional<std::string> &value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> oldHome_, oldData_;
};

} // namespace kestrun::testing
