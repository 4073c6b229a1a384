#pragma once

#include "editor/panels/JackRow.h"
#include "editor/panels/PXPanel.h"
#include "kit/KRStateButton.h"

// The panel of the "Charger" saturator on its amber face: drive, warmth,
// sag, volume and mix drawn dark, the bypass lamp and three modulation
// inputs (drive, warmth, sag).
class ChargerPanel : public PXPanel
{
public:
    explicit ChargerPanel (Board& board);
    ~ChargerPanel() override;

    void resized() override;
    void bindToNode (NodeBase* node) override;
    void unbindFromNode() override;
    KRJack* findJackAt (KRJack* draggedJack, juce::Point<int> position, bool released) override;
    void clearJackHighlights() override { jackRow.clearHighlights(); }
    void rescanConnectedJacks() override;
    void disconnectAllJacks() override { jackRow.disconnectAll(); }
    void timerCallback (int timerID) override;

    KRKnob& getKnob (const juce::String& name);

private:
    void jackConnected (KRJack* input, KRJack* source) override;
    void jackDisconnected (KRJack* jack) override;

    KRKnob drive, warmth, sag, volume, mix;
    KRLabel driveLabel, warmthLabel, sagLabel, volumeLabel, mixLabel;
    KRLabel driveJackLabel, warmthJackLabel, sagJackLabel;
    KRJack driveJack, warmthJack, sagJack;
    KRStateButton bypass {4, AssetId::bypass};
    JackRow jackRow {
        {&driveJack, &warmthJack, &sagJack}, {&driveJackLabel, &warmthJackLabel, &sagJackLabel}, {&drive, &warmth, &sag}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChargerPanel)
};
