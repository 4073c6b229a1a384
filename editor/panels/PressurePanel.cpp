#include "editor/panels/PressurePanel.h"

#include "editor/panels/ValueText.h"

#include "editor/panels/PanelSupport.h"
#include "units/audio/PressureNode.h"

using panels::toInt;

namespace
{
const std::array<const char*, PressurePanel::numKnobs> knobNames {"threshold", "ratio", "attack", "release", "makeup", "mix"};
const std::array<const char*, PressurePanel::numKnobs> suffixes {"db", ":1", "ms", "ms", "db", "%"};
const juce::Colour labelColour (0xfff0f0f0);
} // namespace

PressurePanel::PressurePanel (Board& owner) : PXPanel (owner, 3, AssetId::facePressure)
{
    setName ("Pressure");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        knob.setName (knobNames[i]);
        knob.setStyle (1);
        panels::setUpKnobLabel (knob, knobLabels[i], knobNames[i], 17.786667f, labelColour, 8.0f);
        const juce::String suffix (suffixes[i]);
        if (i == mix)
            knob.formatter = [suffix] (float v, float, float) { return ValueText::withUnit (v * 100.0f, 0, suffix); };
        else
            knob.formatter = [suffix] (float v, float, float) { return ValueText::withUnit (v, 1, suffix); };
    }
    knobs[mix].parser = [] (float n, float, float) { return n / 100.0f; };

    for (auto [label, text, height] : {std::tuple {&scLabel, "sc", 17.786667f}, std::tuple {&lpfLabel, "lpf", 14.106667f}})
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
    grLabel.setup ("GR", 15.333333f, juce::Colour (0xffd0d0d0), 8.0f, juce::Justification::centred);

    for (auto* c : std::initializer_list<juce::Component*> {&bypassButton, &grMeter, &grLabel, &sidechainButton, &lpfButton})
        addAndMakeVisible (c);
}

void PressurePanel::resized()
{
    const int a = getWidth() / 2;
    int y = 22;
    for (size_t i = 0; i < knobs.size(); i += 2)
    {
        knobs[i].setBounds (toInt (a - 19.626667 - 64), y, 64, 64);
        knobs[i + 1].setBounds (toInt (a + 19.626667), y, 64, 64);
        y = toInt (y + 81.173333);
    }

    bypassButton.setBounds (toInt (a - 27.5), 285, 55, 40);
    grMeter.setBounds (toInt (a - 9.813333), 22, 22, toInt (y - 14.72));
    grLabel.setBounds (toInt (grMeter.getX() - 12.266667), toInt (grMeter.getY() - 7.973333),
                       toInt (grMeter.getWidth() + 24.533333), 15);

    const auto placeLever = [y] (KRStateButton& lever, const KRKnob& knob, KRLabel& caption)
    {
        lever.setBounds (knob.getX() + knob.getWidth() / 2 - 16, toInt (y + 12.88), 32, 36);
        caption.setBounds (lever.getX() - 4, toInt (lever.getY() - 15.333333), 40, 15);
    };
    placeLever (sidechainButton, knobs[threshold], scLabel);
    placeLever (lpfButton, knobs[ratio], lpfLabel);
}

void PressurePanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    pressureUnit = dynamic_cast<PressureNode*> (unit);
    if (unit == nullptr)
        return;
    for (size_t i = 0; i < knobs.size(); ++i)
        panels::bind (knobs[i], *unit, knobNames[i]);
    panels::bind (sidechainButton, *unit, "sidechain");
    panels::bind (lpfButton, *unit, "use_lpf");
    panels::bind (bypassButton, *unit, "bypass");
    startMeterTimer();
}

void PressurePanel::unbindFromNode()
{
    for (auto& knob : knobs)
        knob.detachFromParameter();
    bypassButton.detachFromParameter();
    sidechainButton.detachFromParameter();
    lpfButton.detachFromParameter();
    stopMeterTimer();
}

void PressurePanel::refreshMeters()
{
    if (pressureUnit == nullptr)
        return;
    if (pressureUnit->getNumChannels() < 2)
        grMeter.setLevels (pressureUnit->getGainReduction (0), -100.0f, true, false);
    else
    {
        const float left = pressureUnit->getGainReduction (0);
        grMeter.setLevels (left, pressureUnit->getGainReduction (1), false, false);
    }
}
