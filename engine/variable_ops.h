#pragma once
// The typed variable operations beyond the engine's own methods: quote
// stripping, the windowed date texts, the clock values of the dynamic
// variables, the start-up variables and the automation hook.

#include "engine/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrun {

class TScriptKestrun;
struct TExecContext;

// Trims; when the result begins and ends with a double quote, drops both.
std::string StripOuterQuotes(const std::string &text);

// Dates from files, listings and date functions pass through the two-digit
// year window of DecodeDateWindowed (common/datetime.h).
// A text in the engine's date (date-time) format, windowed; throws
// EVariantError when the text is no date.
double StrToDateWindowed(const std::string &text);
double StrToDateTimeWindowed(const std::string &text);
// A file's time stamp (seconds since the Unix epoch), local time, windowed.
double FileDateToDateTimeWindowed(int64_t unixSeconds);

// Milliseconds since the system started. 64-bit, so it never turns negative.
int64_t TickCountMs();
// The week number of today (1 to 52) as the date functions count it; the
// date passed only selects the year.
int WeekOfYear(double date);

// What the lifecycle does after InitialVariables: the skins named by
// LOADSKIN lines among the first 21 lines, in order, and whether a HIDEAPP
// line asks for a hidden run.
struct TStartScan
{
    std::vector<std::string> Skins;
    bool HideApp = false;
    bool SkinLoaded() const { return !Skins.empty(); }
};

// The variables set once when the engine is created, and the scan of the
// first script lines.
TStartScan InitialVariables(TScriptKestrun &engine, const std::vector<std::string> &scriptLines);

// The automation wrapper as the variable operations call it; the automation
// family implements it on its objects. Errors are raised as exceptions.
class TAutomationWrapper
{
public:
    virtual ~TAutomationWrapper() = default;
    // Calls or reads a member with at most 11 arguments.
    virtual TValue CallMethod(const TValue &object, const std::string &member, const std::vector<TValue> &args) = 0;
    virtual void SetProperty(const TValue &object, const std::string &member, const TValue &value) = 0;
    // Reads a member without arguments.
    virtual TValue GetDispatchProperty(const TValue &object, const std::string &member) = 0;
};

// Registers the handlers of the variable commands.
void RegisterVariableCommands();

// The IPv4 addresses of the interfaces that are up, running and not the
// loopback; "127.0.0.1" alone when there is none.
std::vector<std::string> LocalIPv4Addresses();

} // namespace kestrun
