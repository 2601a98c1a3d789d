#pragma once
// Socket failures as Winsock-style numbers and texts. Scripts read the
// number out of LASTERROR, so the numbers keep their historical meaning.
#include <QAbstractSocket>

#include <string>

namespace kestrun {

int WinsockErrorNumber(QAbstractSocket::SocketError error);
std::string WinsockErrorText(int number);
// "<text> (Winsock error #<number>)"
std::string DescribeSocketError(int number);

} // namespace kestrun
