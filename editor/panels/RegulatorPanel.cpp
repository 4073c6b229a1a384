/*
 * Builds the Regulator panel on top of the scope base. The constructor captions and binds the two
 * knobs and three levers, captions and registers the in and out jacks in that order, and adds the
 * monitor. resized stacks the in jack, the monitor, the lever row and the knobs from the top down,
 * each row placed from the bottom of the one above, while the out jack is fixed near the panel's
 * bottom.
 */
#include "editor/panels/RegulatorPanel.h"

#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"

namespace
{
// Same order as the jacks array: index 0 is in, 1 is out.
const char* const jackNames[] = {"in", "out"};
// Four captions for three levers: bipolar and rectify both belong to the remap lever, one above it
// and one below.
const char* const buttonCaptions[] = {"dim", "invert", "bipolar", "rectify"};
} // namespace

RegulatorPanel::RegulatorPanel (Board& owner) : ScopePanel (owner, RegulatorNode::kindName)
{
    const RegulatorNode::Parameter knobParameters[] = {RegulatorNode::quantize, RegulatorNode::gain};
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& parameter = RegulatorNode::parameter (knobParameters[i]);
        addCaptionedKnob (knobs[i], knobLabels[i], parameter, parameter.name);
    }

    for (size_t i = 0; i < buttonLabels.size(); ++i)
        addCaption (buttonLabels[i], buttonCaptions[i], layout::smallCaptionHeight);

    for (size_t i = 0; i < jacks.size(); ++i)
    {
        addCaption (jackLabels[i], jackNames[i], layout::smallCaptionHeight);
        addAndMakeVisible (jacks[i]);
    }

    addAndMakeVisible (invertButton);
    addAndMakeVisible (dimButton);
    addAndMakeVisible (remapButton);
    remapButton.setDraggable();
    addButton (dimButton, RegulatorNode::parameter (RegulatorNode::dim));
    addButton (invertButton, RegulatorNode::parameter (RegulatorNode::invert));
    addButton (remapButton, RegulatorNode::parameter (RegulatorNode::remap));

    addAndMakeVisible (monitor);
    // Index 0 registers as the first jack and index 1 as the second, matching jackNames.
    setJacks ({&jacks[0], &jacks[1]});
    // Lays the children out once at whatever size the panel already has.
    resized();
}

void RegulatorPanel::resized()
{
    const int w = getWidth(), h = getHeight(), a = w / 2;
    auto& in = jacks[0];
    auto& out = jacks[1];
    auto& [dim, invert, bipolar, rectify] = buttonLabels;

    in.setBounds (a - 16, 0, 32, 32);
    jackLabels[0].setBounds (in.getX(), in.getBottom() - 6, 32, 15);
    // The out jack's top is h - 32 - 12.27, truncated: h = 300 gives 255.
    out.setBounds (in.getX(), (int) ((float) (h - 32) - 12.266667f), 32, 32);
    jackLabels[1].setBounds (out.getX(), out.getBottom() - 6, 32, 15);
    // jmax keeps the monitor's size from going negative on a panel narrower than 24 px; w = 120
    // gives a monitor 106 wide and 96 tall.
    monitor.setBounds (7, jackLabels[0].getBottom() + 2, juce::jmax (0, w - 14), juce::jmax (0, w - 24));

    // Each lever sits 7 px inside its 46-wide caption, which centres the 32-wide lever under it.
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
