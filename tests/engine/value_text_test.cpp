#include "common/engine_format.h"
#include "engine/value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kestrun {
namespace {

class ValueText : public ::testing::Test
{
protected:
    void TearDown() override { SetCurrentFormat(EngineFormat{}); }
    static void UseSeparator(char separator)
    {
        EngineFormat format;
        format.DecimalSeparator = separator;
        SetCurrentFormat(format);
    }
};

// The engine's separator is read first and "." always; the other mark is
// not a decimal mark where "." is the engine's.
TEST_F(ValueText, TextToFloatEngineSeparatorThenPoint)
{
    struct Case
    {
        char separator;
        const char *text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {'.', "1.5", true, 1.5},      {'.', "1,5", false, 0},   {',', "1,5", true, 1.5},  {',', "1.5", true, 1.5},
        {',', " -2,5E1 ", true, -25}, {'.', "+.5", true, 0.5},  {'.', "7.", true, 7},     {'.', "", false, 0},
        {'.', "-", false, 0},         {'.', "1e", false, 0},    {'.', "1.2.3", false, 0}, {',', "1.000,5", false, 0},
        {'.', "1e400", false, 0},     {'.', "1e-400", true, 0}, {'.', "$10", false, 0},   {'.', "inf", false, 0},
    };
    for (const Case &c : cases) {
        UseSeparator(c.separator);
        double value = -1;
        EXPECT_EQ(TextToFloat(c.text, value), c.ok) << c.text << " with '" << c.separator << "'";
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(ValueText, FloatToTextUsesEngineSeparatorWhateverTheProcessLocale)
{
    UseSeparator(',');
    EXPECT_EQ(FloatToText(2.5), "2,5");
    EXPECT_EQ(FloatToText(1.5e-7), "1,5E-7");
    UseSeparator('.');
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE")) {
        EXPECT_EQ(FloatToText(2.5), "2.5");
        double value = 0;
        EXPECT_TRUE(TextToFloat("2.5", value));
        EXPECT_DOUBLE_EQ(value, 2.5);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
} // namespace kestrun
