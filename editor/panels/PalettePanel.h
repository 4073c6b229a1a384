#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRDrawableButton.h"
#include "kit/KRDrawableComponent.h"
#include "kit/KRJack.h" // KRKnob keeps a safe pointer to its modulation jack
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"
#include "kit/LevelMeter.h"
#include "units/audio/PaletteNode.h"

#include <array>

// "Palette", the six-band equaliser: four rows of frequency and gain knobs
// (low band at the bottom) with their filter-shape pictures between them,
// shelf-or-bell toggles for the outer bands, the low and high cuts on the
// left, makeup gain over a meter of the output on the right, bypass. The band
// and cut knobs always show their value.
class PalettePanel : public PXPanel
{
public:
    explicit PalettePanel (Board& board);

    void resized() override;
    void bindToNode (NodeBase* unit) override;
    void unbindFromNode() override;
    void refreshMeters() override;

    using Parameter = PaletteNode::Parameter;

    // The parameters of the knobs, in the order of knobs: the low cut, the
    // four bands' frequency and gain from the bottom row up, the high cut,
    // makeup.
    static constexpr std::array<Parameter, 11> knobParameters {
        PaletteNode::lcfFreq,    PaletteNode::lowFreq,     PaletteNode::lowGain,     PaletteNode::lowMidFreq,
        PaletteNode::lowMidGain, PaletteNode::highMidFreq, PaletteNode::highMidGain, PaletteNode::highFreq,
        PaletteNode::highGain,   PaletteNode::hcfFreq,     PaletteNode::makeup};

    // The knob of a parameter and its label.
    KRKnob& knob (Parameter p) const { return *getKnobOf (p); }
    KRLabel& knobLabel (Parameter p) const { return *knob (p).getLabel(); }

    std::array<KRKnob, knobParameters.size()> knobs;
    std::array<KRLabel, knobParameters.size()> knobLabels;
    KRDrawableButton lowTypeButton, highTypeButton;
    KRStateButton bypassButton {4, AssetId::bypass};
    LevelMeter meter {false};
    // Two bells (low-mid, high-mid), the low-cut and the high-cut slope.
    KRDrawableComponent lowMidBell, highMidBell, lowCutPicture, highCutPicture;

private:
    PaletteNode* paletteUnit = nullptr;
};
