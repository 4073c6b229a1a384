#pragma once

#include "editor/panels/JackRow.h"
#include "editor/panels/PXPanel.h"
#include "kit/KRKnob.h"
#include "kit/KRStateButton.h"
#include "units/audio/ChargerNode.h"

// The panel of the "Charger" saturator on its amber face: drive, warmth,
// sag, volume and mix drawn dark, the bypass lamp and three modulation
// inputs (drive, warmth, sag).
class ChargerPanel : public PXPanel
{
public:
    explicit ChargerPanel (Board& board);

    void resized() override;

    KRKnob& getKnob (const juce::String& name);

private:
    KRKnob drive, warmth, sag, volume, mix;
    KRLabel driveLabel, warmthLabel, sagLabel, volumeLabel, mixLabel;
    KRLabel driveJackLabel, warmthJackLabel, sagJackLabel;
    KRJack driveJack, warmthJack, sagJack;
    KRStateButton bypass {4, AssetId::bypass};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChargerPanel)
};
