#pragma once

#include "editor/panels/ScopePanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "units/modulation/RegulatorNode.h"
#include "kit/KRStateButton.h"

#include <array>

// The "Regulator" unit's panel, two slots wide: the "in" jack at the top, a
// scope of the unit's output, the dim, remap and invert levers, the quantize
// and gain knobs, and the "out" jack at the bottom.
class RegulatorPanel : public ScopePanel
{
public:
    explicit RegulatorPanel (Board& board);

    void resized() override;

private:
    std::array<KRKnob, 2> knobs; // quantize, gain
    std::array<KRLabel, 2> knobLabels;
    std::array<KRJack, 2> jacks; // in, out
    std::array<KRLabel, 2> jackLabels;
    KRStateButton dimButton {4, AssetId::leverTwoWay};
    KRStateButton invertButton {4, AssetId::leverTwoWay};
    KRStateButton remapButton {6, AssetId::leverThreeWay};
    std::array<KRLabel, 4> buttonLabels; // dim, invert, bipolar, rectify

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegulatorPanel)
};
