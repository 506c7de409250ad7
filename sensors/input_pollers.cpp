// The pollers of the 100 ms tick: serial ports and network texts into the
// sentence assembly, and what their results tell the main window.

#include <cstring>
#include <mutex>

#include "core/setup_rec.h"
#include "sensors/com_ports.h"
#include "sensors/nmea_context.h"

namespace sensors {

namespace {
constexpr unsigned kLineErrorMask = 0x1f;  // overflow, overrun, parity, framing, break
constexpr int kRepeatBudget = 5;           // extra network calls per tick, shared by all six
}  // namespace

// The result bits are independent, so one chunk can report a fix, changed targets and a new
// heading at once. The heading relayed is the one in `ctx.own`, so the parser must have stored it
// before it returns.
void ActOnParseResult(NmeaContext& ctx, std::uint32_t result)
{
    if (result & ParseFixApplied) {
        ctx.NewSensorData = true;
        ctx.PosFixSeen = true;
        if (ctx.window.DeadReckoningPanelVisible()) ctx.window.HideDeadReckoningPanel();
    }
    if (result & ParseTargetsChanged) ctx.NewSensorData2 = true;
    if ((result & ParseNewHeading) && ctx.window.StartupDone() && ctx.window.ConningLinkOn())
        ctx.window.RelayHeadingToClients(ctx.own.OwnHdg);
}

void PollComPort(NmeaContext& ctx, int port)
{
    if (!ctx.ports || port < 0 || port >= ComPortTable::kPorts) return;
    platform::ISerialPort* handle = ctx.ports->ComPortHandle(port);
    if (!handle) return;
    std::recursive_mutex* lock = ctx.ports->ComPortLock(port);
    // Stays empty for a port without a lock, which then takes the same path unlocked; hence the
    // `owns_lock` and `lock` tests below.
    std::unique_lock<std::recursive_mutex> guard;
    if (lock) guard = std::unique_lock(*lock);

    const unsigned errors = handle->takeLineErrors().flags();
    int n = handle->bytesWaiting();
    if (n > int(kReadLimit)) n = int(kReadLimit);

    if (port == ctx.settings.port_alarm) {
        // Anything on the alarm port acknowledges the alarms; it is never parsed.
        if ((errors & kLineErrorMask) != 0 || n > 0) {
            // Released so that the alarm call does not run under the port lock. It is taken again
            // for the purge, which also drops bytes that came in meanwhile.
            if (guard.owns_lock()) guard.unlock();
            ctx.alarms.AcknowledgeAlarm(kSensorAlarmSource, 1);
            if (lock) guard.lock();
            handle->purge(platform::Purge::Rx);
        }
        return;
    }
    if (n <= 0) return;
    const int got = handle->read(ctx.assembly[std::size_t(port)].chunk, n);
    if (guard.owns_lock()) guard.unlock();
    // A failed read must not turn a negative count into a huge unsigned length. `ChunkLength` is
    // shared by the serial and network channels, so it is set just before the parse.
    ctx.ChunkLength = got > 0 ? std::uint32_t(got) : 0;
    if (ctx.ChunkLength == 0) return;
    ActOnParseResult(ctx, ParseNmeaInput(ctx, port));
}

bool PollTcpInput(NmeaContext& ctx, int n)
{
    if (n < 0 || n >= kNetChannels) return false;
    const std::string& input = ctx.NetInputText[std::size_t(n)];
    std::uint32_t& state = ctx.TcpInputState[std::size_t(n)];
    const std::size_t length = input.size();
    // A position past the end would wrap the unsigned subtraction below.
    if (length == 0 || length < state) return false;
    std::size_t k = length - state;
    if (k > kReadLimit) k = kReadLimit;
    const int channel = kFirstNetChannel + n;
    char* chunk = ctx.assembly[std::size_t(channel)].chunk;
    std::memcpy(chunk, input.data() + state, k);
    chunk[k] = '\0';
    ctx.ChunkLength = std::uint32_t(k);
    state += std::uint32_t(k);
    ActOnParseResult(ctx, ParseNmeaInput(ctx, channel));
    return state < ctx.NetInputText[std::size_t(n)].size();
}

void PollInputs(NmeaContext& ctx)
{
    if (ctx.ports) {
        for (int port = 0; port < ComPortTable::kPorts; ++port)
            if (ctx.ports->PortOpenFlags[std::size_t(port)]) PollComPort(ctx, port);
    }
    int budget = kRepeatBudget;
    // Each channel gets one call outside the budget, and lower channels draw on the budget first.
    // If channel 0 holds eight full slices, 1 + 5 are parsed, two are dropped and the other
    // channels get one call each.
    for (int n = 0; n < kNetChannels; ++n) {
        bool more = PollTcpInput(ctx, n);
        while (more && budget > 0) {
            --budget;
            more = PollTcpInput(ctx, n);
        }
        // What the budget left is discarded with the text.
        ctx.NetInputText[std::size_t(n)].clear();
        // Reset together with the text, or the next text would be entered in the middle or
        // refused.
        ctx.TcpInputState[std::size_t(n)] = 0;
    }
}

}  // namespace sensors
