#pragma once
// Dial-up networking as the platform layer offers it. Without one the machine
// counts as connected.
#include <memory>

namespace kestrun {

class TDialUp
{
public:
    virtual ~TDialUp() = default;
    virtual bool Installed() const = 0;
    // Whether an active dial-up connection exists.
    virtual bool HasActiveConnection() const = 0;
};

// The one dial-up object of the program; empty when dial-up is not available.
std::shared_ptr<TDialUp> SharedDialUp();
void SetSharedDialUp(std::shared_ptr<TDialUp> dialUp);

// False only when dial-up is installed and reports no active connection.
bool DialConnected();
bool DialUpInstalled();

} // namespace kestrun
