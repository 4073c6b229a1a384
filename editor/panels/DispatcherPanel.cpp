/*
 * Builds the Dispatcher panel: five named jacks, in, then out1 to out4, each with a caption below
 * it. resized carves horizontal strips off the top with a small lambda and centres each jack in
 * its strip.
 */
#include "editor/panels/DispatcherPanel.h"

#include "editor/panels/PanelLayout.h"
#include "units/modulation/DispatcherNode.h"

namespace
{
const char* const captions[DispatcherPanel::numJacks] = {"in", "out1", "out2", "out3", "out4"};
} // namespace

DispatcherPanel::DispatcherPanel (Board& owner) : PXPanel (owner, DispatcherNode::kindName)
{
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        addAndMakeVisible (jacks[i]);
        jackLabels[i].setup (captions[i], layout::leverCaptionHeight, juce::Colour (0xfff0f0f0), 8.0f,
                             juce::Justification::centred);
        addAndMakeVisible (jackLabels[i]);
        jacks[i].setName (captions[i]);
    }
    setJacks ({&jacks[0], &jacks[1], &jacks[2], &jacks[3], &jacks[4]});
    resized();
}

void DispatcherPanel::resized()
{
    // Strips taken off the top: each the height asked for or what is left;
    // a negative height hands height back to the next strip.
    const int width = getWidth(), height = getHeight();
    int top = 0;
    const auto strip = [&] (int h)
    {
        const int start = top;
        // top is clamped to the panel height, so strips past the bottom come out empty instead of
        // running off the panel.
        top = juce::jmin (height, start + h);
        return juce::Rectangle<int> (0, start, width, juce::jmax (0, top - start));
    };

    strip (30);
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        if (i > 0)
            strip (i == 1 ? 30 : 6);
        const auto jackStrip = strip (32);
        jacks[i].setBounds ((width - 32) / 2, jackStrip.getY() + (jackStrip.getHeight() - 32) / 2, 32, 32);
        // Moves top back four pixels so the caption overlaps the jack's bottom edge; the empty
        // rectangle it returns goes unused.
        strip (-4);
        jackLabels[i].setBounds (strip (15));
    }
}
