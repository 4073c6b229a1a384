/*
 * Builds and lays out the compressor's panel. The constructor adds one knob and caption per
 * parameter up to mix, the two lever captions, the gain-reduction meter and the three buttons, and
 * binds each control to its parameter. resized places the knobs in pairs down two columns, then
 * derives the meter's height and the levers' row from where the last row ended. Binding keeps a
 * typed pointer to the unit and starts the meter timer, and refreshMeters reads the unit's gain
 * reduction into the meter.
 */
#include "editor/panels/PressurePanel.h"

#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"

using panels::toInt;

namespace
{
const juce::Colour labelColour (0xfff0f0f0);
} // namespace

PressurePanel::PressurePanel (Board& owner) : PXPanel (owner, PressureNode::kindName)
{
    // Index i is cast straight to the unit's parameter enum, so knob i always shows parameter i;
    // the array size mix + 1 keeps the two in step.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& parameter = PressureNode::parameter ((PressureNode::Parameter) i);
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        knob.setName (parameter.name);
        knob.setStyle (1);
        addKnob (knob, parameter);
        panels::setUpKnobLabel (knob, knobLabels[i], parameter.name, layout::knobCaptionHeight, labelColour, 8.0f);
    }

    // The tuples are copied, but the label entry is a pointer, so setup reaches the member label
    // itself.
    for (auto [label, text, height] :
         {std::tuple {&scLabel, "sc", layout::knobCaptionHeight}, std::tuple {&lpfLabel, "lpf", layout::smallCaptionHeight}})
    {
        addAndMakeVisible (label);
        label->setup (text, height, labelColour, 8.0f, juce::Justification::centred);
    }

    grMeter.setRange (-20.0f, 0.0f);
    grMeter.setVertical (true);
    grMeter.setColumnGap (3.0f);
    grMeter.setReleaseFactor (0.3f);

    bypassButton.blinksWhenOn = true;
    bypassButton.startBlinking();
    grLabel.setup ("GR", layout::leverCaptionHeight, juce::Colour (0xffd0d0d0), 8.0f, juce::Justification::centred);

    // These are added after the knobs, so they come later in the child order.
    for (auto* c : std::initializer_list<juce::Component*> {&bypassButton, &grMeter, &grLabel, &sidechainButton, &lpfButton})
        addAndMakeVisible (c);
    addButton (sidechainButton, PressureNode::parameter (PressureNode::sidechain));
    addButton (lpfButton, PressureNode::parameter (PressureNode::useLpf));
    addButton (bypassButton, PressureNode::parameter (PressureNode::bypass));
}

void PressurePanel::resized()
{
    const int a = getWidth() / 2;
    int y = 22;
    // Two knobs per row: i goes left of centre and i + 1 right of it, so the loop relies on an
    // even knob count.
    for (size_t i = 0; i < knobs.size(); i += 2)
    {
        knobs[i].setBounds (toInt (a - 19.626667 - 64), y, 64, 64);
        knobs[i + 1].setBounds (toInt (a + 19.626667), y, 64, 64);
        // Each row is 81.17 px below the last, truncated: with three rows y goes 22, 103, 184 and
        // ends at 265, the top of the space below the knobs.
        y = toInt (y + 81.173333);
    }

    bypassButton.setBounds (toInt (a - layout::bypassWidth / 2.0), 285, layout::bypassWidth, layout::bypassHeight);
    // The meter runs from the first row's top down to 14.72 above the final y; y = 265 gives toInt
    // (250.28) = 250 px of height.
    grMeter.setBounds (toInt (a - 9.813333), 22, 22, toInt (y - 14.72));
    grLabel.setBounds (toInt (grMeter.getX() - 12.266667), toInt (grMeter.getY() - 7.973333),
                       toInt (grMeter.getWidth() + 24.533333), 15);

    // y is captured after the loop, so each lever sits about 13 px below the last knob row,
    // centred under its knob, with its 40-wide caption 15 px above it.
    const auto placeLever = [y] (KRStateButton& lever, const KRKnob& knob, KRLabel& caption)
    {
        lever.setBounds (knob.getX() + knob.getWidth() / 2 - 16, toInt (y + 12.88), 32, 36);
        caption.setBounds (lever.getX() - 4, toInt (lever.getY() - 15.333333), 40, 15);
    };
    placeLever (sidechainButton, knobs[PressureNode::threshold], scLabel);
    placeLever (lpfButton, knobs[PressureNode::ratio], lpfLabel);
}

void PressurePanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    // A unit of another class, or null, leaves pressureUnit null, so refreshMeters does nothing
    // even though the timer runs for any non-null unit.
    pressureUnit = dynamic_cast<PressureNode*> (unit);
    if (unit != nullptr)
        startMeterTimer();
}

void PressurePanel::unbindFromNode()
{
    PXPanel::unbindFromNode();
    stopMeterTimer();
}

void PressurePanel::refreshMeters()
{
    if (pressureUnit == nullptr)
        return;
    // With one channel, only channel 0 is read, and -100 is passed as the second level.
    if (pressureUnit->getNumChannels() < 2)
        grMeter.setLevels (pressureUnit->getGainReduction (0), -100.0f, true, false);
    else
    {
        // Only channels 0 and 1 are read, however many channels the unit has.
        const float left = pressureUnit->getGainReduction (0);
        grMeter.setLevels (left, pressureUnit->getGainReduction (1), false, false);
    }
}
