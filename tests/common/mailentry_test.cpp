#include "common/mailentry.h"

#include <gtest/gtest.h>

using namespace kestrun;

TEST(MailEntry, NamesAndAddresses)
{
    struct Case
    {
        const char *entry;
        const char *name;
        const char *address;
    };
    const Case cases[] = {
        {"\"John Smith\" <js@example.com>", "John Smith", "js@example.com"},
        {"John Smith <js@example.com>", "John Smith", "js@example.com"},
        {"<js@example.com>", "js", "js@example.com"},
        {"js@example.com John", "John", "js@example.com"},
        {"John js@example.com", "John js@example.com", "js@example.com"},
        {"js@example.com", "js", "js@example.com"},
        {"js@example.com|John", "John", "js@example.com"},
        {"(Support) <help@example.com>", "Support", "help@example.com"},
        {"John", "John", "John"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ExtractMailName(c.entry), c.name) << c.entry;
        EXPECT_EQ(ExtractMailAddress(c.entry), c.address) << c.entry;
    }
}
