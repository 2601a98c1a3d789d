// The piece list of a run's lines: what changes it and what walks it
// beyond the line loop's own fetch.

#include "engine/script_lines.h"

#include <algorithm>

namespace kestrun {

namespace {

using Piece = TScriptLines::Piece;

// The starts of the pieces from p on; the count of lines.
std::size_t renumber(std::vector<Piece> &pieces, std::size_t p)
{
    // Pieces from p begin where the piece before p ends. For example, if piece p-1 has Start 10
    // and Count 5, piece p starts at 15 and each later piece follows on. The final sum is the new
    // line count.
    std::size_t start = p == 0 ? 0 : pieces[p - 1].Start + pieces[p - 1].Count;
    for (std::size_t i = p; i < pieces.size(); ++i) {
        pieces[i].Start = start;
        start += pieces[i].Count;
    }
    return start;
}

} // namespace

std::pair<std::size_t, std::size_t> TScriptLines::ReplaceLine(std::size_t index,
                                                              const std::vector<TLineBlockPtr> &blocks)
{
    // The Rope is copied only while another TScriptLines still holds it, so a caller that shares
    // this list keeps its lines as they were. The copy duplicates piece entries, not the lines
    // inside the blocks.
    if (rope_.use_count() > 1)
        rope_ = std::make_shared<Rope>(*rope_);
    Rope &r = *rope_;
    // The cached flat list from joined() would now be out of date, so it is dropped and rebuilt on
    // the next View().
    r.Flat.reset();
    const std::size_t p = pieceOf(index);
    const Piece old = r.Pieces[p];
    // This is the line's place inside its block. For example, a piece with Begin 4 and Start 10
    // puts index 12 at offset 6.
    const std::size_t offset = old.Begin + (index - old.Start);
    std::vector<Piece> replacement;
    // A left half is kept only when the replaced line is not the first line of its piece.
    if (offset > old.Begin)
        replacement.push_back({old.Block, old.Begin, offset - old.Begin, 0});
    const std::size_t first = p + replacement.size();
    for (const TLineBlockPtr &block : blocks)
        if (!block->Lines.empty())
            replacement.push_back({block, 0, block->Lines.size(), 0});
    const std::size_t last = p + replacement.size();
    // A right half is kept when lines follow the replaced one. For example, Begin 4 and Count 5
    // with offset 6 gives a left half {4, 2} and a right half {7, 2}.
    if (offset + 1 < old.Begin + old.Count)
        replacement.push_back({old.Block, offset + 1, old.Begin + old.Count - offset - 1, 0});
    r.Pieces.erase(r.Pieces.begin() + static_cast<std::ptrdiff_t>(p));
    r.Pieces.insert(r.Pieces.begin() + static_cast<std::ptrdiff_t>(p), replacement.begin(), replacement.end());
    r.Size = renumber(r.Pieces, p);
    // PiecesOf has to match the new piece order before the next IndexOf uses it.
    enterPieces(r, p, replacement.size(), old.Block->Serial);
    // The stamp comes from the same counter as block serials, so this changed version can never
    // share a stamp with an earlier one.
    r.Stamp = TLineBlock::NextSerial();
    // Piece positions have moved, so the cached piece from Locate may now name the wrong piece.
    hint_ = 0;
    return {first, last};
}

// Piece p gave way to pieces p up to (not including) p + count: the other
// pieces' numbers move, the blocks of the new pieces are entered.
void TScriptLines::enterPieces(Rope &r, std::size_t p, std::size_t count, std::uint64_t replacedBlock)
{
    // With one piece or none, IndexOf never consults the map, so it is not kept.
    if (r.Pieces.size() <= 1) {
        r.PiecesOf.clear();
        return;
    }
    // An empty map means there was a single piece until now, so the map is built whole from the
    // new list.
    if (r.PiecesOf.empty()) {
        for (std::size_t i = 0; i < r.Pieces.size(); ++i)
            r.PiecesOf[r.Pieces[i].Block->Serial].push_back(i);
        return;
    }
    for (auto &entry : r.PiecesOf)
        for (std::size_t &i : entry.second)
            if (i > p)
                i += count - 1; // wraps to one less when count is 0
    std::vector<std::size_t> &replaced = r.PiecesOf[replacedBlock];
    replaced.erase(std::find(replaced.begin(), replaced.end(), p));
    for (std::size_t i = p; i < p + count; ++i) {
        std::vector<std::size_t> &list = r.PiecesOf[r.Pieces[i].Block->Serial];
        // Inserting by lower_bound keeps each block's list sorted. Any halves of the old block
        // come back at p and p + count - 1, on either side of the new pieces.
        list.insert(std::lower_bound(list.begin(), list.end(), i), i);
    }
    if (replaced.empty())
        r.PiecesOf.erase(replacedBlock);
}

long TScriptLines::indexAmongPieces(const TLinePos &pos) const
{
    const Rope &r = *rope_;
    auto it = r.PiecesOf.find(pos.Block);
    if (it == r.PiecesOf.end())
        return -1;
    // A block's pieces stand in the order of their offsets.
    const std::vector<std::size_t> &list = it->second;
    // The search finds the block's first piece whose Begin lies past the offset, so only the piece
    // just before it can hold the line. For example, with pieces {Begin 0, Count 3} and {Begin 4,
    // Count 5}, offset 3 finds the first piece. Its range does not cover offset 3, so the result
    // is -1: that line was replaced.
    auto after = std::upper_bound(list.begin(), list.end(), pos.Offset,
                                  [&r](std::size_t offset, std::size_t p) { return offset < r.Pieces[p].Begin; });
    if (after == list.begin())
        return -1;
    const Piece &piece = r.Pieces[*(after - 1)];
    if (pos.Offset - piece.Begin >= piece.Count)
        return -1;
    return static_cast<long>(piece.Start + (pos.Offset - piece.Begin));
}

const std::vector<std::string> &TScriptLines::joined() const
{
    const Rope &r = *rope_;
    // The flat list is built only once and then reused. It stays cached until ReplaceLine resets
    // it.
    if (!r.Flat) {
        auto flat = std::make_shared<std::vector<std::string>>();
        flat->reserve(r.Size);
        for (const Piece &piece : r.Pieces)
            flat->insert(flat->end(), piece.Block->Lines.begin() + static_cast<std::ptrdiff_t>(piece.Begin),
                         piece.Block->Lines.begin() + static_cast<std::ptrdiff_t>(piece.Begin + piece.Count));
        r.Flat = std::move(flat);
    }
    return *r.Flat;
}

std::size_t TScriptLines::pieceOf(std::size_t index) const
{
    const std::vector<Piece> &pieces = rope_->Pieces;
    // The search finds the last piece whose Start is at or below index, so index must be below
    // size(). For example, with Starts 0, 10 and 15, index 12 lands before the piece starting at
    // 15 and yields piece 1.
    auto it = std::upper_bound(pieces.begin(), pieces.end(), index,
                               [](std::size_t i, const Piece &piece) { return i < piece.Start; });
    return static_cast<std::size_t>(it - pieces.begin()) - 1;
}

} // namespace kestrun
