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

// What each line of a block is to the lookups, found once per block.
struct TBlockFlow
{
    enum LineKind : uint8_t { lkOther, lkIf, lkElse, lkEndif, lkLabel, lkNext, lkFunction };
    std::vector<uint8_t> Kinds;
};
const TBlockFlow &BlockFlow(const TLineBlock &block);

// The lookups over one version of a run's lines. They hold positions, not
// indexes, so lines inserted by an include move none of them: an include
// only adds what the new lines bring.
struct TFlowIndex
{
    explicit TFlowIndex(const TScriptLines &lines);

    // The first line of each label, by its upper-cased trimmed text (":" included).
    int FindLabel(const TScriptLines &lines, const std::string &label) const;
    int SkipToEndif(const TScriptLines &lines, int index);
    int SkipToElseOrEndif(const TScriptLines &lines, int index);
    // The first line at or behind from whose trimmed, lower-cased text is
    // "next " + the lower-cased variable; -1 when there is none.
    int FindNext(const TScriptLines &lines, int from, const std::string &variable) const;

    // The pieces from first up to (not including) last of lines (now stamped
    // as lines are) are new: the lookups take in their lines and nothing else.
    void LinesInserted(const TScriptLines &lines, std::size_t first, std::size_t last);

    std::uint64_t SourceStamp; // the lines it describes (TScriptLines::Stamp)
    std::unordered_map<std::string, TLinePos> Labels;
    std::unordered_map<std::string, std::vector<TLinePos>> NextLines; // in line order
    // Block searches found so far, by the line searched from; an answer holds
    // while no IF, ELSE or ENDIF line came in after it was found.
    struct Answer
    {
        std::uint64_t Generation;
        TLinePos Line; // none: the search ran to the end
    };
    std::unordered_map<std::uint64_t, Answer> EndifOf, ElseOrEndifOf;
    std::uint64_t BlockGeneration = 0;

private:
    void take(const TScriptLines &lines, std::size_t first, std::size_t last, bool inserted);
};

// The control-flow state of one call of the line loop.
struct TFlowState
{
    std::shared_ptr<TFlowIndex> Index;
};

TFlowState &FlowState(TExecContext &ctx);
TFlowIndex &FlowIndexOf(TScriptKestrun &engine, TExecContext &ctx);
// Line index of the run gave way to the pieces from first up to (not
// including) last: the lookups, the run's FOR lines, FScriptLines and the
// function index follow; costs in proportion to the new lines, not to the
// script.
void RunLinesReplaced(TScriptKestrun &engine, TExecContext &ctx, std::size_t index, std::size_t first,
                      std::size_t last);

std::string TrimUpper(const std::string &line);
std::string TrimLower(const std::string &line);

} // namespace kestrun
