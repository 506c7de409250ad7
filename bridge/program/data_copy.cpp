/*
 * Holds the choices of a data copy run in c_, keeps them in step with the settings record, and
 * turns them into the flags of that run. Loading fills c_ from the settings; the click handlers
 * change it and write the selection back through storeSelection. UpdateDataCopyChoices works from
 * the function and selection already in c_, so it has to follow a click before the enabled kinds
 * and flags() agree with it.
 */
#include "bridge/program/data_copy.h"

#include <chrono>
#include <cmath>

#include <cstring>

namespace bridge {

DataCopyPanel::DataCopyPanel(core::SetupRec& settings) : s_(settings) { load(); }

bool DataCopyPanel::transferAddressSet() const { return strnlen(s_.transfer_ip, sizeof s_.transfer_ip) > 6; }

void DataCopyPanel::load()
{
    const std::int32_t mode = s_.data_mode;
    const std::int32_t bits = s_.data_all;
    // An unknown mode falls back to loading in c_ only; the stored mode stays until the next
    // click.
    c_.function = mode >= DataSave && mode <= DataMove ? mode : DataLoad;
    c_.all = (bits & 1) != 0;
    c_.shown = (bits & 2) != 0;
    c_.area = (bits & 4) != 0;
    c_.copyAfter = s_.copy_after;
    c_.transferAvailable = transferAddressSet();
    if (c_.function == DataToSecondStation && !c_.transferAvailable) c_.function = DataLoad;
}

// The inverse of the bit tests in load(): area and shown without all give 4 + 2 = 6.
void DataCopyPanel::storeSelection() { s_.data_all = (c_.area ? 4 : 0) + (c_.shown ? 2 : 0) + (c_.all ? 1 : 0); }

void DataCopyPanel::rgDataDataClick(int item)
{
    c_.transferAvailable = transferAddressSet();
    if (item < DataSave || item > DataMove) item = DataLoad;
    if (item == DataToSecondStation && !c_.transferAvailable) item = DataLoad;
    // While an area pick is pending, a click on whichever function only cancels the pick and falls
    // back to loading.
    if (areaPending_) {
        areaPending_ = false;
        item = DataLoad;
    }
    c_.function = item;
    s_.data_mode = item;
    c_.area = item != DataLoad;
    if (item == DataLoad) {
        c_.all = true;
        c_.shown = false;
    }
    storeSelection();
}

void DataCopyPanel::rbDataAllClick(bool all, bool shown, bool area)
{
    c_.all = all;
    c_.shown = shown;
    c_.area = area;
    storeSelection();
}

void DataCopyPanel::setKind(int kind, bool on)
{
    // A kind that is disabled at the moment cannot be switched on, and an index outside 0..3 is
    // ignored.
    if (kind >= 0 && kind < 4) c_.kinds[std::size_t(kind)] = on && c_.kindEnabled[std::size_t(kind)];
}

void DataCopyPanel::setCopyAfterDate(int y, int m, int d)
{
    namespace c = std::chrono;
    const c::year_month_day date{c::year{y}, c::month{unsigned(m)}, c::day{unsigned(d)}};
    if (!date.ok()) return;
    // Day numbers count from 30 December 1899.
    constexpr c::sys_days kDayZero{c::year{1899} / c::December / 30};
    // The fraction is the time of day: 45000.75 set to 1 January 1900 (day 2) becomes 2.75.
    const double stored = c_.copyAfter;
    const double timeOfDay = stored - std::floor(stored);
    c_.copyAfter = double((c::sys_days{date} - kDayZero).count()) + timeOfDay;
    s_.copy_after = c_.copyAfter;
}

void DataCopyPanel::UpdateDataCopyChoices(const DataCopyContext& x)
{
    if (!x.started) return;
    const bool f = c_.function == DataLoad || c_.all;
    c_.kindEnabled[KindRoutes] = f || x.currentRouteStored || x.pickRouteDown;
    c_.kindEnabled[KindTracks] = f || x.trackDown;
    c_.kindEnabled[KindSymbols] = f || x.symbolDown;
    c_.kindEnabled[KindLines] = c_.kindEnabled[KindSymbols];
    c_.shownEnabled = c_.function != DataLoad;
    c_.dateVisible = c_.function != DataLoad;
    c_.allEnabled = true;
    if (c_.allEnabled && !c_.shownEnabled) {
        c_.all = true;
        c_.shown = false;
    }
    if (c_.function == DataMove) {
        c_.area = true;
        c_.areaEnabled = false;
    } else {
        c_.areaEnabled = true;
    }
    // A kind switched off here stays off when it is enabled again, until setKind turns it on.
    for (std::size_t k = 0; k < 4; ++k)
        if (!c_.kindEnabled[k]) c_.kinds[k] = false;
    storeSelection();
}

routes::BackupFlags DataCopyPanel::flags() const
{
    routes::BackupFlags f;
    f.move = c_.function == DataMove;
    // Loading is the case in which both move and write stay false.
    f.write = c_.function == DataSave || c_.function == DataToSecondStation;
    f.stationTransfer = c_.function == DataToSecondStation;
    f.selectByDialogs = c_.shown;
    f.replicatedOnly = false;
    f.confirmOverwrite = c_.function == DataSave;
    f.areaFilter = c_.area;
    f.tracks = c_.kinds[KindTracks];
    f.routes = c_.kinds[KindRoutes];
    f.symbols = c_.kinds[KindSymbols];
    f.lines = c_.kinds[KindLines];
    return f;
}

QString DataCopyPanel::transferFile(const QString& programFolder)
{
    return programFolder + QStringLiteral("/Temp/TransferData.zip");
}

QString DataCopyPanel::withZip(const QString& path)
{
    if (path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) return path;
    return path + QStringLiteral(".zip");
}

}  // namespace bridge
