#include "editor/UnitPictures.h"

#include "editor/panels/PXPanel.h"
#include "editor/panels/PanelTable.h"
#include "engine/Constants.h"

#include <array>

const juce::Image& getUnitPicture (int typeIndex, Board& board)
{
    static std::array<juce::Image, numUnitKinds> pictures;
    static const juce::Image none;
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return none;

    auto& picture = pictures[(size_t) typeIndex];
    if (picture.isNull())
        if (auto panel = createPanel (typeIndex, board))
        {
            // A panel constructed at its natural size has not laid out its
            // controls yet: setSize calls resized only when the size changes.
            panel->resized();
            picture = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        }
    return picture;
}
