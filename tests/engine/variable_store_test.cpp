#include "common/engine_format.h"
#include "engine/variable_store.h"

#include <gtest/gtest.h>

using namespace kestrun;

TEST(VariableStore, NameRule)
{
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
    for (const auto &c : cases)
        EXPECT_EQ(IsValidVariableName(c.name), c.valid) << c.name;
}

TEST(VariableStore, OrderAndCase)
{
    TVariableList list;
    for (const char *n : {"b", "A", "_c", "a1", "a-1", "z"})
        ASSERT_GE(list.SetVariable(n, TValue(std::string("v")), vtText), 0);
    const char *expected[] = {"a", "a-1", "a1", "b", "z", "_c"};
    ASSERT_EQ(list.GetCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.GetItem(i)->Name, expected[i]);
    list.SetVariable("MiXeD", TValue(1), vtInteger);
    EXPECT_EQ(list.FindVariable("mixed"), list.FindVariable("MIXED"));
    EXPECT_EQ(list.FindVariable("MIXED")->Name, "mixed");
    EXPECT_EQ(list.SetVariable("1bad", TValue(1), vtInteger), -1);
    EXPECT_EQ(list.FindVariable("1bad"), nullptr);
    EXPECT_THROW(list.GetItem(99), std::out_of_range);
}

TEST(VariableStore, ChangeEventsAndTypes)
{
    std::vector<std::string> seen;
    OnVariableChange = [&seen](TVariable *, const std::string &name, const std::string &text) {
        seen.push_back(name + "=" + text);
    };
    TVariableList list;
    list.SetVariable("d", TValue::DateTime(1.5), vtDateTime);
    // The event shows the new value formatted under the previous type.
    list.SetVariable("d", TValue(std::string("not a number")), vtText);
    EXPECT_EQ(list.FindVariable("d")->VarType, vtText);
    list.DeleteVariable("ghost");
    EXPECT_EQ(list.GetCount(), 1);
    OnVariableChange = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "d=" + DateTimeToText(1.5)); // created under type 0: the variant's own text
    EXPECT_EQ(seen[1], "d=");
    EXPECT_EQ(seen[2], "ghost=");
    EXPECT_THROW(list.DeleteVariable("1invalid"), std::out_of_range);
}

TEST(VariableStore, CloneAndAssign)
{
    TVariableList list;
    list.SetVariable("a", TValue(1), vtInteger);
    list.SetVariable("b", TValue(std::string("x")), vtText);
    list.FindVariable("b")->IsObject = true;
    auto snapshot = list.Clone();
    list.SetVariable("a", TValue(2), vtInteger);
    list.SetVariable("c", TValue(true), vtLogical);
    EXPECT_EQ(snapshot->FindVariable("a")->AsInteger(), 1);
    EXPECT_EQ(snapshot->FindVariable("c"), nullptr);

    int events = 0;
    OnVariableChange = [&events](TVariable *, const std::string &, const std::string &) { ++events; };
    list.Assign(*snapshot);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.FindVariable("a")->AsInteger(), 1);
    EXPECT_EQ(list.FindVariable("a")->VarType, vtInteger);
    EXPECT_TRUE(list.FindVariable("b")->IsObject);
    // Restored variables report to the listener in force at the time of the Assign.
    list.SetVariable("a", TValue(5), vtInteger);
    OnVariableChange = nullptr;
    EXPECT_EQ(events, 1);
}

TEST(VariableStore, SortedListAddsEqualBeforeExisting)
{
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
    EXPECT_EQ(list.Add({"k", 2}), 0);
    EXPECT_EQ(list.At(0).second, 2);
    list.NoDuplicates = true;
    EXPECT_EQ(list.Add({"k", 3}), -1);
    EXPECT_EQ(list.Find("k") >= 0, true);
    EXPECT_EQ(list.Find("missing"), -1);
}

TEST(VariableStore, LargeCloneIsCheap)
{
    TVariableList list;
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
    const char *expected[] = {"a-", "a.", "a0", "az", "a[", "a]", "a_"};
    ASSERT_EQ(list.GetCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list.GetItem(i)->Name, expected[i]);
        EXPECT_EQ(list.IndexOf(expected[i], false), i);
    }
    // A lookup that creates reports one change and gives the new index.
    int events = 0;
    OnVariableChange = [&events](TVariable *, const std::string &, const std::string &) { ++events; };
    EXPECT_EQ(list.IndexOf("A1", true), 3);
    EXPECT_EQ(list.IndexOf("a1", true), 3);
    OnVariableChange = nullptr;
    EXPECT_EQ(events, 1);
    EXPECT_EQ(list.GetItem(3)->VarType, vtText);
    EXPECT_EQ(list.IndexOf("1a", true), -1);
}
