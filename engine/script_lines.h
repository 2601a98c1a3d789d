#pragma once
// The lines of a run, shared instead of copied, and kept in blocks so that
// an #INCLUDE reached by the line loop costs what it brings in, not what
// the script holds.
//
// A block is a stretch of lines that never changes once made: the script as
// loaded, a file an include brought in, the comment an include line became.
// The lines of a run are a list of pieces, each a range of one block; an
// include splits the piece holding its line and puts the new blocks between
// the halves, so no line behind it moves. What is worked out from a line's
// own text (the executor's preparation, the control-flow kinds) is kept with
// its block and stays right through every include.
//
// A nested run (a user function, a label) shares the piece list of its
// caller; the first change copies the list only while someone else still
// shares it, so a nested run that includes a file never changes its caller's
// lines. The copy holds one entry per piece, never a line.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrun {

struct TPreparedLines; // the executor's, per block
struct TBlockFlow;     // the control-flow kinds, per block

struct TLineBlock
{
    explicit TLineBlock(std::vector<std::string> lines)
        : Lines(std::move(lines))
        , Serial(NextSerial())
    { }

    std::vector<std::string> Lines;
    // The include that brought the lines (an index into the run's include
    // origins), -1 for the script's own; Origins instead when they differ.
    int Origin = -1;
    std::vector<int> Origins;
    // The host page's line number of each line (the debugger's numbers):
    // FirstPageLine counting up, 0 for none (lines an include brought in);
    // PageLines instead when given line by line.
    int FirstPageLine = 1;
    std::vector<int> PageLines;
    // Never reused, unlike an address: a position names its block by it.
    const std::uint64_t Serial;

    // Made from the lines on first use and kept for the block's life.
    mutable std::shared_ptr<TPreparedLines> Prepared;
    mutable std::shared_ptr<TBlockFlow> Flow;

    int OriginAt(std::size_t offset) const { return Origins.empty() ? Origin : Origins[offset]; }
    int PageLineAt(std::size_t offset) const
    {
        if (!PageLines.empty())
            return PageLines[offset];
        return FirstPageLine == 0 ? 0 : FirstPageLine + static_cast<int>(offset);
    }

    static std::uint64_t NextSerial()
    {
        static std::uint64_t last = 0;
        return ++last;
    }
};

using TLineBlockPtr = std::shared_ptr<const TLineBlock>;

// A line named by its block and its place there: it stays right while lines
// are inserted before it, where an index would have to move.
struct TLinePos
{
    std::uint64_t Block = 0; // the block's Serial; 0 for none
    std::size_t Offset = 0;
    bool Valid() const { return Block != 0; }
};

class TScriptLines
{
public:
    TScriptLines() = default;
    TScriptLines(std::vector<std::string> lines) { assign(std::make_shared<TLineBlock>(std::move(lines))); }
    TScriptLines(std::initializer_list<std::string> lines)
        : TScriptLines(std::vector<std::string>(lines))
    { }
    explicit TScriptLines(TLineBlockPtr block) { assign(std::move(block)); }

    std::size_t size() const { return rope_ ? rope_->Size : 0; }
    bool empty() const { return size() == 0; }

    // The block and offset of line index (below size()). Found from the piece
    // of the line before in constant time, else by a binary search.
    struct TLineRef
    {
        const TLineBlock *Block;
        std::size_t Offset;
    };
    TLineRef Locate(std::size_t index) const
    {
        const Rope &r = *rope_;
        std::size_t p = hint_;
        if (p >= r.Pieces.size() || index - r.Pieces[p].Start >= r.Pieces[p].Count)
            p = hint_ = pieceOf(index);
        const Piece &piece = r.Pieces[p];
        return {piece.Block.get(), piece.Begin + (index - piece.Start)};
    }
    const std::string &operator[](std::size_t index) const
    {
        const TLineRef ref = Locate(index);
        return ref.Block->Lines[ref.Offset];
    }
    int OriginAt(std::size_t index) const
    {
        const TLineRef ref = Locate(index);
        return ref.Block->OriginAt(ref.Offset);
    }
    int PageLineAt(std::size_t index) const
    {
        const TLineRef ref = Locate(index);
        return ref.Block->PageLineAt(ref.Offset);
    }
    TLinePos PosAt(std::size_t index) const
    {
        const TLineRef ref = Locate(index);
        return {ref.Block->Serial, ref.Offset};
    }
    // The index of a position in these lines; -1 when its line is not among them.
    long IndexOf(const TLinePos &pos) const
    {
        if (!rope_ || !pos.Valid())
            return -1;
        const Rope &r = *rope_;
        if (r.Pieces.size() != 1)
            return indexAmongPieces(pos);
        const Piece &piece = r.Pieces[0];
        if (piece.Block->Serial != pos.Block || pos.Offset - piece.Begin >= piece.Count)
            return -1;
        return static_cast<long>(pos.Offset - piece.Begin);
    }

    // The pieces, in order: for walks over many lines.
    struct Piece
    {
        TLineBlockPtr Block;
        std::size_t Begin = 0; // offset in the block
        std::size_t Count = 0;
        std::size_t Start = 0; // index of its first line in these lines
    };
    const std::vector<Piece> &Pieces() const { return rope_ ? rope_->Pieces : noPieces(); }
    std::size_t PieceOf(std::size_t index) const { return pieceOf(index); }

    // All lines as one list: a block's own list while the lines are one
    // whole block, else a list made on first use (in proportion to the
    // script: for the rare callers that need one).
    const std::vector<std::string> &View() const
    {
        if (!rope_)
            return noLines();
        const Rope &r = *rope_;
        if (r.Pieces.size() == 1 && r.Pieces[0].Begin == 0 && r.Pieces[0].Count == r.Pieces[0].Block->Lines.size())
            return r.Pieces[0].Block->Lines;
        return joined();
    }
    operator const std::vector<std::string> &() const { return View(); }
    auto begin() const { return View().begin(); }
    auto end() const { return View().end(); }

    // Line index gives way to the lines of blocks (none: it is removed).
    // Costs in proportion to the pieces, never to the lines. Returns the
    // pieces that hold the new lines: from first up to (not including) second.
    std::pair<std::size_t, std::size_t> ReplaceLine(std::size_t index, const std::vector<TLineBlockPtr> &blocks);

    // Equal stamps mean the same lines, unchanged: no two versions of any
    // lines ever share a stamp.
    std::uint64_t Stamp() const { return rope_ ? rope_->Stamp : 0; }
    bool SharedWith(const TScriptLines &other) const { return rope_ && rope_ == other.rope_; }

    friend bool operator==(const TScriptLines &a, const TScriptLines &b)
    {
        return a.Stamp() == b.Stamp() || a.View() == b.View();
    }

private:
    struct Rope
    {
        std::vector<Piece> Pieces;
        std::size_t Size = 0;
        std::uint64_t Stamp = 0;
        // Each block's pieces, by their offsets; only while there are several pieces.
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> PiecesOf;
        mutable std::shared_ptr<const std::vector<std::string>> Flat;
    };

    void assign(TLineBlockPtr block)
    {
        rope_ = std::make_shared<Rope>();
        rope_->Stamp = TLineBlock::NextSerial();
        if (!block->Lines.empty()) {
            rope_->Size = block->Lines.size();
            rope_->Pieces.push_back({std::move(block), 0, rope_->Size, 0});
        }
    }

    static void enterPieces(Rope &r, std::size_t p, std::size_t count, std::uint64_t replacedBlock);
    long indexAmongPieces(const TLinePos &pos) const;
    const std::vector<std::string> &joined() const;
    std::size_t pieceOf(std::size_t index) const;

    static const std::vector<std::string> &noLines()
    {
        static const std::vector<std::string> none;
        return none;
    }
    static const std::vector<Piece> &noPieces()
    {
        static const std::vector<Piece> none;
        return none;
    }

    std::shared_ptr<Rope> rope_;
    mutable std::size_t hint_ = 0; // the piece found last
};

} // namespace kestrun
