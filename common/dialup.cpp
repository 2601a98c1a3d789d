#include "common/dialup.h"

#include <mutex>

namespace kestrun {

namespace {

std::mutex dialUpMutex;
std::shared_ptr<TDialUp> sharedDialUp;

} // namespace

std::shared_ptr<TDialUp> SharedDialUp()
{
    std::lock_guard<std::mutex> lock(dialUpMutex);
    return sharedDialUp;
}

void SetSharedDialUp(std::shared_ptr<TDialUp> dialUp)
{
    std::lock_guard<std::mutex> lock(dialUpMutex);
    sharedDialUp = std::move(dialUp);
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

} // namespace kestrun
