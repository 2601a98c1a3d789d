/*
 * The store of the running script, its name order and name rule, and the variable and list
 * operations that keep undo records. Variables() hands out the one list held in a function-local
 * slot, which ResetVariables replaces with an empty list. Each variable that enters a list through
 * SetVariable, Assign or a frame close is adopted, so its SetValue and SetAsText tell the list
 * first and an open call frame can save the old value. GOSUB frames undo creations and removals;
 * call frames put saved values back.
 */
#include "engine/variable_store.h"

#include "common/engine_format.h"
#include "common/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kestrun {

TVariableChangeEvent OnVariableChange;

namespace {

std::unique_ptr<TVariableList> &storeSlot()
{
    // Held through a pointer so ResetVariables can swap the whole list; a reference taken from
    // Variables() before a reset points at the destroyed list afterwards.
    static std::unique_ptr<TVariableList> store = std::make_unique<TVariableList>();
    return store;
}

} // namespace

TVariableList &Variables() { return *storeSlot(); }

void ResetVariables() { storeSlot() = std::make_unique<TVariableList>(); }

int CompareVariableNames(const std::string &a, const std::string &b)
{
    // Reading through c_str makes a name with an embedded NUL compare as its part before that NUL.
    const char *pa = a.c_str(), *pb = b.c_str(); // stops at the first NUL
    // Names of one family share long prefixes ("localfiles_1..."): equal
    // eight-byte words are passed at once, and the first word that differs
    // leads straight to its first differing byte. The terminating NUL is
    // readable too, so a word may end with it.
    const std::size_t common = std::min(a.size(), b.size());
    // Only words inside the shorter name plus its NUL are read: "localfiles_10" against
    // "localfiles_2" (common 12) compares the word "localfil" once, then stops because 16 > 13,
    // and the byte loop finds '1' < '2' at offset 11, giving -1.
    for (std::size_t i = 0; i + 8 <= common + 1; i += 8, pa += 8, pb += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, pa, 8);
        std::memcpy(&wb, pb, 8);
        // The lowest flagged byte is the first NUL of wa.
        const std::uint64_t nul = (wa - 0x0101010101010101ull) & ~wa & 0x8080808080808080ull;
        if (wa == wb) {
            if (nul != 0)
                return 0; // both end here
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            // On a little-endian machine the lowest set bit of the XOR lies in the first differing
            // byte in memory order; elsewhere the byte loop rescans this word from its start.
            const int at = std::countr_zero(wa ^ wb) / 8;
            if (nul != 0 && std::countr_zero(nul) / 8 < at)
                return 0; // both ended before the difference
            pa += at;
            pb += at;
        }
        break;
    }
    for (;; ++pa, ++pb) {
        // Equal bytes, case included, skip the folding.
        if (*pa == *pb) { // most bytes of two stored names agree as they are
            if (*pa == 0)
                return 0;
            continue;
        }
        // Folding happens only where bytes differ, and to upper case: "a_b" against "AB" folds 'a'
        // and 'A' alike, then '_' (0x5F) against 'B' (0x42) gives 1, so an underscore sorts after
        // every letter.
        const auto ca = static_cast<unsigned char>(AsciiUpper(*pa));
        const auto cb = static_cast<unsigned char>(AsciiUpper(*pb));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

bool IsValidVariableName(const std::string &name)
{
    if (name.empty())
        return false;
    // Letters are ASCII only; a name starts with a letter or underscore and may go on with digits,
    // '-', '.', '[' and ']', so "list[1]" passes while "1abc" and "my var" fail.
    auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    unsigned char first = static_cast<unsigned char>(name[0]);
    if (!isLetter(first) && first != '_')
        return false;
    for (unsigned char c : name) {
        if (!(isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '[' || c == ']'))
            return false;
    }
    // "true" and "false" in any case are refused.
    return !SameText(name, "true") && !SameText(name, "false");
}

// The listener is copied at construction, so a later change to OnVariableChange does not reach
// variables that already exist.
TVariable::TVariable()
    : OnChange(OnVariableChange)
{ }

// The change listener and the owning store are not copied: the copy keeps its own listener and
// belongs to no store.
void TVariable::Assign(const TVariable &source)
{
    Name = source.Name;
    VarType = source.VarType;
    Value = source.Value;
    IsObject = source.IsObject;
}

std::unique_ptr<TVariable> CloneVariable(const TVariable &source)
{
    auto v = std::make_unique<TVariable>();
    v->Assign(source);
    return v;
}

void TVariable::SetAsText(const std::string &text)
{
    // Telling the store before the assignment lets an open call frame save the value being
    // replaced.
    if (owner_.Store)
        owner_.Store->ValueChanging(*this);
    Value = TValue(text);
    Changed();
}

void TVariable::SetValue(const TValue &value)
{
    if (owner_.Store)
        owner_.Store->ValueChanging(*this);
    Value = value;
    Changed();
}

void TVariable::Changed()
{
    if (OnChange)
        OnChange(this, Name, GetAsText());
}

std::string TVariable::GetAsText() const
{
    try {
        switch (VarType) {
        case vtDateTime: return Value.IsNull() ? std::string() : DateTimeToText(Value.ToDateTime());
        case vtDate: return Value.IsNull() ? std::string() : DateToText(Value.ToDateTime());
        case vtTime: return Value.IsNull() ? std::string() : TimeToText(Value.ToDateTime());
        default:
            // Type codes above 9 read as empty text, as does a value whose conversion throws.
            if (VarType > 9)
                return {};
            return Value.ToText();
        }
    } catch (const std::exception &) {
        return {};
    }
}

int TVariablesSorted::Compare(const std::unique_ptr<TVariable> &a, const std::unique_ptr<TVariable> &b) const
{
    // Both comparisons fold case, so a mixed-case lookup finds the lower-case stored name.
    return CompareVariableNames(a->Name, b->Name);
}

int TVariablesSorted::CompareKey(const std::string &a, const std::string &b) const
{
    return CompareVariableNames(a, b);
}

const std::string &TVariablesSorted::GetKey(const std::unique_ptr<TVariable> &item) const { return item->Name; }

int TVariableList::SetVariable(const std::string &name, const TValue &value, uint8_t varType)
{
    // An invalid name stores nothing and gives -1.
    if (!IsValidVariableName(name))
        return -1;
    // Stored names are in lower case: a lower-case key compares byte by byte.
    std::string lowered = LowerCase(name);
    bool added = false;
    const int index = list_.FindOrAdd(
        lowered,
        [&] {
            auto v = std::make_unique<TVariable>();
            v->Name = std::move(lowered);
            // The value is set before Adopt, so a new variable's first value is no change a call
            // frame records; its creation goes to both logs instead.
            v->SetValue(value);
            v->VarType = varType;
            ++generation_;
            log_.Created(v->Name);
            Adopt(*v);
            return v;
        },
        added);
    if (added)
        return index;
    TVariable *v = list_.At(index).get();
    // SetValue runs before the type changes so that a recording call frame saves the old type code
    // with the old value.
    v->SetValue(value);
    v->VarType = varType;
    return index;
}

TVariable *TVariableList::FindVariable(const std::string &name) const
{
    // Names compare with letters folded, so no lower-case copy is needed to
    // find one; validity does not depend on case either.
    if (!IsValidVariableName(name))
        return nullptr;
    int index = list_.Find(name);
    return index < 0 ? nullptr : list_.At(index).get();
}

int TVariableList::IndexOf(const std::string &name, bool autoCreate)
{
    if (!IsValidVariableName(name))
        return -1;
    int index = list_.Find(name);
    // An absent valid name is created as empty text.
    if (index < 0 && autoCreate)
        index = SetVariable(name, TValue(std::string()), vtText);
    return index;
}

TVariable *TVariableList::GetItem(int index) const
{
    if (index < 0 || index >= list_.Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return list_.At(index).get();
}

void TVariableList::Delete(int index)
{
    if (index < 0 || index >= list_.Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    // Removing moves the variable into the GOSUB log before its slot is erased, so the order
    // matters.
    Removing(index);
    list_.RemoveAt(index);
    ++generation_;
}

void TVariableList::Adopt(TVariable &v)
{
    v.owner_.Store = this;
    calls_.Created(v.Name);
}

void TVariableList::ValueChanging(const TVariable &v)
{
    if (calls_.Recording())
        calls_.Changing(v.Name, [&v] { return SavedValue{v.VarType, v.IsObject, v.Value}; });
}

void TVariableList::Removing(int index)
{
    std::unique_ptr<TVariable> &item = list_.At(index);
    ValueChanging(*item);
    log_.Removed(item->Name, [&item] { return std::move(item); });
}

void TVariableList::Clear()
{
    // Without an open frame, cleared variables are simply destroyed.
    if (log_.Depth() > 0 || calls_.Recording())
        for (int i = 0; i < list_.Count(); ++i)
            Removing(i);
    list_.ClearItems();
    ++generation_;
}

void TVariableList::CloseFrame()
{
    if (log_.Depth() == 0)
        return;
    auto frame = log_.Close();
    ++generation_;
    // Variables made since the frame opened go, each first saved for an open call frame; removed
    // ones return only where no variable of that name exists now.
    for (const auto &name : frame.Created) {
        const int index = list_.Find(name);
        if (index >= 0) {
            ValueChanging(*list_.At(index));
            list_.RemoveAt(index);
        }
    }
    for (auto &[name, saved] : frame.Removed)
        if (list_.Find(name) < 0) {
            calls_.Created(saved->Name);
            list_.Add(std::move(saved));
        }
}

void TVariableList::CloseCallFrame(bool restore)
{
    if (calls_.Depth() == 0)
        return;
    auto frame = calls_.Close();
    if (!restore)
        return;
    // Putting the old values back is no change the frame below must undo:
    // to it they are the values it had.
    TValueLog<SavedValue>::Pause pause(calls_);
    for (auto &[name, saved] : frame.Before) {
        TVariable *current = FindVariable(name);
        // A variable removed since the call began is made again with its saved type and value.
        if (!current) {
            SetVariable(name, saved.Value, saved.VarType);
            continue;
        }
        current->VarType = saved.VarType;
        current->IsObject = saved.IsObject;
        current->SetValue(saved.Value);
    }
}

void TVariableList::DropFrame(int index)
{
    if (index >= 0 && index < log_.Depth())
        log_.Drop(index);
}

// A missing valid name is first created, then deleted; an invalid name gives index -1, so Delete
// throws std::out_of_range.
void TVariableList::DeleteVariable(const std::string &name) { Delete(IndexOf(name, true)); }

void TVariableList::Assign(const TVariableList &source)
{
    if (&source == this)
        return;
    Clear();
    // The source is ordered already, so each copy goes to the end: linear.
    list_.Reserve(static_cast<size_t>(source.GetCount()));
    for (int i = 0; i < source.GetCount(); ++i) {
        // The source is already in order, so no comparison is needed; logging each name lets an
        // open GOSUB frame remove the copies when it closes.
        list_.AppendSorted(CloneVariable(*source.list_.At(i)));
        log_.Created(source.list_.At(i)->Name);
        // The list was just cleared, so the copy just appended sits at index i.
        Adopt(*list_.At(i));
    }
}

std::unique_ptr<TVariableList> TVariableList::Clone() const
{
    auto copy = std::make_unique<TVariableList>();
    copy->Assign(*this);
    return copy;
}

} // namespace kestrun
