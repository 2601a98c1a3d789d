#pragma once
// The store of script variables: kept ordered by name, found by binary
// search, given a change log in frames for GOSUB and a log of old values in
// frames for user-function calls.

#include "engine/creation_log.h"
#include "engine/value.h"
#include "engine/value_log.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun {

// Type codes of script variables.
enum TScriptVarType : uint8_t {
    vtNone = 0,
    vtText = 1,
    vtInteger = 2,
    vtFloat = 3,
    vtDateTime = 4,
    vtDate = 5,
    vtTime = 6,
    vtLogical = 7,
    vtOther = 9,
};

class TVariable;
class TVariableList;
using TVariableChangeEvent =
    std::function<void(TVariable *sender, const std::string &name, const std::string &valueText)>;

// The listener that new variables take at creation (the editor's variable view).
extern TVariableChangeEvent OnVariableChange;

// An ordered list with the comparison left to the derived class.
//
// The items sit in blocks of a bounded size, with a Fenwick tree over the
// block sizes: an insert moves at most one block's items and finds its index
// in logarithmic time, so a script (or a listing) that makes tens of
// thousands of new variables costs in proportion to their number, not to
// its square, as one flat array would.
template <class Item>
class TSortedTList
{
public:
    virtual ~TSortedTList() = default;

    bool NoDuplicates = false;

    virtual int Compare(const Item &a, const Item &b) const = 0;
    virtual int CompareKey(const std::string &a, const std::string &b) const = 0;
    virtual const std::string &GetKey(const Item &item) const = 0;

    // Inserts before the first item that does not sort before the new one.
    int Add(Item item)
    {
        if (blocks_.empty()) {
            NewLastBlock(std::move(item));
            return 0;
        }
        const auto [b, pos] = PlaceOf([&](const Item &i) { return Compare(i, item) < 0; });
        if (NoDuplicates && pos < blocks_[b].size() && Compare(blocks_[b][pos], item) == 0)
            return -1;
        return InsertAt(b, pos, std::move(item));
    }

    // Appends an item known to sort after every item present (copies of a sorted list).
    void AppendSorted(Item item)
    {
        if (blocks_.empty() || blocks_.back().size() >= kSplitAt / 2) {
            NewLastBlock(std::move(item));
            return;
        }
        blocks_.back().push_back(std::move(item));
        ++count_;
        Bump(blocks_.size() - 1, 1);
    }

    // The index of the item with this key; without one, make() is inserted
    // where Add would put it and `added` is set. One search for both.
    template <typename Make>
    int FindOrAdd(const std::string &key, Make &&make, bool &added)
    {
        if (blocks_.empty()) {
            added = true;
            NewLastBlock(make());
            return 0;
        }
        const auto [b, pos] = PlaceOf([&](const Item &i) { return CompareKey(GetKey(i), key) < 0; });
        added = !(pos < blocks_[b].size() && CompareKey(GetKey(blocks_[b][pos]), key) == 0);
        if (!added)
            return static_cast<int>(Prefix(b) + pos);
        return InsertAt(b, pos, make());
    }

    int Find(const std::string &key) const
    {
        if (blocks_.empty())
            return -1;
        const auto [b, pos] = PlaceOf([&](const Item &i) { return CompareKey(GetKey(i), key) < 0; });
        if (pos == blocks_[b].size() || CompareKey(GetKey(blocks_[b][pos]), key) != 0)
            return -1;
        return static_cast<int>(Prefix(b) + pos);
    }

    int Count() const { return static_cast<int>(count_); }
    Item &At(int i)
    {
        auto [b, pos] = Locate(i);
        return blocks_[b][pos];
    }
    const Item &At(int i) const
    {
        auto [b, pos] = Locate(i);
        return blocks_[b][pos];
    }
    void RemoveAt(int i)
    {
        auto [b, pos] = Locate(i);
        auto &block = blocks_[b];
        block.erase(block.begin() + static_cast<std::ptrdiff_t>(pos));
        --count_;
        if (block.empty()) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
            Rebuild();
        } else {
            Bump(b, -1);
        }
    }
    void ClearItems()
    {
        blocks_.clear();
        tree_.clear();
        count_ = 0;
    }
    void Reserve(size_t n) { blocks_.reserve(n / (kSplitAt / 2) + 1); }

private:
    // A block splits in two halves when it grows past this, so an insert
    // moves a hundred pointers at most.
    static constexpr size_t kSplitAt = 128;

    // The block and the place in it where an item goes that sorts after
    // every item `before` holds for: the first block whose last item sorts
    // no earlier (past every block, the end of the last one). Needs a block.
    template <typename Before>
    std::pair<size_t, size_t> PlaceOf(Before before) const
    {
        auto bit = std::partition_point(blocks_.begin(), blocks_.end(),
                                        [&](const std::vector<Item> &b) { return before(b.back()); });
        if (bit == blocks_.end())
            --bit;
        const auto it = std::partition_point(bit->begin(), bit->end(), before);
        return {static_cast<size_t>(bit - blocks_.begin()), static_cast<size_t>(it - bit->begin())};
    }
    // Inserts at that place; the item's index.
    int InsertAt(size_t b, size_t pos, Item item)
    {
        const int index = static_cast<int>(Prefix(b) + pos);
        auto &block = blocks_[b];
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
        ++count_;
        if (block.size() > kSplitAt)
            Split(b);
        else
            Bump(b, 1);
        return index;
    }
    void NewLastBlock(Item item)
    {
        blocks_.emplace_back();
        blocks_.back().reserve(kSplitAt + 1);
        blocks_.back().push_back(std::move(item));
        ++count_;
        Rebuild();
    }

    // Sum of the sizes of the blocks before block b.
    size_t Prefix(size_t b) const
    {
        size_t sum = 0;
        for (size_t i = b; i > 0; i &= i - 1)
            sum += tree_[i - 1];
        return sum;
    }
    void Bump(size_t b, long delta)
    {
        for (size_t i = b + 1; i <= tree_.size(); i += i & (~i + 1))
            tree_[i - 1] = static_cast<size_t>(static_cast<long>(tree_[i - 1]) + delta);
    }
    void Rebuild()
    {
        tree_.assign(blocks_.size(), 0);
        for (size_t i = 1; i <= tree_.size(); ++i) {
            tree_[i - 1] += blocks_[i - 1].size();
            const size_t parent = i + (i & (~i + 1));
            if (parent <= tree_.size())
                tree_[parent - 1] += tree_[i - 1];
        }
    }
    void Split(size_t b)
    {
        auto &block = blocks_[b];
        std::vector<Item> upper;
        upper.reserve(kSplitAt + 1);
        const auto half = block.begin() + static_cast<std::ptrdiff_t>(block.size() / 2);
        std::move(half, block.end(), std::back_inserter(upper));
        block.erase(half, block.end());
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
        Rebuild();
    }
    // The block and the place in it of index i (std::out_of_range outside 0 .. Count - 1).
    std::pair<size_t, size_t> Locate(int i) const
    {
        if (i < 0 || static_cast<size_t>(i) >= count_)
            throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
        size_t rest = static_cast<size_t>(i), b = 0;
        size_t step = 1;
        while (step * 2 <= tree_.size())
            step *= 2;
        for (; step > 0; step /= 2)
            if (b + step <= tree_.size() && tree_[b + step - 1] <= rest) {
                b += step;
                rest -= tree_[b - 1];
            }
        return {b, rest};
    }

    std::vector<std::vector<Item>> blocks_;
    std::vector<size_t> tree_; // Fenwick tree over the block sizes
    size_t count_ = 0;
};

// Byte-wise comparison up to the first NUL with only a-z folded to upper case.
int CompareVariableNames(const std::string &a, const std::string &b);

class TVariable
{
public:
    TVariable();

    std::string Name;
    uint8_t VarType = vtNone;
    TValue Value;
    bool IsObject = false;
    TVariableChangeEvent OnChange;

    void Assign(const TVariable &source);
    void SetAsText(const std::string &text);
    void SetValue(const TValue &value);
    void Changed();
    std::string GetAsText() const;
    bool AsBoolean() const { return Value.ToBoolean(); }
    double AsFloat() const { return Value.ToDouble(); }
    int32_t AsInteger() const { return Value.ToInteger(); }

private:
    friend class TVariableList;
    // The store that holds it, told before a value changes; a copy of the
    // variable belongs to no store.
    struct OwnerLink
    {
        OwnerLink() = default;
        OwnerLink(const OwnerLink &) { }
        OwnerLink &operator=(const OwnerLink &) { return *this; }
        TVariableList *Store = nullptr;
    } owner_;
};

std::unique_ptr<TVariable> CloneVariable(const TVariable &source);

class TVariablesSorted : public TSortedTList<std::unique_ptr<TVariable>>
{
public:
    int Compare(const std::unique_ptr<TVariable> &a, const std::unique_ptr<TVariable> &b) const override;
    int CompareKey(const std::string &a, const std::string &b) const override;
    const std::string &GetKey(const std::unique_ptr<TVariable> &item) const override;
};

bool IsValidVariableName(const std::string &name);

class TVariableList
{
public:
    TVariableList() = default;
    TVariableList(const TVariableList &) = delete;
    TVariableList &operator=(const TVariableList &) = delete;

    int SetVariable(const std::string &name, const TValue &value, uint8_t varType);
    TVariable *FindVariable(const std::string &name) const;
    int IndexOf(const std::string &name, bool autoCreate);
    int GetCount() const { return list_.Count(); }
    TVariable *GetItem(int index) const; // throws std::out_of_range
    void Delete(int index);              // throws std::out_of_range
    void DeleteVariable(const std::string &name);
    void Clear();
    void Assign(const TVariableList &source);
    std::unique_ptr<TVariableList> Clone() const;
    // Changes whenever a variable is added or removed (not when a value
    // changes), so a caller may keep TVariable pointers while it stays.
    uint64_t Generation() const { return generation_; }

    // GOSUB frames: CloseFrame removes the variables made since the matching
    // OpenFrame and brings back those removed since, with what they held;
    // every other variable keeps its current value.
    void OpenFrame() { log_.Open(); }
    void CloseFrame();
    // The frame at index (0 the outermost) goes; the one below takes over its record.
    void DropFrame(int index);
    void ClearFrames() { log_.Clear(); }
    int FrameDepth() const { return log_.Depth(); }

    // User-function calls: CloseCallFrame(true) gives every variable that
    // existed at the matching OpenCallFrame its type code and value of that
    // time back (a removed one is made again); the variables made since stay.
    // CloseCallFrame(false) only ends the frame (a call ended by an error).
    void OpenCallFrame() { calls_.Open(); }
    void CloseCallFrame(bool restore);

private:
    friend class TVariable;
    struct SavedValue
    {
        uint8_t VarType;
        bool IsObject;
        TValue Value;
    };
    void Removing(int index);
    void Adopt(TVariable &v);
    void ValueChanging(const TVariable &v);

    TVariablesSorted list_;
    uint64_t generation_ = 0;
    TCreationLog<std::unique_ptr<TVariable>> log_;
    TValueLog<SavedValue> calls_;
};

// The store of the running script.
TVariableList &Variables();
// The editor replaces the store for each debug run.
void ResetVariables();

} // namespace kestrun
