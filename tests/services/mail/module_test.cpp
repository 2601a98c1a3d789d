// The runner maps the mail family (and GMime with it) only when a script
// uses a mail command: a one-line LOG script never loads it.

#include "mail_fixture.h"
#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

struct RunnerOutcome
{
    std::string history;
    std::string loaderLog; // what LD_DEBUG=files reported
};

RunnerOutcome RunRunner(const QTemporaryDir &dir, const std::string &script)
{
    const std::string path = dir.path().toStdString() + "/lazy.ftp";
    WriteFile(path, script);
    QProcess runner;
    QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
    runner.setProcessEnvironment(env);
    runner.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(path), "/hide"});
    EXPECT_TRUE(runner.waitForFinished(30000));
    return {ReadFile(dir.path().toStdString() + "/lazy.History.txt"), runner.readAllStandardError().toStdString()};
}

TEST(MailModule, LoadsOnTheFirstMailCommandOnly)
{
    QTemporaryDir dir;
    const RunnerOutcome quiet = RunRunner(dir, "LOG nothing to send\r\n");
    EXPECT_NE(quiet.history.find("nothing to send"), std::string::npos) << quiet.history;
    EXPECT_EQ(quiet.loaderLog.find("libkfamily_mail"), std::string::npos);
    EXPECT_EQ(quiet.loaderLog.find("libgmime"), std::string::npos);

    if (Peer("SMTP_PLAIN_PORT").empty())
        GTEST_SKIP() << "the SMTP sink is not running (tests/peers/start.sh)";
    const RunnerOutcome sent =
        RunRunner(dir,
                  Crlf({"LET EmailServer=127.0.0.1", "LET EmailPort=" + Peer("SMTP_PLAIN_PORT"),
                        "LET EmailSender=" + UniqueSender("module"), "LET EmailSubject=lazy",
                        "ADDRECIPIENT ok@example.org", "SENDEMAIL", "ADDRECIPIENT ok@example.org", "SENDEMAIL"}));
    EXPECT_NE(sent.loaderLog.find("libkfamily_mail"), std::string::npos);
    EXPECT_NE(sent.loaderLog.find("libgmime"), std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = sent.history.find("Email with subject \"lazy sent... !", at)) != std::string::npos;
         ++at)
        ++count;
    EXPECT_EQ(count, 2u) << sent.history;
}

} // namespace
