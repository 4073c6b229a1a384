#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"
#include "units/audio/KalMuroNode.h"

#include <array>

// "kalMuro", the vocoder: the band count in the middle, clarity, nasal,
// formant and mix below it, attack and release on the left, the carrier and
// band gains on the right; the modern/retro and noise/side-chain levers; the
// nasal and formant modulation inputs; bypass.
class KalMuroPanel : public PXPanel
{
public:
    using Parameter = KalMuroNode::Parameter;

    explicit KalMuroPanel (Board& board);
    ~KalMuroPanel() override;

    void resized() override;

    // The parameters of the knobs, in the order of knobs.
    static constexpr std::array<Parameter, 11> knobParameters {
        KalMuroNode::numBandsParam, KalMuroNode::clarityParam, KalMuroNode::nasalParam,   KalMuroNode::formantParam,
        KalMuroNode::mixParam,      KalMuroNode::attackParam,  KalMuroNode::releaseParam, KalMuroNode::carrierGainParam,
        KalMuroNode::lowGainParam,  KalMuroNode::midGainParam, KalMuroNode::highGainParam};

    // The knob of a parameter and its label.
    KRKnob& knob (Parameter p) const { return *getKnobOf (p); }
    KRLabel& knobLabel (Parameter p) const { return *knob (p).getLabel(); }

    std::array<KRKnob, knobParameters.size()> knobs;
    std::array<KRLabel, knobParameters.size()> knobLabels;
    KRStateButton retroSelector {4, AssetId::leverTwoWay};
    KRStateButton sourceSelector {4, AssetId::leverTwoWay};
    KRLabel noiseLabel, scLabel; // source: state 0, state 1
    KRLabel modernLabel, retroLabel; // retro: state 0, state 1
    std::array<KRJack, 2> jacks;
    std::array<KRLabel, 2> jackLabels;
    KRStateButton bypassButton {4, AssetId::bypass};
};
