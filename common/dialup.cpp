#include "common/dialup.h"

#include "common/tick_count.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kestrun {

namespace {

std::mutex dialUpMutex;
std::shared_ptr<TDialUp> sharedDialUp;
std::function<void()> dialUpLoader;
thread_local const TDialUpCallBound *currentBound = nullptr;

} // namespace

TDialUpCallBound::TDialUpCallBound(TDialUp::TWait wait, int64_t timeoutMs)
    : wait_(std::move(wait))
    , timeoutMs_(timeoutMs)
    , startMs_(SteadyMs())
    , previous_(currentBound)
{
    currentBound = this;
}

TDialUpCallBound::~TDialUpCallBound() { currentBound = previous_; }

const TDialUpCallBound *TDialUpCallBound::Current() { return currentBound; }

int64_t TDialUpCallBound::RemainingMs() const { return std::max<int64_t>(0, timeoutMs_ - (SteadyMs() - startMs_)); }

std::shared_ptr<TDialUp> SharedDialUp()
{
    std::unique_lock<std::mutex> lock(dialUpMutex);
    // The loader sets the layer itself, so it runs without the lock held;
    // taken out first, it runs once.
    if (std::function<void()> loader = std::exchange(dialUpLoader, nullptr)) {
        lock.unlock();
        loader();
        lock.lock();
    }
    return sharedDialUp;
}

void SetSharedDialUp(std::shared_ptr<TDialUp> dialUp)
{
    std::lock_guard<std::mutex> lock(dialUpMutex);
    sharedDialUp = std::move(dialUp);
}

void SetDialUpLoader(std::function<void()> loader)
{
    std::lock_guard<std::mutex> lock(dialUpMutex);
    dialUpLoader = std::move(loader);
}

bool DialConnected()
{
    const std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    if (!dialUp || !dialUp->Installed())
        return true;
    return dialUp->HasActiveConnection();
}

bool DialUpInstalled()
{
    const std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    return dialUp && dialUp->Installed();
}

std::vector<TPhoneBookEntry> PhoneBookEntries(int64_t boundMs)
{
    std::vector<TPhoneBookEntry> book;
    const std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    if (!dialUp || !dialUp->Installed())
        return book;
    const TDialUpCallBound bound({}, boundMs);
    try {
        for (const std::string &entry : dialUp->Entries()) {
            if (bound.RemainingMs() == 0)
                break;
            std::string user, password;
            dialUp->StoredLogin(entry, user, password);
            book.push_back({entry, user});
        }
    } catch (const std::exception &) {
        // A phone book that cannot be read keeps what was found so far.
    }
    return book;
}

} // namespace kestrun
