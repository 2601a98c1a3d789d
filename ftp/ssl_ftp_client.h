#pragma once
// TSslFtpClient: explicit TLS for the FTP client. AUTH switches the control
// connection to TLS, PBSZ and PROT ask for private data connections, and
// every passive data connection under PROT P resumes the control
// connection's newest TLS session (servers such as vsftpd insist on it).
#include "ftp/ftp_client.h"
#include "ftp/tls_client.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrun {

// Kept for the settings' sake; TLS 1.2 or later is always used.
enum class TSslVersionMethod { sslV2, sslV2_3, sslV3, sslTLS_V1 };

class TSslFtpClient : public TFtpClient
{
    // The layer below; the only place that names it.
    using Base = TFtpClient;

public:
    using TSslVerifyPeerEvent =
        std::function<void(TSslFtpClient &sender, int &ok, int depth, const std::string &issuer,
                           const std::string &subject, int serialNum, int errCode, const std::string &errMsg)>;

    explicit TSslFtpClient(QObject *parent = nullptr);
    explicit TSslFtpClient(std::unique_ptr<ControlTransport> transport, QObject *parent = nullptr);

    const std::string &SslCertFile() const { return sslCertFile_; }
    void SetSslCertFile(const std::string &value) { sslCertFile_ = value; }
    const std::string &SslPassPhrase() const { return sslPassPhrase_; }
    void SetSslPassPhrase(const std::string &value) { sslPassPhrase_ = value; }
    const std::string &SslPrivKeyFile() const { return sslPrivKeyFile_; }
    void SetSslPrivKeyFile(const std::string &value) { sslPrivKeyFile_ = value; }
    const std::string &SslCAFile() const { return sslCAFile_; }
    void SetSslCAFile(const std::string &value) { sslCAFile_ = value; }
    const std::string &SslCAPath() const { return sslCAPath_; }
    void SetSslCAPath(const std::string &value) { sslCAPath_ = value; }
    // On unless switched off: the server's certificate must chain to a
    // trusted authority and name the host.
    bool SslVerifyPeer() const { return sslVerifyPeer_; }
    void SetSslVerifyPeer(bool value) { sslVerifyPeer_ = value; }
    unsigned SslVerifyPeerMode() const { return sslVerifyPeerMode_; }
    void SetSslVerifyPeerMode(unsigned value) { sslVerifyPeerMode_ = value; }
    int SslVerifyDepth() const { return sslVerifyDepth_; }
    void SetSslVerifyDepth(int value) { sslVerifyDepth_ = value; }
    unsigned SslOptions() const { return sslOptions_; }
    void SetSslOptions(unsigned value) { sslOptions_ = value; }
    TSslVersionMethod SslVersionMethod() const { return sslVersionMethod_; }
    void SetSslVersionMethod(TSslVersionMethod value) { sslVersionMethod_ = value; }
    const std::string &SslCipherList() const { return sslCipherList_; }
    void SetSslCipherList(const std::string &value) { sslCipherList_ = value; }
    const std::vector<std::string> &SslAcceptableHosts() const { return sslAcceptableHosts_; }
    void SetSslAcceptableHosts(const std::vector<std::string> &value) { sslAcceptableHosts_ = value; }
    const std::string &ProtLevel() const { return protLevel_; }
    // "P" or "C"; anything else throws and keeps the old level.
    virtual void SetProtLevel(const std::string &value);
    int PBSZSize() const { return pbszSize_; }
    void SetPBSZSize(int value) { pbszSize_ = value; }
    // The level the server accepted with PROT; empty until then.
    const std::string &ProtLevelInForce() const { return protLevelInForce_; }

    TSslVerifyPeerEvent OnSslVerifyPeer;

    void OpenAsync() override;
    // "AUTH TLS", and "AUTH SSL" when the server refuses that.
    void AuthAsync() override;
    void ProtAsync() override;
    void PbszAsync() override;

protected:
    virtual void TriggerSslVerifyPeer(int &ok, int depth, const std::string &issuer, const std::string &subject,
                                      int serialNum, int errCode, const std::string &errMsg);
    void StartControlTls() override;
    DataStream *MakeDataStream(QTcpSocket &socket, std::string &error) override;
    bool DataProtected() const override { return protLevelInForce_ == "P"; }

private:
    void SendAuth(const std::string &command);
    TlsSettings MakeSettings();

    std::string sslCertFile_;
    std::string sslPassPhrase_;
    std::string sslPrivKeyFile_;
    std::string sslCAFile_;
    std::string sslCAPath_;
    bool sslVerifyPeer_ = true;
    unsigned sslVerifyPeerMode_ = 0;
    int sslVerifyDepth_ = 0;
    unsigned sslOptions_ = 0;
    TSslVersionMethod sslVersionMethod_ = TSslVersionMethod::sslV2;
    std::string sslCipherList_;
    std::vector<std::string> sslAcceptableHosts_;
    std::string protLevel_ = "C";
    int pbszSize_ = 0;
    std::string protLevelInForce_;
    // The control connection's TLS, shared by its data connections.
    std::shared_ptr<TlsContext> tls_;
};

} // namespace kestrun
