// The wait commands. All but SLEEP keep the run window alive and end at once
// on Cancel; SLEEP blocks the thread on purpose, as scripts expect of it.

#include "common/datetime.h"
#include "common/engine_format.h"
#include "common/text.h"
#include "common/tone.h"
#include "common/waits.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "services/processes/script_waits.h"
#include "services/service_commands.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace kestrun {

namespace {

void waitSeconds(TScriptKestrun &e, TExecContext &ctx)
{
    e.AddLogLine(lkError, "   ---> Waiting " + ctx.FirstArgument + " seconds...");
    int32_t seconds = 0;
    if (!TextToInt(Trim(ctx.FirstArgument), seconds)) {
        e.AddLogLine(lkError, "   ---> Error: Not a number of seconds: " + ctx.FirstArgument);
        return;
    }
    WaitSeconds(e, seconds);
}

void waitForFile(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string name = e.ExpandLocalPath(ctx.FirstArgument);
    e.AddLogLine(lkError, "   ---> Waiting for the file \"" + name + "\"...");
    try {
        WaitForFile(e, name);
    } catch (const std::exception &) {
        // A wait that cannot look simply ends.
    }
}

// A date-time, or a time of day alone, which means today.
bool ReadMoment(const std::string &text, TDateTime &moment)
{
    double value = 0;
    if (TextToDateTime(text, value) && DatePart(value) != 0) {
        moment = value;
        return true;
    }
    if (!TextToTime(text, value))
        return false;
    moment = Date() + TimePart(value);
    return true;
}

void waitUntil(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string text = Trim(ctx.FirstArgument);
    TDateTime moment = 0;
    if (!ReadMoment(text, moment)) {
        e.AddLogLine(lkError, "   ---> ERROR: Waiting until: '" + text + "' is not a valid date and time...");
        return;
    }
    if (moment < Now())
        moment += 1;
    e.AddLogLine(lkExecution, "   ---> Waiting until: " + ctx.FirstArgument + "...");
    WaitUntilMoment(e, moment);
}

int32_t IntegerOr(const std::string &text, int32_t fallback)
{
    int32_t value = 0;
    return TextToInt(Trim(text), value) ? value : fallback;
}

// In slices, so that an ending signal is served within one of them.
void sleepCommand(TScriptKestrun &, TExecContext &ctx)
{
    const int32_t ms = IntegerOr(ctx.FirstArgument, 0);
    if (ms <= 0)
        return;
    constexpr std::int64_t kSliceMs = 50;
    QDeadlineTimer deadline(ms);
    for (std::int64_t left = ms; left > 0 && !EndRequested(); left = deadline.remainingTime())
        QThread::msleep(static_cast<unsigned long>(std::min(left, kSliceMs)));
}

void beep(TScriptKestrun &, TExecContext &ctx) { PlayTone(IntegerOr(ctx.FirstArgument, 100), 300); }

constexpr TCommandEntry kWaitCommands[] = {
    {cmdWaitSeconds, waitSeconds},
    {cmdWaitForFile, waitForFile},
    {cmdWaitUntil, waitUntil},
    {cmdSleep, sleepCommand},
    {cmdBeep, beep},
};

} // namespace

void RegisterWaitCommands() { RegisterCommands(kWaitCommands); }

} // namespace kestrun
