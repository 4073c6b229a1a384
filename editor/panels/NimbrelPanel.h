#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h" // KRKnob keeps a safe pointer to its modulation jack
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"
#include "units/audio/NimbrelNode.h"

#include <array>

// "Nimbrel", the reverb: pre-delay, decay and vibe as large knobs in a
// triangle, reverse and damping beside vibe, low cut, mix and high cut below,
// bypass. The face is light, so the scales and labels are dark.
class NimbrelPanel : public PXPanel
{
public:
    explicit NimbrelPanel (Board& board);

    void resized() override;

    // One knob per parameter up to "mix", indexed by the unit's enum.
    std::array<KRKnob, NimbrelNode::bypass> knobs;
    std::array<KRLabel, NimbrelNode::bypass> knobLabels;
    KRStateButton bypassButton {4, AssetId::bypass};
};
