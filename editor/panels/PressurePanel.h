#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h" // KRKnob keeps a safe pointer to its modulation jack
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"
#include "kit/LevelMeter.h"
#include "units/audio/PressureNode.h"

#include <array>

// "Pressure", the compressor: six knobs in two columns around a vertical
// gain-reduction meter, the side-chain and detector low-pass levers, bypass.
class PressurePanel : public PXPanel
{
public:
    explicit PressurePanel (Board& board);

    void resized() override;
    void bindToNode (NodeBase* unit) override;
    void unbindFromNode() override;
    void refreshMeters() override;

    // One knob per parameter up to "mix", indexed by the unit's enum.
    std::array<KRKnob, PressureNode::mix + 1> knobs;
    std::array<KRLabel, PressureNode::mix + 1> knobLabels;
    KRLabel grLabel;
    LevelMeter grMeter {true};
    KRStateButton sidechainButton {4, AssetId::leverTwoWay};
    KRStateButton lpfButton {4, AssetId::leverTwoWay};
    KRStateButton bypassButton {4, AssetId::bypass};
    KRLabel scLabel, lpfLabel;

private:
    PressureNode* pressureUnit = nullptr;
};
