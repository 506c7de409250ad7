// Station link speed targets:
//   - FTP store of 10 MB on loopback: 50 MB/s or more (bytes_per_second);
//   - JPEG of a 1920 x 1080 remote-view picture: under 30 ms.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "sensors/ftp_client.h"
#include "sensors/ftp_server.h"
#include "sensors/station_jpeg.h"

namespace {

using namespace sensors;

// Times two parts of the station link: an upload through the real FTP client and server inside one
// process, and the JPEG encoding of a drawn picture. The upload test builds its archive once and
// sends it again in each iteration, driving a local event loop until the client reports the end.
// The picture is likewise drawn once, so only the encoder is timed.
constexpr qint64 kStoreBytes = qint64(10) << 20;

void BM_FtpStore10MB(benchmark::State& state)
{
    QTemporaryDir dir;
    FtpServerOptions o;
    o.listenAddress = QHostAddress::LocalHost;
    // Port 0 lets the system choose a free one; the upload target asks the started server for it.
    o.port = 0;
    o.user = QStringLiteral("R%s48W2");
    o.password = QStringLiteral("5TrB@w%");
    o.peers = {QStringLiteral("127.0.0.1")};
    o.dataFolder = dir.filePath("Data");
    FtpServer server(o);
    if (!server.start()) {
        state.SkipWithError("server");
        return;
    }
    const QString file = dir.filePath("TransferData.zip");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        // The factor 131 is odd, so the pattern runs through all 256 byte values before it
        // repeats: 0, 131, 6 and so on.
        for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131) & 0xFF);
        for (int i = 0; i < 10; ++i) f.write(block);
        // The archive's end record (an empty central directory right here):
        // the server stores only a transfer archive that arrived whole.
        QByteArray end("PK\x05\x06", 4);
        end += QByteArray(12, '\0');
        const quint32 at = quint32(kStoreBytes);
        // Writes the directory's offset with the low byte first. 10 MB is 0x00A00000, so the bytes
        // are 00 00 A0 00, and the whole record has 22 bytes.
        for (int i = 0; i < 4; ++i) end += char((at >> (8 * i)) & 0xFF);
        end += QByteArray(2, '\0');
        f.write(end);
    }
    FtpClient client;
    const FtpUploadTarget target{QStringLiteral("127.0.0.1"), server.serverPort(), o.user, o.password};
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        // Connected before the upload starts so that its end cannot be missed. The handler refers
        // to locals of this iteration, hence the disconnect after the loop.
        auto c = QObject::connect(&client, &FtpClient::uploadFinished, &loop, [&](bool done, const QString&) {
            ok = done;
            loop.quit();
        });
        if (!client.StartDataUpload(file, target)) {
            state.SkipWithError("start");
            break;
        }
        loop.exec();
        QObject::disconnect(c);
        if (!ok) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kStoreBytes);
}
BENCHMARK(BM_FtpStore10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RemoteViewJpeg1080p(benchmark::State& state)
{
    // A chart-like picture: flat areas, gradients and line work.
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(QColor(201, 237, 252));
    QPainter p(&img);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor(255, 247, 196));
    g.setColorAt(1, QColor(181, 221, 240));
    p.fillRect(QRect(0, 600, 1920, 480), g);
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < 400; ++i) p.drawLine(i * 5, 0, 1920 - i * 3, 1080);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    for (int i = 0; i < 300; ++i) p.drawText((i * 97) % 1900, (i * 53) % 1060 + 12, QString::number(i % 50 + 0.5));
    // The painter must let go of the image before the encoder reads it.
    p.end();
    for (auto _ : state) benchmark::DoNotOptimize(EncodeJpeg(img));
}
BENCHMARK(BM_RemoteViewJpeg1080p)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is built, which picks its platform then. No
    // display is needed this way, while text drawing still has its font support.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
