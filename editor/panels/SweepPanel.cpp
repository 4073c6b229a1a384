/*
 * Builds and lays out the Sweep filter's panel. The constructor sets up the four knobs, their
 * captions and the lever captions from small tables, names and registers the three jacks and ties
 * each to the knob it modulates, then binds the type, slope and bypass controls. resized places
 * the two knob rows, then the lever block under the lower row, the jack row across the top and the
 * bypass lamp at a fixed height. All fractional offsets go through at, so each coordinate is
 * truncated toward zero.
 */
#include "editor/panels/SweepPanel.h"

#include "editor/panels/PanelLayout.h"

namespace
{
const juce::Colour captionColour (0xfff0f0f0);
// Gap between each knob or lever and its caption; the jack captions use 8 instead.
constexpr float labelGap = 4.9066668f;

// Layout arithmetic: in double precision, truncated toward zero.
int at (double v) { return (int) v; }
} // namespace

SweepPanel::SweepPanel (Board& owner) : PXPanel (owner, SweepNode::kindName)
{
    // The "q" knob reads "resonance" on the face.
    const std::tuple<KRKnob*, SweepNode::Parameter, const char*> knobs[] = {{&cutoff, SweepNode::cutoff, "cutoff"},
                                                                            {&resonance, SweepNode::q, "resonance"},
                                                                            {&drive, SweepNode::drive, "drive"},
                                                                            {&gain, SweepNode::gain, "gain"}};
    // The parameter enum and the face caption come from the same row, so reordering the table
    // keeps each knob bound to its own parameter.
    for (auto [knob, parameter, caption] : knobs)
    {
        knob->setName (caption);
        // Cutoff gets style 2 and the other three knobs style 1.
        knob->setStyle (knob == &cutoff ? 2 : 1);
        addAndMakeVisible (*knob);
        addKnob (*knob, SweepNode::parameter (parameter));
    }

    const std::pair<KRLabel*, const char*> knobLabels[] = {
        {&cutoffLabel, "cutoff"}, {&resonanceLabel, "resonance"}, {&driveLabel, "drive"}, {&gainLabel, "gain"}};
    for (auto [label, text] : knobLabels)
    {
        label->setup (text, layout::knobCaptionHeight, captionColour, labelGap, juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    // Only the resonance caption gets extra width, its text being the longest of the four.
    resonanceLabel.extraWidth = 16.0f;
    cutoff.attachLabel (cutoffLabel);
    resonance.attachLabel (resonanceLabel);
    drive.attachLabel (driveLabel);
    gain.attachLabel (gainLabel);

    const std::pair<KRLabel*, const char*> captions[] = {
        {&hpLabel, "hp"}, {&bpLabel, "bp"}, {&lpLabel, "lp"}, {&slope24Label, "24db"}, {&slope12Label, "12db"}};
    for (auto [label, text] : captions)
    {
        label->setup (text, layout::leverCaptionHeight, captionColour, labelGap, juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    // Each row gives the jack's component name, with the _cv suffix, and the caption shown under
    // it.
    const std::tuple<KRJack*, KRLabel*, const char*, const char*> jackRows[] = {
        {&cutoffJack, &cutoffJackLabel, "cutoff_cv", "cutoff"},
        {&resonanceJack, &resonanceJackLabel, "resonance_cv", "resonance"},
        {&driveJack, &driveJackLabel, "drive_cv", "drive"}};
    for (auto [jack, label, name, text] : jackRows)
    {
        jack->setName (name);
        addAndMakeVisible (*jack);
        label->setup (text, layout::jackCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    // Registered as cutoff, resonance, drive; gain has no jack and no modulation input.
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

    addButton (type, SweepNode::parameter (SweepNode::type));
    addButton (slope, SweepNode::parameter (SweepNode::slope));
    addButton (bypass, SweepNode::parameter (SweepNode::bypass));

    // Lays the children out once at the panel's current size.
    resized();
}

void SweepPanel::resized()
{
    const int a = getWidth() / 2;
    cutoff.setBounds (at (a - 64 - 9.813333), 58, 64, 64);
    resonance.setBounds (at (a + 9.813333), cutoff.getY(), 64, 64);
    // The second row is placed from cutoffLabel's bounds as they stand here, just after cutoff was
    // placed.
    drive.setBounds (cutoff.getX(), at (cutoffLabel.getBottom() + 7.36), 64, 64);
    gain.setBounds (resonance.getX(), drive.getY(), 64, 64);

    // The lever column starts 3.68 px left of drive's left edge: drive at x = 40 gives at (36.32)
    // = 36.
    const int leverX = at (drive.getX() - 3.68);
    hpLabel.setBounds (leverX, at (gain.getBottom() + 19.626667), 32, 17);
    type.setBounds (leverX, at (hpLabel.getBottom() + 3.68), 32, 36);
    // The bp caption sits to the right of the type lever, about 16 px inside its right edge and
    // centred on it vertically.
    bpLabel.setBounds (at (type.getRight() - 15.946667), at (type.getY() + type.getHeight() / 2 - 8.586667), 64, 17);
    lpLabel.setBounds (leverX, type.getBottom(), 32, 17);
    // Each slope caption starts 16 px left of the slope lever, so its 64 px width centres it over
    // the 32 px lever, with hp, type and lp on the same rows.
    slope24Label.setBounds (at (gain.getRight() - 48 + 3.68), hpLabel.getY(), 64, 17);
    slope.setBounds (at (gain.getRight() - 32 + 3.68), type.getY(), 32, 36);
    slope12Label.setBounds (at (gain.getRight() - 48 + 3.68), lpLabel.getY(), 64, 17);

    // The resonance jack is centred; cutoff and drive sit 34.35 px beyond its left and right
    // edges.
    resonanceJack.setBounds (a - 16, 13, 32, 32);
    resonanceJackLabel.setBounds (at (resonanceJack.getX() - 19.626667), at (resonanceJack.getBottom() - 4.906667), 71, 17);
    cutoffJack.setBounds (at (resonanceJack.getX() - 32 - 34.346667), resonanceJack.getY(), 32, 32);
    cutoffJackLabel.setBounds (at (cutoffJack.getX() - 14.106667), at (cutoffJack.getBottom() - 4.906667), 60, 17);
    driveJack.setBounds (at (resonanceJack.getRight() + 34.346667), resonanceJack.getY(), 32, 32);
    driveJackLabel.setBounds (at (driveJack.getX() - 14.106667), at (driveJack.getBottom() - 4.906667), 60, 17);

    // The bypass lamp is centred horizontally, at a fixed 275 from the top.
    bypass.setBounds (at (a - layout::bypassWidth / 2.0), 275, layout::bypassWidth, layout::bypassHeight);
}
