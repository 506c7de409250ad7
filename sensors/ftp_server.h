// The station link's FTP server: it accepts uploads only (USER, PASS, TYPE,
// PASV/EPSV, STOR, ABOR, QUIT and the harmless PWD, SYST, FEAT, NOOP), from
// the configured peer addresses only, under the one account of the settings.
// Folders cannot be changed or made, and nothing can be read, listed,
// renamed or deleted.  An uploaded name is reduced to its base name; the
// file is written beside its final place and put there only when its data
// connection ended in order (a reset, an ABOR or a new PASV during the
// transfer discard it), so a broken upload never replaces a good file.
//
// A hostile or broken client is held to bounded resources: commands are not
// read while more than a few KiB of replies wait to be sent, a session that
// completes no command (or whose upload does not progress) within the idle
// time-out is cut off with whatever it had unsent, the received files stay
// within a total size and above a free-space floor, and every failed login
// makes the next attempt from that address wait longer.  A session that has
// not logged in holds its place only for the login time-out, and gives it
// up at once to a new connection when every place is taken, so clients that
// never log in cannot keep the other station out.  The quota counts the
// uploads that are still running with the stored files.  With no allowed
// peer the server does not listen at all.
// Main thread only (Qt sockets).
#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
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
    QStringList peers;  // allowed client addresses; none: the server does not listen
    // A session that completes no command within this time is cut off; so
    // is an upload that brings less than 4 KiB in this time.
    int idleTimeoutMs = 60000;
    // A command line must be complete this long after its first byte.
    int lineTimeoutMs = 5000;
    // A session must have logged in this long after it connected, whatever
    // it sends meanwhile.
    int loginTimeoutMs = 30000;
    qint64 maxUploadBytes = qint64(1) << 30;
    // The received files of the data folder ("Received*" and the transfer
    // archive) together, and the free space that stays on its disk.
    qint64 maxTotalBytes = qint64(2) << 30;
    qint64 minFreeBytes = qint64(256) << 20;
    // The wait before the next login from an address after a failed one;
    // doubled with each further failure up to `loginBackoffMaxMs`.
    int loginBackoffMs = 1000;
    int loginBackoffMaxMs = 30000;
    QString dataFolder;  // the program folder's "Data" folder
};

inline constexpr const char* kTransferFileName = "TransferData.zip";
// Replies a client has not read, beyond which no further command is read.
inline constexpr qint64 kFtpMaxUnsentReplies = 4096;

class FtpSession;

class FtpServer final : public QObject {
    Q_OBJECT
public:
    explicit FtpServer(FtpServerOptions options, QObject* parent = nullptr);
    ~FtpServer() override;

    // Listens; false when the listen failed or no peer is allowed (then
    // nothing listens).
    bool start();
    // Stops listening and disconnects every client.
    void stop();
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const { return int(sessions_.size()); }
    // Replies written but not yet taken by the clients' connections.
    qint64 unsentReplyBytes() const;
    const FtpServerOptions& options() const { return options_; }

    // The base name of an uploaded name: the part after the last '/' or
    // '\'; empty when that is empty, "." or "..", or holds a control
    // character.
    static QString BaseName(const QString& name);
    // Where an upload of that (base) name is stored: "Received" + name in
    // the data folder, the transfer archive under its own name.
    QString BuildFilePath(const QString& baseName) const;
    bool peerAllowed(const QHostAddress& address) const;
    // Bytes the received files take: those in the data folder and what the
    // running uploads have written so far (a running upload's target counts
    // as the upload, not as the file it will replace).
    qint64 quotaUsed() const;
    // True when the bytes end in a whole zip archive (its end record
    // names a central directory that ends where the record begins).
    static bool ZipComplete(const QByteArray& tail, qint64 totalSize);

    // The time a login from this address must still wait (0: none).
    qint64 loginWaitMs(const QHostAddress& address) const;

    // Asked when a transfer archive is stored whole, before the reply: an
    // empty answer takes it ("226"); any other answer is the reply line of
    // its refusal (a 4xx or 5xx code and its text), and the file goes.
    using TransferCheck = std::function<QString(const QString& path)>;
    void setTransferCheck(TransferCheck check) { transferCheck_ = std::move(check); }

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
    // An upload was refused or discarded (broken, too big, no space).
    void storeRefused(const QString& reason);
    void peerRefused(const QHostAddress& address);

private:
    friend class FtpSession;
    void onNewConnection();
    void sessionEnded(FtpSession* session);
    void loginFailed(const QHostAddress& address);
    void loginSucceeded(const QHostAddress& address);
    // Sizes of the received files in the data folder, the running uploads'
    // temporary files left out; looked at when an upload starts or ends.
    void refreshStoredSizes();

    struct Penalty {
        int failures = 0;
        QDeadlineTimer until;
    };
    FtpServerOptions options_;
    TransferCheck transferCheck_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<FtpSession*> sessions_;
    std::map<QString, Penalty> penalties_;
    std::map<QString, qint64> storedSizes_;
};

}  // namespace sensors
