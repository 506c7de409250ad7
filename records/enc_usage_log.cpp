/*
 * Records once a minute which chart data set is in use, in a ring file that covers 12 hours, and
 * copies that ring with a checksum into archives. UpdateEncUsed reads the whole ring, changes one
 * slot and the end mark after it and writes everything back, so no ring is held in memory between
 * calls. ArchiveEncUsageLog takes the file's bytes as they stand, and VerifyArchive recomputes the
 * checksum appended there. Slots and archive names follow local time through the same offset.
 */
#include "records/enc_usage_log.h"

#include "records/local_time.h"

#include "core/crc32.h"
#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <cstring>

namespace records {

namespace {

std::uint16_t dayNumber(double dateTime)
{
    // The negated test also catches NaN, which fails every comparison. 65535 is the most the
    // 16-bit field holds; a time of day is cut off, so 45000.75 gives 45000.
    if (!(dateTime >= 0) || dateTime > 65535) return 0;
    return static_cast<std::uint16_t>(std::floor(dateTime));
}

}  // namespace

QString EncUsageLog::ringPath() const { return folder_ + QStringLiteral("/log/ENCused.dat"); }

int EncUsageLog::slotOf(std::int64_t utcSeconds, int tzMinutes)
{
    // 01:05 and 13:05 share slot 65; the slot's afterNoon field tells them apart.
    const QDateTime t = localTime(utcSeconds, tzMinutes);
    return (t.time().hour() % 12) * 60 + t.time().minute();
}

EncRing EncUsageLog::readRing() const
{
    EncRing ring{};
    if (const auto bytes = platform::readWholeFile(ringPath(), kEncRingBytes * 2)) {
        std::memcpy(ring.data(), bytes->data(), std::min<std::size_t>(bytes->size(), kEncRingBytes));
    }
    return ring;
}

bool EncUsageLog::UpdateEncUsed(std::int64_t utcSeconds, const std::vector<EncDataset>& datasets)
{
    EncRing ring = readRing();
    const QDateTime local = localTime(utcSeconds, tzMinutes_);
    const int s = slotOf(utcSeconds, tzMinutes_);
    EncUsageSlot& slot = ring[static_cast<std::size_t>(s)];
    // With no data set in use only the agency is cleared, which also removes an end mark left here
    // by the minute before.
    slot.agency = 0;
    for (const auto& d : datasets) {
        if (!d.inUse) continue;
        // Cleared as a whole, so a name shorter than 8 bytes is padded with zeros.
        slot = EncUsageSlot{};
        slot.afterNoon = local.time().hour() >= 12 ? 1 : 0;
        slot.official = d.official ? 1 : 0;
        slot.agency = d.agency;
        std::memcpy(slot.name, d.name.data(), std::min<std::size_t>(d.name.size(), sizeof slot.name));
        slot.edition = static_cast<std::int16_t>(d.edition);
        slot.editionDay = dayNumber(d.editionDate);
        slot.update = static_cast<std::int16_t>(d.update);
        slot.updateDay = dayNumber(d.updateDate);
        break;
    }
    // The modulo wraps the mark from slot 719 to slot 0.
    ring[static_cast<std::size_t>((s + 1) % kEncSlots)].agency = kEncEndMark;
    QDir().mkpath(folder_ + QStringLiteral("/log"));
    return platform::writeFileAtomically(ringPath(),
                                         std::string_view(reinterpret_cast<const char*>(ring.data()), kEncRingBytes));
}

std::optional<QString> EncUsageLog::ArchiveEncUsageLog(std::int64_t utcSeconds)
{
    const auto ring = platform::readWholeFile(ringPath(), kEncRingBytes * 2);
    if (!ring) return std::nullopt;
    std::string bytes = ring->substr(0, kEncRingBytes);
    // A short ring is padded, so the CRC lands at the offset where VerifyArchive reads it.
    bytes.resize(kEncRingBytes, '\0');
    const std::uint32_t crc = core::FileCrc(bytes);
    bytes.append(reinterpret_cast<const char*>(&crc), 4);

    const QDateTime t = localTime(utcSeconds, tzMinutes_);
    // Beside the ring, in the one log folder.
    const QString stem = folder_ + QStringLiteral("/log/") + t.toString(QStringLiteral("yyMMddHH"));
    QDir().mkpath(folder_ + QStringLiteral("/log"));
    const QString path = stem + QStringLiteral(".enc");
    // One archive an hour: the first of the hour is read-only and kept; a
    // second in the same hour is not made.
    if (QFileInfo::exists(path)) return std::nullopt;
    if (!platform::writeFileAtomically(path, std::string_view(bytes))) return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Hidden: named in the folder's ".hidden" list, which the desktop's file
    // managers keep out of sight.
    QFile hidden(folder_ + QStringLiteral("/log/.hidden"));
    if (hidden.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        hidden.write(QFileInfo(path).fileName().toUtf8() + '\n');
    return path;
}

bool EncUsageLog::VerifyArchive(const QString& path)
{
    const auto bytes = platform::readWholeFile(path, kEncRingBytes + 4);
    if (!bytes || bytes->size() != static_cast<std::size_t>(kEncRingBytes + 4)) return false;
    std::uint32_t stored;
    std::memcpy(&stored, bytes->data() + kEncRingBytes, 4);
    return core::FileCrc(std::string_view(*bytes).substr(0, kEncRingBytes)) == stored;
}

}  // namespace records
