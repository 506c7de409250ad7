// The skins drawn by the program itself: instrument faces for the conning
// and the autopilot panel in a day and a dusk/night variant, their masks
// (white outside the shape) and the wind-arrow pictures.  `tools/skinpack`
// writes them into a pack; tests read them back.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace panels {

inline constexpr int kConningWidth = 280;
inline constexpr int kConningHeight = 553;
inline constexpr int kAutopilotWidth = 137;
inline constexpr int kAutopilotHeight = 370;

// The six entries the panels ask for, with their pictures.
std::vector<std::pair<std::string, QImage>> DefaultSkinPictures();
// Wind arrow of a speed class (0..3) for a colour scheme (0 day, 1 dusk,
// 2 night): 23 x 60 pixels, pointing up, more barbs for a higher class.
QImage WindArrowPicture(int windClass, int scheme);

}  // namespace panels
