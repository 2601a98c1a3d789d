#pragma once
// A change log over a store of named entries, in frames: what GOSUB needs to
// make the store at RETURN hold the names it held at the GOSUB again, while
// every value changed in between stays. A frame remembers only the names
// created since it opened and, for names it found that were removed since,
// what they held; so a GOSUB costs nothing in proportion to the store, and
// the memory of all frames stays in proportion to what the subroutines did.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrun {

template <class Saved>
class TCreationLog
{
public:
    struct Frame
    {
        std::unordered_set<std::string> Created;
        std::unordered_map<std::string, Saved> Removed; // what a name held when it was removed
    };

    void Open() { frames_.emplace_back(); }
    int Depth() const { return static_cast<int>(frames_.size()); }
    void Clear() { frames_.clear(); }

    // Events of the store; only the innermost frame records them, because
    // closing it undoes them before an outer frame can be closed.
    void Created(const std::string &key)
    {
        if (frames_.empty())
            return;
        Frame &top = frames_.back();
        // Removed and made again: the name is there as at the frame's start.
        if (top.Removed.erase(key) == 0)
            top.Created.insert(key);
    }
    template <class MakeSaved>
    void Removed(const std::string &key, MakeSaved &&makeSaved)
    {
        if (frames_.empty())
            return;
        Frame &top = frames_.back();
        if (top.Created.erase(key) == 0 && !top.Removed.count(key))
            top.Removed.emplace(key, makeSaved());
    }

    // The innermost frame, taken off; the store undoes it without logging.
    Frame Close()
    {
        Frame top = std::move(frames_.back());
        frames_.pop_back();
        return top;
    }

    // A frame that goes without being closed: what it recorded now belongs
    // to the frame below it, as if that frame had seen the events itself.
    void Drop(int index)
    {
        Frame dropped = std::move(frames_[static_cast<size_t>(index)]);
        frames_.erase(frames_.begin() + index);
        if (index == 0)
            return;
        std::vector<Frame> above(std::make_move_iterator(frames_.begin() + index),
                                 std::make_move_iterator(frames_.end()));
        frames_.resize(static_cast<size_t>(index));
        for (const auto &key : dropped.Created)
            Created(key);
        for (auto &[key, saved] : dropped.Removed)
            Removed(key, [&saved] { return std::move(saved); });
        for (auto &frame : above)
            frames_.push_back(std::move(frame));
    }

private:
    std::vector<Frame> frames_;
};

} // namespace kestrun
