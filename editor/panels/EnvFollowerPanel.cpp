/*
 * Builds the EnvFollower panel. Five captioned knobs are bound to the unit's parameters through a
 * table in layout order. A side-chain lever is bound to useSideChain, and the panel also holds one
 * "out" jack and a monitor. resized places the monitor at the top, then the knobs two by two. Each
 * row's y comes from the labels of the row above it, so the order of the setBounds calls matters.
 */
#include "editor/panels/EnvFollowerPanel.h"

#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"

namespace
{
// The knobs in layout order: each one's parameter and caption (the cut-offs
// read as the filters they make).
enum Knob
{
    attack,
    release,
    lowCut,
    highCut,
    amount
};
// Row i is paired with knobs[i], and resized indexes knobs by the Knob enum, so these rows must
// keep the enum's order; the amount knob's caption reads "amp".
const std::pair<EnvFollowerNode::Parameter, const char*> knobLooks[] = {{EnvFollowerNode::attack, "attack"},
                                                                        {EnvFollowerNode::releaseTime, "release"},
                                                                        {EnvFollowerNode::hpCutoff, "low_cut"},
                                                                        {EnvFollowerNode::lpCutoff, "high_cut"},
                                                                        {EnvFollowerNode::amp, "amp"}};
} // namespace

EnvFollowerPanel::EnvFollowerPanel (Board& owner) : ScopePanel (owner, EnvFollowerNode::kindName)
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto [parameter, caption] = knobLooks[i];
        addCaptionedKnob (knobs[i], knobLabels[i], EnvFollowerNode::parameter (parameter), caption);
    }

    addAndMakeVisible (sidechainButton);
    addButton (sidechainButton, EnvFollowerNode::parameter (EnvFollowerNode::useSideChain));
    addCaption (sidechainLabel, "sc", layout::leverCaptionHeight);

    addAndMakeVisible (jack);
    addCaption (jackLabel, "out", layout::smallCaptionHeight);

    addAndMakeVisible (monitor);
    setJacks ({&jack});
    resized();
}

void EnvFollowerPanel::resized()
{
    const int w = getWidth(), a = w / 2;

    // Knob captions follow their knobs as they are placed.
    monitor.setBounds (7, 20, juce::jmax (0, w - 14), 76);
    knobs[attack].setBounds (a - 63, 98, 64, 64);
    knobs[release].setBounds (a - 1, 98, 64, 64);
    // Must come after the attack knob is placed, as its y is the attack caption's bottom.
    knobs[lowCut].setBounds (knobs[attack].getX(), knobLabels[attack].getBottom(), 64, 64);
    knobs[highCut].setBounds (knobs[release].getX(), knobLabels[release].getBottom(), 64, 64);
    // The amount knob sits alone, centred, two pixels under the high-cut caption.
    knobs[amount].setBounds (a - 32, knobLabels[highCut].getBottom() + 2, 64, 64);
    // The jack overlaps the amount caption by two pixels, and its own caption overlaps the jack by
    // eight.
    jack.setBounds (a - 16, knobLabels[amount].getBottom() - 2, 32, 32);
    jackLabel.setBounds (jack.getX(), jack.getBottom() - 8, 32, 15);
    sidechainButton.setBounds (w - 39, jack.getY() - 16, 32, 36);
    // The lever's caption sits about 16 pixels above it: a lever at y 300 puts it at (int) 284.05,
    // which is 284.
    sidechainLabel.setBounds (sidechainButton.getX(), (int) ((double) sidechainButton.getY() - 15.946667), 32, 15);
}
