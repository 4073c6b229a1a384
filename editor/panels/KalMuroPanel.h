#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"

#include <array>

// "kalMuro", the vocoder: the band count in the middle, clarity, nasal,
// formant and mix below it, attack and release on the left, the carrier and
// band gains on the right; the modern/retro and noise/side-chain levers; the
// nasal and formant modulation inputs; bypass.
class KalMuroPanel : public PXPanel
{
public:
    explicit KalMuroPanel (Board& board);
    ~KalMuroPanel() override;

    void resized() override;
    void bindToNode (NodeBase* unit) override;
    void unbindFromNode() override;

    // The band counts of the band-count knob's five steps.
    static constexpr std::array<int, 5> bandCounts {8, 12, 16, 24, 32};
    // The step of a typed band count; a number not in the list keeps the
    // current step.
    static float bandStepFor (float typed, float currentStep);

    enum Knob
    {
        numBands,
        clarity,
        nasal,
        formant,
        mix,
        attack,
        release,
        carrierGain,
        lowGain,
        midGain,
        highGain,
        numKnobs
    };

    std::array<KRKnob, numKnobs> knobs;
    std::array<KRLabel, numKnobs> knobLabels;
    KRStateButton retroSelector {4, AssetId::leverTwoWay};
    KRStateButton sourceSelector {4, AssetId::leverTwoWay};
    KRLabel noiseLabel, scLabel; // source: state 0, state 1
    KRLabel modernLabel, retroLabel; // retro: state 0, state 1
    std::array<KRJack, 2> jacks;
    std::array<KRLabel, 2> jackLabels;
    KRStateButton bypassButton {4, AssetId::bypass};
};
