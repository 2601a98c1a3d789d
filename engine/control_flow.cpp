// Labels, GOTO, GOSUB/RETURN, IF/ELSE, FOR/NEXT/BREAK, user functions,
// ENDSCRIPT and ONCLOSEGOSUB: the commands that move the line index.

#include "engine/control_flow.h"

#include "common/text.h"
#include "engine/command_table.h"
#include "engine/control_flow_detail.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kestrun {

// ---------------------------------------------------------------------------
// Line lookups

std::string TrimUpper(const std::string &line) { return UpperCase(Trim(line)); }
std::string TrimLower(const std::string &line) { return LowerCase(Trim(line)); }

namespace {

std::string labelKey(const std::string &label)
{
    std::string key = Trim(label);
    if (key.empty() || key[0] != ':')
        key.insert(key.begin(), ':');
    return UpperCase(key);
}

TBlockFlow::LineKind kindOf(const std::string &upper)
{
    if (upper.rfind("IF ", 0) == 0)
        return TBlockFlow::lkIf;
    if (upper.rfind("ENDIF", 0) == 0)
        return TBlockFlow::lkEndif;
    if (upper.rfind("ELSE", 0) == 0)
        return TBlockFlow::lkElse;
    if (!upper.empty() && upper[0] == ':')
        return TBlockFlow::lkLabel;
    if (upper.rfind("NEXT ", 0) == 0)
        return TBlockFlow::lkNext;
    if (upper.rfind("FUNCTION ", 0) == 0)
        return TBlockFlow::lkFunction;
    return TBlockFlow::lkOther;
}

// Calls visit(index, kind) for the lines from index from on, piece by piece,
// until it returns true; the index it stopped at, else the line count.
template <class Visit>
int walkKinds(const TScriptLines &lines, int from, Visit visit)
{
    const size_t count = lines.size();
    const size_t begin = static_cast<size_t>(std::max(from, 0));
    if (begin >= count)
        return static_cast<int>(count);
    const auto &pieces = lines.Pieces();
    for (size_t p = lines.PieceOf(begin); p < pieces.size(); ++p) {
        const TScriptLines::Piece &piece = pieces[p];
        const std::vector<uint8_t> &kinds = BlockFlow(*piece.Block).Kinds;
        const size_t skip = begin > piece.Start ? begin - piece.Start : 0;
        for (size_t k = piece.Begin + skip; k < piece.Begin + piece.Count; ++k) {
            const int index = static_cast<int>(piece.Start + (k - piece.Begin));
            if (visit(index, kinds[k]))
                return index;
        }
    }
    return static_cast<int>(count);
}

// Both block searches look only at the beginning of lines: a line beginning
// "IF " opens a block even when no ENDIF follows it.
int scanToEndif(const TScriptLines &lines, int index)
{
    int depth = 0;
    return walkKinds(lines, index + 1, [&depth](int, uint8_t kind) {
        if (kind == TBlockFlow::lkIf)
            ++depth;
        else if (kind == TBlockFlow::lkEndif && depth-- == 0)
            return true;
        return false;
    });
}

int scanToElseOrEndif(const TScriptLines &lines, int index)
{
    int depth = 0;
    const int found = walkKinds(lines, index + 1, [&depth](int, uint8_t kind) {
        if (kind == TBlockFlow::lkIf)
            ++depth;
        else if (kind == TBlockFlow::lkElse && depth == 0)
            return true;
        else if (kind == TBlockFlow::lkEndif && depth-- == 0)
            return true;
        return false;
    });
    return found < static_cast<int>(lines.size()) ? found : scanToEndif(lines, index);
}

std::uint64_t answerKey(const TLinePos &pos) { return (pos.Block << 32) ^ static_cast<std::uint64_t>(pos.Offset); }

} // namespace

const TBlockFlow &BlockFlow(const TLineBlock &block)
{
    if (!block.Flow) {
        auto flow = std::make_shared<TBlockFlow>();
        flow->Kinds.reserve(block.Lines.size());
        for (const std::string &line : block.Lines)
            flow->Kinds.push_back(kindOf(TrimUpper(line)));
        block.Flow = std::move(flow);
    }
    return *block.Flow;
}

TFlowIndex::TFlowIndex(const TScriptLines &lines)
    : SourceStamp(lines.Stamp())
{
    take(lines, 0, lines.Pieces().size(), false);
}

void TFlowIndex::take(const TScriptLines &lines, std::size_t first, std::size_t last, bool inserted)
{
    const auto &pieces = lines.Pieces();
    for (size_t p = first; p < last; ++p) {
        const TScriptLines::Piece &piece = pieces[p];
        const std::vector<uint8_t> &kinds = BlockFlow(*piece.Block).Kinds;
        for (size_t k = piece.Begin; k < piece.Begin + piece.Count; ++k) {
            const uint8_t kind = kinds[k];
            const TLinePos pos{piece.Block->Serial, k};
            const long index = static_cast<long>(piece.Start + (k - piece.Begin));
            if (kind == TBlockFlow::lkLabel) {
                auto [it, added] = Labels.emplace(TrimUpper(piece.Block->Lines[k]), pos);
                // The first line of a label wins.
                if (!added && inserted && lines.IndexOf(it->second) > index)
                    it->second = pos;
            } else if (kind == TBlockFlow::lkNext) {
                std::vector<TLinePos> &list = NextLines[TrimLower(piece.Block->Lines[k])];
                auto at = !inserted
                    ? list.end()
                    : std::lower_bound(list.begin(), list.end(), index,
                                       [&lines](const TLinePos &line, long i) { return lines.IndexOf(line) < i; });
                list.insert(at, pos);
            } else if (inserted && kind != TBlockFlow::lkOther && kind != TBlockFlow::lkFunction) {
                // New IF, ELSE or ENDIF lines can pair differently.
                ++BlockGeneration;
            }
        }
    }
}

void TFlowIndex::LinesInserted(const TScriptLines &lines, std::size_t first, std::size_t last)
{
    take(lines, first, last, true);
    SourceStamp = lines.Stamp();
}

int TFlowIndex::FindLabel(const TScriptLines &lines, const std::string &label) const
{
    auto it = Labels.find(labelKey(label));
    return it == Labels.end() ? -1 : static_cast<int>(lines.IndexOf(it->second));
}

namespace {

int cachedSearch(std::unordered_map<std::uint64_t, TFlowIndex::Answer> &answers, std::uint64_t generation,
                 const TScriptLines &lines, int index, int (*scan)(const TScriptLines &, int))
{
    if (index < 0 || static_cast<size_t>(index) >= lines.size())
        return scan(lines, index);
    TFlowIndex::Answer &answer = answers[answerKey(lines.PosAt(static_cast<size_t>(index)))];
    if (answer.Generation == generation + 1) {
        if (!answer.Line.Valid())
            return static_cast<int>(lines.size());
        const long found = lines.IndexOf(answer.Line);
        if (found >= 0)
            return static_cast<int>(found);
    }
    const int found = scan(lines, index);
    answer.Generation = generation + 1; // 0 is a new entry's
    answer.Line = static_cast<size_t>(found) < lines.size() ? lines.PosAt(static_cast<size_t>(found)) : TLinePos{};
    return found;
}

} // namespace

int TFlowIndex::SkipToEndif(const TScriptLines &lines, int index)
{
    return cachedSearch(EndifOf, BlockGeneration, lines, index, scanToEndif);
}

int TFlowIndex::SkipToElseOrEndif(const TScriptLines &lines, int index)
{
    return cachedSearch(ElseOrEndifOf, BlockGeneration, lines, index, scanToElseOrEndif);
}

int TFlowIndex::FindNext(const TScriptLines &lines, int from, const std::string &variable) const
{
    auto it = NextLines.find("next " + LowerCase(variable));
    if (it == NextLines.end())
        return -1;
    auto at = std::lower_bound(it->second.begin(), it->second.end(), static_cast<long>(from),
                               [&lines](const TLinePos &line, long i) { return lines.IndexOf(line) < i; });
    return at == it->second.end() ? -1 : static_cast<int>(lines.IndexOf(*at));
}

namespace {

// A label looked for once, outside the line loop: the label lines alone are
// compared, and the lines are never joined into one list.
int findLabelLine(const TScriptLines &lines, const std::string &label)
{
    const std::string key = labelKey(label);
    const int found = walkKinds(lines, 0, [&lines, &key](int index, uint8_t kind) {
        return kind == TBlockFlow::lkLabel && TrimUpper(lines[static_cast<size_t>(index)]) == key;
    });
    return found < static_cast<int>(lines.size()) ? found : -1;
}

} // namespace

int FindLabel(const std::vector<std::string> &lines, const std::string &label)
{
    const std::string key = labelKey(label);
    for (size_t i = 0; i < lines.size(); ++i)
        if (TrimUpper(lines[i]) == key)
            return static_cast<int>(i);
    return -1;
}

int SkipToEndif(const std::vector<std::string> &lines, int index) { return scanToEndif(TScriptLines(lines), index); }

int SkipToElseOrEndif(const std::vector<std::string> &lines, int index)
{
    return scanToElseOrEndif(TScriptLines(lines), index);
}

// ---------------------------------------------------------------------------
// Engine state

TControlFlowState &ControlFlow(TScriptKestrun &engine)
{
    if (!engine.FControlFlow)
        engine.FControlFlow = std::make_shared<TControlFlowState>();
    return *engine.FControlFlow;
}

TFlowState &FlowState(TExecContext &ctx)
{
    if (!ctx.Flow)
        ctx.Flow = std::make_shared<TFlowState>();
    return *ctx.Flow;
}

// Nested runs share their caller's lines, so the lookups of the lines seen
// last are kept and reused while the lines are the same, unchanged.
TFlowIndex &FlowIndexOf(TScriptKestrun &engine, TExecContext &ctx)
{
    TFlowState &flow = FlowState(ctx);
    if (!flow.Index) {
        TControlFlowState &cf = ControlFlow(engine);
        if (cf.LastIndex && cf.LastIndex->SourceStamp == ctx.Lines.Stamp())
            flow.Index = cf.LastIndex;
        else
            flow.Index = cf.LastIndex = std::make_shared<TFlowIndex>(ctx.Lines);
    }
    return *flow.Index;
}

namespace {

// Rebuilt rather than added to, so that the index never keeps the line
// positions of lines that are gone.
void rebuildFunctionIndex(TControlFlowState &cf, const TScriptLines &lines)
{
    cf.FunctionIndex.Clear();
    cf.FunctionIndex.BuildIndex(lines);
    ++cf.IndexGeneration;
}

} // namespace

void RunLinesReplaced(TScriptKestrun &engine, TExecContext &ctx, std::size_t index, std::size_t first, std::size_t last)
{
    TControlFlowState &cf = ControlFlow(engine);
    TFlowState &flow = FlowState(ctx);
    // Lookups that another run still uses describe its lines: they stay as
    // they are, and this run finds its own again.
    const long holders = flow.Index ? flow.Index.use_count() - (cf.LastIndex == flow.Index ? 1 : 0) : 0;
    if (holders == 1)
        flow.Index->LinesInserted(ctx.Lines, first, last);
    else
        flow.Index.reset();
    // The run's loops whose FOR line stands behind the replaced line move with it.
    const auto &pieces = ctx.Lines.Pieces();
    size_t added = 0;
    for (size_t p = first; p < last; ++p)
        added += pieces[p].Count;
    const int shift = static_cast<int>(added) - 1;
    for (TForLoopRecord &entry : ctx.ForTable)
        if (entry.InUse && entry.ForLine > static_cast<int>(index))
            entry.ForLine += shift;
    engine.FScriptLines = ctx.Lines;
    cf.FunctionIndex.LinesInserted(ctx.Lines, first, last);
    ++cf.IndexGeneration;
}

namespace {

bool callFunctionHook(TScriptKestrun &engine, const std::string &name, const std::string &, TValue &result)
{
    if (!FunctionIndex(engine).Find(Trim(name)))
        return false;
    result = engine.CallFunction(Trim(name));
    return true;
}

} // namespace

void ControlFlowRunStart(TScriptKestrun &engine, TScriptLines &lines)
{
    TControlFlowState &cf = ControlFlow(engine);
    cf.GosubStack.Clear();
    // Only the run-start includes made just before for these lines count;
    // origins left by an earlier run describe other lines.
    if (!cf.Includes.Fresh || cf.Includes.StartLineOrigin.size() != lines.size())
        cf.Includes = TIncludeOrigins{};
    cf.Includes.Fresh = false;
    TakeRunStartLineInfo(engine, lines, std::move(cf.Includes.StartLineOrigin));
    cf.Includes.StartLineOrigin.clear();
    // A second run on the same engine must never find the functions of the first.
    rebuildFunctionIndex(cf, lines);
    if (!engine.CallFunctionHook)
        engine.CallFunctionHook = callFunctionHook;
}

// ---------------------------------------------------------------------------
// GOSUB stack

void TGosubList::Push(TScriptKestrun &engine, int lineIndex, TLinePos line)
{
    items_.push_back({lineIndex, line});
    numbers_ = &engine.NumericMirror();
    Variables().OpenFrame();
    numbers_->OpenFrame();
}

int TGosubList::Pop(TScriptKestrun &engine)
{
    if (items_.empty())
        return -1;
    const int line = items_.back().ReturnLine;
    items_.pop_back();
    Variables().CloseFrame();
    engine.NumericMirror().CloseFrame();
    return line;
}

void TGosubList::Clear()
{
    items_.clear();
    Variables().ClearFrames();
    if (numbers_)
        numbers_->ClearFrames();
}

void TGosubList::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("TGosubList index out of range");
    items_.erase(items_.begin() + index);
    Variables().DropFrame(index);
    if (numbers_)
        numbers_->DropFrame(index);
}

// ---------------------------------------------------------------------------
// Function index

namespace {

// The functions among the lines of pieces first up to last, in line order.
template <class Add>
void functionLines(const TScriptLines &lines, std::size_t first, std::size_t last, Add add)
{
    const auto &pieces = lines.Pieces();
    for (size_t p = first; p < last; ++p) {
        const TScriptLines::Piece &piece = pieces[p];
        const std::vector<uint8_t> &kinds = BlockFlow(*piece.Block).Kinds;
        for (size_t k = piece.Begin; k < piece.Begin + piece.Count; ++k)
            if (kinds[k] == TBlockFlow::lkFunction)
                add(TFunctionItem{Trim(Trim(piece.Block->Lines[k]).substr(8)),
                                  static_cast<int>(piece.Start + (k - piece.Begin)),
                                  {piece.Block->Serial, k}});
    }
}

} // namespace

void TFunctionList::BuildIndex(const TScriptLines &lines)
{
    functionLines(lines, 0, lines.Pieces().size(), [this](TFunctionItem item) {
        byName_.emplace(LowerCase(item.FunctionName), static_cast<int>(items_.size()));
        items_.push_back(std::move(item));
    });
}

void TFunctionList::LinesInserted(const TScriptLines &lines, std::size_t first, std::size_t last)
{
    functionLines(lines, first, last, [this, &lines](TFunctionItem item) {
        auto [it, added] = byName_.emplace(LowerCase(item.FunctionName), static_cast<int>(items_.size()));
        // When two functions share a name, the first in line order still wins.
        if (!added && LineOf(lines, items_[static_cast<size_t>(it->second)]) > item.FirstLine)
            it->second = static_cast<int>(items_.size());
        items_.push_back(std::move(item));
    });
}

int TFunctionList::LineOf(const TScriptLines &lines, const TFunctionItem &item)
{
    const long index = lines.IndexOf(item.Line);
    return index >= 0 ? static_cast<int>(index) : item.FirstLine;
}

int TFunctionList::IndexOf(const std::string &name) const
{
    if (items_.empty())
        return -1;
    auto it = byName_.find(LowerCase(name));
    return it == byName_.end() ? -1 : it->second;
}

const TFunctionItem *TFunctionList::Find(const std::string &name) const
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &items_[static_cast<size_t>(index)];
}

void TFunctionList::Clear()
{
    items_.clear();
    byName_.clear();
}

// ---------------------------------------------------------------------------
// Nested runs

namespace {

// A nested run shares the script lines; whatever it does to them (an
// #INCLUDE changes its own copy), the caller's lines come back afterwards,
// also when it raises.
class NestedRun
{
public:
    NestedRun(TScriptKestrun &engine, TControlFlowState &cf)
        : engine_(engine)
        , cf_(cf)
        , saved_(engine.FScriptLines)
        , generation_(cf.IndexGeneration)
    {
        ++cf_.NestedRuns;
    }
    ~NestedRun()
    {
        --cf_.NestedRuns;
        engine_.FScriptLines = std::move(saved_);
        // An #INCLUDE inside the nested run indexed its own lines.
        if (cf_.IndexGeneration != generation_)
            rebuildFunctionIndex(cf_, engine_.FScriptLines);
    }
    NestedRun(const NestedRun &) = delete;
    NestedRun &operator=(const NestedRun &) = delete;

    const TScriptLines &Lines() const { return saved_; }

private:
    TScriptKestrun &engine_;
    TControlFlowState &cf_;
    TScriptLines saved_;
    unsigned long long generation_;
};

bool nestingAllowed(TScriptKestrun &engine, TControlFlowState &cf, const std::string &what)
{
    if (cf.NestedRuns < kMaxNestedRuns)
        return true;
    engine.SetSuccess(false);
    engine.AddLogLine(
        lkError, "   ---> Error: " + what + " not run: more than " + std::to_string(kMaxNestedRuns) + " nested runs.");
    return false;
}

} // namespace

void TScriptKestrun::RunFromLabel(const std::string &label)
{
    TControlFlowState &cf = ControlFlow(*this);
    int start = findLabelLine(FScriptLines, label);
    if (start < 0 || !nestingAllowed(*this, cf, "Label \"" + label + "\""))
        return;
    NestedRun run(*this, cf);
    ExecuteLines(start, 1, run.Lines());
}

TValue TScriptKestrun::CallFunction(const std::string &name)
{
    TControlFlowState &cf = ControlFlow(*this);
    const TFunctionItem *item = cf.FunctionIndex.Find(name);
    if (!item || !nestingAllowed(*this, cf, "Function \"" + name + "\""))
        return TValue();
    int start = TFunctionList::LineOf(FScriptLines, *item);

    // The caller's variables take back their values (a variable the function
    // created stays), and so do the evaluator's numbers: a function's own
    // FOR i leaves the caller's i as it was. The stores log what the call
    // changes, so a call costs nothing in proportion to them. A call ended
    // by an error puts nothing back.
    struct CallFrames
    {
        explicit CallFrames(TParser &numbers)
            : numbers(numbers)
        {
            Variables().OpenCallFrame();
            numbers.OpenCallFrame();
        }
        ~CallFrames()
        {
            if (open)
                Close(false);
        }
        void Close(bool restore)
        {
            open = false;
            Variables().CloseCallFrame(restore);
            numbers.CloseCallFrame(restore);
        }
        TParser &numbers;
        bool open = true;
    } frames(NumericMirror());
    TValue result;
    {
        NestedRun run(*this, cf);
        ExecuteLines(start, 1, run.Lines(), &result);
    }
    frames.Close(true);
    return result;
}

// ---------------------------------------------------------------------------
// Commands

namespace {

int lineCount(const TExecContext &ctx) { return static_cast<int>(ctx.Lines.size()); }

void jumpToLabel(TScriptKestrun &e, TExecContext &ctx)
{
    const int target = FlowIndexOf(e, ctx).FindLabel(ctx.Lines, ctx.FirstArgument);
    if (target < 0) {
        e.AddLogLine(lkError, "   ---> Error: GOTO Label \"" + ctx.FirstArgument + "\" not found.");
        return;
    }
    ctx.LineIndex = target;
}

void doGoto(TScriptKestrun &e, TExecContext &ctx) { jumpToLabel(e, ctx); }

void doGosub(TScriptKestrun &e, TExecContext &ctx)
{
    TGosubList &stack = GosubStack(e);
    if (stack.GetCount() >= kMaxGosubDepth) {
        // A GOSUB that never returns is a runaway script: the whole run ends
        // (nested runs and NODIALOGS included), and nothing is left waiting.
        stack.Clear();
        throw ERunEnds("GOSUB nested deeper than " + std::to_string(kMaxGosubDepth) + " levels, the run ends.");
    }
    stack.Push(e, ctx.LineIndex, ctx.Lines.PosAt(static_cast<size_t>(ctx.LineIndex)));
    jumpToLabel(e, ctx);
}

void doReturn(TScriptKestrun &e, TExecContext &ctx)
{
    TGosubList &stack = GosubStack(e);
    // Back to the GOSUB line where it stands now: an include since may have
    // moved it.
    const TLinePos from = stack.GetCount() > 0 ? stack.GetItem(stack.GetCount() - 1).Line : TLinePos{};
    int line = stack.Pop(e);
    if (line >= 0) {
        if (const long moved = ctx.Lines.IndexOf(from); moved >= 0)
            line = static_cast<int>(moved);
        ctx.LineIndex = line;
        e.AddLogLine(lkExecution, "   ---> RETURN: Returning back to line " + std::to_string(line));
        return;
    }
    if (ctx.Mode != 0) {
        ctx.LineIndex = lineCount(ctx);
        return;
    }
    e.AddLogLine(lkError, "   ---> Error: Return without preceeding \"GoSub\"");
}

void doIf(TScriptKestrun &e, TExecContext &ctx)
{
    int relation = relNone;
    const std::string condition = ctx.Line.size() > 3 ? ctx.Line.substr(3) : std::string();
    if (!EvaluateCondition(e, condition, relation))
        ctx.LineIndex = FlowIndexOf(e, ctx).SkipToElseOrEndif(ctx.Lines, ctx.LineIndex);
}

void doElse(TScriptKestrun &e, TExecContext &ctx)
{
    ctx.LineIndex = FlowIndexOf(e, ctx).SkipToEndif(ctx.Lines, ctx.LineIndex);
}

// --- FOR table ---

int freeEntry(const TExecContext &ctx, int forLine)
{
    // A FOR line met again while its loop is still active was left by a
    // jump; its entry is taken over instead of filling the table.
    for (int i = 0; i < kForTableSize; ++i)
        if (ctx.ForTable[static_cast<size_t>(i)].InUse && ctx.ForTable[static_cast<size_t>(i)].ForLine == forLine)
            return i;
    for (int i = 0; i < kForTableSize; ++i)
        if (!ctx.ForTable[static_cast<size_t>(i)].InUse)
            return i;
    return -1;
}

int entryOf(const TExecContext &ctx, const std::string &variable)
{
    const std::string name = LowerCase(Trim(variable));
    for (int i = kForTableSize - 1; i >= 0; --i) {
        const TForLoopRecord &entry = ctx.ForTable[static_cast<size_t>(i)];
        if (entry.InUse && entry.LoopVariable == name)
            return i;
    }
    return -1;
}

void freeLoop(TForLoopRecord &entry)
{
    entry.InUse = 0;
    entry.LoopVariable.clear();
}

// The loop counter lives both in the store (code 2) and in the evaluator,
// under its upper-cased name when that is an evaluator name (empty if not).
std::string evaluatorName(const std::string &variable)
{
    std::string upper = UpperCase(Trim(variable));
    if (!TParser::IsValidVariableName(upper))
        upper.clear();
    return upper;
}

void setCounter(TScriptKestrun &e, const std::string &variable, const std::string &upper, double value)
{
    if (!upper.empty())
        e.NumericMirror().SetVariable(upper, value);
    if (value >= INT32_MIN && value <= INT32_MAX)
        e.SetIntegerVariable(variable, static_cast<int32_t>(value));
    else
        e.SetVariable(variable, TValue(value), vtInteger);
}

void setCounter(TScriptKestrun &e, const std::string &variable, double value)
{
    setCounter(e, variable, evaluatorName(variable), value);
}

double counterValue(TScriptKestrun &e, const std::string &variable, const std::string &upper)
{
    if (!upper.empty())
        return e.NumericMirror().GetVariable(upper);
    TVariable *v = Variables().FindVariable(variable);
    return v ? v->AsFloat() : 0.0;
}

struct ForLine
{
    std::string Variable;
    int32_t Start = 0;
    int32_t End = 0;
};

bool parseFor(const std::string &lower, ForLine &out)
{
    if (lower.rfind("for ", 0) != 0)
        return false;
    const size_t eq = lower.find('=');
    if (eq == std::string::npos || eq < 4)
        return false;
    out.Variable = Trim(lower.substr(4, eq - 4));
    if (out.Variable.empty())
        return false;
    // "to" is looked for behind the "=", so that a name such as "total"
    // is not taken for it.
    const size_t to = lower.find("to", eq + 1);
    if (to == std::string::npos)
        return false;
    const std::string startText = Trim(lower.substr(eq + 1, to - eq - 1));
    const std::string endText = to + 3 <= lower.size() ? Trim(lower.substr(to + 3)) : std::string();
    return TextToInt(startText, out.Start) && TextToInt(endText, out.End);
}

void loopEnds(TScriptKestrun &e, const std::string &variable)
{
    e.AddLogLine(lkExecution, "For Loop ends: " + variable);
}

void doFor(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string lower = TrimLower(ctx.Line);
    e.AddLogLine(lkExecution, "For loop statement starts: " + lower);
    ForLine loop;
    if (!parseFor(lower, loop)) {
        e.AddLogLine(lkError, "   ---> Error: FOR Loop problem !");
        return;
    }
    if (!e.IsNumericVariable(loop.Variable))
        e.SetNumericVariable(loop.Variable, loop.Start);
    if (loop.End < loop.Start) {
        // An empty range runs the body no time at all: on behind its NEXT.
        setCounter(e, loop.Variable, loop.Start);
        const int next = FlowIndexOf(e, ctx).FindNext(ctx.Lines, ctx.LineIndex, loop.Variable);
        loopEnds(e, loop.Variable);
        ctx.LineIndex = next < 0 ? lineCount(ctx) : next;
        return;
    }
    const int slot = freeEntry(ctx, ctx.LineIndex);
    if (slot < 0) {
        e.SetSuccess(false);
        e.AddLogLine(lkError,
                     "   ---> Error: FOR Loop problem ! More than " + std::to_string(kForTableSize) +
                         " loops are active.");
        return;
    }
    TForLoopRecord &entry = ctx.ForTable[static_cast<size_t>(slot)];
    entry.InUse = 1;
    entry.LoopVariable = loop.Variable;
    entry.EndValue = loop.End;
    entry.ForLine = ctx.LineIndex;
    setCounter(e, loop.Variable, loop.Start);
}

void doNext(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string variable = ctx.FirstArgument;
    const int slot = entryOf(ctx, variable);
    if (slot < 0) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Error: NEXT without an active FOR loop: " + variable);
        return;
    }
    TForLoopRecord &entry = ctx.ForTable[static_cast<size_t>(slot)];
    const std::string upper = evaluatorName(variable);
    const double value = counterValue(e, variable, upper) + 1;
    setCounter(e, variable, upper, value);
    if (static_cast<double>(entry.EndValue) >= std::trunc(value)) {
        ctx.LineIndex = entry.ForLine;
        return;
    }
    freeLoop(entry);
    loopEnds(e, variable);
}

void doBreak(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string variable = ctx.FirstArgument;
    e.AddLogLine(lkCommand, " " + ctx.Line);
    e.AddLogLine(lkExecution, "Break out of For Loop: " + variable);
    const int slot = entryOf(ctx, variable);
    if (slot >= 0)
        freeLoop(ctx.ForTable[static_cast<size_t>(slot)]);
    const int next = FlowIndexOf(e, ctx).FindNext(ctx.Lines, ctx.LineIndex, variable);
    ctx.LineIndex = next < 0 ? lineCount(ctx) : next;
}

void doEndScript(TScriptKestrun &e, TExecContext &ctx)
{
    e.AddLogLine(lkExecution, "   ---> Ending Script.");
    ctx.LineIndex = lineCount(ctx);
}

void doEndFunc(TScriptKestrun &, TExecContext &ctx) { ctx.LineIndex = lineCount(ctx); }

void doOnCloseGosub(TScriptKestrun &e, TExecContext &ctx) { e.SetOnCloseLabel(ctx.FirstArgument); }

void doInclude(TScriptKestrun &e, TExecContext &ctx) { ExpandIncludeLine(e, ctx); }

} // namespace

constexpr TCommandEntry kControlFlowCommands[] = {
    {cmdIf, doIf},
    {cmdGoto, doGoto},
    {cmdElse, doElse},
    {cmdInclude, doInclude},
    {cmdFor, doFor},
    {cmdNext, doNext},
    {cmdGosub, doGosub},
    {cmdReturn, doReturn},
    {cmdEndScript, doEndScript},
    {cmdBreak, doBreak},
    {cmdOnCloseGosub, doOnCloseGosub},
    {cmdEndFunc, doEndFunc},
};

void RegisterControlFlowCommands() { RegisterCommands(kControlFlowCommands); }

} // namespace kestrun
