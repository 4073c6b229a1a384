#include "editor/panels/AdsrPanel.h"

#include "editor/panels/PanelSupport.h"

#include "editor/Board.h"
#include "editor/panels/ValueText.h"
#include "engine/Constants.h"
#include "engine/NodeBase.h"

namespace
{
const juce::Colour textColour (0xfff0f0f0);
constexpr float knobCaptionHeight = 17.173334f;
constexpr float jackCaptionHeight = 14.106667f;
const char* const knobNames[] = {"threshold", "attack", "decay", "sustain", "release", "curve"};
const char* const jackNames[] = {"in", "out"};

enum Knob
{
    threshold,
    attack,
    decay,
    sustain,
    release,
    curve
};
} // namespace

AdsrPanel::AdsrPanel (Board& owner) : PXPanel (owner, 2, faceAssetFor (getUnitTypeIndex ("Adsr")))
{
    setName ("Adsr");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        knob.setName (knobNames[i]);
        panels::setUpKnobLabel (knob, knobLabels[i], knobNames[i], knobCaptionHeight, textColour, 8.0f);
        addAndMakeVisible (knobLabels[i]);
    }
    knobs[threshold].formatter = thresholdText;
    knobs[attack].formatter = timeText;
    knobs[decay].formatter = timeText;
    knobs[sustain].formatter = sustainText;
    knobs[sustain].parser = sustainFromText;
    knobs[release].formatter = timeText;
    knobs[curve].formatter = curveText;

    for (size_t i = 0; i < jacks.size(); ++i)
    {
        addAndMakeVisible (jacks[i]);
        jackLabels[i].setup (jackNames[i], jackCaptionHeight, textColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (jackLabels[i]);
    }

    addAndMakeVisible (monitor);
    monitor.setOverlayImage();
    setJacks ({&jacks[0], &jacks[1]});
    resized();
}

juce::String AdsrPanel::thresholdText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 2)); }

juce::String AdsrPanel::timeText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 1)) + "ms"; }

juce::String AdsrPanel::sustainText (float v, float, float)
{
    return ValueText::number (ValueText::rounded (v * 100.0f, 0)) + "%";
}

float AdsrPanel::sustainFromText (float n, float, float) { return n / 100.0f; }

juce::String AdsrPanel::curveText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 1)); }

void AdsrPanel::resized()
{
    const int h = getHeight(), a = getWidth() / 2;
    auto& in = jacks[0];
    auto& out = jacks[1];

    in.setBounds (a - 16, 0, 32, 32);
    jackLabels[0].setBounds (in.getX(), in.getBottom() - 6, 32, 15);
    out.setBounds (in.getX(), (int) ((float) (h - 32) - 12.266667f), 32, 32);
    jackLabels[1].setBounds (out.getX(), out.getBottom() - 6, 32, 15);

    // Knob captions follow their knobs as they are placed.
    knobs[threshold].setBounds (a - 64, jackLabels[0].getBottom() - 8, 64, 64);
    knobs[curve].setBounds (a, knobs[threshold].getY(), 64, 64);
    monitor.setBounds (7, knobLabels[curve].getBottom(), juce::jmax (0, getWidth() - 14), 64);
    knobs[attack].setBounds (a - 64, knobLabels[threshold].getBottom() + 64, 64, 64);
    knobs[decay].setBounds (a, knobs[attack].getY(), 64, 64);
    knobs[sustain].setBounds (knobs[attack].getX(), knobLabels[attack].getBottom(), 64, 64);
    knobs[release].setBounds (knobs[decay].getX(), knobs[sustain].getY(), 64, 64);
}

void AdsrPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    if (unit == nullptr)
        return;

    for (size_t i = 0; i < knobs.size(); ++i)
        attachKnob (knobs[i], knobNames[i]);

    monitor.getVisualizer().showFeed (unit->getSignalFeed());
    startMeterTimer();
}

void AdsrPanel::unbindFromNode()
{
    // The unit may be gone; the visualiser's share of its feed is not.
    monitor.getVisualizer().showFeed (nullptr);
    PXPanel::unbindFromNode();
    stopMeterTimer();
}

void AdsrPanel::refreshMeters() { monitor.tick(); }
