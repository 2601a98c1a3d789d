// The line connection under the mail clients: every line the server sends is
// read once and in order, however often the event loop looks while a wait
// ends.

#include "services/mail/mail_connection.h"

#include <QAbstractEventDispatcher>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrun;

namespace {

// A busy loop may ask a wait's test twice before the wait ends: once from
// its timer and once before it sleeps. Here the dispatcher says it is about
// to sleep twice each time, so every wait is asked twice in a row.
TEST(MailConnectionTest, ALineFoundIsTheLineReadWhenTheLoopLooksTwice)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // One write, a little after the connection, so the first line arrives
    // while a wait runs, and the lines arrive together, as a greeting's often do.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *peer = server.nextPendingConnection();
        QTimer::singleShot(50, peer, [peer] {
            peer->write("220-one\r\n220-two\r\n220 three\r\n");
            peer->flush();
        });
    });
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    bool again = false;
    const QMetaObject::Connection twice =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [dispatcher, &again] {
            if (again)
                return;
            again = true;
            emit dispatcher->aboutToBlock();
            again = false;
        });

    std::vector<std::string> lines;
    std::string error;
    try {
        TMailConnection connection(nullptr);
        connection.SetTimeout(10);
        connection.Open("127.0.0.1", server.serverPort(), nullptr);
        const QDeadlineTimer deadline = connection.Deadline();
        for (int i = 0; i < 3; ++i)
            lines.push_back(connection.ReadLine(deadline, i > 0, 1000));
    } catch (const EMailError &e) {
        error = e.what();
    }
    QObject::disconnect(twice);
    EXPECT_EQ(lines, (std::vector<std::string>{"220-one", "220-two", "220 three"})) << error;
    EXPECT_EQ(error, "");
}

} // namespace
