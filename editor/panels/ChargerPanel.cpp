#include "editor/panels/ChargerPanel.h"

#include "editor/panels/PanelSupport.h"
#include "editor/panels/ValueText.h"

#include "editor/Board.h"

namespace
{
const juce::Colour captionColour (0xff4f4f4f);
constexpr float knobLabelHeight = 17.786667f;
constexpr float jackLabelHeight = 14.72f;

int at (double v) { return (int) v; }
} // namespace

ChargerPanel::ChargerPanel (Board& owner) : PXPanel (owner, 3, AssetId::faceCharger)
{
    setName ("Charger");

    const std::tuple<KRKnob*, KRLabel*, const char*> knobs[] = {{&drive, &driveLabel, "drive"},
                                                                {&warmth, &warmthLabel, "warmth"},
                                                                {&sag, &sagLabel, "sag"},
                                                                {&volume, &volumeLabel, "volume"},
                                                                {&mix, &mixLabel, "mix"}};
    for (auto [knob, label, name] : knobs)
    {
        knob->setName (name);
        knob->setStyle (6);
        knob->setDisabledLook();
        addAndMakeVisible (*knob);
        panels::setUpKnobLabel (*knob, *label, name, knobLabelHeight, captionColour, 8.0f);
        addAndMakeVisible (*label);
    }

    const std::tuple<KRJack*, KRLabel*, const char*, const char*> jacks[] = {
        {&driveJack, &driveJackLabel, "drive_cv", "drive"},
        {&warmthJack, &warmthJackLabel, "warmth_cv", "warmth"},
        {&sagJack, &sagJackLabel, "sag_cv", "sag"}};
    for (auto [jack, label, name, text] : jacks)
    {
        jack->setName (name);
        addAndMakeVisible (*jack);
        label->setup (text, jackLabelHeight, captionColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    setJacks ({&driveJack, &warmthJack, &sagJack});
    addModulationInput (driveJack, drive);
    addModulationInput (warmthJack, warmth);
    addModulationInput (sagJack, sag);

    bypass.blinksWhenOn = true;
    bypass.startBlinking();
    addAndMakeVisible (bypass);

    // Drive, warmth and sag show where they stand in their ranges.
    for (auto* knob : {&drive, &warmth, &sag})
    {
        knob->formatter = [] (float v, float min, float max)
        { return ValueText::withUnit (max > min ? (v - min) * 100.0f / (max - min) : 0.0f, 0, "%"); };
        knob->parser = [] (float n, float min, float max) { return min + (max - min) * n / 100.0f; };
    }
    for (auto* knob : {&volume, &mix})
    {
        knob->formatter = [] (float v, float, float) { return ValueText::withUnit (v * 100.0f, 0, "%"); };
        knob->parser = [] (float n, float, float) { return n / 100.0f; };
    }

    resized();
}

KRKnob& ChargerPanel::getKnob (const juce::String& name)
{
    for (auto* knob : {&drive, &warmth, &sag, &volume, &mix})
        if (knob->getName() == name)
            return *knob;
    return drive;
}

void ChargerPanel::resized()
{
    const int w = getWidth(), h = getHeight(), a = w / 2;
    layoutJackRow ({&driveJack, &warmthJack, &sagJack}, {&driveJackLabel, &warmthJackLabel, &sagJackLabel}, w);
    drive.setBounds (a - 32, at (h / 2 - 32 - 4.906667), 64, 64);
    warmth.setBounds (19, 61, 64, 64);
    sag.setBounds (at (w - 19.626667 - 64), warmth.getY(), 64, 64);
    volume.setBounds (warmth.getX(), at (h - 78.506667 - 64), 64, 64);
    mix.setBounds (sag.getX(), volume.getY(), 64, 64);
    bypass.setBounds (at (a - 27.5), 285, 55, 40);
}

void ChargerPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    if (unit == nullptr)
        return;
    const std::pair<KRKnob*, const char*> knobs[] = {
        {&drive, "drive"}, {&warmth, "warmth"}, {&sag, "sag"}, {&volume, "gain"}, {&mix, "mix"}};
    for (auto [knob, name] : knobs)
        attachKnob (*knob, name);
    if (auto* parameter = findHostParameter ("bypass"))
        bypass.attachToParameter (*parameter, false);
}

void ChargerPanel::unbindFromNode()
{
    PXPanel::unbindFromNode();
    bypass.detachFromParameter();
}
