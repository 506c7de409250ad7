#include "sensors/ftp_client.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

#include <cctype>
#include <cstdio>
#include <string>
#include <mutex>

#include <curl/curl.h>

namespace sensors {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0;
}

// The server's refusals (4xx and 5xx replies) as they come: the last one is kept.
std::size_t keepReply(char* data, std::size_t size, std::size_t count, void* out)
{
    const std::size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() >= 4 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])) &&
        line.size() < 512)
        *static_cast<std::string*>(out) = line;
    return n;
}

struct Result {
    bool ok = false;
    QString error;
};

Result upload(const std::string& url, const std::string& user, const std::string& password, const std::string& path,
              std::atomic<bool>* abort)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {false, QStringLiteral("cannot read %1").arg(QString::fromStdString(path))};
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    CURL* c = curl_easy_init();
    if (!c) {
        std::fclose(f);
        return {false, QStringLiteral("no FTP client")};
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, f);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(kFtpConnectTimeoutSeconds));
    // Each reply of the server within seconds, the one to the goodbye (QUIT)
    // too: the connection is closed with this handle as the upload ends, not
    // later by the library's own handle, which would wait two minutes for a
    // server gone silent (and hold the upload's end and the program's
    // switch-off, which waits for this thread).
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kFtpReplySeconds));
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, abort);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    std::string lastReply;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keepReply);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &lastReply);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    std::fclose(f);
    if (rc == CURLE_OK) return {true, {}};
    // A refusal by the server: its own reply says why.
    if (!lastReply.empty() && (lastReply[0] == '4' || lastReply[0] == '5'))
        return {false, QString::fromLatin1(lastReply.data(), qsizetype(lastReply.size()))};
    return {false, QString::fromLocal8Bit(error[0] ? error : curl_easy_strerror(rc))};
}

}  // namespace

FtpClient::FtpClient(QObject* parent) : QObject(parent) { globalInit(); }

FtpClient::~FtpClient()
{
    if (abort_) abort_->store(true);
    join();
}

void FtpClient::join()
{
    if (worker_.joinable()) worker_.join();
}

bool FtpClient::StartDataUpload(const QString& localPath, const FtpUploadTarget& target)
{
    if (target.host.trimmed().size() < 7 || uploadState_ > 0 || running_.load()) return false;
    const QFileInfo info(localPath);
    if (!info.isFile() || !info.isReadable()) return false;
    join();
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(target.host.trimmed());
    url.setPort(target.port);
    url.setPath(QLatin1Char('/') + info.fileName());
    const std::string urlText = url.toString(QUrl::FullyEncoded).toStdString();
    const std::string user = target.user.toStdString(), password = target.password.toStdString();
    const std::string path = QFile::encodeName(info.absoluteFilePath()).toStdString();
    abort_ = std::make_shared<std::atomic<bool>>(false);
    uploadState_ = kUploadSeconds;
    timedOut_ = false;
    running_ = true;
    auto abort = abort_;
    worker_ = std::thread([urlText, user, password, path, abort, this] {
        const Result r = upload(urlText, user, password, path, abort.get());
        // The owner joins this thread before it goes, so `this` is alive here.
        QMetaObject::invokeMethod(
            this, [this, r] { finished(r.ok, r.error); }, Qt::QueuedConnection);
    });
    return true;
}

void FtpClient::finished(bool ok, const QString& error)
{
    running_ = false;
    join();
    if (timedOut_) return;  // already reported
    uploadState_ = 0;
    emit uploadFinished(ok, error);
}

void FtpClient::tick()
{
    if (uploadState_ <= 0) return;
    if (--uploadState_ > 0) return;
    if (running_.load()) {
        timedOut_ = true;
        if (abort_) abort_->store(true);
        emit uploadTimedOut();
    }
}

}  // namespace sensors
