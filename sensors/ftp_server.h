// The station link's FTP server: it accepts uploads only (USER, PASS, TYPE,
// PASV/EPSV, STOR, QUIT and the harmless PWD, SYST, FEAT, NOOP), from the
// configured peer addresses only, under the one account of the settings.
// Folders cannot be changed or made, and nothing can be read, listed,
// renamed or deleted.  An uploaded name is reduced to its base name; the
// file is written beside its final place and put there only when the
// transfer completed, so a broken upload never replaces a good file.
// Main thread only (Qt sockets).
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTcpServer;

namespace sensors {

struct FtpServerOptions {
    QHostAddress listenAddress = QHostAddress(QStringLiteral("0.0.0.0"));
    quint16 port = 21;
    QString user;
    QString password;
    int maxClients = 2;
    QStringList peers;  // allowed client addresses
    int idleTimeoutMs = 60000;
    qint64 maxUploadBytes = qint64(1) << 30;
    QString dataFolder;  // the program folder's "Data" folder
};

inline constexpr const char* kTransferFileName = "TransferData.zip";

class FtpSession;

class FtpServer final : public QObject {
    Q_OBJECT
public:
    explicit FtpServer(FtpServerOptions options, QObject* parent = nullptr);
    ~FtpServer() override;

    bool start();
    // Stops listening and disconnects every client.
    void stop();
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const { return int(sessions_.size()); }
    const FtpServerOptions& options() const { return options_; }

    // The base name of an uploaded name: the part after the last '/' or
    // '\'; empty when that is empty, "." or "..", or holds a control
    // character.
    static QString BaseName(const QString& name);
    // Where an upload of that (base) name is stored: "Received" + name in
    // the data folder, the transfer archive under its own name.
    QString BuildFilePath(const QString& baseName) const;
    bool peerAllowed(const QHostAddress& address) const;

signals:
    void clientConnected();
    void clientDisconnected();
    // A transfer archive upload began (the station connects back).
    void transferIncoming(const QString& path);
    // The client that stored a transfer archive left: import it.
    void transferArrived(const QString& path);
    // A file was stored whole; a store ended (either way).
    void fileStored(const QString& path);
    void storeSessionClosed();
    void peerRefused(const QHostAddress& address);

private:
    friend class FtpSession;
    void onNewConnection();
    void sessionEnded(FtpSession* session);

    FtpServerOptions options_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<FtpSession*> sessions_;
};

}  // namespace sensors
