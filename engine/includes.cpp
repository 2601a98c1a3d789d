// #INCLUDE: other script files brought into the lines of a run, at its
// start and when the line loop reaches an include whose name was only known
// after expansion; and the restoring of protected password values.

#include "engine/control_flow.h"

#include "common/appdirs.h"
#include "common/inifile.h"
#include "common/log_text.h"
#include "common/paths.h"
#include "common/rc4.h"
#include "common/text.h"
#include "engine/control_flow_detail.h"
#include "engine/expansion.h"
#include "engine/script_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kestrun {

namespace {

namespace fs = std::filesystem;

constexpr char kProtectMark = '\xFF';

// The first candidate that names a regular file; empty when none does.
std::string firstExisting(const std::vector<std::string> &candidates)
{
    for (const auto &candidate : candidates) {
        std::error_code ec;
        if (!candidate.empty() && fs::is_regular_file(fs::path(candidate), ec))
            return candidate;
    }
    return {};
}

// The file name of an #INCLUDE line (the text behind its first blank); empty
// when the line is no include that can be resolved now.
std::string includeName(const std::string &line)
{
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 8 || UpperCase(trimmed.substr(0, 8)) != "#INCLUDE")
        return {};
    if (trimmed.find("%%") != std::string::npos)
        return {};
    const size_t blank = trimmed.find(' ');
    if (blank == std::string::npos)
        return {};
    return StripArgumentQuotes(Trim(trimmed.substr(blank + 1)));
}

std::string programFolder(TScriptKestrun &e)
{
    return e.RunParameters.empty() ? std::string() : ExtractFileDir(BackslashToSlash(e.RunParameters[0]));
}

// Resolution at run start: the name itself, against the current local
// folder, beside the program, in the program's "Scripts" folder.
std::string resolveAtStart(TScriptKestrun &e, const std::string &written)
{
    const std::string name = BackslashToSlash(written);
    const std::string program = programFolder(e);
    std::vector<std::string> candidates = {name, e.ExpandLocalPath(name)};
    if (name.find('/') == std::string::npos)
        candidates.push_back(JoinPath(program, name));
    candidates.push_back(JoinPath(JoinPath(program, "Scripts"), name));
    return firstExisting(candidates);
}

// Resolution in the line loop, which also looks beside the script.
std::string resolveInLoop(TScriptKestrun &e, const std::string &written)
{
    const std::string name = BackslashToSlash(written);
    const std::string program = programFolder(e);
    std::vector<std::string> candidates = {name};
    if (name.find('/') == std::string::npos)
        candidates.push_back(JoinPath(program, name));
    candidates.push_back(e.ExpandLocalPath(name));
    candidates.push_back(JoinPath(JoinPath(program, "Scripts"), name));
    if (e.RunParameters.size() > 1) {
        const std::string script = BackslashToSlash(e.RunParameters[1]);
        const std::string extension = LowerCase(ExtractFileName(script));
        const size_t dot = extension.rfind('.');
        if (dot != std::string::npos && extension.find("ftp", dot) != std::string::npos)
            candidates.push_back(JoinPath(ExtractFileDir(script), name));
    }
    return firstExisting(candidates);
}

std::string canonical(const std::string &path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    return ec ? path : p.string();
}

void markMissing(std::vector<std::string> &lines, size_t index, const std::string &written)
{
    lines[index] = "; !! Included file " + ExtractFileName(BackslashToSlash(written)) + " not found !!";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), "Message \"File " + written + " not found!!\"");
}

void markRefused(TScriptKestrun &e, std::vector<std::string> &lines, size_t index, const std::string &path,
                 const std::string &reason)
{
    lines[index] =
        "; !! Included file " + EscapeControlBytes(ExtractFileName(path)) + " not included: " + reason + " !!";
    e.SetSuccess(false);
    e.AddLogLine(lkError, "   ---> Error: #INCLUDE " + EscapeControlBytes(path) + " not included: " + reason);
}

// The system would read the name only up to its NUL byte and so include
// another file than the one named: such a name is refused, never resolved.
bool refusedName(TScriptKestrun &e, std::vector<std::string> &lines, size_t index, const std::string &written)
{
    if (!HoldsNul(written))
        return false;
    markRefused(e, lines, index, written, "the name holds a NUL byte");
    return true;
}

bool loadIncluded(const std::string &path, size_t currentCount, std::vector<std::string> &out, std::string &reason)
{
    std::string error;
    if (!LoadScriptFile(path, out, error)) {
        reason = error.empty() ? "it cannot be read" : error;
        return false;
    }
    if (currentCount + out.size() > kMaxScriptLines) {
        reason = "the script would exceed " + std::to_string(kMaxScriptLines) + " lines";
        return false;
    }
    return true;
}

} // namespace

bool TIncludeOrigins::IsAncestor(int origin, const std::string &path) const
{
    if (path == Script)
        return true;
    for (int o = origin; o >= 0; o = Files[static_cast<size_t>(o)].Parent)
        if (Files[static_cast<size_t>(o)].Path == path)
            return true;
    return false;
}

namespace {

int depthOf(const TIncludeOrigins &includes, int origin)
{
    return origin < 0 ? 0 : includes.Files[static_cast<size_t>(origin)].Depth;
}

// Why the file at path may not come in under that origin; empty when it may.
std::string refusal(const TIncludeOrigins &includes, int origin, const std::string &key)
{
    if (includes.IsAncestor(origin, key))
        return "it includes itself";
    if (depthOf(includes, origin) + 1 > kMaxIncludeDepth)
        return "nested deeper than " + std::to_string(kMaxIncludeDepth) + " levels";
    return {};
}

std::string scriptKey(TScriptKestrun &e)
{
    return e.RunParameters.size() > 1 ? canonical(BackslashToSlash(e.RunParameters[1])) : std::string();
}

} // namespace

// The list grows while it is walked, so included files may include further
// files. Each inserted line remembers which include brought it, so that a
// file including itself (directly or through others) is refused instead of
// growing the script without end.
void ExpandIncludes(TScriptKestrun &e, std::vector<std::string> &lines)
{
    TIncludeOrigins &includes = ControlFlow(e).Includes;
    includes = TIncludeOrigins{scriptKey(e), {}, {}, true};
    std::vector<int> originOf(lines.size(), -1);
    // The debugger shows the page's line numbers: included lines have none.
    std::vector<int> pageLine(lines.size());
    for (size_t i = 0; i < pageLine.size(); ++i)
        pageLine[i] = static_cast<int>(i) + 1;
    bool changed = false;

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string written = includeName(lines[i]);
        if (written.empty() || refusedName(e, lines, i, written))
            continue;
        const std::string path = resolveAtStart(e, written);
        if (path.empty()) {
            const int origin = originOf[i];
            const int page = pageLine[i];
            markMissing(lines, i, written);
            originOf.insert(originOf.begin() + static_cast<std::ptrdiff_t>(i), origin);
            pageLine.insert(pageLine.begin() + static_cast<std::ptrdiff_t>(i), page);
            changed = true;
            ++i;
            continue;
        }
        const int parent = originOf[i];
        const std::string key = canonical(path);
        std::string reason = refusal(includes, parent, key);
        std::vector<std::string> included;
        if (reason.empty() && loadIncluded(path, lines.size(), included, reason)) {
            includes.Files.push_back({key, parent, depthOf(includes, parent) + 1});
            lines[i] = "; Included file " + ExtractFileName(path) + "...";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, included.begin(), included.end());
            originOf.insert(originOf.begin() + static_cast<std::ptrdiff_t>(i) + 1, included.size(),
                            static_cast<int>(includes.Files.size()) - 1);
            pageLine.insert(pageLine.begin() + static_cast<std::ptrdiff_t>(i) + 1, included.size(), 0);
            changed = true;
            continue;
        }
        markRefused(e, lines, i, path, reason);
    }
    if (changed) {
        e.FLineOrigin = std::move(pageLine);
        includes.StartLineOrigin = std::move(originOf);
    } else {
        e.FLineOrigin.clear();
    }
}

void TakeRunStartLineInfo(TScriptKestrun &e, TScriptLines &lines, std::vector<int> origins)
{
    std::vector<int> pages;
    if (e.FLineOrigin.size() == lines.size())
        pages = e.FLineOrigin;
    if (origins.size() != lines.size())
        origins.clear();
    if (pages.empty() && origins.empty())
        return;
    // Once per run, for a script the run-start includes changed.
    auto block = std::make_shared<TLineBlock>(lines.View());
    block->Origins = std::move(origins);
    block->PageLines = std::move(pages);
    lines = TScriptLines(std::move(block));
}

namespace {

// One line of the run (the include line) in a block of its own: it keeps
// the include origin and the page line of the line it replaces.
TLineBlockPtr markerBlock(const TScriptLines &lines, size_t index, std::vector<std::string> text)
{
    auto block = std::make_shared<TLineBlock>(std::move(text));
    block->Origin = lines.OriginAt(index);
    block->PageLines.assign(block->Lines.size(), lines.PageLineAt(index));
    return block;
}

void replaceLine(TScriptKestrun &e, TExecContext &ctx, size_t index, const std::vector<TLineBlockPtr> &blocks)
{
    const auto [first, last] = ctx.Lines.ReplaceLine(index, blocks);
    RunLinesReplaced(e, ctx, index, first, last);
}

} // namespace

void ExpandIncludeLine(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string written = includeName(ctx.Line);
    if (written.empty())
        return;
    const size_t index = static_cast<size_t>(ctx.LineIndex);
    if (index >= ctx.Lines.size())
        return;
    TIncludeOrigins &includes = ControlFlow(e).Includes;
    if (includes.Script.empty())
        includes.Script = scriptKey(e);
    const int parent = ctx.Lines.OriginAt(index);
    if (std::vector<std::string> marker = {ctx.Lines[index]}; refusedName(e, marker, 0, written)) {
        replaceLine(e, ctx, index, {markerBlock(ctx.Lines, index, std::move(marker))});
        return;
    }

    const std::string path = resolveInLoop(e, written);
    if (path.empty()) {
        replaceLine(
            e, ctx, index,
            {markerBlock(ctx.Lines, index,
                         {"Message \"File " + written + " not found!!\"",
                          "; !! Included file " + ExtractFileName(BackslashToSlash(written)) + " not found !!"})});
        // The message line now stands where the include was: it runs next.
        --ctx.LineIndex;
        return;
    }
    const std::string key = canonical(path);
    std::string reason = refusal(includes, parent, key);
    std::vector<std::string> included;
    if (!reason.empty() || !loadIncluded(path, ctx.Lines.size(), included, reason)) {
        std::vector<std::string> marker = {ctx.Lines[index]};
        markRefused(e, marker, 0, path, reason);
        replaceLine(e, ctx, index, {markerBlock(ctx.Lines, index, std::move(marker))});
        return;
    }
    includes.Files.push_back({key, parent, depthOf(includes, parent) + 1});
    // Only the lines it brings can hold protected values not yet restored;
    // the key is read only when one of them holds a mark.
    if (std::any_of(included.begin(), included.end(),
                    [](const std::string &line) { return line.find(kProtectMark) != std::string::npos; }))
        UnprotectLines(included, 0, static_cast<int>(included.size()), ProtectKey());
    auto brought = std::make_shared<TLineBlock>(std::move(included));
    brought->Origin = static_cast<int>(includes.Files.size()) - 1;
    brought->FirstPageLine = 0;
    replaceLine(e, ctx, index,
                {markerBlock(ctx.Lines, index, {"; Included file " + ExtractFileName(path) + "..."}), brought});
}

// ---------------------------------------------------------------------------
// Protected password values

std::string ProtectKey()
{
    TIniFile ini(JoinPath(ConfigDir(), "kestrun.ini"));
    std::string key = ini.ReadString("Security", "ProtectKey", kDefaultProtectKey);
    return key.empty() ? std::string(kDefaultProtectKey) : key;
}

namespace {

// Only the value of a password line is ever protected; other lines may hold
// bytes 255 as data and stay as they are.
bool isPasswordLine(const std::string &textBeforeMark)
{
    std::string head;
    for (char c : Trim(textBeforeMark))
        if (c != ' ')
            head += c;
    head = UpperCase(head);
    return head.rfind("PASSWORD=", 0) == 0 || head.rfind("DIALLOGINPASSWORD=", 0) == 0;
}

bool isCipherText(const std::string &hex)
{
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

void UnprotectLines(std::vector<std::string> &lines, int firstIndex, const std::string &key)
{
    UnprotectLines(lines, firstIndex, static_cast<int>(lines.size()), key);
}

void UnprotectLines(std::vector<std::string> &lines, int firstIndex, int endIndex, const std::string &key)
{
    const size_t end = std::min(lines.size(), static_cast<size_t>(std::max(endIndex, 0)));
    for (size_t i = static_cast<size_t>(std::max(firstIndex, 0)); i < end; ++i) {
        std::string &line = lines[i];
        const size_t first = line.find(kProtectMark);
        if (first == std::string::npos)
            continue;
        const size_t second = line.find(kProtectMark, first + 1);
        if (second == std::string::npos || !isPasswordLine(line.substr(0, first)))
            continue;
        const std::string segment = line.substr(first + 1, second - first - 1);
        // A segment that is no cipher text the editor wrote is kept as
        // written: the value may have been typed in by hand.
        std::string value = segment;
        if (isCipherText(segment)) {
            try {
                value = DecryptHexToString(segment, key);
            } catch (const std::exception &) {
                value = segment;
            }
        }
        line = line.substr(0, first) + value + line.substr(second + 1);
    }
}

void UnprotectLines(std::vector<std::string> &lines, int firstIndex)
{
    UnprotectLines(lines, firstIndex, ProtectKey());
}

void PrepareScriptLines(TScriptKestrun &engine, std::vector<std::string> &lines)
{
    ExpandIncludes(engine, lines);
    UnprotectLines(lines, 0);
}

} // namespace kestrun
