#pragma once
// The engine's network probes and dial-up, as the commands use them.

#include <cstdint>
#include <string>

namespace kestrun {

class TScriptKestrun;

// Sends count echoes to host, each reply reported in the PING.* variables
// and a line; true when every echo was answered. Raises when no echo can be
// sent at all (no ICMP socket, a host that does not resolve, a count below 1).
bool Ping(TScriptKestrun &engine, const std::string &host, int32_t count);

// Connects to host:port and disconnects; raises with the reason when the
// connection is refused, fails or takes longer than TIMEOUT seconds.
bool TestPort(TScriptKestrun &engine, const std::string &host, int32_t port);

// TIMEOUT in seconds, 60 when it is not a positive number.
int32_t TimeoutSeconds(TScriptKestrun &engine);

// DIAL (silent: no progress shown), and HANGUP (all connections when force
// is set, else only one this run dialled).
void DialCommand(TScriptKestrun &engine, bool silent);
void HangUpCommand(TScriptKestrun &engine, bool force);

// LOCALIP and DIALIP as the machine has them now.
void RefreshAddressVariables(TScriptKestrun &engine);

// Dial-up networking is loaded the first time something asks for it.
void LoadDialUpOnFirstUse();

} // namespace kestrun
