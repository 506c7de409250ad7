// The display parameters of a chart view: 59 slots with their engine ids
// and types, filled from the display settings block.
#include "chart/map_view.h"

#include <QDateTime>

#include <cstring>

namespace chart {

namespace {

using Type = DisplayParameterSlot::Type;

// The Windows "type mismatch" code for a value that does not convert.
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x80020005u);

// Where a slot's value comes from.
enum Source : std::int8_t { kCell = 0, kWide, kDate, kFixed };

// One row of the slot table: how a slot is identified and typed, and where SetDisplayParameters
// takes its value from. The row's place in kSlots is the slot number callers pass. The id is a
// separate number, and the two part ways after 27: slot 28 carries id 37.
struct SlotSpec {
    std::int32_t id;
    Type type;
    Source source;
    // Index into the settings block. A kWide slot takes this cell and the next one, so the row
    // with cell 46 fills 46 and 47, and the next wide value starts at 48.
    std::int32_t cell;  // kCell and kWide
    double fixed;       // kFixed
    // Read for kCell and kWide rows only; a kDate or kFixed row has no cell to put a default in.
    double byDefault;   // GetDefaultDisplaySettings
};

constexpr Type R4 = Type::Real32, R8 = Type::Real64, I4 = Type::Int32;

// clang-format off
constexpr SlotSpec kSlots[kDisplayParameterCount] = {
    {0, R4, kCell, 0, 0, 5.0},   {1, R4, kCell, 1, 0, 10.0},  {2, R4, kCell, 2, 0, 20.0},  {3, I4, kCell, 6, 0, 0},
    {4, I4, kCell, 7, 0, 0},     {5, I4, kCell, 8, 0, 0},     {6, I4, kCell, 9, 0, 0},     {7, R4, kCell, 3, 0, 10.0},
    {8, I4, kCell, 10, 0, 1},    {9, I4, kCell, 11, 0, 0},    {10, I4, kCell, 12, 0, 2},   {11, I4, kCell, 13, 0, 0},
    {12, I4, kCell, 14, 0, 0},   {13, R8, kDate, 0, 0, 0},    {14, I4, kCell, 15, 0, 0},   {15, I4, kCell, 16, 0, 0},
    {16, I4, kCell, 17, 0, 0},   {17, I4, kCell, 18, 0, 0},   {18, I4, kCell, 19, 0, 0},   {19, I4, kCell, 20, 0, 0},
    {20, I4, kCell, 21, 0, 0},   {21, I4, kCell, 22, 0, 0},   {22, I4, kCell, 23, 0, 0},   {23, R4, kCell, 4, 0, 1.0},
    {24, I4, kCell, 24, 0, 1},   {25, I4, kFixed, 0, 0, 0},   {26, I4, kCell, 25, 0, 0},   {27, I4, kCell, 26, 0, 0},
    {37, I4, kCell, 28, 0, 0},   {39, I4, kCell, 29, 0, 0},   {40, I4, kCell, 30, 0, 1},   {31, R4, kCell, 5, 0, 0.0},
    {32, I4, kFixed, 0, 2147483647.0, 0}, {33, I4, kFixed, 0, 2147483647.0, 0},
    {34, I4, kCell, 27, 0, 0},   {41, I4, kCell, 31, 0, 1},   {49, I4, kCell, 32, 0, 0},   {60, I4, kCell, 33, 0, 1},
    {54, I4, kCell, 34, 0, 1},   {55, I4, kCell, 35, 0, 1},   {64, I4, kCell, 36, 0, 1},   {43, I4, kCell, 37, 0, 0},
    {61, I4, kCell, 38, 0, 0},   {62, I4, kCell, 39, 0, 0},   {66, I4, kCell, 40, 0, 0},   {74, I4, kCell, 41, 0, 0},
    {75, I4, kCell, 42, 0, 0},   {44, I4, kCell, 43, 0, 1},   {46, I4, kCell, 44, 0, 0},   {50, I4, kCell, 45, 0, 0},
    {51, R8, kWide, 46, 0, 2.0}, {52, R8, kWide, 48, 0, 401769.0},
    {57, I4, kCell, 50, 0, 0},   {58, I4, kCell, 51, 0, 0},   {65, I4, kCell, 52, 0, 0},   {76, I4, kCell, 53, 0, 0},
    {77, I4, kCell, 54, 0, 0},   {78, I4, kCell, 55, 0, 0},   {79, I4, kCell, 56, 0, 0},
};
// clang-format on

}  // namespace

float DisplaySettingsBlock::real(int cell) const
{
    float f = 0;
    // A cell holds a raw bit pattern, so the float is copied bit for bit; a cast would convert the
    // stored number instead. The cell index is not checked here.
    std::memcpy(&f, &cells[static_cast<std::size_t>(cell)], sizeof f);
    return f;
}

void DisplaySettingsBlock::setReal(int cell, float value)
{
    std::memcpy(&cells[static_cast<std::size_t>(cell)], &value, sizeof value);
}

double DisplaySettingsBlock::wide(int firstCell) const
{
    double d = 0;
    // The double spans two cells, so firstCell + 1 must lie inside the block as well.
    std::memcpy(&d, &cells[static_cast<std::size_t>(firstCell)], sizeof d);
    return d;
}

void DisplaySettingsBlock::setWide(int firstCell, double value)
{
    std::memcpy(&cells[static_cast<std::size_t>(firstCell)], &value, sizeof value);
}

DisplaySettingsBlock DisplaySettingsBlock::startUp()
{
    DisplaySettingsBlock b;
    // Cells 0 to 5 are the block's floats and feed slots 0, 1, 2, 7, 23 and 31. These values
    // differ from the table's defaults: cell 0 starts at 2.0 here but becomes 5.0 through
    // GetDefaultDisplaySettings.
    const float reals[6] = {2.0f, 30.0f, 30.0f, 30.0f, 1.0f, 5.0f};
    for (int i = 0; i < 6; ++i) b.setReal(i, reals[i]);
    return b;
}

void MapView::SetDisplayParameters(const DisplaySettingsBlock& block)
{
    // Held over the whole loop, so a reader that takes mutex_ sees the slots of one block and not
    // a mix of two.
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kDisplayParameterCount; ++i) {
        const SlotSpec& spec = kSlots[i];
        DisplayParameterSlot& slot = params_[static_cast<std::size_t>(i)];
        slot.id = spec.id;
        slot.type = spec.type;
        switch (spec.source) {
        // The slot's type decides how the cell's bits are read, so a row's type and the way its
        // cell was written must agree.
        case kCell: slot.value = spec.type == R4 ? block.real(spec.cell) : block.integer(spec.cell); break;
        case kWide: slot.value = block.wide(spec.cell); break;
        // The block carries no date. Slot 13 falls back to 0 here until UpdateDateParameter fills
        // it.
        case kDate: slot.value = 0.0; break;
        case kFixed: slot.value = spec.fixed; break;
        }
    }
}

void MapView::SetDisplaySettings(const DisplaySettingsBlock& block)
{
    BeginUpdate();
    // Takes and releases mutex_ by itself, so the lock is no longer held when EndUpdate runs.
    SetDisplayParameters(block);
    EndUpdate();
}

void MapView::GetDefaultDisplaySettings(DisplaySettingsBlock& block)
{
    for (const SlotSpec& spec : kSlots) {
        if (spec.source == kCell) {
            if (spec.type == R4)
                block.setReal(spec.cell, static_cast<float>(spec.byDefault));
            else
                block.setInteger(spec.cell, static_cast<std::int32_t>(spec.byDefault));
        } else if (spec.source == kWide) {
            block.setWide(spec.cell, spec.byDefault);
        }
    }
}

HRESULT MapView::SetDisplayParameter(int slot, const QVariant& value)
{
    if (slot < 0 || slot >= kDisplayParameterCount) return E_INVALIDARG;
    bool ok = false;
    double v = 0;
    // The type comes from the fixed table and not from params_, so the conversion does not depend
    // on a block having been applied before.
    if (kSlots[slot].type == I4) {
        v = value.toInt(&ok);
    } else {
        v = value.toDouble(&ok);
        // Rounds to float precision, so the slot holds the same number it would get from a block's
        // float cell.
        if (ok && kSlots[slot].type == R4) v = static_cast<float>(v);
    }
    if (!ok) return kTypeMismatch;
    {
        std::lock_guard lock(mutex_);
        // Id and type are written along with the value, which leaves the slot complete even if
        // SetDisplayParameters has not run.
        params_[static_cast<std::size_t>(slot)].id = kSlots[slot].id;
        params_[static_cast<std::size_t>(slot)].type = kSlots[slot].type;
        params_[static_cast<std::size_t>(slot)].value = v;
    }
    // Slot 5 also switches the drawing symbolization by name: a non-zero value selects Simpsym,
    // zero selects Fullsym. A symbolization with another name is left alone.
    if (slot == 5) {
        if (auto drawing = drawingSymbolization()) {
            auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(drawing);
            if (!info) return S_FALSE;
            const std::string name = info->name();
            if (name == "Fullsym" || name == "Simpsym") info->setName(v != 0 ? "Simpsym" : "Fullsym");
        }
    }
    BeginUpdate();
    EndUpdate();
    return S_OK;
}

HRESULT MapView::GetDisplayParameter(int slot, QVariant* out) const
{
    if (!out || slot < 0 || slot >= kDisplayParameterCount) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const auto& p = params_[static_cast<std::size_t>(slot)];
    // Integer slots come out as a 32-bit integer; both real types come out as a double.
    if (p.type == I4)
        *out = QVariant(static_cast<std::int32_t>(p.value));
    else
        *out = QVariant(p.value);
    return S_OK;
}

double MapView::displayParameter(int slot) const
{
    if (slot < 0 || slot >= kDisplayParameterCount) return 0;
    std::lock_guard lock(mutex_);
    return params_[static_cast<std::size_t>(slot)].value;
}

std::array<DisplayParameterSlot, kDisplayParameterCount> MapView::displayParameters() const
{
    std::lock_guard lock(mutex_);
    return params_;
}

std::int32_t MapView::UpdateDateParameter()
{
    std::lock_guard lock(mutex_);
    // A set FixedDate is handed back to the caller, and the slot itself is zeroed.
    if (FixedDate) {
        params_[13].value = 0.0;
        return FixedDate;
    }
    // A variant date: days since 30 December 1899, local time.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate epoch(1899, 12, 30);
    // Whole days plus the elapsed part of today, with 86400000 milliseconds to a day: noon on 1
    // January 1900 gives 2 + 0.5 = 2.5.
    const double days = static_cast<double>(epoch.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
    params_[13].value = days;
    return 1;
}

}  // namespace chart
