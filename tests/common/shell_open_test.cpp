// The desktop's opener reports its outcome.

#include "common/shell_open.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrun {
namespace {

namespace fs = std::filesystem;

TEST(ShellOpen, TheOpenersExitStatusIsTheOutcome)
{
    QTemporaryDir dir;
    const std::string bin = dir.path().toStdString();
    const std::string record = bin + "/opened.txt";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" > " << record << "\nexit $OPENER_EXIT\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + oldPath);

    struct Case
    {
        const char *exit;
        const char *path;
        bool opened;
        const char *got;
    } cases[] = {
        {"0", "/tmp/report.pdf", true, "1:/tmp/report.pdf\n"},
        {"0", "\"/tmp/two words.txt\"", true, "1:/tmp/two words.txt\n"},
        {"3", "/tmp/none.pdf", false, "1:/tmp/none.pdf\n"},
    };
    for (const Case &c : cases) {
        qputenv("OPENER_EXIT", c.exit);
        EXPECT_EQ(ShellOpenFile(c.path), c.opened) << c.path;
        std::ifstream in(record);
        std::ostringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), c.got) << c.path;
    }
    EXPECT_FALSE(ShellOpenFile(""));

    // No opener installed.
    qputenv("PATH", QByteArray::fromStdString(bin + "/empty"));
    EXPECT_FALSE(ShellOpenFile("/tmp/report.pdf"));
    qputenv("PATH", oldPath);
}

} // namespace
} // namespace kestrun
