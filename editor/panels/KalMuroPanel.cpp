#include "editor/panels/KalMuroPanel.h"

#include "editor/panels/ValueText.h"

#include "editor/Board.h"
#include "editor/panels/PanelSupport.h"
#include "engine/NodeIO.h"

using panels::toInt;

namespace
{
struct KnobSpec
{
    const char* name;
    const char* parameter;
    int style;
};

const std::array<KnobSpec, KalMuroPanel::numKnobs> knobSpecs {{
    {"num_bands", "num_bands", 0},
    {"clarity", "clarity", 2},
    {"nasal", "nasal", 1},
    {"formant", "formant", 1},
    {"mix", "mix", 0},
    {"attack", "attack", 0},
    {"release", "release", 0},
    {"gain", "carrier_gain", 2},
    {"low", "low_gain", 0},
    {"mid", "mid_gain", 2},
    {"high", "high_gain", 0},
}};

juce::String bipolarPercent (float v, float min, float max)
{
    return ValueText::withUnit (max > min ? (v - min) * 200.0f / (max - min) - 100.0f : 0.0f, 0, "%");
}

juce::String rangePercent (float v, float min, float max)
{
    return ValueText::withUnit (max > min ? (v - min) * 100.0f / (max - min) : 0.0f, 0, "%");
}
} // namespace

float KalMuroPanel::bandStepFor (float typed, float currentStep)
{
    for (size_t i = 0; i < bandCounts.size(); ++i)
        if ((float) bandCounts[i] == typed)
            return (float) i;
    return currentStep;
}

KalMuroPanel::KalMuroPanel (Board& owner) : PXPanel (owner, 6, AssetId::faceKalMuro)
{
    setName ("kalMuro");
    const juce::Colour knobLabelColour (0xffebebeb), captionColour (0xffeeeeee);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        knob.setName (knobSpecs[i].name);
        knob.setStyle (knobSpecs[i].style);
        panels::setUpKnobLabel (knob, knobLabels[i], knobSpecs[i].name, 17.786667f, knobLabelColour,
                                i == numBands ? 14.72f : 2.0f);
    }

    auto& bands = knobs[numBands];
    bands.setStepLabels ({"8", "12", "16", "24", "32"});
    bands.setStepLabelFontHeight (15.333333f);
    bands.setStepped();
    bands.formatter = [] (float v, float, float)
    { return juce::String (bandCounts[(size_t) juce::jlimit (0, (int) bandCounts.size() - 1, (int) v)]) + " bands"; };
    bands.parser = [this] (float n, float, float) { return bandStepFor (n, knobs[numBands].getValue()); };

    for (auto k : {clarity, formant})
    {
        knobs[(size_t) k].formatter = bipolarPercent;
        knobs[(size_t) k].parser = [] (float n, float min, float max) { return min + (max - min) * (n + 100.0f) / 200.0f; };
    }
    for (auto k : {nasal, attack, release})
    {
        knobs[(size_t) k].formatter = rangePercent;
        knobs[(size_t) k].parser = [] (float n, float min, float max) { return min + (max - min) * n / 100.0f; };
    }
    for (auto k : {mix, carrierGain, lowGain, midGain, highGain})
    {
        knobs[(size_t) k].formatter = [] (float v, float, float) { return ValueText::withUnit (v * 100.0f, 0, "%"); };
        knobs[(size_t) k].parser = [] (float n, float, float) { return n / 100.0f; };
    }

    for (auto [label, text] : {std::pair {&modernLabel, "modern"}, std::pair {&noiseLabel, "noise"},
                               std::pair {&retroLabel, "retro"}, std::pair {&scLabel, "sc"}})
    {
        addAndMakeVisible (label);
        label->setup (text, 16.56f, captionColour, 8.0f, juce::Justification::centred);
    }

    const char* jackNames[] = {"nasal_cv", "formant_cv"};
    const char* jackTexts[] = {"nasal", "formant"};
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        addAndMakeVisible (jacks[i]);
        addAndMakeVisible (jackLabels[i]);
        jacks[i].setName (jackNames[i]);
        jackLabels[i].setup (jackTexts[i], 14.106667f, captionColour, 8.0f, juce::Justification::centred);
    }
    knobs[nasal].setModulationSource (&jacks[0]);
    knobs[formant].setModulationSource (&jacks[1]);
    setJacks ({&jacks[0], &jacks[1]});
    addModulationInput (jacks[0], knobs[nasal]);
    addModulationInput (jacks[1], knobs[formant]);

    addAndMakeVisible (retroSelector);
    addAndMakeVisible (sourceSelector);
    addAndMakeVisible (bypassButton);
    bypassButton.blinksWhenOn = true;
    bypassButton.startBlinking();
}

KalMuroPanel::~KalMuroPanel()
{
    for (auto& jack : jacks)
        jack.setListener (nullptr);
}

void KalMuroPanel::resized()
{
    const int w = getWidth(), a = w / 2;
    auto& k = knobs;
    auto& l = knobLabels;

    k[numBands].setBounds (a - 60, 19, 120, 120);
    k[clarity].setBounds (138, l[numBands].getBottom(), 64, 64);
    k[nasal].setBounds (212, k[clarity].getY(), 64, 64);
    k[formant].setBounds (k[clarity].getX(), l[nasal].getBottom(), 64, 64);
    k[mix].setBounds (k[nasal].getX(), k[formant].getY(), 64, 64);

    const int jackX[] = {23, 79};
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        jacks[i].setBounds (jackX[i], 18, 32, 32);
        jackLabels[i].setBounds (jacks[i].getX() - 7, jacks[i].getBottom() - 6, 46, 14);
    }

    const auto placeSelector = [] (KRStateButton& selector, int x, KRLabel& below, KRLabel& above)
    {
        selector.setBounds (x, 76, 32, 36);
        below.setBounds (selector.getX() - 16, selector.getBottom(), 64, 14);
        above.setBounds (below.getX(), toInt (selector.getY() - 14.72), 64, 14);
    };
    placeSelector (retroSelector, 23, modernLabel, retroLabel);
    placeSelector (sourceSelector, 79, noiseLabel, scLabel);

    k[attack].setBounds (35, k[clarity].getY(), 64, 64);
    k[release].setBounds (k[attack].getX(), k[formant].getY(), 64, 64);
    k[carrierGain].setBounds (w - 99, 14, 64, 64);
    for (auto i : {lowGain, midGain, highGain})
        k[(size_t) i].setBounds (k[carrierGain].getX(), l[(size_t) i - 1].getBottom(), 64, 64);

    bypassButton.setBounds (toInt (a - 27.5), toInt (l[mix].getBottom() + 7.36), 55, 40);
}

void KalMuroPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    if (unit == nullptr)
        return;
    for (size_t i = 0; i < knobs.size(); ++i)
        panels::bind (knobs[i], *unit, knobSpecs[i].parameter);
    panels::bind (retroSelector, *unit, "retro");
    panels::bind (sourceSelector, *unit, "source");
    panels::bind (bypassButton, *unit, "bypass");
}

void KalMuroPanel::unbindFromNode()
{
    for (auto& knob : knobs)
        knob.detachFromParameter();
    retroSelector.detachFromParameter();
    sourceSelector.detachFromParameter();
    bypassButton.detachFromParameter();
}
