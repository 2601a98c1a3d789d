#pragma once
// A script run by the engine against one of the real servers of
// tests/peers/start.sh, in a folder of the test's own on that server. The
// server's folder is also reached on disk, so a test can lay out files there
// and read what the commands did.
#include "engine/engine_fixture.h"
#include "peer_support.h"

#include "ftp/script_commands.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace kestrun::test::peers {

struct ScriptPeer
{
    const char *name;
    const char *portKey;
    const char *userKey;
    const char *passKey;
    const char *dirKey; // the writable remote folder; empty: the login folder
    const char *rootKey;
};

inline void PrintTo(const ScriptPeer &p, std::ostream *os) { *os << p.name; }

inline const ScriptPeer kPyftpd{"pyftpdlib", "FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT"};
inline const ScriptPeer kProftpd{"proftpd", "FTP_PROFTPD_PORT", "FTP_PROFTPD_USER", "FTP_PROFTPD_PASS",
                                 "",        "FTP_PROFTPD_ROOT"};
inline const ScriptPeer kPureFtpd{"pureftpd", "FTP_PURE_PORT", "FTP_PURE_USER", "FTP_PURE_PASS", "", "FTP_PURE_ROOT"};
inline const ScriptPeer kVsftpd{"vsftpd",          "FTP_VSFTPD_PORT", "FTP_VSFTPD_USER",
                                "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",  "FTP_VSFTPD_ROOT"};

inline std::string Dump(const kestrun::testing::ScriptRun &run)
{
    std::string all;
    for (const auto &l : run.lines)
        all += l + "\n";
    return all;
}

// The lines that log "1" or "0" for the outcome of the line before.
inline std::vector<std::string> WithOutcome(const std::string &line)
{
    return {line, "IF success", "LOG out:1", "ELSE", "LOG out:0", "ENDIF"};
}

class ScriptPeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFtpCommands(); }

    // The test's folder on `peer`, as the server names it and on disk, and a
    // local folder.
    void Use(const ScriptPeer &peer, const std::string &stem)
    {
        peer_ = peer;
        const std::string folder = UniquePeerName(stem);
        remoteDir_ = PeerValue(peer.dirKey) + "/" + folder;
        serverDir_ = PeerValue(peer.rootKey) + "/" + folder;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(serverDir_)));
        MakeServerFolder(serverDir_);
        localDir_ = h_.dir.path().toStdString() + "/in";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(localDir_)));
    }

    void TearDown() override
    {
        if (!serverDir_.empty())
            QDir(QString::fromStdString(serverDir_)).removeRecursively();
    }

    // A folder or file on disk that the server's login user may change.
    void MakeServerFolder(const std::string &path) const
    {
        QDir().mkpath(QString::fromStdString(path));
        ::chmod(path.c_str(), 0777);
        OwnedByServer(path);
    }
    void PutServerFile(const std::string &name, const std::string &bytes, std::time_t stamp = 0) const
    {
        const std::string path = Server(name);
        kestrun::testing::WriteFile(path, bytes);
        ::chmod(path.c_str(), 0666);
        OwnedByServer(path);
        if (stamp != 0) {
            const utimbuf times{stamp, stamp};
            ::utime(path.c_str(), &times);
        }
    }
    // The tests may run as another user than the server's.
    void OwnedByServer(const std::string &path) const
    {
        struct stat root
        { };
        if (::stat(PeerValue(peer_.rootKey).c_str(), &root) == 0)
            (void)!::lchown(path.c_str(), root.st_uid, root.st_gid);
    }

    std::string Server(const std::string &name) const { return serverDir_ + "/" + name; }
    bool ServerHas(const std::string &name) const
    {
        struct stat info
        { };
        return ::lstat(Server(name).c_str(), &info) == 0;
    }
    std::string Local(const std::string &name) const { return localDir_ + "/" + name; }
    std::string R(const std::string &name) const { return remoteDir_ + "/" + name; }

    std::string ConnectLines(const std::vector<std::string> &before = {}) const
    {
        std::vector<std::string> lines = {"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue(peer_.portKey),
                                          "USER=" + PeerValue(peer_.userKey), "PASSWORD=" + PeerValue(peer_.passKey)};
        lines.insert(lines.end(), before.begin(), before.end());
        lines.push_back("CONNECT");
        std::string text;
        for (const auto &l : lines)
            text += l + "\r\n";
        return text;
    }

    // Connects, makes the test's folder current, runs the lines, disconnects.
    kestrun::testing::ScriptRun RunInFolder(const std::vector<std::string> &lines,
                                            const std::vector<std::string> &before = {})
    {
        std::string text = ConnectLines(before) +
            kestrun::testing::Crlf({"LET CurrentLocalDir=" + localDir_, "REMOTE-CD " + remoteDir_});
        for (const auto &l : lines)
            text += l + "\r\n";
        return h_.Run(text + "DISCONNECT\r\n");
    }

    kestrun::testing::EngineHarness h_;
    ScriptPeer peer_{};
    std::string remoteDir_, serverDir_, localDir_;
};

} // namespace kestrun::test::peers
