// Reading the control connection: reply lines, their framing, the matching
// of a final reply against the accepted codes and the values captured from
// accepted replies.
#include "ftp/ftp_cli.h"

#include "common/text.h"
#include "ftp/reply_captures.h"

#include <algorithm>

namespace kestrun {

namespace {

constexpr std::size_t kMaxReplyText = 65536;

} // namespace

void TCustomFtpCli::ReceiveControlLines()
{
    lineBuffer_.Append(transport_->ReadAll());
    std::string line;
    for (;;) {
        switch (lineBuffer_.NextLine((options_ & ftpAcceptLF) != 0, line)) {
        case ControlLineBuffer::Result::NeedMore: return;
        case ControlLineBuffer::Result::Overlong: HandleOverlongLine(); return;
        case ControlLineBuffer::Result::Line:
            if (!HandleControlLine(line))
                return;
            break;
        }
    }
}

// A line that never ends would hold the buffer for good; the connection
// cannot be trusted to stay in step after it, so it is closed.
void TCustomFtpCli::HandleOverlongLine()
{
    lineBuffer_.Clear();
    framer_.Reset();
    lastResponse_ = "500 Reply line longer than " + std::to_string(kMaxReplyLine) + " bytes";
    TriggerDisplay("! " + lastResponse_);
    if (RequestRunning()) {
        AbandonRequest(kFtpCodeLocalFailure);
    }
    CloseControl();
    if (RequestRunning()) {
        requestDone_ = false;
        FinishRequest(kFtpCodeLocalFailure);
    }
}

bool TCustomFtpCli::HandleControlLine(const std::string &line)
{
    lastResponse_ = line;
    if (replyText_.size() < kMaxReplyText)
        replyText_ += line + "\r\n";
    if (OnResponse)
        OnResponse(*this);
    const ReplyFramer::Kind kind = framer_.Classify(line);
    const int code = ReplyCode(line).value_or(0);
    const bool final = kind == ReplyFramer::Kind::Final;
    if (kind == ReplyFramer::Kind::Opening || final)
        statusCode_ = code;

    if (state_ == TFtpState::ftpWaitingBanner)
        return HandleBannerLine(kind, code);
    if (state_ != TFtpState::ftpWaitingResponse || !final || !nextReply_) {
        if (state_ == TFtpState::ftpWaitingResponse)
            CaptureLineValues();
        DisplayLastResponse();
        if (final)
            HandleUnsolicitedReply(code);
        return transport_->IsOpen();
    }
    CaptureLineValues();
    ReplyHandler handler = std::move(nextReply_);
    nextReply_ = nullptr;
    handler();
    if (code == 421) {
        // The server is leaving; the session ends cleanly on our side too.
        CloseControl();
        return false;
    }
    return transport_->IsOpen();
}

bool TCustomFtpCli::HandleBannerLine(ReplyFramer::Kind kind, int code)
{
    DisplayLastResponse();
    if (kind != ReplyFramer::Kind::Final)
        return true;
    if (code != 220) {
        requestResult_ = code;
        SetErrorMessage();
        nextRequest_ = nullptr;
        steps_ = 0;
        CloseControl();
        return false;
    }
    SetState(TFtpState::ftpConnected);
    if (OnSessionConnected)
        OnSessionConnected(*this, 0);
    FinishRequest(0);
    return transport_->IsOpen();
}

// A final reply nobody asked for (an idle "421 Timeout") is only logged; it
// must never pass for the reply to the next command.
void TCustomFtpCli::HandleUnsolicitedReply(int code)
{
    TriggerDisplay("! Reply received while no command was waiting");
    if (code == 421)
        CloseControl();
}

void TCustomFtpCli::HandleCommandReply()
{
    DisplayLastResponse();
    const std::optional<int> parsed = ReplyCode(lastResponse_);
    if (!parsed || (lastResponse_.size() > 3 && lastResponse_[3] == '-'))
        return;
    const int code = *parsed;
    statusCode_ = code;
    if (acceptedCodes_.empty()) {
        requestResult_ = code < 500 ? 0 : code;
    } else {
        const bool accepted = std::find(acceptedCodes_.begin(), acceptedCodes_.end(), code) != acceptedCodes_.end();
        requestResult_ = accepted ? 0 : code;
    }
    if (requestResult_ != 0)
        SetErrorMessage();
    if (currentStep_ == TFtpStep::TypeSet)
        confirmedType_ = requestResult_ == 0 ? sentType_ : 0;
    if (passive_ && code == 227) {
        SetState(TFtpState::ftpPasvReady);
        lastPasvReply_ = lastResponse_;
    }
    if (requestResult_ == 0)
        CaptureReplyValues(code);
    if (currentStep_ == TFtpStep::Auth && (code == 234 || code == 334) && requestResult_ == 0) {
        // Whatever plain text came behind the 234 was sent before the
        // handshake and cannot be trusted: it is never read as a reply.
        lineBuffer_.Clear();
        framer_.Reset();
        StartControlTls();
        return;
    }
    RunAfterReply();
}

// Captures that look at every line of a reply, not only its last one.
void TCustomFtpCli::CaptureLineValues()
{
    if (currentStep_ == TFtpStep::Feat) {
        std::string facts;
        const TFtpCapabilities flag = FeatLineCapability(lastResponse_, facts);
        capabilities_ |= flag;
        if (flag == ftpFeatMlst && !facts.empty())
            mlstFeatureFacts_ = facts;
        return;
    }
    if (currentStep_ == TFtpStep::Mlst && statusCode_ == 250 && lastResponse_.size() > 4 &&
        lastResponse_.front() == ' ')
        mlstFacts_ = Trim(lastResponse_);
}

void TCustomFtpCli::CaptureReplyValues(int code)
{
    switch (currentStep_) {
    case TFtpStep::Size: sizeResult_ = LeadingInteger(ReplyArgument(lastResponse_)); break;
    case TFtpStep::Mdtm:
        if (code == 213) {
            std::string_view rest = ReplyArgument(lastResponse_);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            modificationTime_ = ParseMdtmDate(rest.substr(0, rest.find(' ')));
        }
        break;
    case TFtpStep::Cwd:
    case TFtpStep::Mkd:
    case TFtpStep::Pwd:
    case TFtpStep::CDup: dirResult_ = QuotedReplyText(lastResponse_); break;
    case TFtpStep::Md5:
        dirResult_.clear();
        md5Digest_.clear();
        if (code == 251)
            ParseMd5Reply(lastResponse_, dirResult_, md5Digest_);
        break;
    case TFtpStep::Rest: restAccepted_ = code == 350; break;
    default: break;
    }
}

} // namespace kestrun
