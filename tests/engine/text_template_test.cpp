#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/text_template.h"

namespace kestrun {
namespace {

struct ItemExpectation
{
    std::string name;
    int line, position, length;
};

struct TemplateCase
{
    const char *label;
    std::vector<std::string> source;
    std::vector<ItemExpectation> items;
    std::vector<std::string> values; // one per item
    std::vector<std::string> output;
};

class TemplateTags : public ::testing::TestWithParam<TemplateCase>
{ };

TEST_P(TemplateTags, FoundAndFilled)
{
    const TemplateCase &c = GetParam();
    TTemplateObject t;
    t.SourceLines() = c.source;
    t.ParseTags();
    ASSERT_EQ(t.GetCount(), static_cast<int>(c.items.size()));
    for (int i = 0; i < t.GetCount(); ++i) {
        const TTemplateItems &item = t.GetItem(i);
        EXPECT_EQ(item.name, c.items[i].name) << i;
        EXPECT_EQ(item.line, c.items[i].line) << i;
        EXPECT_EQ(item.position, c.items[i].position) << i;
        EXPECT_EQ(item.length, c.items[i].length) << i;
        EXPECT_EQ(item.width, 0);
        EXPECT_EQ(item.padMode, 0);
        t.GetItem(i).value = c.values[i];
    }
    EXPECT_EQ(t.GetOutput(), c.output);
    EXPECT_EQ(t.SourceLines(), c.source) << "the source lines stay as loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateTags,
    ::testing::Values(
        TemplateCase{"TwoTagsOneLine",
                     {"<b>[tg first]</b> and [tg second]!"},
                     {{"first", 0, 4, 10}, {"second", 0, 23, 11}},
                     {"a much longer value", "x"},
                     {"<b>a much longer value</b> and x!"}},
        TemplateCase{"CapitalsKeepNameCase", {"[TG UserName]"}, {{"UserName", 0, 1, 13}}, {"bob"}, {"bob"}},
        TemplateCase{"BlanksAroundName", {"a[tg   host  ]b"}, {{"host", 0, 2, 13}}, {"ftp"}, {"aftpb"}},
        TemplateCase{"EmptyValueRemovesTag", {"x[tg gone]y"}, {{"gone", 0, 2, 9}}, {""}, {"xy"}},
        TemplateCase{"UnclosedTagEndsLine",
                     {"[tg a] [tg b", "[tg c]"},
                     {{"a", 0, 1, 6}, {"c", 1, 1, 6}},
                     {"1", "3"},
                     {"1 [tg b", "3"}},
        TemplateCase{"NoTags", {"plain", ""}, {}, {}, {"plain", ""}},
        TemplateCase{"TagInsideName", {"[tg a[tg b]"}, {{"a[tg b", 0, 1, 11}, {"b", 0, 6, 6}}, {"X", "Y"}, {"X"}}),
    [](const ::testing::TestParamInfo<TemplateCase> &info) { return std::string(info.param.label); });

TEST(TextTemplate, OutputRebuiltOnEveryCall)
{
    TTemplateObject t;
    t.SourceLines() = {"[tg a]-[tg b]"};
    t.ParseTags();
    t.GetItem(0).value = "1";
    t.GetItem(1).value = "2";
    const std::vector<std::string> first = t.GetOutput();
    EXPECT_EQ(t.GetOutput(), first);
    t.GetItem(1).value = "22";
    EXPECT_EQ(t.GetOutput(), std::vector<std::string>{"1-22"});
}

TEST(TextTemplate, WidthPadsTheValue)
{
    TTemplateObject t;
    t.SourceLines() = {"|[tg a]|[tg b]|"};
    t.ParseTags();
    t.GetItem(0).value = "ab";
    t.GetItem(0).width = 5;
    t.GetItem(1).value = "ab";
    t.GetItem(1).width = 5;
    t.GetItem(1).padMode = 1;
    EXPECT_EQ(t.GetOutput(), std::vector<std::string>{"|ab   |   ab|"});
}

TEST(TextTemplate, MissingFileRaises900AndKeepsSource)
{
    TTemplateObject t;
    t.SourceLines() = {"[tg a]"};
    t.ParseTags();
    const std::string missing = "/nonexistent/form.html";
    try {
        t.LoadFromFile(missing);
        FAIL() << "no exception";
    } catch (const ETemplateError &e) {
        EXPECT_EQ(std::string(e.what()), "900 File \"/nonexistent/form.html\" does not exist.");
    }
    EXPECT_EQ(t.GetCount(), 0) << "items are freed first";
    EXPECT_EQ(t.SourceLines(), std::vector<std::string>{"[tg a]"});
}

TEST(TextTemplate, LoadFromFileSplitsLinesAndParses)
{
    char dir[] = "/tmp/ktpltest.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/page.html";
    std::ofstream(path, std::ios::binary) << "<p>[tg one]</p>\r\n<i>[tg two]</i>\n\xE9[tg three]";
    TTemplateObject t;
    t.LoadFromFile(path);
    ASSERT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t.GetItem(2).name, "three");
    EXPECT_EQ(t.GetItem(2).line, 2);
    EXPECT_EQ(t.GetItem(2).position, 2);
    t.GetItem(0).value = "1";
    t.GetItem(1).value = "2";
    t.GetItem(2).value = "3";
    EXPECT_EQ(t.GetOutput(),
              (std::vector<std::string>{"<p>1</p>", "<i>2</i>",
                                        "\xE9"
                                        "3"}));
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_TRUE(t.SourceLines().empty());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kestrun
