#pragma once
// Lookups over one run's lines, shared by the control-flow files only.
// Every jump of a running script asks one of them, so they are built once
// per list of lines and answered from tables, never by scanning again.

#include "engine/script_lines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrun {

class TScriptKestrun;
struct TExecContext;

struct TFlowIndex
{
    explicit TFlowIndex(const TScriptLines &lines);

    // The first line of each label, by its upper-cased trimmed text (":" included).
    int FindLabel(const std::string &label) const;
    int SkipToEndif(int index);
    int SkipToElseOrEndif(int index);
    // The first line at or behind from whose trimmed, lower-cased text is
    // "next " + the lower-cased variable; -1 when there is none.
    int FindNext(int from, const std::string &variable) const;

    // count lines were inserted at index at of lines (now stamped stamp):
    // the lookups follow without looking at the other lines again.
    void LinesInserted(std::size_t at, std::size_t count, const TScriptLines &lines);

    std::uint64_t SourceStamp; // the lines it describes (TScriptLines::Stamp)
    enum LineKind : uint8_t { lkOther, lkIf, lkElse, lkEndif };
    std::vector<uint8_t> Kinds;
    std::unordered_map<std::string, int> Labels;
    std::unordered_map<std::string, std::vector<int>> NextLines;
    // Answers found so far, -1 where not yet asked.
    std::vector<int> EndifOf, ElseOrEndifOf;
};

// The control-flow state of one call of the line loop.
struct TFlowState
{
    std::shared_ptr<TFlowIndex> Index;
    // For each line, the include that brought it (an index into the run's
    // TIncludeOrigins) or -1 for the script's own lines; empty until an
    // #INCLUDE runs in the line loop.
    std::vector<int> IncludeOrigin;
};

TFlowState &FlowState(TExecContext &ctx);
TFlowIndex &FlowIndexOf(TScriptKestrun &engine, TExecContext &ctx);
// After count lines were inserted at index at (no other line changed its
// kind): the lookups follow, FScriptLines follows the run's lines and the
// function index takes in the new lines; costs in proportion to count, not
// to the script.
void RunLinesInserted(TScriptKestrun &engine, TExecContext &ctx, std::size_t at, std::size_t count);

std::string TrimUpper(const std::string &line);
std::string TrimLower(const std::string &line);

} // namespace kestrun
