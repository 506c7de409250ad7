// The station link's FTP client: uploads one file to the second station's
// FTP server with libcurl (log in with the shared account, binary type,
// passive data connection, store under the file's base name, quit).  The
// transfer runs on a worker thread; its end is reported on the owner's
// thread.  `UploadState` holds the seconds left (60 from the start, counted
// down by the 1 s tick); an upload that has not ended when it reaches 0 is
// cut off.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace sensors {

struct FtpUploadTarget {
    QString host;  // at least 7 characters ("1.2.3.4")
    quint16 port = 21;
    QString user;
    QString password;
};

inline constexpr int kUploadSeconds = 60;
inline constexpr int kFtpConnectTimeoutSeconds = 15;
// How long each reply of the server is waited for.
inline constexpr int kFtpReplySeconds = 15;

class FtpClient final : public QObject {
    Q_OBJECT
public:
    explicit FtpClient(QObject* parent = nullptr);
    ~FtpClient() override;

    // Starts the upload of a local file; false (nothing started) when the
    // host is shorter than 7 characters, the file cannot be read, or an
    // upload runs.
    bool StartDataUpload(const QString& localPath, const FtpUploadTarget& target);
    // The 1 s tick: counts `UploadState` down and cuts a late upload off.
    void tick();
    int UploadState() const { return uploadState_; }
    bool busy() const { return running_.load(); }

signals:
    // The upload ended: ok, or the client's error text.
    void uploadFinished(bool ok, const QString& error);
    // No completion within the 60 s: the upload was cut off.
    void uploadTimedOut();

private:
    void finished(bool ok, const QString& error);
    void join();

    std::thread worker_;
    std::atomic<bool> running_{false};
    std::shared_ptr<std::atomic<bool>> abort_;
    int uploadState_ = 0;
    bool timedOut_ = false;
};

}  // namespace sensors
