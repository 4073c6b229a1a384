#pragma once

#include "editor/panels/PXPanel.h"

// A unit's panel with its face and no controls of its own: the panel of
// every kind that has no panel class yet.
class GenericPanel : public PXPanel
{
public:
    GenericPanel (Board& owner, int typeIndex);
};
