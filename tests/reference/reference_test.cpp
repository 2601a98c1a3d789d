// The command reference: every keyword of the command list has an entry with
// a syntax, a description and an example, the files keep their form, and the
// page made from them carries an anchor for every keyword F1 can ask for.

#include "editor/tools/help_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kestrun::help;

std::string Joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items)
        out += "\n  " + item;
    return out;
}

struct FormCase
{
    const char *name;
    const char *text;
    const char *fault; // a part of the one fault expected, or empty for none
};

TEST(ReferenceForm, FaultsOfFormAreReportedWithTheirLine)
{
    const FormCase cases[] = {
        {"whole", "title: T\n\n== LOG\nsyntax: LOG <text>\ndoes:\n  Writes.\n\n  More.\nexample:\n  LOG hi\n", ""},
        {"noTitle", "== LOG\nsyntax: LOG\n", "no \"title:\" line"},
        {"unknownField", "title: T\n== LOG\nsyntx: LOG\n", "x.ref:3: not a field: syntx: LOG"},
        {"outOfOrder", "title: T\n== LOG\nexample: LOG a\nsyntax: LOG\n", "x.ref:4: field \"syntax\" out of order"},
        {"twice", "title: T\n== LOG\nsyntax: LOG\nsyntax: LOG\n", "field \"syntax\" out of order or given twice"},
        {"strayIndent", "title: T\n  stray\n", "x.ref:2: indented text outside a field"},
        {"textBeforeEntry", "title: T\nsyntax: LOG\n", "x.ref:2: before the first entry"},
        {"emptyEntry", "title: T\n==\n", "x.ref:2: an entry without a keyword"},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> errors;
        ParseFamily(c.text, "x.ref", errors);
        if (!*c.fault) {
            EXPECT_TRUE(errors.empty()) << Joined(errors);
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << Joined(errors);
        EXPECT_NE(errors[0].find(c.fault), std::string::npos) << errors[0];
    }
}

TEST(ReferenceForm, FieldsKeepTheirLinesAndParagraphs)
{
    std::vector<std::string> errors;
    const TRefFamily family = ParseFamily("title: Logging\r\nintro:\r\n  One.\r\n\r\n== SKIPCOMMANDLOG SKIPERRORLOG\r\n"
                                          "syntax: SKIPCOMMANDLOG\r\n  SKIPERRORLOG\r\n"
                                          "does: First.\r\n\r\n  Second.\r\n\r\nexample:\r\n  LET a=1\r\n    "
                                          "LOG x\r\n\r\n",
                                          "log.ref", errors);
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    EXPECT_EQ(family.Title, "Logging");
    EXPECT_EQ(family.Intro, std::vector<std::string>{"One."});
    ASSERT_EQ(family.Entries.size(), 1u);
    const TRefEntry &entry = family.Entries[0];
    EXPECT_EQ(entry.Keywords, (std::vector<std::string>{"SKIPCOMMANDLOG", "SKIPERRORLOG"}));
    EXPECT_EQ(entry.Field("syntax")->Lines, (std::vector<std::string>{"SKIPCOMMANDLOG", "SKIPERRORLOG"}));
    EXPECT_EQ(entry.Field("does")->Lines, (std::vector<std::string>{"First.", "", "Second."}));
    EXPECT_EQ(entry.Field("example")->Lines, (std::vector<std::string>{"LET a=1", "  LOG x"}));
    EXPECT_FALSE(entry.Has("differs"));
}

TEST(ReferenceForm, ThePageEscapesTextAndAnchorsEveryKeyword)
{
    std::vector<std::string> errors;
    const TRefFamily language = ParseFamily("title: The language\n== Lines\ndoes: A <line> & `code`.\n", "language.ref",
                                            errors);
    const TRefFamily family = ParseFamily("title: Loops\n== FOR\nsyntax: FOR <v>=<a> TO <b>\nexample:\n  LOG <x>\n",
                                          "control.ref", errors);
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    const std::string page = MakeHelpPage(language, {family});
    for (const char *part : {"A &lt;line&gt; &amp; <code>code</code>.", "id=\"FOR\"", "href=\"#FOR\"",
                             "FOR &lt;v&gt;=&lt;a&gt; TO &lt;b&gt;", "LOG &lt;x&gt;", "id=\"lang-lines\"",
                             "id=\"family-control\""})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The keywords the reference does not describe yet keep their anchors.
    EXPECT_NE(page.find("id=\"GET\""), std::string::npos);
    EXPECT_NE(page.find("Not yet described"), std::string::npos);
}

class Reference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        language = ParseFamily(ReadTextFile(std::string(KESTRUN_REFERENCE_DIR) + "/language.ref"), "language.ref",
                               errors);
        families = ReadFamilies(KESTRUN_REFERENCE_DIR, errors);
    }

    std::vector<std::string> errors;
    TRefFamily language;
    std::vector<TRefFamily> families;
};

TEST_F(Reference, FilesAreWellFormed)
{
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    EXPECT_FALSE(families.empty());
    const TRefGaps gaps = FindGaps(families);
    EXPECT_TRUE(gaps.Unknown.empty()) << "entries of keywords the command list does not have:" << Joined(gaps.Unknown);
    EXPECT_TRUE(gaps.Twice.empty()) << "keywords with two entries:" << Joined(gaps.Twice);
}

TEST_F(Reference, EveryKeywordHasAnEntry)
{
    const TRefGaps gaps = FindGaps(families);
    EXPECT_TRUE(gaps.Missing.empty()) << gaps.Missing.size() << " keywords without an entry:" << Joined(gaps.Missing);
}

TEST_F(Reference, EveryEntryHasSyntaxDescriptionAndExample)
{
    const TRefGaps gaps = FindGaps(families);
    EXPECT_TRUE(gaps.Incomplete.empty()) << gaps.Incomplete.size() << " entries to finish:" << Joined(gaps.Incomplete);
    for (const TRefEntry &topic : language.Entries)
        EXPECT_TRUE(topic.Has("does")) << "the language topic \"" << topic.Title << "\" is empty";
}

} // namespace
