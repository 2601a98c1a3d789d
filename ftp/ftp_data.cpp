// Data connections and the transfers over them: RETR, LIST, NLST and MLSD
// downloads, STOR and APPE uploads.
#include "common/files.h"
#include "common/tick_count.h"
#include "ftp/active_listener.h"
#include "ftp/data_stream.h"
#include "ftp/download_part.h"
#include "ftp/ftp_cli.h"
#include "ftp/socket_errors.h"
#include "ftp/socks_client.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrun {

namespace {

// The system's text for an errno value; a call that failed without setting
// one still gets a reason.
std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "Input/output error"; }

constexpr qint64 kReadBlock = 64 * 1024;
// An upload keeps at most this much queued in the socket: enough to fill a
// fast link, little enough that a stop takes effect at once.
constexpr qint64 kSendWindow = 256 * 1024;
// A download's socket holds at most this much between two reads: an
// unbounded buffer takes in all the kernel has at once, megabytes that are
// allocated, touched and freed again for every notification.
constexpr qint64 kReceiveWindow = 256 * 1024;
constexpr std::int64_t kProgressEveryMs = 100;

// The data as the socket carries it.
class PlainDataStream : public DataStream
{
public:
    PlainDataStream(QTcpSocket &socket, QObject *parent)
        : DataStream(parent)
        , socket_(socket)
    {
        connect(&socket, &QTcpSocket::readyRead, this, &DataStream::ReadyRead);
        connect(&socket, &QTcpSocket::bytesWritten, this, &DataStream::BytesWritten);
    }

    qint64 Read(char *data, qint64 max) override { return std::max<qint64>(socket_.read(data, max), 0); }
    qint64 BytesAvailable() const override { return socket_.bytesAvailable(); }
    bool CanWrite() const override { return true; }
    bool Write(const char *data, qint64 size) override { return socket_.write(data, size) == size; }
    qint64 BytesToWrite() const override { return socket_.bytesToWrite(); }
    void CloseWhenWritten() override { socket_.disconnectFromHost(); }

private:
    QTcpSocket &socket_;
};

} // namespace

void TCustomFtpCli::RetrCommand() { StartReceive(TFtpRequest::ftpGetAsync, "RETR"); }
void TCustomFtpCli::ListCommand() { StartReceive(TFtpRequest::ftpDirAsync, "LIST"); }
void TCustomFtpCli::NlstCommand() { StartReceive(TFtpRequest::ftpLsAsync, "NLST"); }
void TCustomFtpCli::MlsdCommand() { StartReceive(TFtpRequest::ftpMlsdAsync, "MLSD"); }
void TCustomFtpCli::StorCommand() { StartSend(TFtpRequest::ftpPutAsync, false); }
void TCustomFtpCli::AppeCommand() { StartSend(TFtpRequest::ftpAppendAsync, true); }

void TCustomFtpCli::CloseDataSocket()
{
    activeListener_->Close();
    DropDataSocket();
}

void TCustomFtpCli::DropDataSocket()
{
    if (dataStream_) {
        dataStream_->disconnect(this);
        dataStream_->deleteLater();
        dataStream_ = nullptr;
    }
    if (!dataSocket_)
        return;
    QTcpSocket *socket = dataSocket_;
    dataSocket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool TCustomFtpCli::Progress()
{
    const std::int64_t now = SteadyMs();
    if (lastProgressTick_ >= 0 && now - lastProgressTick_ < kProgressEveryMs)
        return true;
    bool abort = false;
    if (OnProgress)
        OnProgress(*this, dataBytes_ + resumeAt_, abort);
    // Measured from the handler's return: a handler that paused (the
    // throttle) sees the next event only after a full interval of reading,
    // not at the first block behind its pause.
    lastProgressTick_ = OnProgress ? SteadyMs() : now;
    if (!abort)
        return true;
    TriggerDisplay("! Abort requested");
    if (transferError_.empty())
        transferError_ = "Transfer stopped by the progress handler";
    CloseDataSocket();
    return false;
}

void TCustomFtpCli::TransferStatistics()
{
    const std::int64_t elapsed = SteadyMs() - startTick_;
    std::string text =
        std::to_string(dataBytes_) + " bytes received/sent in " + std::to_string(elapsed / 1000) + " seconds";
    // 64-bit sizes: the rate needs no rounding trick against overflow.
    if (elapsed > 0)
        text += " (" + std::to_string(dataBytes_ * 1000 / elapsed) + " Bytes/sec)";
    TriggerDisplay("! " + text);
}

// No exception may leave a data socket's slot: what a step throws goes
// where every background failure goes.
template <class F>
void TCustomFtpCli::InBackground(F &&action)
{
    try {
        action();
    } catch (const std::exception &e) {
        HandleBackGroundException(e);
    }
}

// A new data socket with what both directions do when it connects, closes
// or fails; the caller adds its own reading or writing. However the
// connection comes to stand (connected out, through a SOCKS proxy, or
// accepted in active mode), `onConnected` runs once it carries data.
template <class F>
void TCustomFtpCli::OpenDataSocket(F &&onConnected)
{
    DropDataSocket();
    dataSocket_ = new QTcpSocket(this);
    // Reading and writing go through the data stream from here on.
    dataSocketReady_ = [this, onConnected] {
        InBackground([this, &onConnected] {
            if (StartDataStream())
                onConnected();
        });
    };
    connect(dataSocket_, &QTcpSocket::connected, this, [this] { InBackground([this] { OnDataSocketConnected(); }); });
    connect(dataSocket_, &QTcpSocket::disconnected, this, [this] { InBackground([this] { OnReceiveClosed(); }); });
    connect(dataSocket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        InBackground([this, error] { OnDataSocketError(WinsockErrorNumber(error)); });
    });
}

DataStream *TCustomFtpCli::MakeDataStream(QTcpSocket &socket, std::string &)
{
    return new PlainDataStream(socket, this);
}

// Reading and writing go through the stream from the moment the socket
// connects; with TLS its close_notify or a damaged record ends the data.
bool TCustomFtpCli::StartDataStream()
{
    std::string error;
    dataStream_ = MakeDataStream(*dataSocket_, error);
    if (!dataStream_) {
        lastResponse_ = "550 " + error;
        ReceiveFailed(550);
        return false;
    }
    connect(dataStream_, &DataStream::ReadyRead, this,
            [this] { InBackground([this] { sending_ ? DropReceivedData() : ReadReceivedData(); }); });
    connect(dataStream_, &DataStream::BytesWritten, this, [this] {
        if (sending_)
            InBackground([this] { SendMore(); });
    });
    connect(dataStream_, &DataStream::Closed, this, [this] { InBackground([this] { OnReceiveClosed(); }); });
    connect(dataStream_, &DataStream::Failed, this, [this](int error, const std::string &message) {
        InBackground([this, error, &message] {
            if (!dataSocket_ || dataClosed_)
                return;
            TriggerDisplay("! SSL: " + message);
            if (!dataStream_->CanWrite()) { // the handshake itself failed
                lastResponse_ = "535 SSL handshake failed. Error #" + std::to_string(error);
                DisplayLastResponse();
                ReceiveFailed(kFtpCodeTlsFailure);
                return;
            }
            OnDataSocketError(error);
        });
    });
    if (dataAnnounced_)
        dataStream_->Begin();
    return true;
}

void TCustomFtpCli::AnnounceData()
{
    dataAnnounced_ = true;
    if (dataStream_)
        dataStream_->Begin();
}

// Whatever the server sends on an upload connection is dropped.
void TCustomFtpCli::DropReceivedData()
{
    char scratch[2048];
    while (dataStream_ && dataStream_->Read(scratch, sizeof scratch) > 0) { }
}

// Private data connections need the client to connect out.
bool TCustomFtpCli::RefuseActiveTls()
{
    if (UsesPassive() || !DataProtected())
        return false;
    lastResponse_ = "550 SSL on data channel require passive mode";
    ReceiveFailed(550);
    return true;
}

// The state every transfer starts from, in either direction. False when the
// transfer cannot start (the request has ended or been refused).
bool TCustomFtpCli::BeginTransfer(TFtpRequest kind, const std::string &word, bool sending)
{
    if (!highLevel_)
        requestType_ = kind;
    dataWord_ = word;
    sending_ = sending;
    replyComplete_ = false;
    dataAnnounced_ = false;
    dataClosed_ = false;
    dataConnected_ = false;
    closeError_ = 0;
    dataBytes_ = 0;
    transferError_.clear();
    displayCarry_.clear();
    lastProgressTick_ = -1;
    startTick_ = SteadyMs();
    if (RefuseActiveTls())
        return false;
    if (!DataConnectionPrepared()) {
        HandleError(word + ": a data connection must be prepared first");
        return false;
    }
    return true;
}

bool TCustomFtpCli::DataConnectionPrepared() const
{
    return UsesPassive() ? dataPort_ != 0 : activeListener_->Prepared();
}

// Starts the connection the Port step prepared: out to the server, out to
// the SOCKS proxy, or the wait for the server's connection to the listener.
// False when the request has ended instead.
bool TCustomFtpCli::ConnectDataSocket()
{
    if (!UsesPassive()) {
        activeListener_->Arm();
        return true;
    }
    const SocksSettings socks = Socks();
    if (socks.level == SocksLevel::None) {
        dataSocket_->connectToHost(QHostAddress(QString::fromStdString(dataAddress_)), dataPort_);
        return true;
    }
    const std::uint16_t proxyPort = SocksProxyPort(socks);
    if (proxyPort == 0) {
        lastResponse_ = "Unable to establish data connection: unknown SOCKS port " + socks.port;
        ReceiveFailed(550);
        return false;
    }
    dataSocket_->connectToHost(QString::fromStdString(socks.server), proxyPort);
    return true;
}

void TCustomFtpCli::OnDataSocketConnected()
{
    const SocksSettings socks = Socks();
    if (socks.level == SocksLevel::None || !UsesPassive()) {
        dataSocketReady_();
        return;
    }
    QTcpSocket *socket = dataSocket_;
    auto *negotiator = new SocksNegotiator(socket, socks, dataAddress_, dataPort_, socket);
    connect(negotiator, &SocksNegotiator::Done, this, [this, socket] {
        if (dataSocket_ == socket)
            dataSocketReady_();
    });
    connect(negotiator, &SocksNegotiator::Failed, this, [this, socket](const std::string &text) {
        if (dataSocket_ != socket || dataClosed_)
            return;
        InBackground([this, text] {
            lastResponse_ = "Unable to establish data connection: " + text;
            ReceiveFailed(550);
        });
    });
    negotiator->Start();
}

// The server's connection to the listener, taken over by the data socket
// that waits for it.
void TCustomFtpCli::OnActiveAccepted(qintptr descriptor)
{
    if (!dataSocket_ || dataConnected_ || !dataSocket_->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        if (dataSocket_ && !dataConnected_ && !dataClosed_) {
            lastResponse_ = "Unable to establish data connection: the accepted connection cannot be used";
            ReceiveFailed(550);
        }
        return;
    }
    dataSocketReady_();
}

void TCustomFtpCli::StartReceive(TFtpRequest kind, const std::string &word)
{
    if (!Connected()) {
        HandleError(word + ": not connected");
        return;
    }
    if (localFileName_.empty() && !displayFileFlag_) {
        HandleError("LocalFileName empty");
        return;
    }
    if (!BeginTransfer(kind, word, false))
        return;
    if (!OpenReceiveFile()) {
        lastResponse_ = "Unable to open local file " + localFileName_ + ": " + openFailure_;
        ReceiveFailed(550);
        return;
    }
    OpenDataSocket([this] {
        dataConnected_ = true;
        startTick_ = SteadyMs();
        // Data relayed along with the end of a proxy's handshake is read now.
        ReadReceivedData();
    });
    dataSocket_->setReadBufferSize(kReceiveWindow);
    if (!ConnectDataSocket())
        return;
    const std::string cmd = hostFileName_.empty() ? word : word + " " + hostFileName_;
    ExecAsync(kind, cmd, {125, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159}, [this] { OnReceiveFirstReply(); });
}

// A fresh download goes to the target's part file beside it, so an existing
// file survives a failed transfer and a killed run leaves what arrived for a
// resumed download; a resumed one appends to that part file when there is
// one, else to the target in place.
bool TCustomFtpCli::OpenReceiveFile()
{
    CloseLocalFile();
    openFailure_.clear();
    if (localFileName_.empty())
        return true; // shown through OnDisplayFile only
    const QString target = QString::fromStdString(localFileName_);
    const QFileInfo info(target);
    const bool resumePart =
        resumeAt_ > 0 && QFileInfo(QString::fromStdString(DownloadPartName(localFileName_))).isFile();
    if (resumeAt_ > 0 && !resumePart) {
        if (!info.isFile() || info.size() < resumeAt_) {
            openFailure_ = "no file of at least " + std::to_string(resumeAt_) + " bytes to resume";
            return false;
        }
        auto file = std::make_unique<QFile>(target);
        errno = 0;
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file->seek(resumeAt_)) {
            openFailure_ = systemReason(errno);
            return false;
        }
        localFile_ = std::move(file);
        return true;
    }
    std::string temp;
    const int fd = OpenDownloadPart(localFileName_, resumePart, temp, openFailure_);
    if (fd < 0)
        return false;
    // A dup of the descriptor holds the lock until the part file is renamed
    // over the target or removed, after the file itself is closed.
    partLock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Unbuffered: each received block is one write, so a run that is killed
    // leaves every byte that arrived for the resume.
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        openFailure_ = file->errorString().toStdString();
        ::close(fd);
        ReleasePart();
        return false;
    }
    if (resumePart && (file->size() < resumeAt_ || !file->resize(resumeAt_) || !file->seek(resumeAt_))) {
        openFailure_ = "no file of at least " + std::to_string(resumeAt_) + " bytes to resume";
        file.reset();
        ReleasePart();
        return false;
    }
    tempFileName_ = temp;
    // A part file left by a cut download stays for the next resume when this
    // one fails too; a fresh one goes.
    keepPart_ = resumePart;
    // The part file is private (0600); the download gets the target's
    // permissions, or the usual ones for a new file.
    if (!resumePart)
        file->setPermissions(info.exists() ? info.permissions()
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ReadOther);
    localFile_ = std::move(file);
    return true;
}

void TCustomFtpCli::OnReceiveFirstReply()
{
    if (requestResult_ != 0) {
        ReceiveFailed(requestResult_);
        return;
    }
    AnnounceData();
    acceptedCodes_ = {226, 250};
    nextReply_ = [this] { HandleCommandReply(); };
    afterReply_ = [this] { OnReceiveFinalReply(); };
}

void TCustomFtpCli::OnReceiveFinalReply()
{
    if (requestResult_ != 0) {
        TriggerDisplay("! " + dataWord_ + " Failed");
        if (!transferError_.empty()) {
            // The refusal (426) answers the data connection this side cut on
            // a local failure: the full disk is what went wrong, not the cut.
            errorMessage_ = transferError_;
            ReceiveFailed(kFtpCodeLocalFailure);
            return;
        }
        ReceiveFailed(requestResult_);
        return;
    }
    replyComplete_ = true;
    CheckReceiveDone();
}

void TCustomFtpCli::ReadReceivedData()
{
    if (!dataConnected_)
        return; // a proxy's handshake is still reading
    char *block = DataBlock();
    while (dataStream_ && dataStream_->BytesAvailable() > 0) {
        if (!Progress()) {
            dataClosed_ = true;
            CheckReceiveDone();
            return;
        }
        const qint64 count = dataStream_->Read(block, kReadBlock);
        if (count <= 0)
            break;
        dataBytes_ += count;
        if (localFile_ && transferError_.empty() && localFile_->write(block, count) != count) {
            const int reason = errno;
            TriggerDisplay("! Error writing local file");
            transferError_ = "Error writing local file " + localFileName_ + ": " + systemReason(reason);
            CloseDataSocket();
            dataClosed_ = true;
            CheckReceiveDone();
            return;
        }
        if (displayFileFlag_)
            DisplayReceivedLines(std::string(block, static_cast<std::size_t>(count)), false);
    }
}

// One block for the life of the client: a block allocated for each socket
// notification costs the heap a grow and a trim every time.
char *TCustomFtpCli::DataBlock()
{
    if (!dataBlock_)
        dataBlock_ = std::make_unique<char[]>(static_cast<std::size_t>(kReadBlock));
    return dataBlock_.get();
}

// Lines are cut at LF, a CR before it dropped; a lone CR stays in the line,
// so a name that holds one is seen whole (and refused as a name) rather than
// cut into another name. A line split between two blocks is shown once.
void TCustomFtpCli::DisplayReceivedLines(const std::string &block, bool flush)
{
    std::string_view text = block;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            displayCarry_.append(text);
            break;
        }
        std::string line = std::move(displayCarry_);
        displayCarry_.clear();
        line.append(text.substr(0, end));
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (OnDisplayFile)
            OnDisplayFile(*this, line);
    }
    if (flush && !displayCarry_.empty()) {
        std::string line = std::move(displayCarry_);
        displayCarry_.clear();
        if (line.back() == '\r')
            line.pop_back();
        if (OnDisplayFile)
            OnDisplayFile(*this, line);
    }
}

void TCustomFtpCli::OnReceiveClosed()
{
    if (!dataSocket_ || dataClosed_)
        return;
    if (!dataConnected_) {
        lastResponse_ = "Unable to establish data connection: closed before it was ready";
        ReceiveFailed(550);
        return;
    }
    if (sending_) {
        // Only the close that follows the end of the file is the normal end.
        if (!endOfFileSent_ && transferError_.empty())
            transferError_ = "Data connection closed before the whole file was sent";
        dataClosed_ = true;
        CheckReceiveDone();
        return;
    }
    ReadReceivedData();
    if (dataClosed_)
        return;
    dataClosed_ = true;
    CheckReceiveDone();
}

void TCustomFtpCli::OnDataSocketError(int error)
{
    if (!dataSocket_ || dataClosed_)
        return;
    if (dataSocket_->error() == QAbstractSocket::RemoteHostClosedError)
        return; // the orderly end: disconnected follows
    if (!dataConnected_) {
        lastResponse_ = "Unable to establish data connection, error #" + std::to_string(error);
        ReceiveFailed(550);
        return;
    }
    if (sending_) {
        TriggerDisplay("! Error #" + std::to_string(error) + " sending data");
        if (transferError_.empty())
            transferError_ = "Error #" + std::to_string(error) + " sending data";
        closeError_ = error;
        CloseDataSocket();
        dataClosed_ = true;
        CheckReceiveDone();
        return;
    }
    ReadReceivedData();
    TriggerDisplay("! Data: Receive error " + std::to_string(error));
    if (transferError_.empty())
        transferError_ = "Data: Receive error " + std::to_string(error);
    closeError_ = error;
    CloseDataSocket();
    dataClosed_ = true;
    CheckReceiveDone();
}

// The end needs both the final reply and the end of the data, in either
// order; a local failure wins over a 226.
void TCustomFtpCli::CheckReceiveDone()
{
    if (!replyComplete_ || !dataClosed_ || requestDone_)
        return;
    CloseDataSocket();
    if (displayFileFlag_ && !sending_)
        DisplayReceivedLines({}, true);
    if (localFile_ && !sending_ && transferError_.empty()) {
        // The system's reason ("No space left on device"), read right after
        // the call that met it: QFile's own text for a descriptor it was
        // handed is "Unknown error".
        errno = 0;
        if (!localFile_->flush())
            transferError_ = "Error writing local file " + localFileName_ + ": " + systemReason(errno);
        errno = 0;
        localFile_->close();
        if (localFile_->error() != QFileDevice::NoError && transferError_.empty())
            transferError_ = "Error writing local file " + localFileName_ + ": " + systemReason(errno);
    }
    localFile_.reset();
    // A binary download that ends before the size the server announced is
    // no download: the 226 of a server that lost its file half-way (or a
    // cut data connection) must not replace a good local file.
    const std::int64_t expected = expectedSize_;
    expectedSize_ = -1;
    if (transferError_.empty() && !sending_ && expected >= 0 && typeLetter_ == 'I' && resumeAt_ + dataBytes_ < expected)
        transferError_ = "Short download: " + std::to_string(resumeAt_ + dataBytes_) + " of " +
            std::to_string(expected) + " bytes arrived";
    if (transferError_.empty() && !tempFileName_.empty()) {
        if (std::rename(tempFileName_.c_str(), localFileName_.c_str()) != 0) {
            transferError_ = "Unable to replace local file " + localFileName_ + ": " + std::strerror(errno);
        } else {
            tempFileName_.clear();
            ReleasePart();
        }
    }
    resumeAt_ = 0;
    if (!transferError_.empty()) {
        CloseLocalFile();
        FailRequest(transferError_);
        return;
    }
    TransferStatistics();
    requestResult_ = closeError_;
    FinishRequest(closeError_);
}

void TCustomFtpCli::StartSend(TFtpRequest kind, bool append)
{
    const std::string word = append ? "APPE" : "STOR";
    if (!Connected()) {
        HandleError("STOR/APPE: not connected");
        return;
    }
    if (localFileName_.empty()) {
        HandleError("LocalFileName empty");
        return;
    }
    if (!BeginTransfer(kind, word, true))
        return;
    appendFlag_ = append;
    sendStarted_ = false;
    endOfFileSent_ = false;
    bool cancel = false;
    if (OnReadyToTransmit)
        OnReadyToTransmit(*this, cancel);
    if (cancel) {
        SendFailed(426, "426 Transmit cancelled by application");
        return;
    }
    CloseLocalFile();
    auto file = std::make_unique<QFile>(QString::fromStdString(localFileName_));
    if (!file->open(QIODevice::ReadOnly) || (resumeAt_ > 0 && !file->seek(resumeAt_))) {
        SendFailed(426, "426 Unable to open local file " + localFileName_);
        return;
    }
    localFile_ = std::move(file);
    OpenDataSocket([this] {
        dataConnected_ = true;
        startTick_ = SteadyMs();
        SendMore();
    });
    if (!ConnectDataSocket())
        return;
    // The command goes out while the connection is made (passive) or
    // before the server connects (active): data flows once both its first
    // reply and the connection are there.
    ExecAsync(requestType_, dataWord_ + " " + hostFileName_, {125, 150}, [this] { OnSendFirstReply(); });
}

void TCustomFtpCli::OnSendFirstReply()
{
    if (requestResult_ != 0) {
        ReceiveFailed(requestResult_);
        return;
    }
    acceptedCodes_ = {226, 250};
    nextReply_ = [this] { HandleCommandReply(); };
    afterReply_ = [this] {
        if (requestResult_ != 0) {
            TriggerDisplay("! " + dataWord_ + " Failed");
            ReceiveFailed(requestResult_);
            return;
        }
        replyComplete_ = true;
        CheckReceiveDone();
    };
    sendStarted_ = true;
    AnnounceData();
    SendMore();
}

// Paced by the socket: called again each time queued bytes leave, it tops
// the queue up to the window and never waits.
void TCustomFtpCli::SendMore()
{
    char *block = DataBlock();
    while (dataStream_ && dataConnected_ && dataStream_->CanWrite() && sendStarted_ && !endOfFileSent_ && localFile_ &&
           dataStream_->BytesToWrite() < kSendWindow) {
        if (!Progress()) {
            dataClosed_ = true;
            CheckReceiveDone();
            return;
        }
        const qint64 count = localFile_->read(block, kReadBlock);
        if (count < 0) {
            const std::string message =
                "Error reading file " + localFileName_ + ": " + localFile_->errorString().toStdString();
            TriggerDisplay("! " + message);
            transferError_ = message;
            CloseDataSocket();
            dataClosed_ = true;
            CheckReceiveDone();
            return;
        }
        if (count == 0) {
            // The close waits until everything queued has been sent.
            endOfFileSent_ = true;
            dataStream_->CloseWhenWritten();
            return;
        }
        dataBytes_ += count;
        if (!dataStream_->Write(block, count)) {
            OnDataSocketError(WinsockErrorNumber(dataSocket_->error()));
            return;
        }
    }
}

void TCustomFtpCli::SendFailed(int code, const std::string &message)
{
    errorMessage_ = message;
    TriggerDisplay("! " + errorMessage_);
    ReceiveFailed(code);
}

void TCustomFtpCli::ReceiveFailed(int code)
{
    statusCode_ = code;
    SetErrorMessage();
    CloseDataSocket();
    CloseLocalFile();
    resumeAt_ = 0;
    requestResult_ = code;
    requestDone_ = false;
    FinishRequest(code);
}

} // namespace kestrun
