/*
 * Builds the ADSR unit's panel: a captioned knob for each AdsrNode parameter, an input and an
 * output jack with captions, and a monitor. resized places them in a fixed column about the
 * panel's horizontal centre, each row measured from the bottom of the captions above it.
 */
#include "editor/panels/AdsrPanel.h"

#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"

namespace
{
const char* const jackNames[] = {"in", "out"};
} // namespace

AdsrPanel::AdsrPanel (Board& owner) : ScopePanel (owner, AdsrNode::kindName)
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // Knob i belongs to parameter i, so the knobs follow the enum's order.
        const auto& parameter = AdsrNode::parameter ((AdsrNode::Parameter) i);
        addCaptionedKnob (knobs[i], knobLabels[i], parameter, parameter.name);
    }

    for (size_t i = 0; i < jacks.size(); ++i)
    {
        addAndMakeVisible (jacks[i]);
        addCaption (jackLabels[i], jackNames[i], layout::smallCaptionHeight);
    }

    addAndMakeVisible (monitor);
    monitor.setOverlayImage();
    setJacks ({&jacks[0], &jacks[1]});
    // Lays out at the current size now, as setSize would not if the size were unchanged.
    resized();
}

void AdsrPanel::resized()
{
    const int h = getHeight(), a = getWidth() / 2;
    auto& in = jacks[0];
    auto& out = jacks[1];

    in.setBounds (a - 16, 0, 32, 32);
    jackLabels[0].setBounds (in.getX(), in.getBottom() - 6, 32, 15);
    // The output jack sits near the bottom. For a height of 400, (400 - 32) - 12.27 truncates to
    // 355.
    out.setBounds (in.getX(), (int) ((float) (h - 32) - 12.266667f), 32, 32);
    jackLabels[1].setBounds (out.getX(), out.getBottom() - 6, 32, 15);

    // Knob captions follow their knobs as they are placed.
    using K = AdsrNode;
    // Knobs come in pairs, 64 wide, just left and right of the centre a.
    knobs[K::threshold].setBounds (a - 64, jackLabels[0].getBottom() - 8, 64, 64);
    knobs[K::curve].setBounds (a, knobs[K::threshold].getY(), 64, 64);
    // Spans the width less 7 on each side, and never goes below 0.
    monitor.setBounds (7, knobLabels[K::curve].getBottom(), juce::jmax (0, getWidth() - 14), 64);
    knobs[K::attack].setBounds (a - 64, knobLabels[K::threshold].getBottom() + 64, 64, 64);
    knobs[K::decay].setBounds (a, knobs[K::attack].getY(), 64, 64);
    knobs[K::sustain].setBounds (knobs[K::attack].getX(), knobLabels[K::attack].getBottom(), 64, 64);
    knobs[K::releaseTime].setBounds (knobs[K::decay].getX(), knobs[K::sustain].getY(), 64, 64);
}
