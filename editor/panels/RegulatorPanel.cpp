#include "editor/panels/RegulatorPanel.h"

#include "editor/panels/PanelSupport.h"

#include "editor/Board.h"
#include "editor/panels/ValueText.h"
#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "engine/PXAudioParameterFloat.h"

#include <cmath>

namespace
{
const juce::Colour textColour (0xfff0f0f0);
constexpr float knobCaptionHeight = 17.173334f;
constexpr float smallCaptionHeight = 14.106667f;
const char* const knobNames[] = {"quantize", "gain"};
const char* const jackNames[] = {"in", "out"};
const char* const buttonCaptions[] = {"dim", "invert", "bipolar", "rectify"};
} // namespace

RegulatorPanel::RegulatorPanel (Board& owner) : PXPanel (owner, 2, faceAssetFor (getUnitTypeIndex ("Regulator")))
{
    setName ("Regulator");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        knob.setName (knobNames[i]);
        panels::setUpKnobLabel (knob, knobLabels[i], knobNames[i], knobCaptionHeight, textColour, 8.0f);
        addAndMakeVisible (knobLabels[i]);
    }
    knobs[0].formatter = quantizeText;
    knobs[0].parser = quantizeFromText;
    knobs[1].formatter = gainText;
    knobs[1].parser = gainFromText;

    for (size_t i = 0; i < buttonLabels.size(); ++i)
    {
        buttonLabels[i].setup (buttonCaptions[i], smallCaptionHeight, textColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (buttonLabels[i]);
    }

    for (size_t i = 0; i < jacks.size(); ++i)
    {
        jackLabels[i].setup (jackNames[i], smallCaptionHeight, textColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (jackLabels[i]);
        addAndMakeVisible (jacks[i]);
    }

    addAndMakeVisible (invertButton);
    addAndMakeVisible (dimButton);
    addAndMakeVisible (remapButton);
    remapButton.setDraggable();

    addAndMakeVisible (monitor);
    setJacks ({&jacks[0], &jacks[1]});
    resized();
}

juce::String RegulatorPanel::quantizeText (float v, float min, float max)
{
    const float range = max - min;
    const float share = range != 0.0f ? (v - min) / range : 0.0f;
    return ValueText::number (ValueText::rounded (share * 100.0f, 0)) + "%";
}

float RegulatorPanel::quantizeFromText (float n, float min, float max) { return min + n / 100.0f * (max - min); }

juce::String RegulatorPanel::gainText (float v, float, float)
{
    return ValueText::number (ValueText::rounded (v * 100.0f, 0)) + "%";
}

float RegulatorPanel::gainFromText (float n, float, float) { return n / 100.0f; }

void RegulatorPanel::resized()
{
    const int w = getWidth(), h = getHeight(), a = w / 2;
    auto& in = jacks[0];
    auto& out = jacks[1];
    auto& [dim, invert, bipolar, rectify] = buttonLabels;

    in.setBounds (a - 16, 0, 32, 32);
    jackLabels[0].setBounds (in.getX(), in.getBottom() - 6, 32, 15);
    out.setBounds (in.getX(), (int) ((float) (h - 32) - 12.266667f), 32, 32);
    jackLabels[1].setBounds (out.getX(), out.getBottom() - 6, 32, 15);
    monitor.setBounds (7, jackLabels[0].getBottom() + 2, juce::jmax (0, w - 14), juce::jmax (0, w - 24));

    dim.setBounds (a - 32 - 14 - 24, monitor.getBottom() + 6, 46, 15);
    dimButton.setBounds (dim.getX() + 7, dim.getBottom(), 32, 36);
    invert.setBounds (a + 24, dim.getY(), 46, 15);
    invertButton.setBounds (invert.getX() + 7, invert.getBottom(), 32, 36);
    bipolar.setBounds (a - 16 - 7, dim.getY(), 46, 15);
    remapButton.setBounds (bipolar.getX() + 7, bipolar.getBottom(), 32, 36);
    rectify.setBounds (bipolar.getX(), remapButton.getBottom() - 6, bipolar.getWidth(), 15);

    knobs[0].setBounds (a - 64, remapButton.getBottom() + 18, 64, 64);
    knobs[1].setBounds (a, knobs[0].getY(), 64, 64);
}

void RegulatorPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    if (unit == nullptr)
        return;

    const std::pair<KRStateButton*, const char*> buttons[] = {
        {&dimButton, "dim"}, {&invertButton, "invert"}, {&remapButton, "remap"}};
    for (auto [button, name] : buttons)
        if (auto* parameter = findHostParameter (name))
            button->attachToParameter (*parameter, false);
    for (size_t i = 0; i < knobs.size(); ++i)
        attachKnob (knobs[i], knobNames[i]);

    monitor.getVisualizer().showFeed (unit->getSignalFeed());
    startMeterTimer();
}

void RegulatorPanel::unbindFromNode()
{
    // The unit may be gone; the visualiser's share of its feed is not.
    monitor.getVisualizer().showFeed (nullptr);
    PXPanel::unbindFromNode();
    for (auto* button : {&invertButton, &dimButton, &remapButton})
        button->detachFromParameter();
    stopMeterTimer();
}

void RegulatorPanel::refreshMeters() { monitor.tick(); }
