#pragma once
// The login of each proxy type as data: where the control connection goes
// and the commands sent, in order, with the reply each must get. The session
// runs a plan step by step; the firewall test fixture checks the same order.
//
// With SSLON the target's password never crosses in clear: AUTH comes right
// after the command that names the target (HOST, OPEN, SITE) and before the
// target's USER; where the target is named inside USER itself, AUTH is the
// first command. A refused AUTH fails the login.
#include "ftp/session_types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

enum TLoginStepKind : int {
    lsLiteral, // a raw command; its reply class decides
    lsAuth,    // the client's AUTH request
    lsUser,    // the client's USER request (direct logins)
    lsPass,    // the client's PASS request (direct logins)
};

// Reply classes as bits: 1 << (code / 100).
inline constexpr unsigned kClass2 = 1u << 2;
inline constexpr unsigned kClass3 = 1u << 3;

struct TLoginStep
{
    TLoginStepKind kind = lsLiteral;
    std::string command;
    // Where the secret in `command` starts (npos: none), so that a failure
    // text can hide it.
    std::size_t secretFrom = std::string::npos;
    unsigned classes = kClass2; // accepted reply classes of a literal step
    std::string_view failure;   // the text a refusal is reported with
    // A refusal asks the password handler for new credentials instead.
    bool passwordStep = false;
    // Sent only when the step before it was answered with class 3 (a
    // firewall user that needs a password); class 2 skips it.
    bool onlyAfterClass3 = false;
    bool setsRoot = false; // on success the login folder is read (PWD)
};

enum TLoginTarget : int {
    ltNone,   // no connection is opened (no login exists for the type)
    ltServer, // the target server, directly or through SOCKS
    ltProxy,  // the firewall at ProxyHost
};

struct TLoginValues
{
    std::string host; // the target host as the caller set it
    std::string port; // the caller's port text
    std::string user, pass;
    std::string proxyUser, proxyPass;
    bool sslOn = false;
};

struct TLoginPlan
{
    TLoginTarget target = ltNone;
    std::string_view connectFailure; // also the failure of ltNone
    std::vector<TLoginStep> steps;
};

// The port number of the login forms: the port text read as a number, 21
// when it is not one.
int LoginPortNumber(std::string_view portText);

TLoginPlan LoginPlan(TProxyFtpProxyType type, const TLoginValues &values);

} // namespace kestrun
