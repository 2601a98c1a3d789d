#pragma once
// The vocabulary of the FTP protocol client: request kinds, options, client
// states, request steps and the client's exception. Kept apart from the
// client so that the session layer and the tests can name them cheaply.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrun {

// The request kind reported to OnRequestDone; the order is part of the
// interface (scripts and the session layer compare ordinals).
enum class TFtpRequest : int {
    ftpNone,
    ftpOpenAsync,
    ftpUserAsync,
    ftpPassAsync,
    ftpCwdAsync,
    ftpConnectAsync,
    ftpReceiveAsync,
    ftpDirAsync,
    ftpLsAsync,
    ftpPortAsync,
    ftpGetAsync,
    ftpDirectoryAsync,
    ftpListAsync,
    ftpSystemAsync,
    ftpSystAsync,
    ftpQuitAsync,
    ftpAbortXferAsync,
    ftpSizeAsync,
    ftpPutAsync,
    ftpAppendAsync,
    ftpFileSizeAsync,
    ftpRqAbort,
    ftpMkdAsync,
    ftpRmdAsync,
    ftpRenameAsync,
    ftpDeleAsync,
    ftpRenAsync,
    ftpRenToAsync,
    ftpRenFromAsync,
    ftpDeleteAsync,
    ftpMkdirAsync,
    ftpRmdirAsync,
    ftpPwdAsync,
    ftpQuoteAsync,
    ftpCDupAsync,
    ftpDoQuoteAsync,
    ftpTransmitAsync,
    ftpTypeSetAsync,
    ftpRestAsync,
    ftpRestGetAsync,
    ftpRestartGetAsync,
    ftpRestPutAsync,
    ftpRestartPutAsync,
    ftpMlsdAsync,
    ftpFeatAsync,
    ftpMlstAsync,
    ftpMdtmAsync,
    ftpMdtmyyAsync,
    ftpAuthSslAsync,
    ftpMfmtAsync,
    ftpMd5Async,
    ftpAccountAsync,
    ftpProtAsync,
    ftpPbszAsync,
};
constexpr int kFtpRequestCount = 54;

enum TFtpOption : unsigned {
    ftpAcceptLF = 1u << 0,
    ftpNoAutoResumeAt = 1u << 1,
    ftpAuthSsl = 1u << 2,
    ftpWaitUsingSleep = 1u << 3,
};
using TFtpOptions = unsigned;

enum class TFtpShareMode { ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone };

enum class TFtpConnectionType { ftpDirect, ftpProxy, ftpSocks4, ftpSocks4A, ftpSocks5 };

// Feature flags learnt from a FEAT reply.
enum TFtpCapability : unsigned {
    ftpFeatSize = 1u << 0,
    ftpFeatRest = 1u << 1,
    ftpFeatMdtm = 1u << 2,
    ftpFeatMdtmYy = 1u << 3,
    ftpFeatMlst = 1u << 4,
    ftpFeatMfmt = 1u << 5,
    ftpFeatMd5 = 1u << 6,
};
using TFtpCapabilities = unsigned;

// Client states; the blocking wait and CheckReady test them.
enum class TFtpState : int {
    ftpNotConnected = 0,
    ftpReady = 1,
    ftpInternalReady = 2,
    ftpDnsLookup = 3,
    ftpConnected = 4,
    ftpAbort = 5,
    ftpInternalAbort = 6,
    ftpWaitingBanner = 7,
    ftpWaitingResponse = 8,
    ftpPasvReady = 9,
};

// Steps of a request. The numbers are bit positions in a step set; the
// single commands FEAT to MD5 carry numbers no set holds, only so that the
// reply capture knows which command runs.
enum class TFtpStep : int {
    None = 0,
    Open = 1,
    User = 2,
    Pass = 3,
    Cwd = 4,
    Size = 5,
    Mkd = 6,
    Rmd = 7,
    RenFrom = 8,
    RenTo = 9,
    Get = 10,
    Dir = 11,
    Quit = 12,
    Syst = 13,
    Dele = 14,
    Pwd = 15,
    Quote = 16,
    Put = 17,
    TypeSet = 18,
    Rest = 19,
    CDup = 20,
    Ls = 21,
    Append = 22,
    Port = 23,
    AbortXfer = 24,
    Mlsd = 25,
    Feat = 26,
    Mlst = 27,
    Mdtm = 28,
    MdtmYY = 29,
    Auth = 30,
    Mfmt = 31,
    Md5 = 32,
    Acct = 33,
    Prot = 34,
    Pbsz = 35,
};

using TFtpStepSet = std::uint64_t;
constexpr TFtpStepSet StepBit(TFtpStep step) { return TFtpStepSet{1} << static_cast<int>(step); }

// Codes a finished request reports: 0, the server's code of a refused
// step, or one of these.
constexpr int kFtpCodeAborted = 426;
constexpr int kFtpCodeLocalFailure = 500;
constexpr int kFtpCodeTlsFailure = 535;
constexpr int kFtpCodeLocalRefusal = 550;

class FtpException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace kestrun
