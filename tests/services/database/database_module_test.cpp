// The database family is a module of its own: the runner loads it on a
// script's first database line, and a script without one never maps Qt SQL.

#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// What one runner run leaves behind: the text of the script's history file and everything the
// child wrote to standard error, where the traced environment puts the loader's trace.
struct Outcome
{
    std::string history;
    std::string loaderTrace; // LD_DEBUG=files
};

// Writes the script as script.ftp in the given folder and runs the runner on it, with that folder
// as the working folder, for at most 30 seconds. It then reads script.History.txt from the same
// folder. Every call in one folder uses the same two names.
Outcome runRunner(const QTemporaryDir &dir, const std::string &script)
{
    const std::string path = dir.filePath("script.ftp").toStdString();
    // Binary mode writes the scripts' CR LF line ends exactly as given.
    std::ofstream(path, std::ios::binary) << script;
    QProcess p;
    QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(path)});
    // A timeout only fails the expectation. The outcome is still read from whatever the process
    // left behind.
    EXPECT_TRUE(p.waitForFinished(30000));
    Outcome o;
    o.loaderTrace = p.readAllStandardError().toStdString();
    std::ifstream in(dir.filePath("script.History.txt").toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    o.history = s.str();
    return o;
}

// The first script has no database line, so neither Qt SQL nor the database family library may
// show up in the trace. The second declares a connection, opens a one-row query and logs a field,
// so both libraries must show up.
TEST(DatabaseModule, LoadedOnFirstUseOnly)
{
    QTemporaryDir dir;
    const Outcome plain = runRunner(dir, "LOG just a line\r\n");
    EXPECT_NE(plain.history.find("just a line"), std::string::npos) << plain.history;
    EXPECT_EQ(plain.loaderTrace.find("libQt6Sql"), std::string::npos);
    EXPECT_EQ(plain.loaderTrace.find("libkfamily_database"), std::string::npos);

    const Outcome db = runRunner(dir,
                                 "DBDECLARE db \"Database=module.db\"\r\nDBRESULT r db\r\n"
                                 "DBOPEN r \"SELECT 7 AS seven\"\r\nLOG seven=%%r.seven%%\r\n");
    EXPECT_NE(db.history.find("   ---> DB Opened: r -> 1 records returned."), std::string::npos) << db.history;
    EXPECT_NE(db.history.find("seven=7"), std::string::npos) << db.history;
    EXPECT_NE(db.loaderTrace.find("libkfamily_database"), std::string::npos);
    EXPECT_NE(db.loaderTrace.find("libQt6Sql"), std::string::npos);
}

} // namespace
