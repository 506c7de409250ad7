/*
 * Shows arriving sentences on a fixed set of lines and records them in a text log.
 * ShowSentenceLine picks the line by the first six characters, sets it through SetLine and hands
 * the same text to the log. Log writes are dropped silently while no file is open, so callers need
 * not test for that.
 */
#include "setup/received_panel.h"

#include <QLocale>

#include <cstring>

namespace setup {

QByteArray DataLog::Header(std::int64_t installation, int source, const QDateTime& now)
{
    QByteArray header = "\r\nVOLDRA #" + QByteArray::number(static_cast<qlonglong>(installation));
    // Sources count from 0 but are shown from 1: source 2 gives "COM 3", source 12 gives "IP 1".
    if (source >= MonitorDecoder::kFirstNetworkSource)
        header += ",  IP " + QByteArray::number(source - 11);
    else
        header += ",  COM " + QByteArray::number(source + 1);
    const QString date = QLocale::system().toString(now.date(), QLocale::LongFormat);
    header += ",  " + date.toUtf8() + "  " + now.time().toString(QStringLiteral("hh:mm:ss")).toLatin1() + "\r\n";
    return header;
}

bool DataLog::Open(const QString& path, std::int64_t installation, int source, const QDateTime& now)
{
    // A QFile must be closed before it is given another name.
    Close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    file_.write(Header(installation, source, now));
    file_.flush();
    return true;
}

void DataLog::Close()
{
    if (file_.isOpen()) file_.close();
}

void DataLog::WriteLine(std::string_view sentence)
{
    if (!file_.isOpen()) return;
    file_.write(sentence.data(), static_cast<qint64>(sentence.size()));
    file_.write("\r\n", 2);
    file_.flush();
}

void DataLog::WriteRaw(std::string_view bytes)
{
    if (!file_.isOpen()) return;
    file_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file_.flush();
}

void ReceivedPanel::ShowSentenceLine(std::string_view sentence)
{
    // Zero padding lets sentences shorter than six characters be compared over the full key.
    char key[6] = {};
    std::memcpy(key, sentence.data(), sentence.size() < 6 ? sentence.size() : 6);
    int line = kLines;
    for (int i = 0; i < kLines - 1; ++i) {
        if (!used_[std::size_t(i)] || std::memcmp(keys_[std::size_t(i)].data(), key, 6) == 0) {
            line = i + 1;
            break;
        }
    }
    std::memcpy(keys_[std::size_t(line - 1)].data(), key, 6);
    used_[std::size_t(line - 1)] = true;
    SetLine(line, QString::fromLatin1(sentence.data(), static_cast<qsizetype>(sentence.size())));
    log_.WriteLine(sentence);
}

void ReceivedPanel::Clear()
{
    for (int i = 1; i <= kLines; ++i) SetLine(i, QString());
    for (auto& k : keys_) k.fill(0);
    used_.fill(false);
}

void ReceivedPanel::SetLine(int line, const QString& text)
{
    if (line < 1 || line > kLines) return;
    lines_[std::size_t(line - 1)] = text;
    if (changed) changed(line);
}

}  // namespace setup
