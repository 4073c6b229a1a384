#include "kit/KRJack.h"

#include "engine/NodeIO.h"

KRJack::KRJack() = default;

KRJack::~KRJack() { setNodeIO (nullptr); }

void KRJack::setNodeIO (NodeIO* record)
{
    // The record must never reach a widget that let go of it or is gone. The
    // board unlinks its widgets before the jack registry is rebuilt, so the
    // old record is still alive here.
    if (nodeIO != nullptr && nodeIO->getJack() == this)
        nodeIO->setJack (nullptr);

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
