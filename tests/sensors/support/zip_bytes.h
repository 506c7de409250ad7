// Bytes that end in a whole zip archive: the payload, then an end record
// naming an empty central directory that starts where the record does.
// What the station link's FTP server takes as a complete transfer archive.
#pragma once

#include <QByteArray>

namespace sensors_test {

inline QByteArray zipLike(const QByteArray& payload)
{
    QByteArray end("PK\x05\x06", 4);
    end += QByteArray(8, '\0');  // disks and entry counts
    end += QByteArray(4, '\0');  // central directory size 0
    const quint32 at = quint32(payload.size());
    for (int i = 0; i < 4; ++i) end += char((at >> (8 * i)) & 0xFF);  // its offset: here
    end += QByteArray(2, '\0');                                       // no comment
    return payload + end;
}

}  // namespace sensors_test
