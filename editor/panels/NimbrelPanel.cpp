#include "editor/panels/NimbrelPanel.h"

#include "editor/panels/ValueText.h"

#include "editor/panels/PanelSupport.h"

using panels::toInt;

namespace
{
const std::array<const char*, NimbrelPanel::numKnobs> knobNames {"pre_delay", "decay",   "reverse", "vibe",
                                                                 "damping",   "low_cut", "mix",     "high_cut"};
} // namespace

NimbrelPanel::NimbrelPanel (Board& owner) : PXPanel (owner, 5, AssetId::faceNimbrel)
{
    setName ("Nimbrel");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        knob.setName (knobNames[i]);
        knob.setDisabledLook();
        panels::setUpKnobLabel (knob, knobLabels[i], knobNames[i], 17.786667f, juce::Colour (0xff3f3f3f),
                                i == preDelay || i == decay ? 20.0f : 8.0f);
    }

    knobs[preDelay].formatter = [] (float v, float, float) { return ValueText::withUnit (v, 0, "ms"); };
    knobs[decay].formatter = [] (float v, float, float) { return ValueText::withUnit (v, 2, "s"); };
    for (auto k : {reverse, damping, mix})
    {
        knobs[(size_t) k].formatter = [] (float v, float, float) { return ValueText::withUnit (v * 100.0f, 0, "%"); };
        knobs[(size_t) k].parser = [] (float n, float, float) { return n / 100.0f; };
    }
    knobs[vibe].formatter = [] (float v, float min, float max)
    { return ValueText::withUnit (max > min ? (v - min) * 100.0f / (max - min) : 0.0f, 0, "%"); };
    knobs[vibe].parser = [] (float n, float min, float max) { return min + (max - min) * n / 100.0f; };
    for (auto k : {lowCut, highCut})
        knobs[(size_t) k].formatter = [] (float v, float, float) { return ValueText::withUnit (v, 0, "hz"); };

    knobLabels[vibe].gap = 18.0f;
    knobs[preDelay].setStepLabels ({"0ms", "35", "90", "160", "250", "360", "500ms"});
    knobs[decay].setStepLabels ({"0.1s", "1s", "3", "5", "8", "12", "18s"});
    knobs[vibe].setStepLabels ({"plate", "", "", "", "", "", "hall"});
    knobs[reverse].setStyle (2);
    knobs[vibe].setStyle (4);

    bypassButton.blinksWhenOn = true;
    bypassButton.startBlinking();
    addAndMakeVisible (bypassButton);
}

void NimbrelPanel::resized()
{
    const int w = getWidth(), a = w / 2;
    auto& k = knobs;
    auto& l = knobLabels;

    k[preDelay].setBounds (a - 120, 9, 120, 120);
    k[decay].setBounds (a, k[preDelay].getY(), 120, 120);
    k[reverse].setBounds (toInt (a - 32 - 64 - 19.626667), toInt (l[decay].getBottom() + 4.906667), 64, 64);
    k[vibe].setBounds (a - 60, k[reverse].getY() - 36, 120, 120);
    k[damping].setBounds (toInt (a + 32 + 19.626667), k[reverse].getY(), 64, 64);
    k[lowCut].setBounds (l[reverse].getX(), l[damping].getBottom() + 8, 64, 64);
    k[mix].setBounds (a - 32, k[lowCut].getY() + 8, 64, 64);
    k[highCut].setBounds (k[damping].getX(), k[lowCut].getY(), 64, 64);
    bypassButton.setBounds (toInt (w / 2 - 27.5), 310, 55, 40);
}

void NimbrelPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    if (unit == nullptr)
        return;
    for (size_t i = 0; i < knobs.size(); ++i)
        panels::bind (knobs[i], *unit, knobNames[i]);
    panels::bind (bypassButton, *unit, "bypass");
}

void NimbrelPanel::unbindFromNode()
{
    for (auto& knob : knobs)
        knob.detachFromParameter();
    bypassButton.detachFromParameter();
}
