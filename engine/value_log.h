#pragma once
// A log of old values in frames: what a user-function call needs to give
// every name that existed when it started its value of that time back, while
// the names the call made stay. A frame keeps, for each older name that the
// call changes or removes, what it held before the first change, and the
// names made since it opened; so a call costs nothing in proportion to the
// store, only to what the function did.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrun {

template <class Saved>
class TValueLog
{
public:
    struct Frame
    {
        std::unordered_map<std::string, Saved> Before; // first-change values of older names
        std::unordered_set<std::string> Created;       // names made since the frame opened
    };

    void Open() { frames_.emplace_back(); }
    int Depth() const { return static_cast<int>(frames_.size()); }
    // Whether a change must be reported: a frame is open and no restore runs.
    bool Recording() const { return !frames_.empty() && !paused_; }

    // Events of the store; only the innermost frame records them: when it
    // closes, its store undoes them before an outer frame can close.
    void Created(const std::string &key)
    {
        if (!Recording())
            return;
        Frame &top = frames_.back();
        if (!top.Before.count(key))
            top.Created.insert(key);
    }
    template <class MakeSaved>
    void Changing(const std::string &key, MakeSaved &&makeSaved)
    {
        if (!Recording())
            return;
        Frame &top = frames_.back();
        if (!top.Created.count(key) && !top.Before.count(key))
            top.Before.emplace(key, makeSaved());
    }

    // The innermost frame, taken off. The names it made were made during the
    // frame below too, so they stay out of that frame's restore.
    Frame Close()
    {
        Frame top = std::move(frames_.back());
        frames_.pop_back();
        if (!frames_.empty()) {
            Frame &below = frames_.back();
            for (const auto &key : top.Created)
                if (!below.Before.count(key))
                    below.Created.insert(key);
        }
        return top;
    }

    // While a store puts old values back, nothing is recorded.
    class Pause
    {
    public:
        explicit Pause(TValueLog &log)
            : log_(log)
            , was_(log.paused_)
        {
            log_.paused_ = true;
        }
        ~Pause() { log_.paused_ = was_; }
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        TValueLog &log_;
        bool was_;
    };

    void Clear() { frames_.clear(); }

private:
    std::vector<Frame> frames_;
    bool paused_ = false;
};

} // namespace kestrun
