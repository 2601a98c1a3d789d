// Downloads or uploads one file with the blocking FTP client, for
// bench/transfer.sh; prints the bytes moved and the seconds taken.
//
//   ftp_transfer get|put HOST PORT USER PASSWORD REMOTE LOCAL
//   ftp_transfer --tls CAFILE get|put ...   (AUTH TLS, PROT P, the data
//                                           connections resume the session)
#include "ftp/ssl_ftp_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <string>

using kestrun::TFtpClient;
using kestrun::TSslFtpClient;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: ftp_transfer [--tls CAFILE] get|put HOST PORT USER PASSWORD REMOTE LOCAL\n");
    return 2;
}

bool Fail(const char *step, const TFtpClient &client)
{
    std::fprintf(stderr, "ftp_transfer: %s failed: %s\n", step, client.ErrorMessage().c_str());
    return false;
}

bool Transfer(TSslFtpClient &client, bool upload, bool tls)
{
    if (!client.Open())
        return Fail("connect", client);
    if (tls) {
        client.SetPBSZSize(0);
        client.SetProtLevel("P");
        if (!client.Auth())
            return Fail("AUTH", client);
        if (!client.Pbsz() || !client.Prot())
            return Fail("PBSZ/PROT", client);
    }
    if (!client.User() || !client.Pass())
        return Fail("login", client);
    client.SetBinary(true);
    if (!client.TypeSet())
        return Fail("TYPE", client);
    if (!(upload ? client.Put() : client.Get()))
        return Fail(upload ? "upload" : "download", client);
    client.Quit();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int first = 1;
    std::string caFile;
    const bool tls = argc > 2 && std::strcmp(argv[1], "--tls") == 0;
    if (tls) {
        caFile = argv[2];
        first = 3;
    }
    if (argc - first != 7)
        return Usage();
    const std::string direction = argv[first];
    if (direction != "get" && direction != "put")
        return Usage();
    TSslFtpClient client;
    client.SetSslCAFile(caFile);
    client.SetTimeout(60);
    client.SetPassive(true);
    client.SetHostName(argv[first + 1]);
    client.SetPort(argv[first + 2]);
    client.SetUserName(argv[first + 3]);
    client.SetPassWord(argv[first + 4]);
    client.SetHostFileName(argv[first + 5]);
    client.SetLocalFileName(argv[first + 6]);
    QElapsedTimer timer;
    timer.start();
    if (!Transfer(client, direction == "put", tls))
        return 1;
    std::printf("%lld bytes in %.3f s\n", static_cast<long long>(client.DataBytes()), timer.nsecsElapsed() / 1e9);
    return 0;
}
