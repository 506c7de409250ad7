// The received-data panel of the "Nmea Data" page (15 lines, one per
// sentence type in order of first arrival) and the data log that records
// what arrives on the selected port into a ".log" text file.
#pragma once

#include "setup/monitor_decoder.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <array>
#include <functional>
#include <string_view>

namespace setup {

inline constexpr char kDataLogProgress[] = "DATA LOG IN PROGRESS";

// The data log: one text file opened for appending. Sentence lines end in
// carriage return and line feed; bytes from a serial port are written as
// received.
class DataLog {
public:
    // Opens (appending, or creating) the file and writes the header line:
    // an empty line, "VOLDRA #<installation>", ",  IP k" or ",  COM n" for the
    // source, and the local date and time. False when the file cannot be
    // opened.
    bool Open(const QString& path, std::int64_t installation, int source, const QDateTime& now);
    void Close();
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    void WriteLine(std::string_view sentence);
    void WriteRaw(std::string_view bytes);

    // The header line for a source (0..11 COM1..COM12, 12..15 network inputs).
    static QByteArray Header(std::int64_t installation, int source, const QDateTime& now);

private:
    QFile file_;
};

class ReceivedPanel : public MonitorDecoder::Sink {
public:
    static constexpr int kLines = 15;

    void ShowSentenceLine(std::string_view sentence) override;
    void ShowErrorLine(std::string_view text) override { SetLine(kLines, QString::fromLatin1(text)); }

    // "Clear": every line and key empty. The caller also restarts the
    // decoder's sentence assembly for the panel.
    void Clear();
    // Line 1..15.
    void SetLine(int line, const QString& text);
    const QString& line(int line) const { return lines_[std::size_t(line - 1)]; }

    DataLog& log() { return log_; }
    const DataLog& log() const { return log_; }

    // Called after every change of a line.
    std::function<void(int line)> changed;

private:
    std::array<QString, kLines> lines_;
    std::array<std::array<char, 6>, kLines> keys_{};
    std::array<bool, kLines> used_{};
    DataLog log_;
};

}  // namespace setup
