// Small shared texts and helpers of the main program: position, distance and
// time-to-go texts, calendar dates to seconds since 1970, socket error texts,
// cursors and image recolouring for the colour schemes, the red/blue swap of
// palette colours and the rebuilt chart data-set list.
//
// Texts are 8-bit Windows-1252 bytes (the degree sign is byte 0xB0).
#pragma once

#include <QAbstractSocket>
#include <QCursor>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core {

inline constexpr char kDegreeSign = '\xB0';

// Position text of a latitude or longitude in 1/10000 minute (degrees x
// 600000, positive north and east), minutes truncated to thousandths:
// latitude " 59\xB0 12.345' N", longitude "059\xB0 12.345' W".
std::string FormatLatLon(std::int32_t value, bool isLongitude);

// Distance text.  Returns false when `text` is in NM, true when it is in
// metres, or kilometres with a closing full stop (the caller adds the unit).
bool FormatDistance(bool forceMetres, double distanceNm, std::string& text);

// Time to go for a distance (NM) at a speed (knots): "2 d. 0 h. 30 m.",
// "1 h. 00 m.", "30 m. 00 s."; a speed of 0 or less (or a time too long to
// tell) gives ".............. ".
std::string FormatEta(float distanceNm, float speedKnots);
inline constexpr const char* kNoEtaText = ".............. ";

// Seconds since 1970 of 00:00:01 local time of the calendar day of a
// date-time value (days since 1899-12-30).  A value below 0 or above 100000
// is first set to 0 (the caller's variable too).  A day whose time does not
// fit in 32 bits (such as the day of value 0, in 1899) gives -1.
std::int32_t DateTimeToTime(double& dateTime);

// Socket error text: "#%d " followed by the message of a WinSock error code,
// or "Error #: %d" for a code without a message.
std::string WinsockErrorText(int code);
// The WinSock code for a POSIX errno value, a resolver (getaddrinfo) result
// and a Qt socket error; an errno without one is returned unchanged, the
// others give 0.
int WinsockCodeFromErrno(int err);
int WinsockCodeFromResolverError(int eaiCode);
int WinsockCodeFromSocketError(QAbstractSocket::SocketError error);

// Red and blue bytes exchanged, the top byte cleared.
constexpr std::uint32_t SwapRgb(std::uint32_t colour)
{
    return (colour & 0x00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

// Colours of the image helpers are 0x00RRGGBB; alpha is not compared.

// Two images of the source's size: `mask` white where the source pixel is the
// transparent colour and black elsewhere, `colour` black there and the source
// pixel elsewhere.  False for a null source.
bool MakeCursorMasks(const QImage& bitmap, std::uint32_t transparent, QImage& mask, QImage& colour);

// A cursor from an image whose pixels of the transparent colour are see-through,
// with the given hotspot; nothing for a null image.  Needs a GUI application.
std::optional<QCursor> CursorFromBitmap(const QImage& bitmap, std::uint32_t transparent, int hotX, int hotY);

// Recolours image `index` of `list` (from[k] becomes to[k], in order, every
// pixel read again for each k) and stores it at `targetIndex` of
// `targetList`, white being transparent.  A null target list means `list`, a
// negative target index means `index`.  Nothing happens for a null list, an
// index outside a list, an empty colour list or colour lists of different
// lengths.
void SwapImageColours(std::vector<QImage>* list, int index, std::span<const std::uint32_t> from, int targetIndex,
                      std::vector<QImage>* targetList, std::span<const std::uint32_t> to);

// One entry of the main window's chart data-set check list.
struct DataSetListEntry {
    std::string name;
    bool checked = true;
    friend bool operator==(const DataSetListEntry&, const DataSetListEntry&) = default;
};

// The list rebuilt from the chart manager's chart-set names: the service sets
// ("CHART SUPPLEMENTARY INFORMATION", "ChartletsBase", "TestBase") and empty
// names are left out; a name stays unchecked when it was unchecked before.
std::vector<DataSetListEntry> RebuildDataSetList(const std::vector<DataSetListEntry>& current,
                                                 const std::vector<std::string>& chartSetNames);
// Height of the list in pixels for n names: min(n, 5) x 16 + 6.
int DataSetListHeight(std::size_t names);

}  // namespace core
