#pragma once
// Helpers of the FTP client tests: a client over a scripted transport that
// records what it reports, and a bounded wait for a request's end.
#include "ftp/ftp_client.h"
#include "scripted_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::test {

struct RequestDone
{
    TFtpRequest kind;
    int code;
};

// Records the events every test looks at.
struct ClientRecorder
{
    std::vector<std::string> display;
    std::vector<RequestDone> done;
    std::vector<TFtpState> states;
    int sessionsClosed = 0;

    void Attach(TCustomFtpCli &client)
    {
        client.OnDisplay = [this](TCustomFtpCli &, std::string &msg) { display.push_back(msg); };
        client.OnRequestDone = [this](TCustomFtpCli &, TFtpRequest kind, int code) { done.push_back({kind, code}); };
        client.OnStateChange = [this](TCustomFtpCli &c) { states.push_back(c.State()); };
        client.OnSessionClosed = [this](TCustomFtpCli &, int) { ++sessionsClosed; };
    }

    bool Shown(const std::string &line) const
    {
        for (const std::string &d : display)
            if (d == line)
                return true;
        return false;
    }
};

// Pumps events until `done` holds or `ms` pass; every wait is bounded.
template <class Pred>
bool PumpUntil(Pred done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// A client with its scripted server, ready to run requests.
struct ScriptedClient
{
    ScriptedTransport *server;
    std::unique_ptr<TFtpClient> client;
    ClientRecorder rec;

    explicit ScriptedClient(std::unique_ptr<TFtpClient> (*make)(std::unique_ptr<ControlTransport>) = nullptr)
    {
        auto transport = std::make_unique<ScriptedTransport>();
        server = transport.get();
        client = make ? make(std::move(transport)) : std::make_unique<TFtpClient>(std::move(transport));
        rec.Attach(*client);
        client->SetHostName("127.0.0.1");
        client->SetUserName("user");
        client->SetPassWord("secret");
    }

    bool WaitDone(std::size_t count = 1, int ms = 3000)
    {
        return PumpUntil([&] { return rec.done.size() >= count; }, ms);
    }

    // Opens the connection with a 220 banner and waits for it.
    void Open()
    {
        server->replies.push_back("220 ready\r\n");
        client->OpenAsync();
        WaitDone();
        rec.done.clear();
    }
};

} // namespace kestrun::test
