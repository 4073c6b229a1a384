#pragma once

#include "editor/panels/ScopePanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "units/modulation/AdsrNode.h"

#include <array>

// The "Adsr" unit's panel, two slots wide: the "in" jack at the top, the
// threshold and curve knobs, a scope of the envelope with the unit's emblem,
// the attack, decay, sustain and release knobs, and the "out" jack at the
// bottom.
class AdsrPanel : public ScopePanel
{
public:
    explicit AdsrPanel (Board& board);

    void resized() override;

private:
    // One knob per parameter, indexed by the unit's enum.
    std::array<KRKnob, AdsrNode::numParameters> knobs;
    std::array<KRLabel, AdsrNode::numParameters> knobLabels;
    std::array<KRJack, 2> jacks; // in, out
    std::array<KRLabel, 2> jackLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdsrPanel)
};
