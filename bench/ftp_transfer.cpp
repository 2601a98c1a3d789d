// Downloads or uploads one file with the blocking FTP client, for
// bench/transfer.sh; prints the bytes moved and the seconds taken.
//
//   ftp_transfer get|put HOST PORT USER PASSWORD REMOTE LOCAL
//   ftp_transfer --tls ...   (the TLS row: says whether it is built)
#include "ftp/ftp_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <string>

using kestrun::TFtpClient;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: ftp_transfer [--tls] get|put HOST PORT USER PASSWORD REMOTE LOCAL\n");
    return 2;
}

bool Fail(const char *step, const TFtpClient &client)
{
    std::fprintf(stderr, "ftp_transfer: %s failed: %s\n", step, client.ErrorMessage().c_str());
    return false;
}

bool Transfer(TFtpClient &client, bool upload)
{
    if (!client.Open())
        return Fail("connect", client);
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
    if (argc > 1 && std::strcmp(argv[1], "--tls") == 0) {
        // No TLS client class in this build yet.
        std::printf("not built\n");
        return 3;
    }
    if (argc - first != 7)
        return Usage();
    const std::string direction = argv[first];
    if (direction != "get" && direction != "put")
        return Usage();
    TFtpClient client;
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
    if (!Transfer(client, direction == "put"))
        return 1;
    std::printf("%lld bytes in %.3f s\n", static_cast<long long>(client.DataBytes()), timer.nsecsElapsed() / 1e9);
    return 0;
}
