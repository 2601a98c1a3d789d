#pragma once
// The lines of a run, shared instead of copied: a nested run (a user
// function, a label) sees the same lines as its caller and the engine, so
// starting one costs nothing in proportion to the script. The first change
// through Edit() copies the lines only while someone else still shares them,
// so a nested run that includes a file never changes its caller's lines.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kestrun {

class TScriptLines
{
public:
    TScriptLines() = default;
    TScriptLines(std::vector<std::string> lines)
        : block_(std::make_shared<Block>(std::move(lines)))
    { }
    TScriptLines(std::initializer_list<std::string> lines)
        : TScriptLines(std::vector<std::string>(lines))
    { }

    const std::vector<std::string> &View() const { return block_ ? block_->Lines : noLines(); }
    operator const std::vector<std::string> &() const { return View(); }
    std::size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    const std::string &operator[](std::size_t index) const { return View()[index]; }
    auto begin() const { return View().begin(); }
    auto end() const { return View().end(); }

    // The lines to change: a copy of their own when they are shared.
    std::vector<std::string> &Edit()
    {
        if (!block_)
            block_ = std::make_shared<Block>(std::vector<std::string>());
        else if (block_.use_count() > 1)
            block_ = std::make_shared<Block>(block_->Lines);
        block_->Stamp = NextStamp();
        return block_->Lines;
    }
    // Equal stamps mean the same lines, unchanged: no two versions of any
    // lines ever share a stamp.
    std::uint64_t Stamp() const { return block_ ? block_->Stamp : 0; }
    bool SharedWith(const TScriptLines &other) const { return block_ && block_ == other.block_; }

    friend bool operator==(const TScriptLines &a, const TScriptLines &b)
    {
        return a.Stamp() == b.Stamp() || a.View() == b.View();
    }

private:
    struct Block
    {
        explicit Block(std::vector<std::string> lines)
            : Lines(std::move(lines))
            , Stamp(NextStamp())
        { }
        std::vector<std::string> Lines;
        std::uint64_t Stamp;
    };
    static std::uint64_t NextStamp()
    {
        static std::uint64_t last = 0;
        return ++last;
    }
    static const std::vector<std::string> &noLines()
    {
        static const std::vector<std::string> none;
        return none;
    }

    std::shared_ptr<Block> block_;
};

} // namespace kestrun
