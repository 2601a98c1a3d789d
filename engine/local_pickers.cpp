#include "engine/local_pickers.h"

#include "engine/script_engine.h"

namespace kestrun {

namespace {

// Owned by the engine as its child.
class TLocalPickerSettings : public QObject
{
public:
    explicit TLocalPickerSettings(TScriptKestrun &engine)
        : QObject(&engine)
    { }
    TLocalPickers Pickers;
};

} // namespace

TLocalPickers &LocalPickers(TScriptKestrun &engine)
{
    for (QObject *child : engine.children())
        if (auto *settings = dynamic_cast<TLocalPickerSettings *>(child))
            return settings->Pickers;
    return (new TLocalPickerSettings(engine))->Pickers;
}

} // namespace kestrun
