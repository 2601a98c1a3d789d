#include "ftp/socket_errors.h"

namespace kestrun {

int WinsockErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10053;
    }
}

std::string WinsockErrorText(int number)
{
    switch (number) {
    case 10013: return "Permission denied";
    case 10045: return "Operation not supported";
    case 10048: return "Address already in use";
    case 10049: return "Cannot assign requested address";
    case 10050: return "Network is down";
    case 10053: return "Software caused connection abort";
    case 10054: return "Connection reset by peer";
    case 10055: return "No buffer space available";
    case 10060: return "Connection timed out";
    case 10061: return "Connection refused";
    case 11001: return "Host not found";
    case 11004: return "Valid name, no data record of requested type";
    default: return "Socket error";
    }
}

std::string DescribeSocketError(int number)
{
    return WinsockErrorText(number) + " (Winsock error #" + std::to_string(number) + ")";
}

} // namespace kestrun
