// The form rules without a browser: which element gets which value, what a
// submit or a read gives back to the variables, the history of addresses,
// the page source, template values and the form's placement.

#include "services/local_fixture.h"

#include "engine/expression_parser.h"
#include "services/forms/form_fields.h"
#include "services/forms/html_input.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrun::testing {
namespace {

TFormElement text(const std::string &name, const std::string &value = {}) { return {"input", name, "text", value}; }
TFormElement box(const std::string &name, const std::string &value, bool checked)
{
    return {"input", name, "checkbox", value, checked};
}
TFormElement radio(const std::string &name, const std::string &value, bool checked)
{
    return {"input", name, "radio", value, checked};
}

class FormRules : public ::testing::Test
{
protected:
    LocalFixture fx;
    TEngineFormVariables vars{fx.engine};
};

TEST_F(FormRules, FillGivesEachElementItsVariable)
{
    fx.Run(Crlf({"LET city = Berlin", "LET agree = yes", "LET size = M", "NUMVARIABLE count", "LET count = 2.5"}));
    const std::vector<TFormElement> page = {
        text("city", "old"), // text: the variable's value
        box("agree", "yes", false),
        box("agree2", "yes", true), // box: marked when the value equals
        radio("size", "s", true),
        radio("size", "m", false), // radio: equal without regard to case
        text("count"),             // numeric: the evaluator's value
        text("comment", "hello"),  // no variable: made, and the default does not survive
        text("1bad", "keep"),      // no valid variable name: left alone
        {"input", "upload", "file", ""},
        {"input", "go", "submit", "Send"}, // a button keeps its caption while its variable is empty
        {"input", "city", "submit", "Send"},
    };
    const std::vector<TFieldFill> fills = FillFormFields(page, vars, true);
    struct Want
    {
        std::size_t index;
        bool setsChecked, checked;
        std::string value;
    };
    const std::vector<Want> want = {{0, false, false, "Berlin"}, {1, true, true, ""},         {2, true, false, ""},
                                    {3, true, false, ""},        {4, true, true, ""},         {5, false, false, "2.5"},
                                    {6, false, false, ""},       {10, false, false, "Berlin"}};
    ASSERT_EQ(fills.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fills[i].Index, want[i].index);
        EXPECT_EQ(fills[i].SetsChecked, want[i].setsChecked);
        EXPECT_EQ(fills[i].Checked, want[i].checked);
        EXPECT_EQ(fills[i].Value, want[i].value);
    }
    EXPECT_TRUE(fx.engine.VariableExists("comment"));
    EXPECT_EQ(fx.engine.GetVariable("comment"), "");
}

TEST_F(FormRules, SecretsAreFilledOnlyWhereAllowed)
{
    fx.Run(Crlf({"PASSWORD=topsecret", "LET mine = private", "HIDEVARIABLE mine", "LET city = Rome"}));
    const std::vector<TFormElement> page = {text("password"), text("mine"), text("city")};
    EXPECT_EQ(FillFormFields(page, vars, true).size(), 3u);
    const std::vector<TFieldFill> remote = FillFormFields(page, vars, false);
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0].Index, 2u);
    EXPECT_EQ(remote[0].Value, "Rome");
}

TEST_F(FormRules, PostedFieldsReachTheirVariables)
{
    fx.Run(Crlf({"NUMVARIABLE total", "LET total = 1", "LET stale = was here"}));
    const std::vector<TFormElement> page = {
        text("city"),
        radio("size", "s", false),
        radio("SIZE", "m", true),
        radio("size", "l", false),
        box("agree", "on", true),  // marked, no value attribute: "on"
        box("news", "yes", false), // not marked: empty
        text("total"),
        {"textarea", "notes", "", ""},
        text("stale"), // not posted: emptied
    };
    const std::string whole = std::string("a\xFA") + "b&c=d";
    const std::vector<std::pair<std::string, std::string>> posted = {
        {"city", whole}, {"size", "m"}, {"agree", "on"}, {"total", "3 + 4"}, {"notes", "one\ntwo\r\nthree"}};
    AssignPostedFields(page, posted, vars);
    EXPECT_EQ(fx.engine.GetVariable("city"), whole);
    EXPECT_EQ(fx.engine.GetVariable("size"), "2");
    EXPECT_EQ(fx.engine.GetVariable("agree"), "on");
    EXPECT_EQ(fx.engine.GetVariable("news"), "");
    EXPECT_EQ(fx.engine.GetVariable("notes"), "one\r\ntwo\r\nthree");
    EXPECT_EQ(fx.engine.GetVariable("stale"), "");
    // A numeric variable: the evaluator takes the expression, the script
    // variable its whole-number reading.
    EXPECT_EQ(fx.engine.NumericMirror().GetVariable("TOTAL"), 7);
    EXPECT_EQ(fx.engine.VariableType("total"), vtInteger);
    EXPECT_EQ(fx.engine.GetVariable("total"), "0");
}

TEST_F(FormRules, ReadFieldsStoreTheExpressionsValue)
{
    fx.Run(Crlf({"NUMVARIABLE total", "LET total = 1", "LET city = old"}));
    ReadFormFields({text("total", "2*3"), text("city", ""), radio("size", "a", false), radio("size", "b", true)}, vars);
    EXPECT_EQ(fx.engine.NumericMirror().GetVariable("TOTAL"), 6);
    EXPECT_EQ(fx.engine.NumericVariableText("total"), "6");
    EXPECT_EQ(fx.engine.GetVariable("city"), "old"); // an empty field assigns nothing
    EXPECT_EQ(fx.engine.GetVariable("size"), "2");
}

TEST(FormText, UrlDecode)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {{"a+b", "a b"},    {"%41%42", "AB"},          {"%4", "%4"}, {"% 9x", "\tx"}, {"100%", "100%"},
                 {"%e4t", "\xe4t"}, {"My%20Label", "My Label"}};
    for (const auto &c : cases)
        EXPECT_EQ(UrlDecode(c.in), std::string(c.out)) << c.in;
    EXPECT_EQ(UrlDecode("%zz"), std::string(1, '\0'));
}

TEST(FormText, SourceKindsAndGosubTargets)
{
    const struct
    {
        const char *source;
        bool file, address;
    } cases[] = {{"<html><body></body></html>", false, false},
                 {"http://127.0.0.1/form.html", false, true},
                 {"https://x/", false, true},
                 {"<a href=\"http://x\">", false, false}, // "://" too far in
                 {"WWW.example.org", false, true},
                 {"form.html", true, true},
                 {"form.html", false, false}};
    for (const auto &c : cases)
        EXPECT_EQ(SourceIsAddress(c.source, c.file), c.address) << c.source;
    EXPECT_EQ(CompleteAddress("www.x.org/a"), "http://www.x.org/a");
    EXPECT_EQ(GosubLabel("GOSUB:Refresh"), "Refresh");
    EXPECT_EQ(GosubLabel("gosub:My%20Label"), "My Label");
    EXPECT_FALSE(IsGosubTarget("http://gosub:x"));
}

TEST(FormText, TemplateValuesAreEscapedButKeepLineBreaks)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {{"plain", "plain"},
                 {"\"><script>alert(1)</script>", "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
                 {"one<br>two", "one<br>two"},
                 {"a & b's", "a &amp; b&#39;s"},
                 {"<BR>", "&lt;BR&gt;"}};
    for (const auto &c : cases)
        EXPECT_EQ(EscapeTemplateValue(c.in), c.out) << c.in;
    EXPECT_EQ(CrLfLines("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
}

TEST(FormText, LocationHistoryKeepsTheNewest25)
{
    TLocationHistory history;
    for (int i = 1; i <= 26; ++i)
        history.Visit("http://host/" + std::to_string(i));
    history.Visit("http://host/20"); // known: stays where it is
    history.Visit("  ");
    ASSERT_EQ(history.Entries().size(), 25u);
    EXPECT_EQ(history.Entries().front(), "http://host/26");
    EXPECT_EQ(history.Entries().back(), "http://host/2");
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/vorrix.urls";
    ASSERT_TRUE(history.Save(file));
    TLocationHistory again;
    again.Load(file);
    EXPECT_EQ(again.Entries(), history.Entries());
    again.Load(dir.path().toStdString() + "/missing.urls");
    EXPECT_TRUE(again.Entries().empty());
}

TFormRequest placed(int left, int top, int width, int height, bool centred = false)
{
    TFormRequest r;
    r.Left = left;
    r.Top = top;
    r.Width = width;
    r.Height = height;
    r.Centred = centred;
    return r;
}

TEST(FormPlacement, FrameAndClientArea)
{
    const struct
    {
        TFormRequest request;
        bool maximised, designed;
        int left, top, width, height;
    } cases[] = {
        {placed(0, 0, 0, 0), false, true, (1025 - 569) / 2, (769 - 552) / 2, 569, 552},
        {placed(-1, 5, 100, 100), true, false, 0, 0, 0, 0},
        {placed(10, 20, 300, 200), false, false, 10, 20, 300, 200},
        // Centred, as FORMCENTERED is at the start of a run, when the script
        // gives no place; a place it gives wins.
        {placed(0, 0, 301, 201, true), false, false, (1025 - 301) / 2, (769 - 201) / 2, 301, 201},
        {placed(10, 20, 301, 201, true), false, false, 10, 20, 301, 201},
        {placed(0, 20, 301, 201, true), false, false, 0, 20, 301, 201},
        {placed(0, 0, 301, 201), false, false, 0, 0, 301, 201},
        // A size left at 0 is the designed one.
        {placed(100, 60, 0, 0, true), false, false, 100, 60, 569, 552},
        {placed(0, 0, 400, 0, true), false, false, (1025 - 400) / 2, (769 - 552) / 2, 400, 552},
    };
    for (const auto &c : cases) {
        const TFormPlacement p = PlaceForm(c.request, 1025, 769);
        SCOPED_TRACE(c.request.Left);
        EXPECT_EQ(p.Maximised, c.maximised);
        EXPECT_EQ(p.Designed, c.designed);
        if (!p.Maximised) {
            EXPECT_EQ(p.Left, c.left);
            EXPECT_EQ(p.Top, c.top);
            EXPECT_EQ(p.Width, c.width);
            EXPECT_EQ(p.Height, c.height);
        }
    }
}

} // namespace
} // namespace kestrun::testing
