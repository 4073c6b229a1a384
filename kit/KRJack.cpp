#include "kit/KRJack.h"

#include "engine/NodeIO.h"

KRJack::KRJack() = default;

KRJack::~KRJack() = default;

void KRJack::setNodeIO (NodeIO* record)
{
    nodeIO = record;
    if (record != nullptr)
        record->setJack (this);
}

juce::String KRJack::getId() const { return nodeIO != nullptr ? nodeIO->getIdString() : juce::String(); }

bool KRJack::highlightIfCompatible (const KRJack& other, bool highlight)
{
    const auto* a = nodeIO;
    const auto* b = other.nodeIO;
    const bool compatible = a != nullptr && b != nullptr && a != b && a->isInput() != b->isInput() &&
                            a->isAudio() == b->isAudio() && a->getConnected() == nullptr;
    highlighted = highlight && compatible;
    repaint();
    return compatible;
}

void KRJack::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (highlighted ? juce::Colours::orange : juce::Colours::darkgrey);
    g.fillEllipse (bounds);
    g.setColour (juce::Colours::black);
    g.fillEllipse (bounds.reduced (bounds.getWidth() * 0.3f));
}
