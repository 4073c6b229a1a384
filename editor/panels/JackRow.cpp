/*
 * Centres the middle jack at y 13 and puts the side jacks about 34.3 pixels beyond it on each
 * side, each with a caption overlapping its bottom. For a width of 300, the middle x is 134, the
 * left jack is at (67.65) = 67 and the right one is at (200.35) = 200.
 */
#include "editor/panels/JackRow.h"

namespace
{
int at (double v) { return (int) v; }
} // namespace

void layoutJackRow (const std::array<KRJack*, 3>& jacks, const std::array<KRLabel*, 3>& labels, int panelWidth)
{
    auto& middle = *jacks[1];
    middle.setBounds (panelWidth / 2 - 16, 13, 32, 32);
    labels[1]->setBounds (at (middle.getX() - 14.72), at (middle.getBottom() - 4.906667), 61, 17);
    jacks[0]->setBounds (at (middle.getX() - 32 - 34.346667), middle.getY(), 32, 32);
    jacks[2]->setBounds (at (middle.getRight() + 34.346667), middle.getY(), 32, 32);
    for (int i : {0, 2})
        labels[(size_t) i]->setBounds (at (jacks[(size_t) i]->getX() - 14.106667), at (jacks[(size_t) i]->getBottom() - 4.906667),
                                       60, 17);
}
