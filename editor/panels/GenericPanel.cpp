#include "editor/panels/GenericPanel.h"

#include "engine/Constants.h"

GenericPanel::GenericPanel (Board& owner, int typeIndex)
    : PXPanel (owner, getUnitInfo (unitNames[(size_t) typeIndex]).width, faceAssetFor (typeIndex))
{
    setName (unitNames[(size_t) typeIndex]);
}
