#include "engine/ipv4.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace kestrun {

std::vector<std::string> LocalIPv4Addresses()
{
    std::vector<std::string> list;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                list.push_back(entry.ip().toString().toStdString());
    }
    // A machine without a network still has its own address.
    if (list.empty())
        list.push_back("127.0.0.1");
    return list;
}

} // namespace kestrun
