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
#include <memory>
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
        auto it = std::lower_bound(items_.begin(), items_.end(), item,
                                   [this](const Item &a, const Item &b) { return Compare(a, b) < 0; });
        if (it != items_.end() && NoDuplicates && Compare(*it, item) == 0)
            return -1;
        int index = static_cast<int>(it - items_.begin());
        items_.insert(it, std::move(item));
        return index;
    }

    // Appends an item known to sort after every item present (copies of a sorted list).
    void AppendSorted(Item item) { items_.push_back(std::move(item)); }

    int Find(const std::string &key) const
    {
        int lo = 0, hi = static_cast<int>(items_.size()) - 1;
        while (hi >= lo) {
            int mid = (lo + hi) / 2;
            int c = CompareKey(key, GetKey(items_[mid]));
            if (c < 0)
                hi = mid - 1;
            else if (c == 0)
                return mid;
            else
                lo = mid + 1;
        }
        return -1;
    }

    int Count() const { return static_cast<int>(items_.size()); }
    Item &At(int i) { return items_.at(static_cast<size_t>(i)); }
    const Item &At(int i) const { return items_.at(static_cast<size_t>(i)); }
    void RemoveAt(int i) { items_.erase(items_.begin() + i); }
    void ClearItems() { items_.clear(); }
    void Reserve(size_t n) { items_.reserve(n); }

private:
    std::vector<Item> items_;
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
