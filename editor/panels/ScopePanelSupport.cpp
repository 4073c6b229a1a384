#include "editor/panels/ScopePanelSupport.h"

#include "editor/Board.h"
#include "editor/panels/PXPanel.h"
#include "engine/NodeBase.h"
#include "kit/KRJack.h"

#include <cmath>
#include <cstdio>

namespace panelSupport
{
void linkJacks (Board& board, NodeBase& unit, const std::vector<KRJack*>& jacks)
{
    const auto io = unit.getState().getChildWithName (StateKeys::io);
    for (size_t i = 0; i < jacks.size(); ++i)
        if (auto* record = board.getProcessor().findJack (io.getChild ((int) i)[StateKeys::iId].toString()))
            jacks[i]->setNodeIO (record);
}

KRJack* findJackAt (PXPanel& panel, const std::vector<KRJack*>& jacks, KRJack* dragged, juce::Point<int> position, bool released)
{
    if (dragged == nullptr)
        return nullptr;

    const auto local = panel.getLocalPoint (&panel.getBoard(), position);
    KRJack* found = nullptr;
    for (auto* jack : jacks)
        if (jack->highlightIfCompatible (*dragged, jack->getBounds().contains (local)))
            found = jack;

    if (released)
        clearHighlights (jacks);
    return found;
}

void clearHighlights (const std::vector<KRJack*>& jacks)
{
    for (auto* jack : jacks)
        jack->clearHighlight();
}

void disconnectAll (const std::vector<KRJack*>& jacks)
{
    for (auto* jack : jacks)
        jack->disconnect();
}

PXAudioParameterFloat* hostParameter (Board& board, NodeBase& unit, const juce::String& parameterName)
{
    const auto child = unit.getState().getChildWithName (StateKeys::params).getChildWithName (parameterName);
    if (!child.isValid())
        return nullptr;
    const int index = child[StateKeys::pId];
    return index >= 0 ? board.getProcessor().getHostParameter (index) : nullptr;
}

float rounded (float v, int decimals)
{
    const float scale = std::pow (10.0f, (float) decimals);
    return std::round (v * scale) / scale;
}

juce::String number (float v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", (double) v + 0.0);
    const juce::String s (text);
    return s == "-0" ? juce::String ("0") : s;
}
} // namespace panelSupport
