/*
 * Holds the slot table that gives the value type of each engine id, and the constructor that seeds
 * a new parameter block. Ids the constructor leaves alone stay unset, so a getter returns its own
 * fallback for them.
 */
#include "chartengine/portrayal/display_params.h"

namespace chartengine {

namespace {
constexpr ParamType R4 = ParamType::R4;
constexpr ParamType R8 = ParamType::R8;
constexpr ParamType I4 = ParamType::I4;
}  // namespace

// A slot's position is not its id: both run alike from 0 to 27, but slot 28 holds id 37. Read the
// id field.
const std::array<DisplayParameterSlot, kDisplayParameterCount> kDisplayParameterSlots = {{
    {0, R4},  {1, R4},  {2, R4},  {3, I4},  {4, I4},  {5, I4},  {6, I4},  {7, R4},  {8, I4},  {9, I4},
    {10, I4}, {11, I4}, {12, I4}, {13, R8}, {14, I4}, {15, I4}, {16, I4}, {17, I4}, {18, I4}, {19, I4},
    {20, I4}, {21, I4}, {22, I4}, {23, R4}, {24, I4}, {25, I4}, {26, I4}, {27, I4}, {37, I4}, {39, I4},
    {40, I4}, {31, R4}, {32, I4}, {33, I4}, {34, I4}, {41, I4}, {49, I4}, {60, I4}, {54, I4}, {55, I4},
    {64, I4}, {43, I4}, {61, I4}, {62, I4}, {66, I4}, {74, I4}, {75, I4}, {44, I4}, {46, I4}, {50, I4},
    {51, R8}, {52, R8}, {57, I4}, {58, I4}, {65, I4}, {76, I4}, {77, I4}, {78, I4}, {79, I4},
}};

DisplayParameters::DisplayParameters()
{
    set(param::kShallowContour, 2.0);
    set(param::kSafetyContour, 30.0);
    set(param::kDeepContour, 30.0);
    set(param::kSafetyDepth, 30.0);
    set(param::kDisplayCategory, 2);
    set(param::kTextShown, 1);
    set(param::kSizeFactor, 1.0);
    set(param::kLightDescriptions, 1);
}

}  // namespace chartengine
