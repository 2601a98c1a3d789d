#pragma once
// Dial-up networking as the platform layer offers it. Without one the machine
// counts as connected.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrun {

class TDialUp
{
public:
    virtual ~TDialUp() = default;
    virtual bool Installed() const = 0;
    // Whether an active dial-up connection exists.
    virtual bool HasActiveConnection() const = 0;

    // The phone book: the names of the dial-up entries.
    virtual std::vector<std::string> Entries() const { return {}; }
    // The user name and password stored with an entry ('' when none).
    virtual void StoredLogin(const std::string &entry, std::string &user, std::string &password) const
    {
        (void)entry;
        user.clear();
        password.clear();
    }
    // Runs the event loop until done() or timeoutMs has passed; false when
    // it ended without done() (time-out, the run or the person cancelled).
    using TWait = std::function<bool(const std::function<bool()> &done, int64_t timeoutMs)>;
    // Dials an entry and waits up to timeoutMs through wait; the status texts
    // go to status as they come. Credentials given replace the stored ones
    // for this connection only. False with the reason in error; a dial that
    // did not finish is hung up again.
    virtual bool Dial(const std::string &entry, const std::string *user, const std::string *password, int64_t timeoutMs,
                      const TWait &wait, const std::function<void(const std::string &)> &status, std::string &error)
    {
        (void)entry, (void)user, (void)password, (void)timeoutMs, (void)wait, (void)status;
        error = "Dial-up networking is not installed";
        return false;
    }
    // Hangs up the connection this program dialled, or every dial-up connection.
    virtual void HangUp(bool all) { (void)all; }
    // The first active connection's addresses: this machine's end and the
    // server's; '' when there is none.
    virtual std::string ClientAddress() const { return {}; }
    virtual std::string ServerAddress() const { return {}; }
};

// How the calls to the dial-up layer made while it lives wait: each runs
// the event loop through `wait` and gives up when `wait` ends early (the
// run was cancelled) or at the deadline, timeoutMs from the bound's start,
// shared by all of them. Bounds nest; the innermost holds. A call made
// without one waits with events running up to kDefaultCallMs.
class TDialUpCallBound
{
public:
    static constexpr int64_t kDefaultCallMs = 25000;

    TDialUpCallBound(TDialUp::TWait wait, int64_t timeoutMs);
    ~TDialUpCallBound();
    TDialUpCallBound(const TDialUpCallBound &) = delete;
    TDialUpCallBound &operator=(const TDialUpCallBound &) = delete;

    // The bound in force on this thread, or nullptr.
    static const TDialUpCallBound *Current();

    const TDialUp::TWait &Wait() const { return wait_; }
    int64_t TimeoutMs() const { return timeoutMs_; }
    // What is left of the time, 0 once it is over.
    int64_t RemainingMs() const;

private:
    TDialUp::TWait wait_;
    int64_t timeoutMs_;
    int64_t startMs_;
    const TDialUpCallBound *previous_;
};

// The one dial-up object of the program; empty when dial-up is not available.
// The layer lives in a module of its own (its bus library is heavy): the
// first call runs the loader set here, which puts the layer in place with
// SetSharedDialUp, so a run that never asks never loads it.
std::shared_ptr<TDialUp> SharedDialUp();
void SetSharedDialUp(std::shared_ptr<TDialUp> dialUp);
void SetDialUpLoader(std::function<void()> loader);

// False only when dial-up is installed and reports no active connection.
bool DialConnected();
bool DialUpInstalled();

// The phone book's entries with their stored user names, for a menu; the
// passwords are not kept. All the calls together take at most boundMs, with
// events running: a dial-up layer that stops answering leaves the entries
// read until then. Empty without dial-up networking.
struct TPhoneBookEntry
{
    std::string Entry;
    std::string User;
};
std::vector<TPhoneBookEntry> PhoneBookEntries(int64_t boundMs);

} // namespace kestrun
