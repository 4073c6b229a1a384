#include "editor/panels/SweepPanel.h"

#include "editor/panels/ValueText.h"

namespace
{
const juce::Colour captionColour (0xfff0f0f0);
constexpr float knobLabelHeight = 17.786667f;
constexpr float selectorCaptionHeight = 15.333333f;
constexpr float jackLabelHeight = 14.72f;
constexpr float labelGap = 4.9066668f;

// Layout arithmetic: in double precision, truncated toward zero.
int at (double v) { return (int) v; }
} // namespace

SweepPanel::SweepPanel (Board& owner) : PXPanel (owner, 3, AssetId::faceSweep)
{
    setName ("Sweep");

    const std::pair<KRKnob*, const char*> knobs[] = {
        {&cutoff, "cutoff"}, {&resonance, "resonance"}, {&drive, "drive"}, {&gain, "gain"}};
    for (auto [knob, name] : knobs)
    {
        knob->setName (name);
        knob->setStyle (knob == &cutoff ? 2 : 1);
        addAndMakeVisible (*knob);
    }

    const std::pair<KRLabel*, const char*> knobLabels[] = {
        {&cutoffLabel, "cutoff"}, {&resonanceLabel, "resonance"}, {&driveLabel, "drive"}, {&gainLabel, "gain"}};
    for (auto [label, text] : knobLabels)
    {
        label->setup (text, knobLabelHeight, captionColour, labelGap, juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    resonanceLabel.extraWidth = 16.0f;
    cutoff.attachLabel (cutoffLabel);
    resonance.attachLabel (resonanceLabel);
    drive.attachLabel (driveLabel);
    gain.attachLabel (gainLabel);

    const std::pair<KRLabel*, const char*> captions[] = {
        {&hpLabel, "hp"}, {&bpLabel, "bp"}, {&lpLabel, "lp"}, {&slope24Label, "24db"}, {&slope12Label, "12db"}};
    for (auto [label, text] : captions)
    {
        label->setup (text, selectorCaptionHeight, captionColour, labelGap, juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    const std::tuple<KRJack*, KRLabel*, const char*, const char*> jackRows[] = {
        {&cutoffJack, &cutoffJackLabel, "cutoff_cv", "cutoff"},
        {&resonanceJack, &resonanceJackLabel, "resonance_cv", "resonance"},
        {&driveJack, &driveJackLabel, "drive_cv", "drive"}};
    for (auto [jack, label, name, text] : jackRows)
    {
        jack->setName (name);
        addAndMakeVisible (*jack);
        label->setup (text, jackLabelHeight, captionColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    setJacks ({&cutoffJack, &resonanceJack, &driveJack});
    addModulationInput (cutoffJack, cutoff);
    addModulationInput (resonanceJack, resonance);
    addModulationInput (driveJack, drive);

    bypass.blinksWhenOn = true;
    bypass.startBlinking();
    type.setDraggable();
    slope.setDraggable();
    for (auto* button : {&bypass, &type, &slope})
        addAndMakeVisible (*button);

    cutoff.formatter = [] (float v, float, float) { return ValueText::withUnit (v, 0, "hz"); };
    const auto percent = [] (float v, float, float) { return ValueText::withUnit (v * 100.0f, 0, "%"); };
    const auto fromPercent = [] (float n, float, float) { return n / 100.0f; };
    resonance.formatter = percent;
    resonance.parser = fromPercent;
    gain.formatter = percent;
    gain.parser = fromPercent;
    // Drive shows where it stands in its range.
    drive.formatter = [] (float v, float min, float max)
    { return ValueText::withUnit (max > min ? ((v - min) / (max - min)) * 100.0f : 0.0f, 0, "%"); };
    drive.parser = [] (float n, float min, float max) { return min + (max - min) * n / 100.0f; };

    resized();
}

void SweepPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    attachKnob (cutoff, "cutoff");
    attachKnob (resonance, "q");
    attachKnob (drive, "drive");
    attachKnob (gain, "gain");
    const std::pair<KRStateButton*, const char*> buttons[] = {{&type, "type"}, {&slope, "slope"}, {&bypass, "bypass"}};
    for (auto [button, name] : buttons)
        if (auto* parameter = findHostParameter (name))
            button->attachToParameter (*parameter, false);
}

void SweepPanel::unbindFromNode()
{
    PXPanel::unbindFromNode();
    for (auto* button : {&type, &slope, &bypass})
        button->detachFromParameter();
}

void SweepPanel::resized()
{
    const int a = getWidth() / 2;
    cutoff.setBounds (at (a - 64 - 9.813333), 58, 64, 64);
    resonance.setBounds (at (a + 9.813333), cutoff.getY(), 64, 64);
    drive.setBounds (cutoff.getX(), at (cutoffLabel.getBottom() + 7.36), 64, 64);
    gain.setBounds (resonance.getX(), drive.getY(), 64, 64);

    const int leverX = at (drive.getX() - 3.68);
    hpLabel.setBounds (leverX, at (gain.getBottom() + 19.626667), 32, 17);
    type.setBounds (leverX, at (hpLabel.getBottom() + 3.68), 32, 36);
    bpLabel.setBounds (at (type.getRight() - 15.946667), at (type.getY() + type.getHeight() / 2 - 8.586667), 64, 17);
    lpLabel.setBounds (leverX, type.getBottom(), 32, 17);
    slope24Label.setBounds (at (gain.getRight() - 48 + 3.68), hpLabel.getY(), 64, 17);
    slope.setBounds (at (gain.getRight() - 32 + 3.68), type.getY(), 32, 36);
    slope12Label.setBounds (at (gain.getRight() - 48 + 3.68), lpLabel.getY(), 64, 17);

    resonanceJack.setBounds (a - 16, 13, 32, 32);
    resonanceJackLabel.setBounds (at (resonanceJack.getX() - 19.626667), at (resonanceJack.getBottom() - 4.906667), 71, 17);
    cutoffJack.setBounds (at (resonanceJack.getX() - 32 - 34.346667), resonanceJack.getY(), 32, 32);
    cutoffJackLabel.setBounds (at (cutoffJack.getX() - 14.106667), at (cutoffJack.getBottom() - 4.906667), 60, 17);
    driveJack.setBounds (at (resonanceJack.getRight() + 34.346667), resonanceJack.getY(), 32, 32);
    driveJackLabel.setBounds (at (driveJack.getX() - 14.106667), at (driveJack.getBottom() - 4.906667), 60, 17);

    bypass.setBounds (at (a - 27.5), 275, 55, 40);
}
