/*
 * Drives FtpServer and FtpClient over real loopback sockets, judging them by reply codes, emitted
 * signals and the bytes left on disc. A Rig starts a server on a temporary folder. Curl, a
 * scripted control Session, an Uploader with an open data connection, or FtpClient then talks to
 * it. Server, client and sockets live in the test's own thread, so waits have to keep the Qt event
 * loop turning, and signal spies must be attached before the action they count. Misbehaving
 * clients are rows of one table, run under shortened limits against a folder that already holds a
 * good archive. The FtpClient tests use small scripted servers that fall silent at a chosen point.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "sensors/ftp_client.h"
#include "sensors/ftp_server.h"
#include "sensors/support/zip_bytes.h"
#include "tests/common/ftp_session.h"

#include <QElapsedTimer>

#include <functional>

#include <sys/socket.h>

using namespace sensors;

namespace {

// Qt sockets, timers and processes need an application object, so the initializer of this constant
// makes one. QCoreApplication keeps references to argc and argv, which is why they are static and
// not locals of the lambda. The object is never deleted and so outlives the tests.
const bool appMadeForFtpServerTest = [] {
    static int argc = 1;
    static char name[] = "ftp_server_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return true;
}();

// The percent sign in the name and the one in the password are plain data. Many tests spell the
// same two values out inside raw USER and PASS commands, and kCurlUser joins them, so a change
// here has to be repeated there.
const QString kUser = QStringLiteral("R%s48W2");
const QString kPassword = QStringLiteral("5TrB@w%");

// A started server with its own temporary folder. The data folder is the subfolder Data; files a
// client is to send are written beside it, so they cannot be mistaken for received ones.
struct Rig {
    // Delegates to the other constructor, so the list replaces the default peers after the other
    // options are filled in. An empty list is allowed and means a server that does not start.
    explicit Rig(QStringList peers = {QStringLiteral("127.0.0.1")})
        : Rig([peers](FtpServerOptions& o) { o.peers = peers; })
    {}
    // The tweak runs after the defaults are set and before the server is built, so it can override
    // any of them, the peers included.
    explicit Rig(const std::function<void(FtpServerOptions&)>& tweak)
    {
        FtpServerOptions o;
        o.listenAddress = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port; tests must ask serverPort() for the real one.
        o.port = 0;
        o.user = kUser;
        o.password = kPassword;
        o.peers = {QStringLiteral("127.0.0.1")};
        // The rig only names this folder and does not create it. Tests that place a file in it
        // before an upload call mkpath first.
        o.dataFolder = dir.filePath("Data");
        tweak(o);
        server = std::make_unique<FtpServer>(o);
        // Starting must succeed exactly when at least one peer is configured, so this one line
        // serves both the normal rigs and the one with no peers.
        EXPECT_EQ(server->start(), !o.peers.isEmpty());
    }
    QString data(const char* name) const { return dir.filePath(QStringLiteral("Data/") + name); }
    // Writes a source file next to the data folder and returns its path. The QFile closes as it
    // goes out of scope, so the bytes are on disc before a client opens the file.
    QString local(const char* name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Declared before the server on purpose of order: members are destroyed in reverse, so the
    // server goes first, while its folder still exists.
    QTemporaryDir dir;
    std::unique_ptr<FtpServer> server;
};

// A control connection that waits at most 5 s for a reply line.
struct Session : voldra_test::FtpSession {
    explicit Session(quint16 port) : FtpSession(port, 5000) {}
};

// Takes the data port out of a 227 reply, whose brackets hold four address numbers and two port
// bytes, high byte first. For (127,0,0,1,195,80) the parts 195 and 80 give 195 * 256 + 80 = 50000.
// The reply must hold all six numbers, since the parts are indexed unchecked.
quint16 passivePort(const QString& reply)
{
    const qsizetype open = reply.indexOf('('), close = reply.indexOf(')');
    const QStringList parts = reply.mid(open + 1, close - open - 1).split(',');
    return quint16(parts[4].toInt() * 256 + parts[5].toInt());
}

// True only if curl started, ended within 20 s and returned exit code 0, so a transfer refused by
// the server shows up as false. The error text is filled in only once the process has ended.
bool runCurl(const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForStarted(5000)) return false;
    // A blocking wait for the process would stop this thread's event loop, which the server needs
    // to answer curl. qWaitFor keeps handling events while it polls the state.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) return false;
    if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString url(quint16 port, const char* path)
{
    return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(QString::fromLatin1(path));
}

// The name:password form that curl's -u option takes.
const QString kCurlUser = QStringLiteral("R%s48W2:5TrB@w%");

}  // namespace

// Uses curl as an independent client: uploading works, while reading back, other folders and a
// wrong password must fail and leave no trace on disc.
TEST(FtpServer, CurlStoresButCannotReadOrChangeFolders)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) GTEST_SKIP() << "no curl";
    Rig r;
    const quint16 port = r.server->serverPort();
    const QString file = r.local("route.lst", "WP1\nWP2\n");
    QString err;
    // The noproxy star keeps proxy settings of the environment from diverting the loopback
    // connection; -sS hides the progress meter but keeps error messages for the failure text.
    ASSERT_TRUE(runCurl({"-sS", "--noproxy", "*", "-u", kCurlUser, "-T", file, url(port, "PrimaryRoute.lst")}, &err))
        << err.toStdString();
    // An ordinary file is stored under its base name with Received in front, so PrimaryRoute.lst
    // becomes ReceivedPrimaryRoute.lst.
    QFile stored(r.data("ReceivedPrimaryRoute.lst"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("WP1\nWP2\n"));
    // No reading back, no other folder.
    EXPECT_FALSE(runCurl({"-sS", "--noproxy", "*", "-u", kCurlUser, "-o", r.dir.filePath("back"),
                          url(port, "ReceivedPrimaryRoute.lst")}));
    EXPECT_FALSE(QFile::exists(r.dir.filePath("back")));
    EXPECT_FALSE(runCurl({"-sS", "--noproxy", "*", "-u", kCurlUser, "-T", file, url(port, "sub/x.lst")}));
    EXPECT_FALSE(
        runCurl({"-sS", "--noproxy", "*", "--ftp-create-dirs", "-u", kCurlUser, "-T", file, url(port, "new/x.lst")}));
    // With --ftp-create-dirs curl asks the server to make a missing folder, so besides the failed
    // upload the folder itself must be absent.
    EXPECT_FALSE(QDir(r.dir.filePath("Data/new")).exists());
    // A wrong password stores nothing.
    EXPECT_FALSE(runCurl({"-sS", "--noproxy", "*", "-u", "R%s48W2:wrong", "-T", file, url(port, "Other.lst")}));
    EXPECT_FALSE(QFile::exists(r.data("ReceivedOther.lst")));
}

// Walks one control connection through refusals before login, after login and before a data
// connection exists, then stores a file whose name tries to climb out of the folder.
TEST(FtpServer, ProtocolRefusalsAndBaseNames)
{
    Rig r;
    QSignalSpy stored(r.server.get(), &FtpServer::fileStored);
    Session s(r.server->serverPort());
    EXPECT_EQ(s.next(), "220 ICS Voldra FTP Server ready.");
    EXPECT_TRUE(s.cmd("STOR x").startsWith("530"));
    // The wrong name still gets 331, as a right one does; the refusal comes only with the
    // password. The reply to USER therefore does not tell which names exist.
    EXPECT_TRUE(s.cmd("USER r%s48w2").startsWith("331"));  // user names compare exactly
    EXPECT_TRUE(s.cmd("PASS 5TrB@w%").startsWith("530"));
    EXPECT_TRUE(s.cmd("USER R%s48W2").startsWith("331"));
    EXPECT_TRUE(s.cmd("PASS 5TrB@w%").startsWith("230"));
    // These are tried after the login on purpose: the 550 must come from the verb being refused,
    // not from a missing login, which answers 530.
    for (const char* c : {"CWD /tmp", "MKD x", "RETR x", "RMD x", "DELE x", "LIST", "RNFR x"})
        EXPECT_TRUE(s.cmd(c).startsWith("550")) << c;
    EXPECT_TRUE(s.cmd("TYPE I").startsWith("200"));
    EXPECT_TRUE(s.cmd("STOR y").startsWith("425"));  // no data connection yet
    const QString pasv = s.cmd("PASV");
    ASSERT_TRUE(pasv.startsWith("227")) << pasv.toStdString();
    QTcpSocket data;
    data.connectToHost(QHostAddress::LocalHost, passivePort(pasv));
    ASSERT_TRUE(data.waitForConnected(5000));
    EXPECT_TRUE(s.cmd("STOR ../../etc/evil.txt").startsWith("150"));
    data.write("payload");
    // In FTP stream mode the end of the data connection marks the end of the file, so the 226 can
    // come only after this close.
    data.disconnectFromHost();
    EXPECT_TRUE(s.next().startsWith("226"));
    ASSERT_EQ(stored.count(), 1);
    EXPECT_EQ(stored.at(0).at(0).toString(), r.data("Receivedevil.txt"));
    EXPECT_TRUE(QFile::exists(r.data("Receivedevil.txt")));
    EXPECT_FALSE(QFile::exists(r.dir.filePath("etc/evil.txt")));
    EXPECT_TRUE(s.cmd("QUIT").startsWith("221"));
    EXPECT_TRUE(s.closed());

    // Backslashes separate folders as slashes do. A name that ends in a separator, is only dots
    // after the last one, or holds a colon as in c:x yields an empty string, that is, no usable
    // name.
    EXPECT_EQ(FtpServer::BaseName(QStringLiteral("..\\..\\a.zip")), QStringLiteral("a.zip"));
    EXPECT_EQ(FtpServer::BaseName(QStringLiteral("dir/..")), QString());
    EXPECT_EQ(FtpServer::BaseName(QStringLiteral("a/")), QString());
    EXPECT_EQ(FtpServer::BaseName(QStringLiteral("c:x")), QString());
}

TEST(FtpServer, OnlyConfiguredPeersAndTwoClients)
{
    Rig refused({QStringLiteral("127.0.0.9")});
    QSignalSpy spy(refused.server.get(), &FtpServer::peerRefused);
    Session s(refused.server->serverPort());
    EXPECT_TRUE(s.next().startsWith("421"));
    EXPECT_TRUE(s.closed());
    EXPECT_EQ(spy.count(), 1);

    // Two places: taken by sessions that logged in, a third is refused.
    {
        Rig r;
        Session a(r.server->serverPort()), b(r.server->serverPort());
        // Both sessions must be logged in before the third connects; a session still waiting for
        // its login would be pushed out instead, as the next block shows.
        for (Session* s : {&a, &b}) {
            EXPECT_TRUE(s->next().startsWith("220"));
            EXPECT_TRUE(s->cmd("USER " + kUser.toLatin1()).startsWith("331"));
            EXPECT_TRUE(s->cmd("PASS " + kPassword.toLatin1()).startsWith("230"));
        }
        Session c(r.server->serverPort());
        EXPECT_TRUE(c.next().startsWith("421"));
        EXPECT_TRUE(c.closed());
    }
    // Taken by sessions that never log in (NOOPs keep them busy): the
    // oldest gives way to a newcomer, which logs in; the login time-out
    // ends the other.
    {
        // Long enough for the steps up to the login of c, short enough for b to run into it within
        // the 5 s wait below.
        Rig r([](FtpServerOptions& o) { o.loginTimeoutMs = 1500; });
        Session a(r.server->serverPort()), b(r.server->serverPort());
        EXPECT_TRUE(a.next().startsWith("220"));
        EXPECT_TRUE(b.next().startsWith("220"));
        EXPECT_TRUE(a.cmd("NOOP").startsWith("200"));
        EXPECT_TRUE(b.cmd("NOOP").startsWith("200"));
        Session c(r.server->serverPort());
        EXPECT_TRUE(c.next().startsWith("220"));
        // Session a connected first and has not logged in, so it is the one to give way. Its NOOP
        // did not protect it.
        EXPECT_TRUE(a.next().startsWith("421"));
        EXPECT_TRUE(a.closed());
        EXPECT_TRUE(c.cmd("USER " + kUser.toLatin1()).startsWith("331"));
        EXPECT_TRUE(c.cmd("PASS " + kPassword.toLatin1()).startsWith("230"));
        // The time-out text may arrive in pieces or behind other output, so the predicate keeps
        // reading and searches the session's whole buffer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return b.read() && b.buf.contains("421 Login time-out"); }, 5000));
        EXPECT_TRUE(b.closed());
        EXPECT_TRUE(c.cmd("NOOP").startsWith("200"));  // logged in: no login time-out
    }
}

// Sends an archive with the real client and checks both ends: the client's state and result
// signal, and the server's two transfer signals and stored bytes.
TEST(FtpServer, TransferArchiveIsImportedWhenTheClientLeaves)
{
    Rig r;
    QSignalSpy incoming(r.server.get(), &FtpServer::transferIncoming);
    QSignalSpy arrived(r.server.get(), &FtpServer::transferArrived);
    FtpClient client;
    QSignalSpy done(&client, &FtpClient::uploadFinished);
    const QByteArray archive = sensors_test::zipLike(QByteArray(300000, 'z'));
    const QString file = r.local("TransferData.zip", archive);
    FtpUploadTarget to{QStringLiteral("127.0.0.1"), r.server->serverPort(), kUser, kPassword};
    // An incomplete address is refused at once by the return value. It must not leave an upload
    // running, or the valid start on the next line would be refused as a second one.
    EXPECT_FALSE(client.StartDataUpload(file, {QStringLiteral("1.2.3."), to.port, kUser, kPassword}));
    ASSERT_TRUE(client.StartDataUpload(file, to));
    // The state stands at 60 just after a start and at 0 when no upload runs. The time-out test
    // below needs the same number of tick() calls to cut an upload off.
    EXPECT_EQ(client.UploadState(), 60);
    EXPECT_FALSE(client.StartDataUpload(file, to));  // one at a time
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
    EXPECT_EQ(client.UploadState(), 0);
    // The import follows the end of the client's session, which the server may notice after the
    // client has already reported success, hence a wait and not a plain check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() == 1; }, 5000));
    EXPECT_EQ(incoming.count(), 1);
    // The transfer archive keeps its own name; the Received prefix used for other files is not
    // added.
    EXPECT_EQ(arrived.at(0).at(0).toString(), r.data("TransferData.zip"));
    QFile f(r.data("TransferData.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), archive);

    // A refused login ends with an error and no upload running.
    FtpUploadTarget wrong = to;
    wrong.password = QStringLiteral("nope");
    // Emptied so that entry 0 below is the result of the second upload and not the success
    // recorded before.
    done.clear();
    // Starting succeeds even with the wrong password, because the login happens later on the
    // connection; the refusal arrives through uploadFinished.
    ASSERT_TRUE(client.StartDataUpload(file, wrong));
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_EQ(client.UploadState(), 0);
}

// An upload that breaks off must not touch the file already stored under that name. This fails if
// the server writes incoming bytes straight into the final file.
TEST(FtpServer, ABrokenUploadKeepsTheStoredFile)
{
    Rig r;
    QDir().mkpath(r.dir.filePath("Data"));
    {
        QFile f(r.data("ReceivedKeep.lst"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("good");
    }
    Session s(r.server->serverPort());
    s.next();
    s.cmd("USER R%s48W2");
    s.cmd("PASS 5TrB@w%");
    const QString pasv = s.cmd("PASV");
    QTcpSocket data;
    data.connectToHost(QHostAddress::LocalHost, passivePort(pasv));
    ASSERT_TRUE(data.waitForConnected(5000));
    EXPECT_TRUE(s.cmd("STOR Keep.lst").startsWith("150"));
    data.write("half of it");
    data.flush();
    // Gives the server time to take in the first bytes, so that the break really comes in the
    // middle of a transfer.
    QTest::qWait(50);
    // Only the control connection is cut; the data socket stays open. The server has to give up
    // the transfer because its session is gone, not because the data ended.
    s.s.abort();  // the client goes away mid-transfer
    QTest::qWait(100);
    QFile f(r.data("ReceivedKeep.lst"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("good"));
}

// Calls tick() by hand in place of a one-second clock, so the sixty-second limit is tested without
// waiting a minute.
TEST(FtpClient, AnUploadWithoutCompletionIsCutOffAfterSixtySeconds)
{
    // A server that greets and then never answers again.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Runs from the event loop for as long as the test waits. The sockets belong to the QTcpServer
    // and are deleted with it.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) s->write("220 hello\r\n");
    });
    QTemporaryDir dir;
    const QString file = dir.filePath("TransferData.zip");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zip");
    }
    FtpClient client;
    QSignalSpy timedOut(&client, &FtpClient::uploadTimedOut), finished(&client, &FtpClient::uploadFinished);
    ASSERT_TRUE(client.StartDataUpload(file, {QStringLiteral("127.0.0.1"), silent.serverPort(), kUser, kPassword}));
    // Lets the connection and the greeting go through first, so the ticks fall on an upload that
    // is stuck waiting for its next reply.
    QTest::qWait(200);
    for (int i = 0; i < 59; ++i) client.tick();
    EXPECT_EQ(timedOut.count(), 0);
    EXPECT_TRUE(client.busy());
    // The sixtieth tick is the boundary: after 59 nothing is reported and the client is still
    // busy, and this one must signal at once.
    client.tick();
    EXPECT_EQ(timedOut.count(), 1);
    // The signal comes before the client has wound down, so the end of busy() has to be waited for
    // before a new upload can start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.busy(); }, 10000));
    EXPECT_EQ(finished.count(), 0);  // reported once, as the time-out
    EXPECT_EQ(client.UploadState(), 0);
    EXPECT_TRUE(client.StartDataUpload(file, {QStringLiteral("127.0.0.1"), silent.serverPort(), kUser, kPassword}));
}

// --- hostile clients --------------------------------------------------------

namespace {

using sensors_test::zipLike;

// Lingering switched on with a time of zero makes closing the socket send a reset instead of an
// orderly end. The server then sees an error, which it must tell apart from the normal end of a
// file. The option has to be set while the descriptor is still open, thus before abort().
void resetConnection(QTcpSocket& s)
{
    const linger hard{1, 0};
    ::setsockopt(int(s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    s.abort();
}

// A logged-in session with its passive data connection open.
struct Uploader {
    explicit Uploader(quint16 port) : c(port)
    {
        c.next();
        c.cmd("USER R%s48W2");
        EXPECT_TRUE(c.cmd("PASS 5TrB@w%").startsWith("230"));
        const QString pasv = c.cmd("PASV");
        data.connectToHost(QHostAddress::LocalHost, passivePort(pasv));
        EXPECT_TRUE(data.waitForConnected(5000));
    }
    // Replies until one starts with a code other than 1xx (or none comes).
    QStringList repliesAfter(const QByteArray& command = {})
    {
        if (!command.isEmpty()) c.s.write(command + "\r\n");
        QStringList out;
        for (int i = 0; i < 4; ++i) {
            const QString line = c.next();
            if (line.isEmpty()) break;
            out << line;
            if (!line.startsWith('1') && !c.read()) break;
        }
        return out;
    }
    Session c;
    QTcpSocket data;
};

// The good archive lies in the folder before each case and must come out unchanged. The new one
// carries 200000 content bytes, so its first 100000 bytes are certainly an incomplete archive.
const QByteArray kGoodArchive = zipLike("the good archive");
const QByteArray kNewArchive = zipLike(QByteArray(200000, 'N'));

// One row of the table. Both steps are plain function pointers, so the lambdas used for them
// cannot capture anything and get what they need through the Rig.
struct HostileCase {
    const char* name;
    void (*tweak)(FtpServerOptions&);
    // Runs the attack; expectations about the replies are made inside.
    void (*attack)(Rig&);
    // False for rows whose options themselves turn every upload away, such as a foreign peer list;
    // an honest client could not succeed there either.
    bool honestUploadAfter = true;
};

// Shortens the time limits so that cases which wait for them end within seconds. The line limit is
// below the idle limit, so a command sent too slowly can be caught although bytes keep coming.
void tightLimits(FtpServerOptions& o)
{
    o.idleTimeoutMs = 1500;
    o.lineTimeoutMs = 600;
    o.loginBackoffMs = 300;
    o.loginBackoffMaxMs = 1200;
}

const HostileCase kHostile[] = {
    {"reset upload", tightLimits,
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR TransferData.zip").startsWith("150"));
         u.data.write(kNewArchive.left(100000));
         u.data.flush();
         // A reset can throw away data still under way, so the server is given time to read some
         // of it first.
         QTest::qWait(100);
         resetConnection(u.data);
         const QString reply = u.c.next();
         EXPECT_TRUE(reply.startsWith("426")) << reply.toStdString();
         EXPECT_TRUE(u.c.cmd("QUIT").startsWith("221"));
     }},
    {"ABOR during STOR", tightLimits,
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR TransferData.zip").startsWith("150"));
         u.data.write(kNewArchive.left(100000));
         u.data.flush();
         QTest::qWait(100);
         // ABOR is answered twice: 426 for the transfer it ends, then a reply for the command
         // itself. The second must not claim a completed transfer.
         EXPECT_TRUE(u.c.cmd("ABOR").startsWith("426"));
         EXPECT_FALSE(u.c.next().contains("Transfer complete"));
         u.data.disconnectFromHost();
         EXPECT_TRUE(u.c.cmd("QUIT").startsWith("221"));
     }},
    {"PASV during STOR", tightLimits,
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR TransferData.zip").startsWith("150"));
         u.data.write(kNewArchive.left(100000));
         u.data.flush();
         QTest::qWait(100);
         // A new PASV gives up the running transfer, so its 426 comes before the 227 that opens
         // the next data port.
         EXPECT_TRUE(u.c.cmd("PASV").startsWith("426"));
         EXPECT_TRUE(u.c.next().startsWith("227"));
         u.data.disconnectFromHost();  // the old data connection's end completes nothing
         QTest::qWait(200);
         EXPECT_TRUE(u.c.cmd("QUIT").startsWith("221"));
     }},
    {"archive cut short by an orderly close", tightLimits,
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR TransferData.zip").startsWith("150"));
         u.data.write(kNewArchive.left(100000));
         // To FTP this close looks like a normal end of file. Only a look at the archive shows
         // that it is incomplete, which is what the 451 reports.
         u.data.disconnectFromHost();
         EXPECT_TRUE(u.c.next().startsWith("451"));
         EXPECT_TRUE(u.c.cmd("QUIT").startsWith("221"));
     }},
    {"pipelined commands without reading the replies", tightLimits,
     [](Rig& r) {
         QTcpSocket s;
         s.connectToHost(QHostAddress::LocalHost, r.server->serverPort());
         ASSERT_TRUE(s.waitForConnected(5000));
         // Without this wait the loop below could find zero clients before the server has accepted
         // the connection, and end without having tested anything.
         ASSERT_TRUE(QTest::qWaitFor([&] { return r.server->clientCount() == 1; }, 5000));
         s.setReadBufferSize(1);  // this client takes (almost) nothing in
         QByteArray flood;
         // Six bytes a command make 120000 bytes a batch, and each command asks for a reply that
         // this client will not read.
         for (int i = 0; i < 20000; ++i) flood += "FEAT\r\n";
         qint64 worst = 0;
         QElapsedTimer t;
         t.start();
         while (r.server->clientCount() > 0 && t.elapsed() < 15000) {
             // Adds a batch only while less than 1 MiB waits on this side, so the test's own queue
             // stays bounded if the server stops reading.
             if (s.state() == QAbstractSocket::ConnectedState && s.bytesToWrite() < qint64(1) << 20) s.write(flood);
             QTest::qWait(20);
             worst = std::max(worst, r.server->unsentReplyBytes());
         }
         // Replies piled up, but the server's own queue of them stayed at a
         // few KiB; the idle time-out freed the slot although they were unsent.
         EXPECT_GT(worst, 0);
         // The extra 1024 bytes leave room for replies that cross the limit before the server
         // stops handling commands.
         EXPECT_LE(worst, kFtpMaxUnsentReplies + 1024);
         EXPECT_EQ(r.server->clientCount(), 0);
     }},
    {"silent connection", tightLimits,
     [](Rig& r) {
         Session s(r.server->serverPort());
         EXPECT_TRUE(s.next().startsWith("220"));
         EXPECT_TRUE(s.closed());
     }},
    {"slow-drip command", tightLimits,
     [](Rig& r) {
         Session s(r.server->serverPort());
         s.next();
         QElapsedTimer t;
         t.start();
         // One byte every 250 ms never reaches the idle limit of 1500 ms, but a whole NOOP line
         // takes 5 * 250 = 1250 ms from first to last byte, over the 600 ms line limit. Sending
         // all 30 bytes would take 7.5 s, so ending below 4 s proves the cut.
         for (const char c : QByteArray("NOOP\r\nNOOP\r\nNOOP\r\nNOOP\r\nNOOP\r\n")) {
             if (s.s.state() != QAbstractSocket::ConnectedState) break;
             s.s.write(&c, 1);
             QTest::qWait(250);
         }
         EXPECT_EQ(s.s.state(), QAbstractSocket::UnconnectedState);
         EXPECT_LT(t.elapsed(), 4000);
     }},
    {"slow-drip upload", tightLimits,
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR TransferData.zip").startsWith("150"));
         QElapsedTimer t;
         t.start();
         // The data bytes come 200 ms apart, well inside the idle limit, so a timer restarted by
         // each byte would never fire. The server still has to end the session before the 6 s run
         // out.
         while (u.c.s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 6000) {
             u.data.write("N", 1);
             QTest::qWait(200);
         }
         EXPECT_EQ(u.c.s.state(), QAbstractSocket::UnconnectedState);
     }},
    {"guessing logins", tightLimits,
     [](Rig& r) {
         Session s(r.server->serverPort());
         s.next();
         QElapsedTimer t;
         s.cmd("USER R%s48W2");
         EXPECT_TRUE(s.cmd("PASS guess1").startsWith("530"));
         // The clock starts after the first refusal, which sets a back-off of 300 ms. Expecting
         // 250 leaves a margin for the time between the server's refusal and this line.
         t.start();
         EXPECT_TRUE(s.cmd("PASS guess2").startsWith("530"));
         EXPECT_GE(t.elapsed(), 250);  // waited out the first back-off
         // A new connection from the same address waits too, longer: the
         // doubled back-off runs from the second refusal, connecting included.
         t.restart();
         Session again(r.server->serverPort());
         again.next();
         again.cmd("USER R%s48W2");
         EXPECT_TRUE(again.cmd("PASS guess3").startsWith("530"));
         // The second refusal doubles the wait from 300 to 600 ms. The delay belongs to the
         // address and not to the connection, so reconnecting does not shorten it; 500 again
         // leaves some margin.
         EXPECT_GE(t.elapsed(), 500);
     }},
    {"oversize total",
     [](FtpServerOptions& o) {
         tightLimits(o);
         o.maxTotalBytes = 150000;
     },
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR Big.lst").startsWith("150"));
         // 160000 bytes exceed the total of 150000 by themselves, whatever the folder already
         // holds, so the 552 comes while the data connection is still open.
         u.data.write(QByteArray(160000, 'B'));
         u.data.flush();
         EXPECT_TRUE(u.c.next().startsWith("552"));
         EXPECT_FALSE(QFile::exists(r.data("ReceivedBig.lst")));
         EXPECT_TRUE(u.c.cmd("QUIT").startsWith("221"));
     }},
    {"no free space",
     [](FtpServerOptions& o) {
         tightLimits(o);
         // Asks for 2^60 free bytes, far more than a test disc has, so STOR is refused with 452
         // before any data is sent.
         o.minFreeBytes = qint64(1) << 60;
     },
     [](Rig& r) {
         Uploader u(r.server->serverPort());
         EXPECT_TRUE(u.c.cmd("STOR TransferData.zip").startsWith("452"));
         EXPECT_TRUE(u.c.cmd("QUIT").startsWith("221"));
     },
     false},
    {"peer not allowed",
     [](FtpServerOptions& o) {
         tightLimits(o);
         o.peers = {QStringLiteral("127.0.0.9")};
     },
     [](Rig& r) {
         Session s(r.server->serverPort());
         EXPECT_TRUE(s.next().startsWith("421"));
         EXPECT_TRUE(s.closed());
     },
     false},
};

}  // namespace

// Each hostile client fails safely: the good archive stays and is not
// imported again, the session's slot is freed, and an honest upload works
// afterwards.
TEST(FtpServer, HostileClientsFailSafely)
{
    // Every row gets a fresh server and folder, so back-offs, used-up quotas and occupied places
    // do not leak from one case into the next.
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.name);
        Rig r(c.tweak);
        QDir().mkpath(r.dir.filePath("Data"));
        {
            QFile f(r.data("TransferData.zip"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kGoodArchive);
        }
        QSignalSpy stored(r.server.get(), &FtpServer::fileStored);
        QSignalSpy arrived(r.server.get(), &FtpServer::transferArrived);
        c.attack(r);
        // The server learns of a closed connection through the event loop, so a freed place is
        // waited for and not checked at once. The file is compared only after that, when no
        // session can change it any more.
        EXPECT_TRUE(QTest::qWaitFor([&] { return r.server->clientCount() == 0; }, 5000));
        QFile f(r.data("TransferData.zip"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), kGoodArchive);
        EXPECT_EQ(stored.count(), 0);
        EXPECT_EQ(arrived.count(), 0);
        if (!c.honestUploadAfter) continue;
        FtpClient client;
        QSignalSpy done(&client, &FtpClient::uploadFinished);
        const QString file = r.local("Fine.lst", "WP1\n");
        ASSERT_TRUE(
            client.StartDataUpload(file, {QStringLiteral("127.0.0.1"), r.server->serverPort(), kUser, kPassword}));
        // After the login guesses the same address may still have to sit out a back-off, here 1200
        // ms at most, which the 20 s easily cover.
        ASSERT_TRUE(done.wait(20000));
        EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
        EXPECT_TRUE(QFile::exists(r.data("ReceivedFine.lst")));
    }
}

// With no peer allowed the server must not open a port at all. The Rig constructor already checks
// that start() returned false.
TEST(FtpServer, NoPeerNoListening)
{
    Rig r(QStringList{});
    EXPECT_FALSE(r.server->isListening());
    EXPECT_EQ(r.server->serverPort(), 0);
}

// ZipComplete gets the last bytes of a file and the file's full size. A complete archive passes;
// one cut by a single byte, cut in the middle, or without any zip structure does not.
TEST(FtpServer, ZipCompleteness)
{
    EXPECT_TRUE(FtpServer::ZipComplete(zipLike("abc"), zipLike("abc").size()));
    // With no content the archive is 22 bytes long, the size of a bare zip end record, so this is
    // the smallest input that may pass.
    EXPECT_TRUE(FtpServer::ZipComplete(zipLike({}), 22));
    const QByteArray whole = zipLike(QByteArray(1000, 'x'));
    EXPECT_FALSE(FtpServer::ZipComplete(whole.left(whole.size() - 1), whole.size() - 1));
    EXPECT_FALSE(FtpServer::ZipComplete(whole.left(500), 500));
    EXPECT_FALSE(FtpServer::ZipComplete(QByteArray(300, 'T'), 300));
    // The tail of a longer archive: the offsets count from the archive's start.
    EXPECT_TRUE(FtpServer::ZipComplete(whole.right(100), whole.size()));
}

// Two uploads at once count together against the quota: of two 700 KiB
// files sent side by side under a 1 MiB quota one is refused, and what is
// stored stays within the quota.
TEST(FtpServer, ConcurrentUploadsShareTheQuota)
{
    // The quota is 1048576 bytes. One file of 704 KiB is 720896 bytes and fits; two are 1441792
    // and do not. The free-space minimum is zero so that a full disc is not what refuses an
    // upload.
    Rig r([](FtpServerOptions& o) {
        o.maxTotalBytes = qint64(1) << 20;
        o.minFreeBytes = 0;
    });
    QDir().mkpath(r.dir.filePath("Data"));
    Session a(r.server->serverPort()), b(r.server->serverPort());
    QTcpSocket dataA, dataB;
    const std::pair<Session*, QTcpSocket*> uploads[] = {{&a, &dataA}, {&b, &dataB}};
    int n = 0;
    for (const auto& [s, data] : uploads) {
        s->next();
        s->cmd("USER R%s48W2");
        s->cmd("PASS 5TrB@w%");
        data->connectToHost(QHostAddress::LocalHost, passivePort(s->cmd("PASV")));
        ASSERT_TRUE(data->waitForConnected(5000));
        ASSERT_TRUE(s->cmd(QByteArray("STOR Part") + QByteArray::number(++n) + ".bin").startsWith("150"));
    }
    const QByteArray chunk(64 * 1024, 'x');
    // The chunks alternate, so both files grow together and neither is finished when the quota
    // runs out. A server that counted only finished files would accept both.
    for (int i = 0; i < 11; ++i)  // 704 KiB each, side by side
        for (const auto& [s, data] : uploads) {
            // The refused upload may have lost its data connection by now; the other one must
            // still go on to its end.
            if (data->state() != QAbstractSocket::ConnectedState) continue;
            data->write(chunk);
            (void)QTest::qWaitFor([&] { return data->bytesToWrite() == 0; }, 5000);
            QTest::qWait(5);
        }
    QStringList replies;
    for (const auto& [s, data] : uploads) {
        data->disconnectFromHost();
        replies << s->next();
    }
    EXPECT_TRUE(replies.filter(QStringLiteral("552")).size() == 1) << replies.join(" | ").toStdString();
    // Adds up what really lies in the folder, independent of what the replies said.
    qint64 stored = 0;
    for (const QFileInfo& f : QDir(r.dir.filePath("Data")).entryInfoList(QDir::Files)) stored += f.size();
    EXPECT_LE(stored, qint64(1) << 20);
}

// A server that takes the whole upload and then never answers the client's
// goodbye (QUIT): the upload is told finished within seconds, not once the
// client's two minutes for a reply have run out, and the client is gone at
// once with it (a switch-off waits for it).
TEST(FtpClient, AServerSilentAfterTheUploadHoldsTheClientForSecondsOnly)
{
    // Two listeners make up the scripted server, one for commands and one for data. Their handlers
    // run in this thread and capture the locals by reference, so the handlers work only while the
    // test waits in the event loop.
    QTcpServer control, data;
    ASSERT_TRUE(control.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* session = nullptr;
    QByteArray stored;
    bool quitHeard = false;
    QObject::connect(&control, &QTcpServer::newConnection, [&] {
        session = control.nextPendingConnection();
        session->write("220 hello\r\n");
        QObject::connect(session, &QTcpSocket::readyRead, [&] {
            while (session->canReadLine()) {
                // Cuts the line down to its first word in capitals, so STOR TransferData.zip
                // becomes STOR. The loop takes complete lines only and handles several that arrive
                // together.
                const QByteArray verb = session->readLine().trimmed().split(' ').value(0).toUpper();
                // Gives each step of the upload its expected answer and turns down other verbs
                // with 502. EPSV names just the port between the bars, as in (|||50000|). QUIT is
                // noted but gets no reply.
                if (verb == "USER")
                    session->write("331 password\r\n");
                else if (verb == "PASS")
                    session->write("230 in\r\n");
                else if (verb == "PWD")
                    session->write("257 \"/\"\r\n");
                else if (verb == "EPSV")
                    session->write("229 data (|||" + QByteArray::number(data.serverPort()) + "|)\r\n");
                else if (verb == "TYPE")
                    session->write("200 binary\r\n");
                else if (verb == "STOR")
                    session->write("150 go on\r\n");
                else if (verb == "QUIT")
                    quitHeard = true;  // and never a word again
                else
                    session->write("502 not here\r\n");
            }
        });
    });
    QObject::connect(&data, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = data.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [&stored, s] { stored += s->readAll(); });
        // The client's close ends the file, so the 226 goes out on the control connection only
        // now, after the last bytes have been collected.
        QObject::connect(s, &QTcpSocket::disconnected, [&, s] {
            stored += s->readAll();
            if (session) session->write("226 stored\r\n");
        });
    });
    QTemporaryDir dir;
    const QString file = dir.filePath("TransferData.zip");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zip");
    }
    QElapsedTimer t;
    t.start();
    {
        // The inner block destroys the client before the clock is read at the end, so the measured
        // time includes its destructor.
        FtpClient client;
        QSignalSpy finished(&client, &FtpClient::uploadFinished);
        ASSERT_TRUE(
            client.StartDataUpload(file, {QStringLiteral("127.0.0.1"), control.serverPort(), kUser, kPassword}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quitHeard; }, 20000)) << "the upload never came to its end";
        EXPECT_EQ(stored, QByteArray("zip"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000))
            << "the upload was not told finished while the server kept silent";
        // The 226 had already confirmed the file, so the missing answer to QUIT must not turn the
        // result into a failure.
        EXPECT_TRUE(finished.at(0).at(0).toBool()) << finished.at(0).at(1).toString().toStdString();
    }
    EXPECT_LT(t.elapsed(), 30000);
}
