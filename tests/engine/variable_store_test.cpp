/*
 * Tests the engine's variable store: which names are valid, how names are ordered with letters
 * folded to one case, the change events raised through the global OnVariableChange hook, and Clone
 * and Assign of whole lists. Several tests drive the sorted list template underneath directly.
 * CountedItem and CountedList count item moves and comparisons to bound the cost of many inserts,
 * and a std::vector kept sorted with std::lower_bound serves as the model that every insert,
 * lookup and removal must match. The last test checks CompareVariableNames against a byte-wise
 * reference. Every test that sets OnVariableChange resets it to nullptr before any ASSERT that
 * could return early, so the hook never outlives the local its lambda captures.
 */
#include "common/engine_format.h"
#include "engine/variable_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace kestrun;

namespace {
// Only 'a' to 'z' are shifted, so 'q' becomes 'Q' while '_', digits and bytes above 127 pass
// through unchanged.
char AsciiUpperForTest(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
} // namespace

TEST(VariableStore, NameRule)
{
    // The table covers the first character (a letter or '_' passes; a digit, '-', '.' or '['
    // fails), inner punctuation, bytes above 127, and the words true and false in any case, which
    // are refused while "null" and "truex" pass.
    struct Case
    {
        const char *name;
        bool valid;
    } cases[] = {
        {"abc", true},    {"ABC", true},    {"_c", true},    {"a-1", true},   {"a.b", true},    {"a[1]", true},
        {"null", true},   {"x9", true},     {"", false},     {"1a", false},   {"-a", false},    {".a", false},
        {"[a", false},    {"a b", false},   {"a$", false},   {"true", false}, {"FALSE", false}, {"TrUe", false},
        {"\xc4x", false}, {"a\xe9", false}, {"truex", true},
    };
    // The streamed name identifies the failing case in the output.
    for (const auto &c : cases)
        EXPECT_EQ(IsValidVariableName(c.name), c.valid) << c.name;
}

TEST(VariableStore, OrderAndCase)
{
    TVariableList list;
    // The insertion order differs from the expected order, so the check below proves the list
    // sorts.
    for (const char *n : {"b", "A", "_c", "a1", "a-1", "z"})
        ASSERT_GE(list.SetVariable(n, TValue(std::string("v")), vtText), 0);
    // "A" is stored as "a". "a-1" comes before "a1" because '-' sorts below the digits. "_c" comes
    // last because names compare as upper case and '_' lies above 'Z' in ASCII.
    const char *expected[] = {"a", "a-1", "a1", "b", "z", "_c"};
    ASSERT_EQ(list.GetCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.GetItem(i)->Name, expected[i]);
    // Stored under a lower-case name, so the lookups below in either case reach the same item.
    list.SetVariable("MiXeD", TValue(1), vtInteger);
    EXPECT_EQ(list.FindVariable("mixed"), list.FindVariable("MIXED"));
    EXPECT_EQ(list.FindVariable("MIXED")->Name, "mixed");
    // An invalid name gives -1 and adds nothing, which the following lookup confirms.
    EXPECT_EQ(list.SetVariable("1bad", TValue(1), vtInteger), -1);
    EXPECT_EQ(list.FindVariable("1bad"), nullptr);
    // An index past the end throws instead of returning null.
    EXPECT_THROW(list.GetItem(99), std::out_of_range);
}

TEST(VariableStore, ChangeEventsAndTypes)
{
    std::vector<std::string> seen;
    // The hook gets the variable, its name and the value as text. Creating "d" below raises the
    // first of the three events.
    OnVariableChange = [&seen](TVariable *, const std::string &name, const std::string &text) {
        seen.push_back(name + "=" + text);
    };
    TVariableList list;
    list.SetVariable("d", TValue::DateTime(1.5), vtDateTime);
    // The event shows the new value formatted under the previous type.
    list.SetVariable("d", TValue(std::string("not a number")), vtText);
    EXPECT_EQ(list.FindVariable("d")->VarType, vtText);
    // Deleting an absent but valid name still raises an event with empty text (the third entry)
    // and leaves the count at 1.
    list.DeleteVariable("ghost");
    EXPECT_EQ(list.GetCount(), 1);
    // Reset before the ASSERT, which would otherwise return and leave the hook holding a reference
    // to the destroyed vector.
    OnVariableChange = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "d=" + DateTimeToText(1.5)); // created under type 0: the variant's own text
    // Text that is not a number, formatted as a date, gives an empty string.
    EXPECT_EQ(seen[1], "d=");
    EXPECT_EQ(seen[2], "ghost=");
    // An invalid name throws, unlike a valid name that is simply absent.
    EXPECT_THROW(list.DeleteVariable("1invalid"), std::out_of_range);
}

TEST(VariableStore, CloneAndAssign)
{
    TVariableList list;
    list.SetVariable("a", TValue(1), vtInteger);
    list.SetVariable("b", TValue(std::string("x")), vtText);
    // The flag is set on the item itself, to check that Clone and Assign carry it along with the
    // value and type.
    list.FindVariable("b")->IsObject = true;
    // The snapshot is independent: later changes to list, a new value for "a" and a new "c", do
    // not reach it.
    auto snapshot = list.Clone();
    list.SetVariable("a", TValue(2), vtInteger);
    list.SetVariable("c", TValue(true), vtLogical);
    EXPECT_EQ(snapshot->FindVariable("a")->AsInteger(), 1);
    EXPECT_EQ(snapshot->FindVariable("c"), nullptr);

    int events = 0;
    OnVariableChange = [&events](TVariable *, const std::string &, const std::string &) { ++events; };
    // Assign replaces the whole content: "c" disappears, and "a" returns to 1 with its integer
    // type.
    list.Assign(*snapshot);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.FindVariable("a")->AsInteger(), 1);
    EXPECT_EQ(list.FindVariable("a")->VarType, vtInteger);
    EXPECT_TRUE(list.FindVariable("b")->IsObject);
    // Restored variables report to the listener in force at the time of the Assign.
    list.SetVariable("a", TValue(5), vtInteger);
    OnVariableChange = nullptr;
    // One event in total: Assign raised none, and the SetVariable after it raised one.
    EXPECT_EQ(events, 1);
}

TEST(VariableStore, SortedListAddsEqualBeforeExisting)
{
    // A list of string and int pairs, keyed and ordered by the string alone.
    struct IntList : TSortedTList<std::pair<std::string, int>>
    {
        int Compare(const std::pair<std::string, int> &a, const std::pair<std::string, int> &b) const override
        {
            return a.first.compare(b.first);
        }
        int CompareKey(const std::string &a, const std::string &b) const override { return a.compare(b); }
        const std::string &GetKey(const std::pair<std::string, int> &i) const override { return i.first; }
    } list;
    EXPECT_EQ(list.Add({"k", 1}), 0);
    // An item with a key already present goes before the existing ones, so At(0) holds the newest,
    // tag 2.
    EXPECT_EQ(list.Add({"k", 2}), 0);
    EXPECT_EQ(list.At(0).second, 2);
    // With NoDuplicates set, Add refuses an equal key with -1.
    list.NoDuplicates = true;
    EXPECT_EQ(list.Add({"k", 3}), -1);
    EXPECT_EQ(list.Find("k") >= 0, true);
    EXPECT_EQ(list.Find("missing"), -1);
}

TEST(VariableStore, LargeCloneIsCheap)
{
    TVariableList list;
    // 20000 entries, then twenty rounds of Clone and Assign. Only the contents are asserted; the
    // test sets no time bound.
    for (int i = 0; i < 20000; ++i)
        list.SetVariable(std::string("v").append(std::to_string(i)), TValue(i), vtInteger);
    for (int round = 0; round < 20; ++round) {
        auto copy = list.Clone();
        list.Assign(*copy);
    }
    EXPECT_EQ(list.GetCount(), 20000);
    EXPECT_EQ(list.FindVariable("v19999")->AsInteger(), 19999);
}

TEST(VariableStore, PunctuationSortsAroundLettersAndDigits)
{
    TVariableList list;
    for (const char *n : {"a_", "a]", "a[", "aZ", "a.", "a-", "a0"})
        ASSERT_GE(list.SetVariable(n, TValue(std::string()), vtText), 0) << n;
    // Upper-case ASCII order: '-' and '.' come before '0', then 'Z' (from "aZ", stored as "az"),
    // then '[', ']' and '_'.
    const char *expected[] = {"a-", "a.", "a0", "az", "a[", "a]", "a_"};
    ASSERT_EQ(list.GetCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list.GetItem(i)->Name, expected[i]);
        // With false, IndexOf only looks the name up, and its result must match the sorted
        // position.
        EXPECT_EQ(list.IndexOf(expected[i], false), i);
    }
    // A lookup that creates reports one change and gives the new index.
    int events = 0;
    OnVariableChange = [&events](TVariable *, const std::string &, const std::string &) { ++events; };
    // "A1" is created as "a1" at index 3: '1' sorts after '0' (index 2) and before 'Z'. The second
    // call finds it without creating, so the counter ends at one.
    EXPECT_EQ(list.IndexOf("A1", true), 3);
    EXPECT_EQ(list.IndexOf("a1", true), 3);
    OnVariableChange = nullptr;
    EXPECT_EQ(events, 1);
    // A variable created by IndexOf is typed as text.
    EXPECT_EQ(list.GetItem(3)->VarType, vtText);
    // An invalid name with create set gives -1.
    EXPECT_EQ(list.IndexOf("1a", true), -1);
}

namespace {

// An item that counts how often the list moves it, and a list that counts
// its comparisons: together the work an insert does, whatever the machine.
struct CountedItem
{
    // Shared by all instances; each move construction or move assignment adds one, and the test
    // resets it before each round.
    static inline long Moves = 0;
    std::string Key;
    int Tag = 0;
    CountedItem(std::string key, int tag)
        : Key(std::move(key))
        , Tag(tag)
    { }
    // Declaring a move constructor deletes the implicit copy operations, so the list can only move
    // items and every relocation is counted.
    CountedItem(CountedItem &&o) noexcept
        : Key(std::move(o.Key))
        , Tag(o.Tag)
    {
        ++Moves;
    }
    CountedItem &operator=(CountedItem &&o) noexcept
    {
        Key = std::move(o.Key);
        Tag = o.Tag;
        ++Moves;
        return *this;
    }
};

struct CountedList : TSortedTList<CountedItem>
{
    // Mutable so that the const Compare and CompareKey overrides can count.
    mutable long Compares = 0;
    int Compare(const CountedItem &a, const CountedItem &b) const override
    {
        ++Compares;
        return a.Key.compare(b.Key);
    }
    // Lookups by key are counted as well as item comparisons.
    int CompareKey(const std::string &a, const std::string &b) const override
    {
        ++Compares;
        return a.compare(b);
    }
    const std::string &GetKey(const CountedItem &i) const override { return i.Key; }
};

// Zero padding to seven digits makes string order match numeric order, for example 42 gives
// "v0000042", which sorts before "v0000100".
std::string numberedKey(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "v%07d", i);
    return text;
}

} // namespace

// Many new names, each sorting before or among those present (a listing's
// variables): four times the names may cost little more than four times the
// work, where moving every later item on each insert costs sixteen times.
TEST(VariableStore, ManyInsertsGrowWithTheirNumber)
{
    // Each case maps insert number i of n to a key. Descending gives n down to 1, so every new key
    // sorts before all present. Interleaved gives i for odd i and 2n-i for even i; with n=4 that
    // is 8, 1, 6, 3. Scattered spreads keys over 0 to 4n-1 in no fixed order.
    struct Case
    {
        const char *order;
        int (*key)(int i, int n);
    } cases[] = {
        {"descending", [](int i, int n) { return n - i; }},
        {"interleaved", [](int i, int n) { return i % 2 ? i : n + n - i; }},
        {"scattered", [](int i, int n) { return static_cast<int>((static_cast<long>(i) * 7919) % (4 * n)); }},
    };
    for (const auto &c : cases) {
        // Per size, the moves plus comparisons done by all the inserts.
        long work[2] = {};
        const int sizes[2] = {4000, 16000};
        for (int round = 0; round < 2; ++round) {
            CountedList list;
            CountedItem::Moves = 0;
            for (int i = 0; i < sizes[round]; ++i)
                list.Add(CountedItem(numberedKey(c.key(i, sizes[round])), i));
            work[round] = CountedItem::Moves + list.Compares;
            ASSERT_EQ(list.Count(), sizes[round]);
        }
        // Four times the items may cost at most 4.5 times the work. If 4000 inserts took 100000
        // steps, 16000 may take 450000, whereas moving every later item on each insert would grow
        // towards sixteen times.
        EXPECT_LE(work[1], work[0] * 9 / 2) << c.order << ": " << work[0] << " then " << work[1];
    }
}

// Inserts, lookups and removals agree with a plain sorted array at every
// step, across the places where the list splits and drops its blocks.
TEST(VariableStore, SortedListMatchesAPlainSortedArray)
{
    CountedList list;
    // Inserting at lower_bound puts each new equal key ahead of the older ones, as Add does.
    std::vector<std::pair<std::string, int>> model; // equal keys: the newest first
    unsigned seed = 12345;
    // A fixed seed makes the sequence, and any failing step, the same on every run. Each call
    // yields 16 bits of the state.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    for (int step = 0; step < 6000; ++step) {
        // When the model is not empty, about one step in three removes an item at a random index.
        const bool remove = !model.empty() && next() % 3 == 0;
        if (remove) {
            const int at = static_cast<int>(next() % model.size());
            list.RemoveAt(at);
            model.erase(model.begin() + at);
        } else {
            // Only 3000 distinct keys, so equal keys are common.
            const std::string key = numberedKey(static_cast<int>(next() % 3000));
            auto it = std::lower_bound(model.begin(), model.end(), key,
                                       [](const auto &e, const std::string &k) { return e.first < k; });
            // The index Add must return: the first position whose key is not below the new one.
            const int expected = static_cast<int>(it - model.begin());
            // Half the inserts use Add and half FindOrAdd, which must give the same index and
            // report through added whether it inserted.
            if (next() % 2) {
                model.insert(it, {key, step});
                ASSERT_EQ(list.Add(CountedItem(key, step)), expected) << "step " << step;
            } else {
                // A key present is found (its first item), one missing is added where Add puts it.
                const bool present = it != model.end() && it->first == key;
                bool added = false;
                ASSERT_EQ(list.FindOrAdd(key, [&] { return CountedItem(key, step); }, added), expected)
                    << "step " << step;
                ASSERT_EQ(added, !present) << "step " << step;
                if (!present)
                    model.insert(it, {key, step});
            }
        }
        ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
    }
    // Comparing tags as well as keys checks the newest-first order among equal keys.
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(list.At(static_cast<int>(i)).Key, model[i].first) << i;
        ASSERT_EQ(list.At(static_cast<int>(i)).Tag, model[i].second) << i;
    }
    // Every seventh key is looked up. For equal keys only the key is compared, so any one of the
    // matches is accepted.
    for (int k = 0; k < 3000; k += 7) {
        const std::string key = numberedKey(k);
        const int found = list.Find(key);
        const bool present = std::binary_search(model.begin(), model.end(), std::make_pair(key, 0),
                                                [](const auto &a, const auto &b) { return a.first < b.first; });
        if (!present)
            EXPECT_EQ(found, -1) << key;
        else
            EXPECT_EQ(found >= 0 ? list.At(found).Key : std::string(), key);
    }
    // At one past the end throws.
    EXPECT_THROW(list.At(list.Count()), std::out_of_range);
    // Emptying the list from the middle removes at many positions; the list must still answer
    // lookups and accept an insert at index 0 once it is empty.
    while (list.Count() > 0)
        list.RemoveAt(list.Count() / 2);
    EXPECT_EQ(list.Find(numberedKey(1)), -1);
    EXPECT_EQ(list.Add(CountedItem("x", 0)), 0);
}

// Names compare with letters folded to upper case, byte by byte up to the
// shorter one's end, whatever the length of the prefix two names share.
TEST(VariableStore, NamesCompareLikeTheirUpperCaseBytes)
{
    // Past a name's end the reference reads 0, so a shorter name sorts first: "localfiles_1"
    // against "localfiles_10" compares 0 with '0' and gives -1. A 0 seen in both names ends the
    // comparison, so "abc\0def" equals "abc\0xyz".
    auto reference = [](const std::string &a, const std::string &b) {
        for (std::size_t i = 0;; ++i) {
            const auto x = static_cast<unsigned char>(AsciiUpperForTest(i < a.size() ? a[i] : 0));
            const auto y = static_cast<unsigned char>(AsciiUpperForTest(i < b.size() ? b[i] : 0));
            if (x != y)
                return x < y ? -1 : 1;
            if (x == 0)
                return 0;
        }
    };
    // Only the sign is compared, because CompareVariableNames may return any magnitude.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    using namespace std::string_literals;
    // The names include pairs that share prefixes of 8 and 16 bytes and differ only after them,
    // and pairs equal when folded, such as "localfiles_1" and "LOCALFILES_1".
    const std::string names[] = {
        "", "a", "A", "_", "localfiles_1", "LOCALFILES_1", "localfiles_10", "localfiles_2", "LocalFiles_1",
        "localfiles", "localfileS_", "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefgH", "abcdefg_",
        "abcdefghabcdefgh", "abcdefghabcdefgH", "abcdefghabcdefg", "remotefiles_100000", "REMOTEFILES_099999",
        "x[1]", "x]1[",
        // A case difference first, the deciding byte after it; a NUL ends a name.
        "abcdefgHz", "abcdefghA", "abc\0def"s, "abc\0xyz"s, "abcdefghijklmn\0p"s, "abcdefghijklmn\0q"s};
    // Every ordered pair, including each name with itself.
    for (const std::string &a : names)
        for (const std::string &b : names)
            EXPECT_EQ(sign(CompareVariableNames(a, b)), reference(a, b)) << '"' << a << "\" / \"" << b << '"';
}
