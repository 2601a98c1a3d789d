#include "common/dialup.h"

#include <gtest/gtest.h>

using namespace kestrun;

namespace {

class FakeDialUp : public TDialUp
{
public:
    FakeDialUp(bool installed, bool active)
        : installed_(installed)
        , active_(active)
    { }
    bool Installed() const override { return installed_; }
    bool HasActiveConnection() const override { return active_; }

private:
    bool installed_;
    bool active_;
};

} // namespace

TEST(DialUp, ConnectedUnlessInstalledAndIdle)
{
    struct Case
    {
        bool present, installed, active;
        bool connected, isInstalled;
    } cases[] = {
        {false, false, false, true, false}, // no dial-up at all counts as connected
        {true, false, false, true, false},
        {true, true, false, false, true},
        {true, true, true, true, true},
    };
    for (const auto &c : cases) {
        SetSharedDialUp(c.present ? std::make_shared<FakeDialUp>(c.installed, c.active) : nullptr);
        EXPECT_EQ(DialConnected(), c.connected) << c.present << c.installed << c.active;
        EXPECT_EQ(DialUpInstalled(), c.isInstalled) << c.present << c.installed << c.active;
    }
    SetSharedDialUp(nullptr);
}
