/*
 * Creates the reverb panel's knobs, captions and bypass switch from the unit's parameter
 * declarations and lays them out around the panel's vertical centre line. Knob i shows parameter i
 * of NimbrelNode's enum. Each control is declared through addKnob or addButton, so
 * PXPanel::bindToNode can attach it by name later. resized places later controls from the
 * positions of earlier ones, so the order of its calls matters.
 */
#include "editor/panels/NimbrelPanel.h"

#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"

using panels::toInt;
using Parameter = NimbrelNode::Parameter;

NimbrelPanel::NimbrelPanel (Board& owner) : PXPanel (owner, NimbrelNode::kindName)
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& parameter = NimbrelNode::parameter ((Parameter) i);
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        knob.setName (parameter.name);
        knob.setDisabledLook();
        addKnob (knob, parameter);
        // Pre-delay and decay, the two large knobs of the top row, get a caption gap of 20, every
        // other knob 8; vibe's gap is then changed to 18 below.
        panels::setUpKnobLabel (knob, knobLabels[i], parameter.name, layout::knobCaptionHeight, juce::Colour (0xff3f3f3f),
                                i == NimbrelNode::preDelay || i == NimbrelNode::decay ? 20.0f : 8.0f);
    }

    knobLabels[NimbrelNode::vibe].gap = 18.0f;
    knobs[NimbrelNode::reverse].setStyle (2);
    knobs[NimbrelNode::vibe].setStyle (4);

    bypassButton.blinksWhenOn = true;
    bypassButton.startBlinking();
    addAndMakeVisible (bypassButton);
    addButton (bypassButton, NimbrelNode::parameter (NimbrelNode::bypass));
}

void NimbrelPanel::resized()
{
    using namespace layout;
    const int w = getWidth(), a = w / 2;
    auto& k = knobs;
    auto& l = knobLabels;

    k[NimbrelNode::preDelay].setBounds (a - 120, 9, 120, 120);
    k[NimbrelNode::decay].setBounds (a, k[NimbrelNode::preDelay].getY(), 120, 120);
    // Reverse sits under decay's caption, left of centre: for a panel 278 wide (a = 139) its x is
    // toInt (139 - 32 - 64 - 19.626667), about 23.
    k[NimbrelNode::reverse].setBounds (toInt (a - 32 - 64 - 19.626667), toInt (l[NimbrelNode::decay].getBottom() + 4.906667), 64,
                                       64);
    // Vibe is 120 wide, centred on a, and raised 36 above the row that reverse and damping share.
    k[NimbrelNode::vibe].setBounds (a - 60, k[NimbrelNode::reverse].getY() - 36, 120, 120);
    k[NimbrelNode::damping].setBounds (toInt (a + 32 + 19.626667), k[NimbrelNode::reverse].getY(), 64, 64);
    k[NimbrelNode::lowCut].setBounds (l[NimbrelNode::reverse].getX(), l[NimbrelNode::damping].getBottom() + 8, 64, 64);
    k[NimbrelNode::mix].setBounds (a - 32, k[NimbrelNode::lowCut].getY() + 8, 64, 64);
    k[NimbrelNode::highCut].setBounds (k[NimbrelNode::damping].getX(), k[NimbrelNode::lowCut].getY(), 64, 64);
    // The bypass switch is centred on the panel at a fixed y of 310.
    bypassButton.setBounds (toInt (w / 2 - bypassWidth / 2.0), 310, bypassWidth, bypassHeight);
}
