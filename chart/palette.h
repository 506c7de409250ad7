// A palette of the chart manager: the distinct colours of all colour tables
// of the symbolizations for one scheme, in the order first met.  Scenes are
// 32-bit, so a palette is a plain colour table of any length; the
// generation counter tells a view that holds a palette whether it is the
// latest one built.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace chart {

struct Palette {
    std::vector<std::uint32_t> colours;  // 0x00BBGGRR
    std::uint64_t generation = 0;
    std::int32_t scheme = 0;

    // The index of a colour, or -1.
    int indexOf(std::uint32_t colour) const
    {
        for (std::size_t i = 0; i < colours.size(); ++i)
            if (colours[i] == colour) return static_cast<int>(i);
        return -1;
    }
};
using PalettePtr = std::shared_ptr<const Palette>;

}  // namespace chart
