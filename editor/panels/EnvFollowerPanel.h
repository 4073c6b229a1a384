#pragma once

#include "editor/panels/ScopePanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "units/modulation/EnvFollowerNode.h"
#include "kit/KRStateButton.h"

#include <array>

// The "EnvFollower" unit's panel, two slots wide: a scope of the envelope at
// the top, the attack, release, low cut, high cut and amount knobs, the
// side-chain lever and the "out" jack at the bottom.
class EnvFollowerPanel : public ScopePanel
{
public:
    explicit EnvFollowerPanel (Board& board);

    void resized() override;

private:
    // attack, release, low cut ("hp_cutoff"), high cut ("lp_cutoff"), amount
    std::array<KRKnob, 5> knobs;
    std::array<KRLabel, 5> knobLabels;
    KRJack jack;
    KRLabel jackLabel;
    KRStateButton sidechainButton {4, AssetId::leverTwoWay};
    KRLabel sidechainLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerPanel)
};
