// A hand-driven FTP control connection on the loopback, for tests that talk
// to an FTP server (the server alone, or a station's) the way another
// program does: a line sent, the reply line read.  Every wait runs the
// event loop, so a server in the same thread goes on serving.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace voldra_test {

class FtpSession {
public:
    // `replyMs`: how long next() waits for a reply line.
    explicit FtpSession(quint16 port, int replyMs = 15000) : replyMs_(replyMs)
    {
        s.connectToHost(QHostAddress::LocalHost, port);
    }

    // The next reply line; empty when none came in time or the server
    // closed the connection without one.
    QString next()
    {
        (void)QTest::qWaitFor(
            [&] {
                buf += s.readAll();
                return buf.contains('\n') || s.state() == QAbstractSocket::UnconnectedState;
            },
            replyMs_);
        buf += s.readAll();
        const qsizetype eol = buf.indexOf('\n');
        if (eol < 0) return {};
        const QString line = QString::fromLatin1(buf.left(eol)).trimmed();
        buf.remove(0, eol + 1);
        return line;
    }
    QString cmd(const QByteArray& text)
    {
        s.write(text + "\r\n");
        return next();
    }
    // Whether a whole line has come (what came is kept for next()).
    bool read()
    {
        buf += s.readAll();
        return buf.contains('\n');
    }
    bool closed()
    {
        return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    bool login(const QByteArray& user, const QByteArray& password)
    {
        return cmd("USER " + user).startsWith(QLatin1String("331")) &&
            cmd("PASS " + password).startsWith(QLatin1String("230"));
    }
    // A session the server greeted, once the places of sessions just closed
    // are free again (null when none came within 15 s).
    static std::unique_ptr<FtpSession> greeted(quint16 port)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            auto session = std::make_unique<FtpSession>(port);
            if (session->next().startsWith(QLatin1String("220"))) return session;
            (void)session->closed();
        }
        return nullptr;
    }

    QTcpSocket s;
    QByteArray buf;

private:
    int replyMs_;
};

}  // namespace voldra_test
