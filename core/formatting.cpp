/*
 * Builds display texts, socket error codes, cursor images and the data-set list for the rest of
 * the program. Position and time texts go through a printf wrapper, while distance numbers go
 * through fixed, which ignores the locale. Three mapping functions bring errno, resolver and Qt
 * errors to the WinSock numbering, which WinsockErrorText turns into a message. CursorFromBitmap
 * has MakeCursorMasks split the image and then joins the halves again as alpha. No state is kept
 * between calls; results go back by value or into the caller's objects.
 */
#include "core/formatting.h"

#include "core/geodesy_lib.h"

#include <QPixmap>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>
#include <netdb.h>

namespace core {

namespace {

// printf into a std::string of any length.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass for long texts needs its own copy,
    // taken before that call.
    va_copy(copy, args);
    char small[64];
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        // vsnprintf writes a closing zero and needs room for it; the second resize cuts it off
        // again.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, copy);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(copy);
    return out;
}

// Fixed-point text of a real, with '.' whatever the process locale says.
std::string fixed(double v, int decimals)
{
    // The largest double has 309 digits before the point, so sign, point and the few decimals
    // asked for here fit as well.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) { return {}; }
    return std::string(buf, r.ptr);
}

const char* winsockMessage(int code)
{
    switch (code) {
    case 10004: return "Interrupted function call.";
    case 10013: return "Permissin denied";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Resource temporarily unavailable.";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on non-socket.";
    case 10039: return "Destination address required.";
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported.";
    case 10046: return "Protocol family not supported.";
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable. ";
    case 10052: return "Network dropped connection on reset.";
    case 10053: return "Host software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send after socket shutdown.";
    case 10060: return "Connection timed out. ";
    case 10061: return "Connection refused.";
    case 10064: return "Host is down.";
    case 10065: return "No route to host.";
    case 10067: return "Too many processes.";
    case 10091: return "Network subsystem is unavailable.";
    case 10092: return "WINSOCK.DLL version out of range.";
    case 10093: return "Successful WSAStartup not yet performed.";
    case 10094: return "Graceful shutdown in progress. ";
    case 11001: return "Host not found.";
    case 11002: return "Non-authoritative host not found.";
    case 11003: return "This is a non-recoverable error.";
    case 11004: return "Valid name, no data record of requested type.";
    default: return nullptr;
    }
}

// ARGB32 holds one unmultiplied 32-bit word per pixel, which lets the callers read and write scan
// lines as QRgb and change alpha without touching the colour.
QImage asArgb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

constexpr std::uint32_t rgbOf(QRgb pixel) { return pixel & 0x00FFFFFFu; }

}  // namespace

std::string FormatLatLon(std::int32_t value, bool isLongitude)
{
    // Widened to 64 bits because the smallest 32-bit value has no positive counterpart to negate
    // into.
    std::int64_t v = value;
    char hemisphere = isLongitude ? 'E' : 'N';
    if (v < 0) {
        v = -v;
        hemisphere = isLongitude ? 'W' : 'S';
    }
    // 35523456 gives 59 degrees with 123456 left, then 12 minutes with 3456 left, then 345
    // thousandths: 59 degrees 12.345'. Cutting off instead of rounding means the minutes cannot
    // show as 60.000.
    const auto d = static_cast<long long>(v / 600000);
    const auto m = static_cast<long long>((v % 600000) / 10000);
    const auto f = static_cast<long long>((v % 600000 % 10000) / 10);
    // Longitude has three degree digits; the leading space of the latitude text brings both to the
    // same width.
    if (isLongitude) { return format("%03lld\xB0 %02lld.%03lld' %c", d, m, f, hemisphere); }
    return format(" %02lld\xB0 %02lld.%03lld' %c", d, m, f, hemisphere);
}

bool FormatDistance(bool forceMetres, double d, std::string& text)
{
    if (!forceMetres && d >= 0.1) {
        // Decimals drop as the distance grows: 5.25 stays "5.25", 12.34 becomes "12.3" and 150.4
        // becomes "150". The limits are exclusive, so exactly 10 still shows two decimals.
        text = fixed(d, d > 100.0 ? 0 : (d > 10.0 ? 1 : 2));
        return false;
    }
    const double m = d * kMetresPerNm;
    // 22224 m becomes "22.", where the full stop marks kilometres for the caller; exactly 10000 m
    // is still written in metres.
    if (m > 10000.0) {
        text = fixed(m * 0.001, 0) + ".";
    } else {
        text = fixed(m, 0);
    }
    return true;
}

std::string FormatEta(float d, float s)
{
    // Written as a negated comparison so that a speed that is not a number is caught too.
    if (!(s > 0.0F)) { return kNoEtaText; }
    const float h = d / s;
    // A time beyond a century (or not a number) has no sensible text.
    if (!(std::abs(h) < 1.0e6F)) { return kNoEtaText; }
    // The limit just tested keeps this conversion and the minutes below within the range of int.
    int H = static_cast<int>(h);
    // Whole minutes of the total less those of the whole hours: 1.5 hours give 90 - 60 = 30.
    const int M = static_cast<int>(std::trunc(h * 60.0F)) - H * 60;
    int D = 0;
    // 50.5 hours become 2 days and 2 hours, with the 30 minutes already taken off above. The limit
    // of a million hours also bounds the number of rounds.
    while (H >= 24) {
        ++D;
        H -= 24;
    }
    // Tests h and not H, because H is 0 again after the loop for a time of exactly one day.
    if (h >= 1.0F) {
        if (D > 0) { return format("%d d. %d h. %02d m.", D, H, M); }
        return format("%d h. %02d m.", H, M);
    }
    // Reached only below one hour. An h of 0.3125 is 18.75 minutes, so M is 18 and S is 1125 -
    // 1080 = 45.
    const int S = static_cast<int>(std::trunc(h * 3600.0F - static_cast<float>(H * 3600) - static_cast<float>(M * 60)));
    return format("%d m. %02d s.", M, S);
}

std::int32_t DateTimeToTime(double& dateTime)
{
    // The negated range also catches a value that is not a number, and it keeps the day number
    // small enough for the conversion to int below.
    if (!(dateTime >= 0.0 && dateTime <= 100000.0)) { dateTime = 0.0; }
    using namespace std::chrono;
    // Day 25569 of the date-time calendar is 1970-01-01.
    const auto day = sys_days{} + days{static_cast<int>(std::floor(dateTime)) - 25569};
    // The time of day is already gone through floor: 25570.75 and 25570.0 both give 2 January
    // 1970.
    const year_month_day ymd{day};
    std::tm t{};
    t.tm_sec = 1;
    t.tm_min = 0;
    t.tm_hour = 0;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    t.tm_year = static_cast<int>(ymd.year()) - 1900;
    // Zero tells mktime to read the fields as standard time, whatever the date.
    t.tm_isdst = 0;
    const std::time_t r = std::mktime(&t);
    // Days after January 2038 exceed 32 bits although the accepted range runs on into 2173; they
    // share the result -1 with a failure of mktime.
    if (r == static_cast<std::time_t>(-1) || r < std::numeric_limits<std::int32_t>::min() ||
        r > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    return static_cast<std::int32_t>(r);
}

std::string WinsockErrorText(int code)
{
    // A null message means the code is not in the table, which selects the plain numbered text
    // below.
    if (const char* msg = winsockMessage(code)) { return format("#%d ", code) + msg; }
    return format("Error #: %d", code);
}

int WinsockCodeFromErrno(int err)
{
    switch (err) {
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // EWOULDBLOCK has the same value on Linux, where a second label for it would not compile.
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN:
    case EPIPE: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case EUSERS: return 10067;
    // Passing the number through lets WinsockErrorText still show it, as "Error #: %d".
    default: return err;
    }
}

int WinsockCodeFromResolverError(int eaiCode)
{
    switch (eaiCode) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    // This code and EAI_ADDRFAMILY are not part of POSIX, so each is used only where netdb.h
    // defines it.
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10043;
    case EAI_MEMORY: return 10055;
    case EAI_BADFLAGS: return 10022;
    // EAI_SYSTEM ends here too; the reason is then in errno, which WinsockCodeFromErrno can map.
    default: return 0;
    }
}

int WinsockCodeFromSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
    case QAbstractSocket::OperationError: return 10022;
    case QAbstractSocket::TemporaryError: return 10035;
    default: return 0;
    }
}

bool MakeCursorMasks(const QImage& bitmap, std::uint32_t transparent, QImage& mask, QImage& colour)
{
    if (bitmap.isNull()) { return false; }
    // RGB32 gives one 32-bit word per pixel whatever the source format, so the scan lines can be
    // read as QRgb.
    const QImage src = bitmap.convertToFormat(QImage::Format_RGB32);
    mask = QImage(src.size(), QImage::Format_RGB32);
    colour = QImage(src.size(), QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, whose scan lines must not be touched.
    if (mask.isNull() || colour.isNull()) { return false; }
    const std::uint32_t t = transparent & 0x00FFFFFFu;
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* m = reinterpret_cast<QRgb*>(mask.scanLine(y));
        auto* c = reinterpret_cast<QRgb*>(colour.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            // The pair suits the AND/XOR drawing of Windows cursors: a white mask with black
            // colour leaves the screen as it is, a black mask puts the colour in its place.
            const bool see = rgbOf(in[x]) == t;
            m[x] = see ? 0xFFFFFFFFu : 0xFF000000u;
            c[x] = see ? 0xFF000000u : (in[x] | 0xFF000000u);
        }
    }
    return true;
}

std::optional<QCursor> CursorFromBitmap(const QImage& bitmap, std::uint32_t transparent, int hotX, int hotY)
{
    QImage mask;
    QImage colour;
    if (!MakeCursorMasks(bitmap, transparent, mask, colour)) { return std::nullopt; }
    // Where the mask is white the screen shows through.
    QImage cursor = asArgb(colour);
    for (int y = 0; y < cursor.height(); ++y) {
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        auto* c = reinterpret_cast<QRgb*>(cursor.scanLine(y));
        for (int x = 0; x < cursor.width(); ++x) {
            // Alpha 0 makes the pixel see-through; the others keep the full alpha they have from
            // MakeCursorMasks.
            if (rgbOf(m[x]) == 0x00FFFFFFu) { c[x] = 0x00000000u; }
        }
    }
    const QPixmap pixmap = QPixmap::fromImage(cursor);
    if (pixmap.isNull()) { return std::nullopt; }
    return QCursor(pixmap, hotX, hotY);
}

void SwapImageColours(std::vector<QImage>* list, int index, std::span<const std::uint32_t> from, int targetIndex,
                      std::vector<QImage>* targetList, std::span<const std::uint32_t> to)
{
    if (list == nullptr || index < 0 || static_cast<std::size_t>(index) >= list->size() || from.empty() || to.empty() ||
        from.size() != to.size()) {
        return;
    }
    // The defaults must be filled in before the bounds test, which has to look at the list and
    // index really used.
    if (targetList == nullptr) { targetList = list; }
    if (targetIndex < 0) { targetIndex = index; }
    if (static_cast<std::size_t>(targetIndex) >= targetList->size()) { return; }
    // Work goes on in a separate image, so the source entry stays as it was unless it is also the
    // target.
    QImage image = asArgb((*list)[static_cast<std::size_t>(index)]);
    for (int y = 0; y < image.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Later pairs see the result of earlier ones: with red to blue followed by blue to
            // green, a red pixel ends green. A pixel that ends white becomes transparent below,
            // even if it was another colour before.
            for (std::size_t k = 0; k < from.size(); ++k) {
                if (rgbOf(px[x]) == (from[k] & 0x00FFFFFFu)) { px[x] = (px[x] & 0xFF000000u) | (to[k] & 0x00FFFFFFu); }
            }
            // White is the transparent colour of the stored image.
            px[x] = rgbOf(px[x]) == 0x00FFFFFFu ? 0x00FFFFFFu : (px[x] | 0xFF000000u);
        }
    }
    (*targetList)[static_cast<std::size_t>(targetIndex)] = image;
}

std::vector<DataSetListEntry> RebuildDataSetList(const std::vector<DataSetListEntry>& current,
                                                 const std::vector<std::string>& chartSetNames)
{
    // Only unchecked names are remembered, so a chart set that was not in the old list starts out
    // checked.
    std::vector<std::string> unchecked;
    for (const DataSetListEntry& e : current) {
        if (!e.checked) { unchecked.push_back(e.name); }
    }
    std::vector<DataSetListEntry> out;
    for (const std::string& name : chartSetNames) {
        if (name.empty() || name == "CHART SUPPLEMENTARY INFORMATION" || name == "ChartletsBase" ||
            name == "TestBase") {
            continue;
        }
        // The order follows chartSetNames; the old list decides nothing but the check marks.
        const bool wasUnchecked = std::find(unchecked.begin(), unchecked.end(), name) != unchecked.end();
        out.push_back({name, !wasUnchecked});
    }
    return out;
}

// 3 names give 54 pixels, 5 or more give 86. The minimum is taken before the conversion, so a huge
// count cannot overflow int.
int DataSetListHeight(std::size_t names) { return static_cast<int>(std::min<std::size_t>(names, 5)) * 16 + 6; }

}  // namespace core
