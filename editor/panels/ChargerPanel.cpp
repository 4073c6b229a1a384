/*
 * Builds the Charger panel from two tables. Each of the five knobs is named with its caption,
 * bound to its unit parameter and given a caption. Each of the three jacks gets a name and a
 * caption, and is paired with the knob of the same name as a modulation input. The bypass button
 * blinks and is bound to the bypass parameter. resized puts the jack row across the top, drive in
 * the centre, the other four knobs at the corners and bypass near the bottom, and getKnob looks a
 * knob up by the name it was given.
 */
#include "editor/panels/ChargerPanel.h"

#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"

#include "editor/Board.h"

namespace
{
const juce::Colour captionColour (0xff4f4f4f);

// Truncates toward zero, so a positive fractional offset lands on the pixel below it: at (12.9) is
// 12.
int at (double v) { return (int) v; }
} // namespace

ChargerPanel::ChargerPanel (Board& owner) : PXPanel (owner, ChargerNode::kindName)
{
    // The gain knob reads "volume" on the face.
    const std::tuple<KRKnob*, KRLabel*, ChargerNode::Parameter, const char*> knobs[] = {
        {&drive, &driveLabel, ChargerNode::drive, "drive"},
        {&warmth, &warmthLabel, ChargerNode::warmth, "warmth"},
        {&sag, &sagLabel, ChargerNode::sag, "sag"},
        {&volume, &volumeLabel, ChargerNode::gain, "volume"},
        {&mix, &mixLabel, ChargerNode::mix, "mix"}};
    for (auto [knob, label, parameter, caption] : knobs)
    {
        // The name is the face caption and not the parameter, so getKnob ("volume") finds the knob
        // bound to gain.
        knob->setName (caption);
        knob->setStyle (6);
        knob->setDisabledLook();
        addAndMakeVisible (*knob);
        addKnob (*knob, ChargerNode::parameter (parameter));
        panels::setUpKnobLabel (*knob, *label, caption, layout::knobCaptionHeight, captionColour, 8.0f);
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
        label->setup (text, layout::jackCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    // The three jacks are registered in the same left-to-right order that layoutJackRow places
    // them in.
    setJacks ({&driveJack, &warmthJack, &sagJack});
    addModulationInput (driveJack, drive);
    addModulationInput (warmthJack, warmth);
    addModulationInput (sagJack, sag);

    bypass.blinksWhenOn = true;
    bypass.startBlinking();
    addAndMakeVisible (bypass);
    addButton (bypass, ChargerNode::parameter (ChargerNode::bypass));

    // Laid out once with the current size; resized runs again whenever the size changes.
    resized();
}

KRKnob& ChargerPanel::getKnob (const juce::String& name)
{
    for (auto* knob : {&drive, &warmth, &sag, &volume, &mix})
        if (knob->getName() == name)
            return *knob;
    // An unknown name falls back to the drive knob rather than failing.
    return drive;
}

void ChargerPanel::resized()
{
    const int w = getWidth(), h = getHeight(), a = w / 2;
    layoutJackRow ({&driveJack, &warmthJack, &sagJack}, {&driveJackLabel, &warmthJackLabel, &sagJackLabel}, w);
    // The drive knob is centred across the width: a width of 200 gives a = 100 and x = 68.
    drive.setBounds (a - 32, at (h / 2 - 32 - 4.906667), 64, 64);
    warmth.setBounds (19, 61, 64, 64);
    // For a width of 200, sag sits at at (200 - 19.626667 - 64) = at (116.37) = 116, using
    // warmth's row.
    sag.setBounds (at (w - 19.626667 - 64), warmth.getY(), 64, 64);
    // Volume and mix copy the x of warmth and sag, so the corner pairs stay in columns at any
    // width.
    volume.setBounds (warmth.getX(), at (h - 78.506667 - 64), 64, 64);
    mix.setBounds (sag.getX(), volume.getY(), 64, 64);
    bypass.setBounds (at (a - layout::bypassWidth / 2.0), 285, layout::bypassWidth, layout::bypassHeight);
}
