#pragma once
// NetworkManager for the dial-up tests: a private message bus (dbus-daemon of
// its own, its socket in a temporary folder) with python3-dbusmock's
// networkmanager template on it, set up by data/nm_peer.py. While it runs,
// DBUS_SYSTEM_BUS_ADDRESS names that bus, so the dial-up layer and every
// program the test starts reach it as the system bus. Everything it started
// is ended by PID when it goes.

#include "services/private_bus_config.h"
#include "test_paths.h"
#include <QDBusArgument>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrun::testing {

class TNetworkManagerPeer
{
public:
    static constexpr const char *kPython = "/usr/bin/python3";

    ~TNetworkManagerPeer() { Stop(); }

    // The bus alone (withManager false: NetworkManager is not running), or
    // the bus with NetworkManager set up by the steps of data/nm_peer.py.
    // False with the reason when they cannot run here.
    bool Start(bool withManager, const QStringList &steps, std::string &whyNot)
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty() || !QFile::exists(kPython)) {
            whyNot = "dbus-daemon or python3 is not installed";
            return false;
        }
        {
            QFile conf(dir_.filePath("bus.conf"));
            if (!conf.open(QIODevice::WriteOnly))
                return false;
            conf.write(PrivateBusConfig(dir_.filePath("bus")).toUtf8());
        }
        daemon_.start(daemon, {"--config-file=" + dir_.filePath("bus.conf"), "--nofork", "--print-address=1"});
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) { }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) {
            whyNot = "dbus-daemon did not start";
            return false;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);
        if (!withManager)
            return true;

        QProcess probe;
        probe.start(kPython, {"-c", "import dbusmock"});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            whyNot = "python3-dbusmock is not installed";
            return false;
        }
        const QString name = "kestrun-test-nm-watch";
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
            QDBusServiceWatcher watcher("org.freedesktop.NetworkManager", bus,
                                        QDBusServiceWatcher::WatchForRegistration);
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            mock_.setProcessChannelMode(QProcess::MergedChannels);
            mock_.start(
                kPython,
                {"-m", "dbusmock", "--system", "--template", "networkmanager", "-l", dir_.filePath("mock.log")});
            if (!bus.interface()->isServiceRegistered("org.freedesktop.NetworkManager").value())
                loop.exec();
            const bool up = bus.interface()->isServiceRegistered("org.freedesktop.NetworkManager").value();
            QDBusConnection::disconnectFromBus(name);
            if (!up) {
                whyNot = "the NetworkManager stand-in did not start: " + mock_.readAll().toStdString();
                return false;
            }
        }
        return Steps(steps, whyNot);
    }

    // More steps of data/nm_peer.py.
    bool Steps(const QStringList &steps, std::string &whyNot)
    {
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(kPython, QStringList{Script()} + steps);
        if (!setup.waitForFinished(30000) || setup.exitCode() != 0) {
            whyNot = "setting up NetworkManager failed: " + setup.readAll().toStdString();
            return false;
        }
        return true;
    }

    static QString Script() { return QString::fromStdString(kestrun::test_paths::Data("/nm_peer.py")); }

    // What NetworkManager was asked, one call a line.
    std::string Log() const
    {
        QFile file(dir_.filePath("mock.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // The ids of the connections up now.
    std::vector<std::string> ActiveIds()
    {
        std::vector<std::string> ids;
        const QString name = "kestrun-test-nm-query";
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
            const QVariant list =
                get(bus, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "ActiveConnections");
            QList<QDBusObjectPath> paths;
            list.value<QDBusArgument>() >> paths;
            for (const QDBusObjectPath &path : paths)
                ids.push_back(get(bus, path.path(), "org.freedesktop.NetworkManager.Connection.Active", "Id")
                                  .toString()
                                  .toStdString());
        }
        QDBusConnection::disconnectFromBus(name);
        return ids;
    }

    // Makes NetworkManager stop answering for 12 s, as one stuck in a call
    // would: after the step "mode:stall", an activation is sent and left to
    // stall. False when the stand-in never took it.
    bool Stall()
    {
        const QString name = "kestrun-test-nm-stall";
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
            QDBusMessage call = QDBusMessage::createMethodCall(
                "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                "ActivateConnection");
            call.setArguments({QVariant::fromValue(QDBusObjectPath("/")), QVariant::fromValue(QDBusObjectPath("/")),
                               QVariant::fromValue(QDBusObjectPath("/"))});
            bus.asyncCall(call, 30000);
            // The connection stays until the call has gone out.
            for (int waited = 0; waited < 10000 && !stalled(); waited += 20)
                QThread::msleep(20);
        }
        QDBusConnection::disconnectFromBus(name);
        return stalled();
    }

    void Stop()
    {
        for (QProcess *p : {&mock_, &daemon_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        if (!address_.isEmpty())
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        address_.clear();
    }

private:
    bool stalled() const { return Log().find("ActivateConnection") != std::string::npos; }

    static QVariant get(QDBusConnection &bus, const QString &path, const QString &interface, const QString &property)
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", path,
                                                           "org.freedesktop.DBus.Properties", "Get");
        call.setArguments({interface, property});
        const QDBusMessage reply = bus.call(call);
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().front().value<QDBusVariant>().variant();
    }

    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess mock_;
    QString address_;
};

} // namespace kestrun::testing
