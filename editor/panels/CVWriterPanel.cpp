#include "editor/panels/CVWriterPanel.h"

#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"
#include "units/modulation/CVWriterNode.h"

CVWriterPanel::CVWriterPanel (Board& owner) : PXPanel (owner, CVWriterNode::kindName)
{
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        const auto name = "cv" + juce::String ((int) i + 1);
        addAndMakeVisible (jacks[i]);
        jacks[i].setName (name);
        labels[i].setup (name, layout::leverCaptionHeight, juce::Colour (0xfff0f0f0), 8.0f, juce::Justification::centred);
        addAndMakeVisible (labels[i]);
    }

    addAndMakeVisible (writeButton);
    writeButton.onClick = [this] { toggleWrite(); };
    setJacks ({&jacks[0], &jacks[1], &jacks[2], &jacks[3]});
    resized();
}

void CVWriterPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto a = (float) (w / 2);

    auto y = 28.0f;
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        jacks[i].setBounds ((int) (a - 16.0f), (int) y, 32, 32);
        labels[i].setBounds (0, jacks[i].getBottom() - 2, w, 15);
        y = (float) ((double) y + 51.946666666666665);
    }
    writeButton.setBounds ((int) ((double) a - 24.5), h - 100, 49, 46);
}

void CVWriterPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    writer = dynamic_cast<CVWriterNode*> (unit);
    if (writer == nullptr)
        return;

    writeButton.setState (writer->isWriting() ? 1 : 0);

    // Set here on the message thread, as the unit calls it there; it is never
    // taken back (the unit may be gone by the time the panel is), so it does
    // nothing once the panel has gone.
    writer->onWriteStopped = [panel = juce::Component::SafePointer<CVWriterPanel> (this)]
    {
        if (panel != nullptr)
            panel->writeButton.setState (0);
    };
}

void CVWriterPanel::unbindFromNode()
{
    // The unit may be gone: nothing here may reach it.
    writer = nullptr;
}

void CVWriterPanel::toggleWrite()
{
    const bool on = writeButton.getState() != 0;
    // While the board is detached the unit may be gone; the rebuilt panel
    // shows the unit's state again. The host hears of the gestures after
    // uiLock: a host may take a lock of its own when it does, and a board
    // change on the host's thread waits for uiLock.
    CVWriterNode::Gestures gestures;
    getBoard().readUnits (
        [&]
        {
            if (writer != nullptr)
                gestures = writer->setWriting (on);
        });
    gestures.tellHost();
    // Only now, the host having heard the gestures begin, the unit writes.
    getBoard().readUnits (
        [&]
        {
            if (writer != nullptr)
                writer->gesturesTold (gestures);
        });
}
