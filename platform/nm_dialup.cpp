#include "platform/nm_dialup.h"

#include "common/text.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kestrun {

namespace {

using TSettings = QMap<QString, QVariantMap>;

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kIp4Config = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The errors of a call that got no answer in its time.
const QString kNoAnswer = QStringLiteral("org.kestrun.DialUp.NoAnswer");
const QString kCancelled = QStringLiteral("org.kestrun.DialUp.Cancelled");

// How long a dial waits to give up the connection it began.
constexpr int64_t kHangUpGraceMs = 2000;
constexpr int64_t kBusMarginMs = 5000;

// The active connection's states that end a dial.
constexpr uint kActivated = 2;
constexpr uint kDeactivated = 4;
// How long an activation already over may take to say why.
constexpr int64_t kReasonWaitMs = 2000;

// The profile kinds that make the phone book.
bool isDialUpKind(const QString &type)
{
    static const QStringList kinds = {QStringLiteral("gsm"), QStringLiteral("cdma"), QStringLiteral("pppoe"),
                                      QStringLiteral("bluetooth"), QStringLiteral("vpn")};
    return kinds.contains(type);
}

struct TProfile
{
    QString Path;
    QString Id;
    QString Type;
    TSettings Settings;
};

std::string text(const QString &value) { return value.toUtf8().toStdString(); }
QString qtext(const std::string &value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QList<QDBusObjectPath> objectPaths(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        QList<QDBusObjectPath> paths;
        value.value<QDBusArgument>() >> paths;
        return paths;
    }
    return value.value<QList<QDBusObjectPath>>();
}

QString objectPath(const QVariant &value) { return value.value<QDBusObjectPath>().path(); }

// The value of a{ss} (a vpn's data and secrets) as a map of texts.
QMap<QString, QString> textMap(const QVariant &value)
{
    QMap<QString, QString> map;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> map;
    else
        for (auto [key, item] : value.toMap().asKeyValueRange())
            map.insert(key, item.toString());
    return map;
}

// The active connections' state changes, heard from before the dial asks for
// its connection: NetworkManager may end an activation, and give the reason
// (which no property keeps), before the activation call has returned.
class TStateWatch : public QObject
{
    Q_OBJECT
public:
    std::atomic<uint> State{0};
    uint Reason = 0;
    bool Heard = false; // a change of the followed connection arrived
    bool Ended() const { return State == kActivated || State == kDeactivated; }

    // From now on only the connection at `path` counts; a change heard for
    // it already is taken.
    void Follow(const QString &path)
    {
        followed_ = path;
        if (const auto it = early_.constFind(path); it != early_.constEnd())
            take(it->first, it->second);
        early_.clear();
    }

public slots:
    void StateChanged(uint state, uint reason, const QDBusMessage &message)
    {
        if (followed_.isEmpty())
            early_.insert(message.path(), {state, reason});
        else if (message.path() == followed_)
            take(state, reason);
    }

private:
    void take(uint state, uint reason)
    {
        Reason = reason;
        State = state;
        Heard = true;
    }

    QString followed_;
    QHash<QString, std::pair<uint, uint>> early_;
};

class TNetworkManagerDialUp : public TDialUp
{
public:
    explicit TNetworkManagerDialUp(QDBusConnection bus)
        : bus_(std::move(bus))
    { }
    ~TNetworkManagerDialUp() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    bool Installed() const override { return true; }
    bool HasActiveConnection() const override { return !dialUpActive().empty(); }

    std::vector<std::string> Entries() const override
    {
        std::vector<std::string> entries;
        for (const TProfile &profile : profiles())
            entries.push_back(text(profile.Id));
        return entries;
    }

    void StoredLogin(const std::string &entry, std::string &user, std::string &password) const override
    {
        user.clear();
        password.clear();
        const std::optional<TProfile> profile = findProfile(entry);
        if (!profile)
            return;
        const QVariantMap setting = profile->Settings.value(profile->Type);
        const bool vpn = profile->Type == QLatin1String("vpn");
        user = text(vpn ? textMap(setting.value("data")).value("user") : setting.value("username").toString());
        // A refused or missing secret is an empty password: the script or
        // the person is asked for one.
        QDBusMessage reply = call(profile->Path, kConnection, "GetSecrets", {profile->Type});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        TSettings secrets;
        reply.arguments().front().value<QDBusArgument>() >> secrets;
        const QVariantMap secret = secrets.value(profile->Type);
        password = text(vpn ? textMap(secret.value("secrets")).value("password") : secret.value("password").toString());
    }

    bool Dial(const std::string &entry, const std::string *user, const std::string *password, int64_t timeoutMs,
              const TWait &wait, const std::function<void(const std::string &)> &status, std::string &error) override
    {
        // A connection left half-made is given up within this grace, also
        // when the dial's own time is over; a cancelled run does not wait.
        const TDialUpCallBound *run = TDialUpCallBound::Current();
        const TWait runWait = run ? run->Wait() : TWait{};
        // Every call of the dial shares its time and its Cancel.
        const TDialUpCallBound bound(wait, timeoutMs);
        unanswered_ = false;
        const auto ended = [&] {
            error = bound.RemainingMs() == 0
                ? "Problem: (6) No connection after " + std::to_string(timeoutMs / 1000) + " seconds"
                : std::string("Disconnected: (2) Cancelled");
            status(error);
            return false;
        };
        const std::optional<TProfile> profile = findProfile(entry);
        if (unanswered_)
            return ended();
        if (!profile) {
            error = "There is no dial-up connection named \"" + entry + "\"";
            return false;
        }
        status("Dialing...");
        TStateWatch watch;
        bus_.connect(kService, QString(), kActive, QStringLiteral("StateChanged"), &watch,
                     SLOT(StateChanged(uint, uint, QDBusMessage)));
        QString active;
        std::optional<QDBusPendingCall> abandoned;
        if (!activate(*profile, user, password, active, error, abandoned)) {
            if (abandoned)
                giveUp(*abandoned, bound.RemainingMs() > 0 ? runWait : TWait{}, user || password);
            if (unanswered_)
                return ended();
            status(error);
            return false;
        }
        watch.Follow(active);
        if (!unanswered_ && !watch.Ended()) {
            const QVariant state = property(active, kActive, "State");
            const bool answered = !unanswered_; // the bound may run out while it is asked for
            if (answered && state.isValid() && state.toUInt() == kActivated) {
                watch.State = kActivated;
            } else if (answered && (!state.isValid() || state.toUInt() == kDeactivated)) {
                // Over already (gone, or down): the change that carries the
                // reason was sent before this answer and is on its way.
                wait([&watch] { return watch.Heard; }, std::min<int64_t>(bound.RemainingMs(), kReasonWaitMs));
                if (!watch.Heard)
                    watch.State = kDeactivated;
            }
        }
        if (unanswered_ || (!watch.Ended() && !wait([&watch] { return watch.Ended(); }, bound.RemainingMs()))) {
            const TDialUpCallBound grace(runWait, kHangUpGraceMs);
            call(kManagerPath, kManager, "DeactivateConnection", {QVariant::fromValue(QDBusObjectPath(active))});
            return ended();
        }
        if (watch.State != kActivated) {
            error = "Problem: (" + std::to_string(watch.Reason) + ") " + ActivationFailureText(watch.Reason);
            status(error);
            return false;
        }
        ownActive_ = active;
        status("Connected.");
        return true;
    }

    void HangUp(bool all) override
    {
        const std::vector<QString> up = dialUpActive();
        if (all) {
            ownActive_.clear();
            for (const QString &active : up) {
                QDBusMessage reply = call(kManagerPath, kManager, "DeactivateConnection",
                                          {QVariant::fromValue(QDBusObjectPath(active))});
                if (reply.type() == QDBusMessage::ErrorMessage)
                    throw std::runtime_error(text(reply.errorMessage()));
            }
            return;
        }
        // Only the connection this program dialled, and only while it is up.
        const QString own = std::exchange(ownActive_, QString());
        if (!own.isEmpty() && std::find(up.begin(), up.end(), own) != up.end())
            call(kManagerPath, kManager, "DeactivateConnection", {QVariant::fromValue(QDBusObjectPath(own))});
    }

    std::string ClientAddress() const override
    {
        const QString config = ip4Config();
        if (config.isEmpty())
            return {};
        const QVariant data = property(config, kIp4Config, "AddressData");
        QList<QVariantMap> addresses;
        if (data.canConvert<QDBusArgument>())
            data.value<QDBusArgument>() >> addresses;
        return addresses.isEmpty() ? std::string() : text(addresses.front().value("address").toString());
    }

    std::string ServerAddress() const override
    {
        const QString config = ip4Config();
        return config.isEmpty() ? std::string() : text(property(config, kIp4Config, "Gateway").toString());
    }

private:
    // Every call is asynchronous: a NetworkManager that does not answer
    // holds the run only as long as the bound in force allows, with events
    // and Cancel running; the message goes out even when no time is left.
    QDBusMessage call(const QString &path, const QString &interface, const char *method,
                      const QVariantList &arguments = {}) const
    {
        std::optional<QDBusPendingCall> abandoned;
        return call(path, interface, method, arguments, abandoned);
    }

    // The same; a call given up before its answer is kept in `abandoned`.
    QDBusMessage call(const QString &path, const QString &interface, const char *method, const QVariantList &arguments,
                      std::optional<QDBusPendingCall> &abandoned) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, QLatin1String(method));
        message.setArguments(arguments);
        const TDialUpCallBound *bound = TDialUpCallBound::Current();
        const int64_t timeoutMs = bound ? bound->RemainingMs() : TDialUpCallBound::kDefaultCallMs;
        // The bus's own time-out comes later than the wait's, so that the
        // wait, not a race between the two, says how the call ended.
        QDBusPendingCall pending =
            bus_.asyncCall(message, static_cast<int>(std::clamp<int64_t>(timeoutMs + kBusMarginMs, 1, INT_MAX)));
        const bool answered = await(pending, bound ? bound->Wait() : TWait{}, timeoutMs);
        const QDBusError::ErrorType error = answered ? pending.error().type() : QDBusError::NoReply;
        if (!answered || error == QDBusError::NoReply || error == QDBusError::Timeout ||
            error == QDBusError::TimedOut) {
            unanswered_ = true;
            if (!answered)
                abandoned = pending;
            return message.createErrorReply(bound && bound->RemainingMs() > 0 ? kCancelled : kNoAnswer,
                                            QStringLiteral("NetworkManager did not answer %1").arg(method));
        }
        return pending.reply();
    }

    // Waits up to timeoutMs for the call's answer, through `wait` when there
    // is one; true when it came.
    static bool await(const QDBusPendingCall &pending, const TWait &wait, int64_t timeoutMs)
    {
        QDBusPendingCallWatcher watcher(pending);
        bool answered = pending.isFinished();
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
        const auto done = [&answered] { return answered; };
        if (!answered && timeoutMs > 0) {
            if (wait)
                wait(done, timeoutMs);
            else
                waitWithEvents(done, watcher, timeoutMs);
        }
        return answered;
    }

    // An activation given up before NetworkManager answered it may still
    // bring its connection up. A dial that was cancelled waits for the
    // answer within the grace (through `wait`; none when empty) and takes
    // the connection down; an answer that comes later takes it down then.
    void giveUp(const QDBusPendingCall &activation, const TWait &wait, bool copy)
    {
        const int index = copy ? 1 : 0; // AddAndActivateConnection2 answers the profile first
        const auto activeOf = [index](const QDBusPendingCall &answered) {
            const QDBusMessage reply = answered.reply();
            return reply.type() == QDBusMessage::ReplyMessage ? objectPath(reply.arguments().value(index)) : QString();
        };
        if (wait && await(activation, wait, kHangUpGraceMs)) {
            if (const QString active = activeOf(activation); !active.isEmpty()) {
                const TDialUpCallBound grace(wait, kHangUpGraceMs);
                call(kManagerPath, kManager, "DeactivateConnection", {QVariant::fromValue(QDBusObjectPath(active))});
            }
            return;
        }
        // Owned by the application, so a program that ends before the
        // answer frees it with the rest of its objects.
        auto *later = new QDBusPendingCallWatcher(activation, QCoreApplication::instance());
        QObject::connect(later, &QDBusPendingCallWatcher::finished, later,
                         [bus = bus_, later, activeOf](QDBusPendingCallWatcher *) mutable {
                             if (const QString active = activeOf(*later); !active.isEmpty()) {
                                 QDBusMessage down = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                                                    QStringLiteral("DeactivateConnection"));
                                 down.setArguments({QVariant::fromValue(QDBusObjectPath(active))});
                                 bus.send(down);
                             }
                             later->deleteLater();
                         });
    }

    // Without a bound: the event loop runs until the answer or the time-out.
    static void waitWithEvents(const std::function<bool()> &done, QDBusPendingCallWatcher &watcher, int64_t timeoutMs)
    {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        limit.start(static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
        if (!done())
            loop.exec();
    }

    // The property's value, invalid when it cannot be read.
    QVariant property(const QString &path, const QString &interface, const char *name) const
    {
        QDBusMessage reply = call(path, kPropertiesInterface, "Get", {interface, QLatin1String(name)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().front().value<QDBusVariant>().variant();
    }

    std::vector<TProfile> profiles() const
    {
        std::vector<TProfile> result;
        QDBusMessage list = call(kSettingsPath, kSettings, "ListConnections");
        if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty())
            return result;
        for (const QDBusObjectPath &path : objectPaths(list.arguments().front())) {
            QDBusMessage reply = call(path.path(), kConnection, "GetSettings");
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                continue;
            TProfile profile{path.path(), {}, {}, {}};
            reply.arguments().front().value<QDBusArgument>() >> profile.Settings;
            const QVariantMap connection = profile.Settings.value("connection");
            profile.Id = connection.value("id").toString();
            profile.Type = connection.value("type").toString();
            if (isDialUpKind(profile.Type))
                result.push_back(std::move(profile));
        }
        return result;
    }

    std::optional<TProfile> findProfile(const std::string &entry) const
    {
        for (TProfile &profile : profiles())
            if (SameText(text(profile.Id), entry))
                return std::move(profile);
        return std::nullopt;
    }

    // The active connections of the dial-up kinds.
    std::vector<QString> dialUpActive() const
    {
        std::vector<QString> result;
        for (const QDBusObjectPath &path : objectPaths(property(kManagerPath, kManager, "ActiveConnections")))
            if (isDialUpKind(property(path.path(), kActive, "Type").toString()))
                result.push_back(path.path());
        return result;
    }

    QString ip4Config() const
    {
        const std::vector<QString> up = dialUpActive();
        if (up.empty())
            return {};
        const QString config = objectPath(property(up.front(), kActive, "Ip4Config"));
        return config == QLatin1String("/") ? QString() : config;
    }

    // Starts the profile, or a volatile copy of it holding the credentials
    // given: NetworkManager forgets the copy when it goes down, and the
    // stored profile never sees the secret.
    bool activate(const TProfile &profile, const std::string *user, const std::string *password, QString &active,
                  std::string &error, std::optional<QDBusPendingCall> &abandoned)
    {
        const QVariant root = QVariant::fromValue(QDBusObjectPath("/"));
        QDBusMessage reply;
        if (!user && !password) {
            reply = call(kManagerPath, kManager, "ActivateConnection",
                         {QVariant::fromValue(QDBusObjectPath(profile.Path)), root, root}, abandoned);
        } else {
            TSettings copy = profile.Settings;
            copy["connection"].remove("uuid"); // a new profile, not the stored one
            QVariantMap &setting = copy[profile.Type];
            if (profile.Type == QLatin1String("vpn")) {
                QMap<QString, QString> data = textMap(setting.value("data"));
                QMap<QString, QString> secrets = textMap(setting.value("secrets"));
                if (user)
                    data["user"] = qtext(*user);
                if (password)
                    secrets["password"] = qtext(*password);
                setting["data"] = QVariant::fromValue(data);
                setting["secrets"] = QVariant::fromValue(secrets);
            } else {
                if (user)
                    setting["username"] = qtext(*user);
                if (password)
                    setting["password"] = qtext(*password);
            }
            const QVariantMap options{{QStringLiteral("persist"), QStringLiteral("volatile")}};
            reply = call(kManagerPath, kManager, "AddAndActivateConnection2",
                         {QVariant::fromValue(copy), root, root, options}, abandoned);
        }
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            error = "Problem: (0) " + text(reply.errorMessage());
            return false;
        }
        active = objectPath(reply.arguments().value(user || password ? 1 : 0));
        return true;
    }

    QDBusConnection bus_;
    QString ownActive_; // the active connection this program dialled
    // A call since the dial began got no answer in its time.
    mutable bool unanswered_ = false;
};

} // namespace

std::string ActivationFailureText(uint32_t reason)
{
    // NetworkManager's NMActiveConnectionStateReason.
    static const char *const texts[] = {
        "The reason is unknown",
        "No reason was given",
        "Disconnected by the user",
        "The device was disconnected",
        "The VPN service stopped",
        "The IP configuration was invalid",
        "The connection attempt timed out",
        "The VPN service did not start in time",
        "The VPN service failed to start",
        "No valid secrets were given",
        "The login was refused",
        "The connection was removed",
        "A connection it depends on failed",
        "The device could not be set up",
        "The device was removed",
    };
    return reason < std::size(texts) ? texts[reason] : "Activation failed";
}

std::shared_ptr<TDialUp> CreateNetworkManagerDialUp()
{
    static bool registered = [] {
        qDBusRegisterMetaType<TSettings>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    (void)registered;
    // A connection of its own to the address named now: the bus library
    // remembers the first system bus address it saw for the whole process.
    static std::atomic<int> serial{0};
    QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("kestrun-dialup-%1").arg(++serial));
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
        QDBusConnection::disconnectFromBus(bus.name());
        return nullptr;
    }
    return std::make_shared<TNetworkManagerDialUp>(std::move(bus));
}

} // namespace kestrun

#include "nm_dialup.moc"
