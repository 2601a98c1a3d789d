#pragma once
// An environment variable set (or, without a value, unset) while it lives;
// the old value comes back when it goes.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>

namespace kestrun::testing {

class EnvSetting
{
public:
    EnvSetting(const char *name, const std::optional<std::string> &value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        if (value)
            qputenv(name, QByteArray::fromStdString(*value));
        else
            qunsetenv(name);
    }
    ~EnvSetting()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvSetting(const EnvSetting &) = delete;
    EnvSetting &operator=(const EnvSetting &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace kestrun::testing
