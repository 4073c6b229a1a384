#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"
#include "kit/LevelMeter.h"

class GainNode;

// "Gain": pan and gain knobs with their modulation inputs, the polarity
// switch and a horizontal meter of the unit's output level.
class GainPanel : public PXPanel
{
public:
    explicit GainPanel (Board& board);
    ~GainPanel() override;

    void resized() override;
    void bindToNode (NodeBase* unit) override;
    void unbindFromNode() override;
    void refreshMeters() override;

    KRKnob panKnob, gainKnob;
    KRJack panJack, gainJack;
    KRLabel panJackLabel, gainJackLabel, panKnobLabel, gainKnobLabel;
    KRStateButton invertButton {4, AssetId::invert};
    KRLabel invertLabel;
    LevelMeter meter {false};

private:
    GainNode* gainUnit = nullptr;
};
