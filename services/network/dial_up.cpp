// DIAL and HANGUP on the program's dial-up networking (common/dialup.h).

#include "common/dialup.h"
#include "common/text.h"
#include "engine/family_module.h"
#include "engine/script_engine.h"
#include "services/dialogs/dial_progress.h"
#include "services/dialogs/script_dialogs.h"
#include "services/network/network_probes.h"
#include "services/processes/script_waits.h"

#include <stdexcept>

namespace kestrun {

namespace {

// A password of "*" only is a placeholder, not a password.
bool emptyPassword(const std::string &password) { return password.find_first_not_of('*') == std::string::npos; }

// The calls a command makes to dial-up networking wait with the run's
// events, end on its Cancel and together take at most TIMEOUT.
TDialUp::TWait runWait(TScriptKestrun &e)
{
    return [&e](const std::function<bool()> &done, int64_t timeoutMs) { return WaitWhileRunning(e, done, timeoutMs); };
}

class TRunCallBound : public TDialUpCallBound
{
public:
    explicit TRunCallBound(TScriptKestrun &e)
        : TDialUpCallBound(runWait(e), int64_t{TimeoutSeconds(e)} * 1000)
    { }
};

// Lends the engine what it needs of dial-up for the run's end, the watchdog
// and the addresses.
void attachHooks(TScriptKestrun &e)
{
    e.DialUp.HangUp = [](TScriptKestrun &engine) {
        const TRunCallBound bound(engine);
        if (std::shared_ptr<TDialUp> dialUp = SharedDialUp())
            dialUp->HangUp(false);
    };
    e.DialUp.Connected = [&e] {
        const TRunCallBound bound(e);
        return DialConnected();
    };
    e.DialUp.LocalAddress = [&e] {
        const TRunCallBound bound(e);
        std::shared_ptr<TDialUp> dialUp = SharedDialUp();
        return dialUp ? dialUp->ClientAddress() : std::string();
    };
    e.DialUp.ServerAddress = [&e] {
        const TRunCallBound bound(e);
        std::shared_ptr<TDialUp> dialUp = SharedDialUp();
        return dialUp ? dialUp->ServerAddress() : std::string();
    };
}

// Dials with the progress form shown unless silent; raises "Dial failed: "
// and the last status text when no connection came up.
void dialWith(TScriptKestrun &e, TDialUp &dialUp, const std::string &entry, const std::string *user,
               const std::string *password, bool silent)
{
    TDialProgress *form = silent ? nullptr : DialProgressForm();
    if (form)
        form->Begin(entry);
    const TDialUp::TWait wait = [&e, form](const std::function<bool()> &done, int64_t timeoutMs) {
        WaitWhileRunning(
            e, [&] { return done() || (form && form->CancelPressed()); }, timeoutMs);
        return done();
    };
    auto status = [form](const std::string &text) {
        if (form)
            form->Status(text);
    };
    std::string error;
    const bool dialled = dialUp.Dial(entry, user, password, int64_t{TimeoutSeconds(e)} * 1000, wait, status, error);
    if (form)
        form->End();
    if (!dialled)
        throw std::runtime_error("Dial failed: " + error);
}

} // namespace

void DialCommand(TScriptKestrun &e, bool silent)
{
    std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    if (!dialUp || !dialUp->Installed())
        return; // no dial-up networking: nothing at all happens
    attachHooks(e);
    const TRunCallBound bound(e);
    std::string entry;
    try {
        if (dialUp->HasActiveConnection()) {
            e.SetDialled(false);
        } else {
            const std::vector<std::string> book = dialUp->Entries();
            entry = e.GetVariable("DIALENTRY");
            if (entry.empty() && !book.empty())
                entry = book.front();
            std::string storedUser, storedPassword;
            dialUp->StoredLogin(entry, storedUser, storedPassword);
            const std::string givenUser = e.GetVariable("DIALLOGINUSER");
            const std::string givenPassword = e.GetVariable("DIALLOGINPASSWORD");
            std::string user = Trim(givenUser).empty() ? storedUser : givenUser;
            std::string password = Trim(givenPassword).empty() ? storedPassword : givenPassword;
            // Credentials the script gives go into a volatile copy of the
            // entry; the stored ones dial the entry as it is.
            bool given = !Trim(givenUser).empty() || !Trim(givenPassword).empty();
            if (emptyPassword(password)) {
                const std::optional<TDialLogin> login = ScriptDialogs().DialLogin(e, {entry, user, book});
                if (!login)
                    throw std::runtime_error("Dialup Canceled.");
                entry = login->Entry;
                user = login->User;
                password = login->Password;
                given = true;
                e.AddLogLine(lkExecution, "   ---> Dialup parameters set to: " + entry + " - " + user + " - <Hidden>");
            }
            e.SetDialled(false);
            dialWith(e, *dialUp, entry, given ? &user : nullptr, given ? &password : nullptr, silent);
            e.SetSuccess(true);
            e.SetDialled(true);
        }
        RefreshAddressVariables(e);
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Dialup: Failed to call " + entry);
        e.AddLogLine(lkError, std::string("              : ") + error.what());
    }
}

void HangUpCommand(TScriptKestrun &e, bool force)
{
    std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    if (!dialUp || !dialUp->Installed())
        return;
    attachHooks(e);
    const TRunCallBound bound(e);
    // Without force only a connection this run dialled goes: another
    // program's connection stays up.
    if (force)
        dialUp->HangUp(true);
    else if (e.Dialled())
        dialUp->HangUp(false);
    e.SetDialled(false);
}

void LoadDialUpOnFirstUse()
{
    SetDialUpHooksLender(&attachHooks);
    SetDialUpLoader([] {
        std::string error;
        LoadFamilyModule("dialup", error); // not there: dial-up is not installed
    });
}

} // namespace kestrun
