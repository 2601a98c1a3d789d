#include "common/engine_format.h"
#include "common/numbertext.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace kestrun;

namespace {

// Pins the engine-wide format (and optionally the process locale) for one
// test and puts both back afterwards.
class FormatGuard
{
public:
    explicit FormatGuard(char separator)
        : saved_(CurrentFormat())
    {
        EngineFormat format = saved_;
        format.DecimalSeparator = separator;
        SetCurrentFormat(format);
    }
    ~FormatGuard() { SetCurrentFormat(saved_); }

private:
    EngineFormat saved_;
};

class ProcessLocaleGuard
{
public:
    ProcessLocaleGuard()
        : saved_(std::setlocale(LC_ALL, nullptr))
    { }
    ~ProcessLocaleGuard()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        QLocale::setDefault(QLocale::system());
    }

private:
    std::string saved_;
};

} // namespace

TEST(NumberText, EitherSeparatorIsAccepted)
{
    struct Case
    {
        char separator;
        const char *text;
        double value;
    };
    const Case cases[] = {
        {'.', "1.5", 1.5}, {'.', "1,5", 1.5},    {',', "1,5", 1.5},     {',', "1.5", 1.5}, {'.', " -2.25 ", -2.25},
        {',', "+3", 3.0},  {'.', "1e3", 1000.0}, {',', "2,5E-1", 0.25}, {'.', ".5", 0.5},  {',', "7,", 7.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LocalTextToFloat(c.text, c.separator), c.value) << c.text << " with '" << c.separator << "'";
}

TEST(NumberText, NotANumberThrows)
{
    for (const char *text : {"", "abc", "1,234.5", "1.2.3", "1e", "--1", "0x10", "INF", "1 2"})
        EXPECT_THROW(LocalTextToFloat(text, '.'), ConversionError) << text;
    FormatGuard german(',');
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("2,5"), 2.5);
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("2.5"), 0.0); // one try only
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("x"), 0.0);
}

TEST(NumberText, GeneralFormat)
{
    struct Case
    {
        double value;
        char separator;
        const char *text;
    };
    const Case cases[] = {
        {2.5, '.', "2.5"},
        {2.5, ',', "2,5"},
        {100.0, ',', "100"},
        {-0.125, '.', "-0.125"},
        {1e20, '.', "1E20"},
        {1.5e-7, ',', "1,5E-7"},
        {0.0001, '.', "0.0001"},
        {1.0 / 3.0, '.', "0.333333333333333"},
        {123456789012345.0, '.', "123456789012345"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToLocalText(c.value, c.separator), c.text) << c.value;
}

TEST(NumberText, GermanFormatReadsBothNotations)
{
    ProcessLocaleGuard restore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const EngineFormat german = EngineFormatFrom(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.DecimalSeparator, ',');
    const EngineFormat saved = CurrentFormat();
    SetCurrentFormat(german);
    EXPECT_DOUBLE_EQ(LocalTextToFloat("1,25"), 1.25);
    EXPECT_DOUBLE_EQ(LocalTextToFloat("1.25"), 1.25);
    EXPECT_EQ(FloatToLocalText(1.25), "1,25");
    SetCurrentFormat(saved);
}

TEST(NumberText, GermanProcessLocaleDoesNotChangeParsing)
{
    ProcessLocaleGuard restore;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE") == nullptr)
        GTEST_SKIP() << "no de_DE locale installed";
    // With "," as the C library's decimal mark, "." pinned still means ".".
    EXPECT_DOUBLE_EQ(LocalTextToFloat("1.25", '.'), 1.25);
    EXPECT_DOUBLE_EQ(LocalTextToFloat("1,25", '.'), 1.25);
    EXPECT_EQ(FloatToLocalText(1.25, '.'), "1.25");
    EXPECT_EQ(FloatToLocalText(1e-7, '.'), "1E-7");
}
