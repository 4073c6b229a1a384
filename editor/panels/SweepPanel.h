#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"
#include "units/audio/SweepNode.h"

// The "Sweep" unit's panel, three slots wide: cutoff, resonance, drive and
// gain knobs, the filter type and slope levers, the bypass lamp, and the
// modulation inputs of cutoff, resonance and drive across the top.
class SweepPanel : public PXPanel
{
public:
    explicit SweepPanel (Board& board);

    void resized() override;

private:
    KRKnob cutoff, resonance, drive, gain;
    KRJack cutoffJack, resonanceJack, driveJack;
    KRLabel cutoffLabel, resonanceLabel, driveLabel, gainLabel;
    KRLabel hpLabel, bpLabel, lpLabel, slope24Label, slope12Label;
    KRLabel cutoffJackLabel, resonanceJackLabel, driveJackLabel;
    KRStateButton type {6, AssetId::leverThreeWay}, slope {4, AssetId::leverTwoWay}, bypass {4, AssetId::bypass};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepPanel)
};
