// The message server over real sockets on 127.0.0.1: the port search, one
// line per connection answered "+OK" or "-ERR", a silent client that blocks
// nobody, connections of another user, and a second kestrun handing over.
#include "editor_fixture.h"

#include "common/inifile.h"
#include "editor/editor_settings.h"
#include "editor/file_drag.h"
#include "editor/hand_over.h"
#include "editor/main_window.h"
#include "editor/message_server.h"
#include "editor/script_page.h"
#include "services/net_peers.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <future>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::test {

namespace {

using kestrun::testing::PumpUntil;

// One client connection: what it sends and what comes back before the
// server closes.
struct TClient
{
    // The connect lambdas below capture this, so a TClient must stay where it was built; the
    // socket is held by pointer so that those captures reach one fixed object.
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    // Every readyRead appends here, so the tests compare the whole answer the server sent before
    // it closed, not a single chunk.
    QByteArray received;
    // Set only by the disconnected signal; WaitClosed polls this flag while the event loop runs.
    bool closed = false;

    // The connection completes only while the event loop runs, which WaitClosed and PumpUntil
    // provide.
    explicit TClient(int port)
    {
        QObject::connect(socket.get(), &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [this] { closed = true; });
        socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    }
    // The bytes are not flushed here; they leave while WaitClosed pumps the event loop.
    void Send(const QByteArray &bytes) { socket->write(bytes); }
    // A bound on "it ends", not on how fast: the server opens the script
    // before it answers, which a loaded machine and the sanitizers slow down.
    bool WaitClosed(int ms = 60000)
    {
        // The result is false when the server has not closed the connection within ms, and the
        // tests assert on it.
        return PumpUntil([this] { return closed; }, ms);
    }
};

// Builds on EditorTest, which supplies prompts, NewScript, Path, ReadBytes and the ini file names
// used unqualified below.
class MessageServerTest : public EditorTest
{
protected:
    // The fixture's prompts object is passed in, so a test can queue answers, count questions and
    // run code while a question is shown.
    std::unique_ptr<TfrmMain> NewWindow() { return std::make_unique<TfrmMain>(std::nullopt, &prompts); }
    // Reads the port the server writes for the applet; 0 means the key is missing.
    static int AppletPort()
    {
        const TIniFile ini(AppletIniFileName());
        return ini.ReadInteger("Applet", "Port", 0);
    }
    // One entry per page in tab order; a page never saved gives an empty string, which the
    // empty-line case relies on.
    QStringList TabPaths(TfrmMain &window)
    {
        QStringList paths;
        for (int i = 0; i < window.Pages().Count(); ++i)
            paths.append(QString::fromStdString(window.Pages().Pages(i).FilePath()));
        return paths;
    }
};

// The defaults check: a port in the range 4001 to 4500, the same port in both ini files, a 60 s
// timeout and the port shown in status panel 2.
TEST_F(MessageServerTest, TheFirstStartWritesTheDefaultsAndTakesAPortFrom4001)
{
    auto window = NewWindow();
    const int port = window->MessageServer().Port;
    ASSERT_TRUE(window->MessageServer().Listening());
    EXPECT_GE(port, 4001);
    EXPECT_LE(port, 4500);
    const TIniFile ini(EditorIniFileName());
    EXPECT_EQ(ini.ReadInteger("CVMessageServer", "Port", 0), port);
    EXPECT_EQ(ini.ReadInteger("CVMessageServer", "Timeout", 0), 60);
    EXPECT_EQ(AppletPort(), port);
    EXPECT_EQ(window->StatusText(2), QStringLiteral(" Service Active (%1)").arg(port));
}

// The second server reads the port the first one saved and finds it busy, so it moves up, and its
// own port then replaces the first one in both ini files.
TEST_F(MessageServerTest, ATakenPortMovesTheServerToTheNextAndThatOneIsSaved)
{
    TCVMessageServer first;
    const int taken = StartMessageServer(first);
    ASSERT_GT(taken, 0);
    TCVMessageServer second; // same settings: starts its search at the taken port
    const int next = StartMessageServer(second);
    EXPECT_GT(next, taken);
    const TIniFile ini(EditorIniFileName());
    EXPECT_EQ(ini.ReadInteger("CVMessageServer", "Port", 0), next);
    EXPECT_EQ(AppletPort(), next);
}

// A start port above 4500 is tried once and not searched from, so a busy one leaves the server not
// listening, while the applet ini still records it.
TEST_F(MessageServerTest, AStartAbove4500GetsOneTryAndTheIniStillGetsThePort)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    const int busy = blocker.serverPort();
    // A kernel port of 4500 or below would fall inside the searched range, and the server could
    // then move on instead of failing.
    if (busy <= 4500)
        GTEST_SKIP() << "the kernel gave a port below 4501";
    {
        TIniFile ini(EditorIniFileName());
        ini.WriteInteger("CVMessageServer", "Port", busy);
    }
    TCVMessageServer server;
    EXPECT_EQ(StartMessageServer(server), 0);
    EXPECT_FALSE(server.Listening());
    EXPECT_EQ(AppletPort(), busy);
}

// Each case is its own connection with one line: the trailing CR is optional, a file that is open
// already adds no page, and an empty line opens a new empty page.
TEST_F(MessageServerTest, EachLineOpensItsScriptInOrderAndAnEmptyLineAnEmptyPage)
{
    auto window = NewWindow();
    const int port = window->MessageServer().Port;
    const std::string a = NewScript("a.ftp"), b = NewScript("b.ftp");
    struct
    {
        QByteArray line;
        int pages;
    } cases[] = {
        {QByteArray::fromStdString(a) + "\r\n", 1},
        {QByteArray::fromStdString(b) + "\n", 2},
        {QByteArray::fromStdString(a) + "\r\n", 2}, // open already: its page comes to the front
        {"\r\n", 3},
    };
    // A fresh client per case, because the server answers one line and then closes.
    for (const auto &c : cases) {
        TClient client(port);
        client.Send(c.line);
        ASSERT_TRUE(client.WaitClosed()) << c.line.toStdString();
        EXPECT_EQ(client.received, "+OK\r\n") << c.line.toStdString();
        EXPECT_EQ(window->Pages().Count(), c.pages) << c.line.toStdString();
    }
    // The order shows that reopening a reused its tab rather than moving or duplicating it, and
    // that the empty page came last.
    EXPECT_EQ(TabPaths(*window), QStringList({QString::fromStdString(a), QString::fromStdString(b), QString()}));
    EXPECT_TRUE(prompts.Errors.empty());
}

// The silent client is accepted first and held for the default 60 s, yet the quick one must be
// answered well inside 30 s, so connections are served side by side.
TEST_F(MessageServerTest, ASilentClientDoesNotHoldUpAnother)
{
    auto window = NewWindow();
    const int port = window->MessageServer().Port;
    TClient silent(port);
    // Waiting for the silent client to connect makes sure it is accepted before the quick one
    // arrives.
    ASSERT_TRUE(PumpUntil([&] { return silent.socket->state() == QAbstractSocket::ConnectedState; }));
    const std::string path = NewScript("quick.ftp");
    TClient quick(port);
    quick.Send(QByteArray::fromStdString(path) + "\n");
    ASSERT_TRUE(quick.WaitClosed(30000)); // the silent one is held for 60 s
    EXPECT_EQ(quick.received, "+OK\r\n");
    // The silent connection is still open, so it was not dropped to make room for the quick one.
    EXPECT_FALSE(silent.closed);
    EXPECT_EQ(window->Pages().Count(), 1);
}

// With a 1 s timeout, a client that never sends a line is closed without any answer.
TEST_F(MessageServerTest, ASilentClientIsClosedAfterTheTimeout)
{
    {
        TIniFile ini(EditorIniFileName());
        // Writing 4001 makes the port search start at the bottom of its range, as on a first
        // start.
        ini.WriteInteger("CVMessageServer", "Port", 4001);
        ini.WriteInteger("CVMessageServer", "Timeout", 1);
    }
    auto window = NewWindow();
    TClient silent(window->MessageServer().Port);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(silent.WaitClosed(30000));
    // 900 rather than 1000 leaves room for timer granularity while still showing the server waited
    // out the timeout.
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_TRUE(silent.received.isEmpty());
}

// Each bad line gets either a single "-ERR" line with the reason or no answer at all, and no page
// opens and no dialog appears.
TEST_F(MessageServerTest, WhatCannotBeOpenedIsRefusedWithItsReason)
{
    auto window = NewWindow();
    const int port = window->MessageServer().Port;
    const std::string folder = Path("scripts").toStdString();
    struct
    {
        QByteArray line;
        QByteArray answerStart; // empty: closed unanswered
    } cases[] = {
        {"scripts/a.ftp\r\n", "-ERR Not an absolute path: scripts/a.ftp"},
        {QByteArray::fromStdString(folder) + "/missing.ftp\r\n", "-ERR " + QByteArray::fromStdString(folder)},
        {QByteArray::fromStdString(folder) + "\r\n", "-ERR Not a file: "},
        {QByteArray(5000, 'x') + "\r\n", ""},
        {QByteArray(5000, 'x'), ""}, // too long before any line end
        {QByteArray("/tmp/a\0b.ftp\r\n", 14), ""},
    };
    // Every case gets its own connection, because each one ends with the server closing.
    for (const auto &c : cases) {
        TClient client(port);
        client.Send(c.line);
        // Only the first 40 bytes go into the message, so the 5000-byte cases stay readable.
        ASSERT_TRUE(client.WaitClosed()) << c.line.left(40).toStdString();
        if (c.answerStart.isEmpty()) {
            EXPECT_TRUE(client.received.isEmpty()) << client.received.toStdString();
        } else {
            EXPECT_TRUE(client.received.startsWith(c.answerStart)) << client.received.toStdString();
            EXPECT_TRUE(client.received.endsWith("\r\n"));
            // Exactly one line feed: one answer line and nothing after it.
            EXPECT_EQ(client.received.count('\n'), 1);
        }
    }
    // None of the refused lines opened a page, and none raised an error prompt.
    EXPECT_EQ(window->Pages().Count(), 0);
    EXPECT_TRUE(prompts.Errors.empty());
}

TEST_F(MessageServerTest, AnUnreadableFileIsRefused)
{
    // Root ignores the permission bits, so chmod 0 would not make the file unreadable for it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    auto window = NewWindow();
    const std::string path = NewScript("locked.ftp");
    // Mode 0 removes every permission, so opening the file fails and the server answers with its
    // read error.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    TClient client(window->MessageServer().Port);
    client.Send(QByteArray::fromStdString(path) + "\n");
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_TRUE(client.received.startsWith("-ERR Cannot read ")) << client.received.toStdString();
    EXPECT_EQ(window->Pages().Count(), 0);
}

// A client running as nobody is closed without an answer and opens no page, while connections of
// the editor's own user are still served.
TEST_F(MessageServerTest, AnotherUsersConnectionIsClosedUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as nobody";
    // Skips when runuser exists but cannot switch to nobody on this machine.
    if (QProcess::execute(QStringLiteral("runuser"), {"-u", "nobody", "--", "true"}) != 0)
        GTEST_SKIP() << "runuser cannot switch to nobody";
    auto window = NewWindow();
    const int port = window->MessageServer().Port;
    const std::string path = NewScript("theirs.ftp");
    QProcess client;
    // The Python client sends the path with CRLF, collects everything until the server closes,
    // accepts a reset as a close, and prints the bytes between brackets.
    const QString program = QStringLiteral("import socket,sys\n"
                                           "s=socket.create_connection(('127.0.0.1',%1),timeout=5)\n"
                                           "s.sendall(sys.argv[1].encode()+b'\\r\\n')\n"
                                           "data=b''\n"
                                           "try:\n"
                                           "    while True:\n"
                                           "        part=s.recv(100)\n"
                                           "        if not part: break\n"
                                           "        data+=part\n"
                                           "except ConnectionResetError:\n"
                                           "    pass\n"
                                           "sys.stdout.write('['+data.decode()+']')\n")
                                .arg(port);
    client.start(QStringLiteral("runuser"),
                 {"-u", "nobody", "--", "python3", "-c", program, QString::fromStdString(path)});
    ASSERT_TRUE(client.waitForStarted());
    // Ten seconds covers the client's own 5 s socket timeout.
    ASSERT_TRUE(PumpUntil([&] { return client.state() == QProcess::NotRunning; }, 10000));
    // "[]" means the server sent nothing back; stderr is shown if Python failed.
    EXPECT_EQ(client.readAllStandardOutput(), "[]") << client.readAllStandardError().toStdString();
    EXPECT_EQ(window->Pages().Count(), 0);

    TClient own(port); // the server goes on serving its own user
    own.Send(QByteArray::fromStdString(path) + "\n");
    ASSERT_TRUE(own.WaitClosed());
    EXPECT_EQ(own.received, "+OK\r\n");
}

// SocketOwner looks up a connection by both of its endpoints and returns the owner's uid, or -1
// when no such connection exists.
TEST_F(MessageServerTest, SocketOwnerFindsThisUsersConnection)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), listener.serverPort());
    ASSERT_TRUE(client.waitForConnected(2000));
    EXPECT_EQ(SocketOwner("127.0.0.1", client.localPort(), "127.0.0.1", listener.serverPort()),
              static_cast<long long>(::geteuid()));
    // The same local port paired with the wrong server port matches no connection, so the result
    // is -1.
    EXPECT_EQ(SocketOwner("127.0.0.1", client.localPort(), "127.0.0.1", listener.serverPort() + 1), -1);
}

// The kestrun program of this build, beside the runner.
QString editorProgram() { return QFileInfo(QString(kestrun::test_paths::RunnerPath())).absolutePath() + "/kestrun"; }

// A second kestrun started with a file argument passes it to this window's server and exits with
// 0, or with 1 and the "-ERR" text on stderr.
TEST_F(MessageServerTest, ASecondKestrunHandsItsFileToTheRunningEditor)
{
    auto window = NewWindow();
    const std::string path = NewScript("handed.ftp");
    struct
    {
        QString argument;
        int exitCode;
        QByteArray errorStart;
        int pages;
    } cases[] = {
        {QString::fromStdString(path), 0, "", 1},
        {QStringLiteral("scripts/handed.ftp"), 0, "", 1}, // made absolute in the started folder
        {QStringLiteral("scripts/none.ftp"), 1, "kestrun: -ERR ", 1},
    };
    for (const auto &c : cases) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen lets the second process run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        // The relative arguments are resolved against this folder.
        second.setWorkingDirectory(Path(""));
        second.start(editorProgram(), {c.argument});
        ASSERT_TRUE(second.waitForStarted());
        // What counts is that it ends; a loaded machine and the sanitizers
        // may take their time over the start and the exit.
        ASSERT_TRUE(PumpUntil([&] { return second.state() == QProcess::NotRunning; }, 60000)) << "kestrun did not end";
        EXPECT_EQ(second.exitCode(), c.exitCode) << c.argument.toStdString();
        EXPECT_TRUE(second.readAllStandardError().startsWith(c.errorStart)) << c.argument.toStdString();
        EXPECT_EQ(window->Pages().Count(), c.pages);
    }
    // The first page is the handed file, opened by its absolute path.
    EXPECT_EQ(window->Pages().Pages(0).FilePath(), path);
}

// A close asks its questions in event loops, where a second kestrun may hand
// a file over or the desktop may drop one: the close then stops, the page
// that came stays open, and no page loses its changes.
TEST_F(MessageServerTest, APageThatArrivesDuringTheClosePromptStaysOpenAndNothingIsLost)
{
    // The two ways a file can arrive while a question is on screen.
    enum class Arrival { HandOver, Drop };
    struct
    {
        const char *name;
        Arrival arrival;
        bool closeWindow; // else Close All
    } cases[] = {
        {"hand-over while the window closes", Arrival::HandOver, true},
        {"hand-over during Close All", Arrival::HandOver, false},
        {"drop while the window closes", Arrival::Drop, true},
        {"drop during Close All", Arrival::Drop, false},
    };
    {
        // A hand-over brings the window up; its start-up must not ask anything.
        TIniFile ini(EditorIniFileName());
        // Without this, a start-up tip could add a question and change the question count checked
        // below.
        ini.WriteBool("Startup", "ShowTips", false);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = NewScript("a.ftp");
        const std::string b = NewScript("b.ftp");
        const std::string d = NewScript("d.ftp");
        auto window = NewWindow();
        // Two changed pages make both the window close and Close All ask about saving.
        ASSERT_NE(window->OpenScript(a), nullptr);
        ASSERT_NE(window->OpenScript(b), nullptr);
        window->Pages().Pages(0).SetText(QStringLiteral("LOG changed a"));
        window->Pages().Pages(1).SetText(QStringLiteral("LOG changed b"));
        prompts.Questions.clear();
        // Only one answer is queued, and it declines saving, so the files on disk must stay
        // untouched.
        prompts.Answers = {TPromptAnswer::No};
        bool arrived = false;
        // Runs while the first question is shown, inside the prompt's event loop, which is where
        // an arrival can happen.
        prompts.WhileAsked = [&](const QString &) {
            // The guard makes the arrival happen once, even if further questions were asked.
            if (arrived)
                return;
            arrived = true;
            if (c.arrival == Arrival::Drop) {
                window->FileDrop().FilesDropped({QUrl::fromLocalFile(QString::fromStdString(d))});
                return;
            }
            // The second kestrun is pumped to its end here, so this window's server serves it
            // during the open question.
            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            second.setProcessEnvironment(env);
            second.start(editorProgram(), {QString::fromStdString(d)});
            ASSERT_TRUE(second.waitForStarted());
            ASSERT_TRUE(PumpUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
            EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        };
        // close returning false shows that the arrival stopped the window from closing.
        if (c.closeWindow)
            EXPECT_FALSE(window->close());
        else
            window->CloseAllClick();
        prompts.WhileAsked = nullptr;
        EXPECT_TRUE(arrived);
        // A single question shows that the close stopped right after the arrival instead of moving
        // on to the next page.
        EXPECT_EQ(prompts.Questions.size(), 1u);
        // The arrived file is added as a third page after the two that were there.
        ASSERT_EQ(TabPaths(*window),
                  QStringList({QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(d)}));
        EXPECT_EQ(window->Tabs().count(), 3);
        EXPECT_EQ(window->Pages().Pages(0).Text(), QStringLiteral("LOG changed a"));
        EXPECT_EQ(window->Pages().Pages(1).Text(), QStringLiteral("LOG changed b"));
        EXPECT_TRUE(window->Pages().Pages(1).Modified());
        // The files still hold what NewScript wrote, so the No answer saved nothing.
        EXPECT_EQ(ReadBytes(a), QByteArray("LOG hello\r\n"));
        EXPECT_EQ(ReadBytes(b), QByteArray("LOG hello\r\n"));
        // Clearing the flags lets the window be destroyed at the end of the iteration without
        // unsaved pages.
        for (int i = 0; i < window->Pages().Count(); ++i)
            window->Pages().Pages(i).SetModified(false);
    }
}

// What listens on the written port decides: only a listener that answers
// "+OK" or "-ERR" is an editor, however slowly it answers; one that takes
// the path and stays mute is waited for to the answer bound, and then no
// second editor may start.
TEST_F(MessageServerTest, TheHandOverTellsAnEditorFromAnythingElse)
{
    // The listeners range from no port at all to real editor behaviour; only an answer beginning
    // "+OK" or "-ERR" counts as an editor.
    enum class Listener { NoPort, Nothing, ClosesUnanswered, AnswersOther, Mute, SlowOk, Refuses };
    struct
    {
        const char *name;
        Listener listener;
        THandOver expected;
        const char *answer;
        // The least time the hand-over must take: 2500 ms for the slow editor and the 1500 ms
        // answer bound for the mute one.
        int atLeastMs;
        // The answer bound passed to the hand-over; the mute case lowers it to 1500 so the wait
        // ends sooner.
        int answerMs = 30000;
    } cases[] = {
        {"no port written", Listener::NoPort, THandOver::NoEditor, "", 0},
        {"nothing listens", Listener::Nothing, THandOver::NoEditor, "", 0},
        {"closes unanswered", Listener::ClosesUnanswered, THandOver::NoEditor, "", 0},
        {"answers something else", Listener::AnswersOther, THandOver::NoEditor, "HELLO", 0},
        {"takes the path and stays mute", Listener::Mute, THandOver::NoAnswer, "", 1500, 1500},
        {"an editor that answers after 2.5 s", Listener::SlowOk, THandOver::Opened, "+OK", 2500},
        {"an editor that refuses", Listener::Refuses, THandOver::Refused, "-ERR Not a file: /tmp/x.ftp", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        QByteArray request;
        // Every listener except ClosesUnanswered reads until a full line has come.
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = listener.nextPendingConnection();
            if (c.listener == Listener::ClosesUnanswered) {
                socket->close();
                return;
            }
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                request += socket->readAll();
                // It answers only after the line feed; the mute listener never answers, so the
                // hand-over must give up at the answer bound.
                if (!request.endsWith('\n') || c.listener == Listener::Mute)
                    return;
                const QByteArray line = QByteArray(c.answer) + "\r\n";
                // A precise timer keeps the 2500 ms delay from firing early, so the elapsed-time
                // check holds.
                QTimer::singleShot(c.listener == Listener::SlowOk ? 2500 : 0, Qt::PreciseTimer, socket, [socket, line] {
                    socket->write(line);
                    socket->disconnectFromHost();
                });
            });
        });
        {
            TIniFile ini(AppletIniFileName());
            if (c.listener == Listener::NoPort)
                ini.DeleteKey("Applet", "Port");
            else
                ini.WriteInteger("Applet", "Port", listener.serverPort());
        }
        // Closed after its port was written, so the written port has nothing listening on it.
        if (c.listener == Listener::Nothing)
            listener.close();
        std::string answer;
        QElapsedTimer timer;
        timer.start();
        // The hand-over blocks; the listener is served here meanwhile.
        auto outcome = std::async(std::launch::async,
                                  [&] { return HandOverToRunningEditor("/tmp/x.ftp", answer, 2000, c.answerMs); });
        ASSERT_TRUE(
            PumpUntil([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
        EXPECT_EQ(outcome.get(), c.expected);
        EXPECT_EQ(answer, c.answer);
        EXPECT_GE(timer.elapsed(), c.atLeastMs);
        // The path reached these listeners as one CRLF-terminated line, even though they answered
        // late or not at all.
        if (c.listener == Listener::Mute || c.listener == Listener::SlowOk) {
            EXPECT_EQ(request, "/tmp/x.ftp\r\n");
        }
    }
}

// A stale port that another user's program listens on now gets no path.
TEST_F(MessageServerTest, AnotherUsersListenerIsNoEditorAndGetsNoPath)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as nobody";
    if (QProcess::execute(QStringLiteral("runuser"), {"-u", "nobody", "--", "true"}) != 0)
        GTEST_SKIP() << "runuser cannot switch to nobody";
    QProcess theirs;
    // The Python listener runs as nobody: it prints its port, accepts one connection, waits up to
    // 3 s for data, replies "+OK" and prints whatever it got between brackets.
    theirs.start(QStringLiteral("runuser"),
                 {"-u", "nobody", "--", "python3", "-c",
                  "import socket,sys\n"
                  "s=socket.socket()\n"
                  "s.bind(('127.0.0.1',0))\n"
                  "s.listen(1)\n"
                  "print(s.getsockname()[1],flush=True)\n"
                  "c,_=s.accept()\n"
                  "c.settimeout(3)\n"
                  "try:\n"
                  "    data=c.recv(100)\n"
                  "except OSError:\n"
                  "    data=b''\n"
                  "try:\n"
                  "    c.sendall(b'+OK\\r\\n')\n"
                  "except OSError:\n"
                  "    pass\n"
                  "print('['+data.decode()+']',flush=True)\n"});
    ASSERT_TRUE(theirs.waitForStarted());
    // The first output line is the port the kernel gave the listener.
    ASSERT_TRUE(PumpUntil([&] { return theirs.canReadLine(); }, 30000));
    const int port = theirs.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    {
        TIniFile ini(AppletIniFileName());
        ini.WriteInteger("Applet", "Port", port);
    }
    std::string answer;
    // NoEditor despite the "+OK" it would send, because the listener belongs to another user.
    EXPECT_EQ(HandOverToRunningEditor("/tmp/x.ftp", answer), THandOver::NoEditor);
    ASSERT_TRUE(PumpUntil([&] { return theirs.state() == QProcess::NotRunning; }, 30000));
    // "[]" shows the listener received no path before its 3 s wait ran out.
    EXPECT_EQ(theirs.readAllStandardOutput().trimmed(), "[]") << theirs.readAllStandardError().toStdString();
}

} // namespace

} // namespace kestrun::test
