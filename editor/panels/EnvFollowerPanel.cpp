#include "editor/panels/EnvFollowerPanel.h"

#include "editor/panels/PanelSupport.h"

#include "editor/Board.h"
#include "editor/panels/ValueText.h"
#include "engine/Constants.h"
#include "engine/NodeBase.h"

namespace
{
const juce::Colour textColour (0xfff0f0f0);
constexpr float knobCaptionHeight = 17.173334f;
const char* const captions[] = {"attack", "release", "low_cut", "high_cut", "amp"};
const char* const parameterNames[] = {"attack", "release", "hp_cutoff", "lp_cutoff", "amp"};

enum Knob
{
    attack,
    release,
    lowCut,
    highCut,
    amount
};
} // namespace

EnvFollowerPanel::EnvFollowerPanel (Board& owner) : PXPanel (owner, 2, faceAssetFor (getUnitTypeIndex ("EnvFollower")))
{
    setName ("EnvFollower");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        knob.setName (captions[i]);
        panels::setUpKnobLabel (knob, knobLabels[i], captions[i], knobCaptionHeight, textColour, 8.0f);
        addAndMakeVisible (knobLabels[i]);
    }
    knobs[attack].formatter = timeText;
    knobs[attack].parser = timeFromText;
    knobs[release].formatter = timeText;
    knobs[release].parser = timeFromText;
    knobs[lowCut].formatter = cutoffText;
    knobs[highCut].formatter = cutoffText;
    knobs[amount].formatter = amountText;
    knobs[amount].parser = amountFromText;

    addAndMakeVisible (sidechainButton);
    sidechainLabel.setup ("sc", 15.333333f, textColour, 8.0f, juce::Justification::centred);
    addAndMakeVisible (sidechainLabel);

    addAndMakeVisible (jack);
    jackLabel.setup ("out", 14.106667f, textColour, 8.0f, juce::Justification::centred);
    addAndMakeVisible (jackLabel);

    addAndMakeVisible (monitor);
    setJacks ({&jack});
    resized();
}

juce::String EnvFollowerPanel::timeText (float v, float min, float max)
{
    const float range = max - min;
    const float share = range != 0.0f ? (v - min) * 100.0f / range : 0.0f;
    return ValueText::number (ValueText::rounded (share, 0)) + "%";
}

float EnvFollowerPanel::timeFromText (float n, float min, float max) { return min + (max - min) * n / 100.0f; }

juce::String EnvFollowerPanel::cutoffText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 0)) + "hz"; }

juce::String EnvFollowerPanel::amountText (float v, float, float)
{
    return ValueText::number (ValueText::rounded (v * 100.0f, 0)) + "%";
}

float EnvFollowerPanel::amountFromText (float n, float, float) { return n / 100.0f; }

void EnvFollowerPanel::resized()
{
    const int w = getWidth(), a = w / 2;

    // Knob captions follow their knobs as they are placed.
    monitor.setBounds (7, 20, juce::jmax (0, w - 14), 76);
    knobs[attack].setBounds (a - 63, 98, 64, 64);
    knobs[release].setBounds (a - 1, 98, 64, 64);
    knobs[lowCut].setBounds (knobs[attack].getX(), knobLabels[attack].getBottom(), 64, 64);
    knobs[highCut].setBounds (knobs[release].getX(), knobLabels[release].getBottom(), 64, 64);
    knobs[amount].setBounds (a - 32, knobLabels[highCut].getBottom() + 2, 64, 64);
    jack.setBounds (a - 16, knobLabels[amount].getBottom() - 2, 32, 32);
    jackLabel.setBounds (jack.getX(), jack.getBottom() - 8, 32, 15);
    sidechainButton.setBounds (w - 39, jack.getY() - 16, 32, 36);
    sidechainLabel.setBounds (sidechainButton.getX(), (int) ((double) sidechainButton.getY() - 15.946667), 32, 15);
}

void EnvFollowerPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    if (unit == nullptr)
        return;

    for (size_t i = 0; i < knobs.size(); ++i)
        attachKnob (knobs[i], parameterNames[i]);
    if (auto* parameter = findHostParameter ("use_sc"))
        sidechainButton.attachToParameter (*parameter, false);

    monitor.getVisualizer().showFeed (unit->getSignalFeed());
    startMeterTimer();
}

void EnvFollowerPanel::unbindFromNode()
{
    // The unit may be gone; the visualiser's share of its feed is not.
    monitor.getVisualizer().showFeed (nullptr);
    PXPanel::unbindFromNode();
    sidechainButton.detachFromParameter();
    stopMeterTimer();
}

void EnvFollowerPanel::refreshMeters() { monitor.tick(); }
