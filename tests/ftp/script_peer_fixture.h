#pragma once
// Script fixtures against the real FTP servers of tests/peers/start.sh: the
// servers' logins, a folder of the test's own on the server (as the server
// names it and on disk, where the test reads what arrived) and a local folder
// that is CurrentLocalDir while a script runs.
#include "engine/engine_fixture.h"
#include "peer_support.h"

#include "ftp/script_commands.h"

#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace kestrun::test {

struct PeerLogin
{
    const char *name;
    const char *portKey;
    const char *userKey;
    const char *passKey;
    const char *dirKey; // the writable remote folder; empty: the login folder
    const char *rootKey;
};

inline void PrintTo(const PeerLogin &p, std::ostream *os) { *os << p.name; }

inline const PeerLogin kPyftpdLogin{"pyftpdlib", "FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT"};
inline const PeerLogin kProftpdLogin{"proftpd", "FTP_PROFTPD_PORT", "FTP_PROFTPD_USER", "FTP_PROFTPD_PASS",
                                     "",        "FTP_PROFTPD_ROOT"};
inline const PeerLogin kVsftpdLogin{"vsftpd",          "FTP_VSFTPD_PORT", "FTP_VSFTPD_USER",
                                    "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",  "FTP_VSFTPD_ROOT"};

inline std::string Dump(const kestrun::testing::ScriptRun &run)
{
    std::string all;
    for (const auto &l : run.lines)
        all += l + "\n";
    return all;
}

class ScriptPeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFtpCommands(); }

    void Use(const PeerLogin &peer, const std::string &prefix = "tree")
    {
        peer_ = peer;
        folder_ = UniquePeerName(prefix);
        remoteDir_ = PeerValue(peer.dirKey) + "/" + folder_;
        serverDir_ = PeerValue(peer.rootKey) + "/" + folder_;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(serverDir_)));
        QFile::setPermissions(QString::fromStdString(serverDir_), QFileDevice::Permissions(0x7777));
        localDir_ = h_.dir.path().toStdString() + "/in";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(localDir_)));
    }

    void TearDown() override
    {
        if (!serverDir_.empty())
            QDir(QString::fromStdString(serverDir_)).removeRecursively();
    }

    std::string Local(const std::string &name) const { return localDir_ + "/" + name; }
    std::string Server(const std::string &name) const { return serverDir_ + "/" + name; }
    // The test's remote folder and a name in it.
    std::string R(const std::string &name) const { return remoteDir_ + "/" + name; }

    // Connects, makes the local folder current, runs the lines, disconnects.
    kestrun::testing::ScriptRun RunConnected(const std::string &lines)
    {
        using kestrun::testing::Crlf;
        return h_.Run(
            Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue(peer_.portKey), "USER=" + PeerValue(peer_.userKey),
                  "PASSWORD=" + PeerValue(peer_.passKey), "CONNECT", "LET CurrentLocalDir=" + localDir_}) +
            lines + Crlf({"DISCONNECT"}));
    }

    kestrun::testing::EngineHarness h_;
    PeerLogin peer_{};
    std::string folder_, remoteDir_, serverDir_, localDir_;
};

} // namespace kestrun::test
