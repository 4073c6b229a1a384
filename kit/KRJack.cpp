/*
 * Draws a patch socket and hands mouse drags to a DragHandler, keeping only the jack's id,
 * direction, kind and processor. Every query looks the record up again through
 * processor->findJack, so any of them may find nothing after a rebuild. Hover and highlight choose
 * which of the artwork's two frames is drawn. connect and disconnect act on the record, then
 * report to the Listeners.
 */
#include "kit/KRJack.h"

#include "engine/NodeIO.h"
#include "engine/PlexionAudioProcessor.h"
#include "kit/artwork/Artwork.h"

#include <utility>

KRJack::KRJack()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true);
}

KRJack::~KRJack() { stopTimer(); }

void KRJack::setNodeIO (const NodeIO* record)
{
    processor = record != nullptr ? record->getProcessor() : nullptr;
    id = record != nullptr ? record->getIdString() : juce::String();
    input = record != nullptr && record->isInput();
    audio = record != nullptr && record->isAudio();
}

// No processor or an empty id skips the lookup, and the registry may also no longer hold the id.
NodeIO* KRJack::getNodeIO() const { return processor != nullptr && id.isNotEmpty() ? processor->findJack (id) : nullptr; }

bool KRJack::isPatched() const
{
    const auto* record = getNodeIO();
    return record != nullptr && record->getConnected() != nullptr;
}

KRJack* KRJack::getConnectedJack() const
{
    const auto* record = getNodeIO();
    const auto* peer = record != nullptr ? record->getConnected() : nullptr;
    const auto* handler = findDragHandler();
    return peer != nullptr && handler != nullptr ? handler->findJackWidget (peer->getIdString()) : nullptr;
}

std::optional<float> KRJack::getSourceDisplayValue() const
{
    const auto* record = getNodeIO();
    if (record == nullptr)
        return std::nullopt;
    const auto* source = record->isInput() ? record->getConnected() : record;
    if (source == nullptr)
        return std::nullopt;
    return source->getDisplayValue();
}

bool KRJack::highlightIfCompatible (const KRJack& other, bool highlight)
{
    const auto* a = getNodeIO();
    const auto* b = other.getNodeIO();
    const bool compatible = a != nullptr && b != nullptr && a->isInput() != b->isInput() && a->isAudio() == b->isAudio() &&
                            a->getConnected() == nullptr;
    if (!compatible)
        return false;

    // A one-shot timer that timerCallback stops merges many highlight changes during a drag into a
    // single repaint.
    if (highlight != highlighted && !isTimerRunning())
        startTimer (highlightRepaintMs);
    highlighted = highlight;
    return highlight;
}

void KRJack::clearHighlight()
{
    highlighted = false;
    repaint();
}

void KRJack::timerCallback()
{
    stopTimer();
    repaint();
}

void KRJack::connect (KRJack& other)
{
    auto* record = getNodeIO();
    const auto* target = other.getNodeIO();
    if (record == nullptr || target == nullptr)
        return;

    record->connect (*target);
    // The listener hears nothing when the record refused the connection.
    if (listener != nullptr && record->getConnected() == target)
        listener->jackConnected (this, &other);
}

void KRJack::disconnect()
{
    auto* record = getNodeIO();
    if (record == nullptr || record->getConnected() == nullptr)
        return;

    // The far end is looked up first, because once disconnected the record no longer names its
    // peer.
    auto* farEnd = getConnectedJack();
    record->disconnect();
    if (farEnd != nullptr)
        farEnd->notifyDisconnected();
    notifyDisconnected();
}

void KRJack::notifyDisconnected()
{
    if (listener != nullptr)
        listener->jackDisconnected (this);
}

KRJack::DragHandler* KRJack::findDragHandler() const
{
    if (dragHandler != nullptr)
        return dragHandler;
    // The nearest ancestor that implements DragHandler is used.
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* handler = dynamic_cast<DragHandler*> (c))
            return handler;
    return nullptr;
}

juce::Point<int> KRJack::positionFor (const DragHandler& handler, juce::Point<int> local) const
{
    if (const auto* surface = dynamic_cast<const juce::Component*> (&handler))
        return surface->getLocalPoint (this, local);
    return localPointToGlobal (local);
}

void KRJack::mouseDown (const juce::MouseEvent&)
{
    dragStarted = false;
    repaint();
}

void KRJack::mouseDrag (const juce::MouseEvent& e)
{
    auto* handler = findDragHandler();
    if (!isLinked() || handler == nullptr)
        return;

    // The handler reads the records: they may be gone while the jack is
    // still linked (a host restore detaches the board first).
    if (!std::exchange (dragStarted, true))
        dragOrigin = handler->unplugForDrag (*this);

    // Only the first movement unplugs. After that the cable hangs from dragOrigin, or from this
    // jack when nothing was patched or the far end's widget is gone.
    auto* cableEnd = dragOrigin != nullptr ? dragOrigin.getComponent() : this;
    handler->handleJackDrag (*cableEnd, positionFor (*handler, e.getPosition()), false);
}

void KRJack::mouseUp (const juce::MouseEvent& e)
{
    repaint();
    auto* handler = findDragHandler();
    if (isLinked() && handler != nullptr)
    {
        // The release reaches the handler with the same cable end as the drag, and the drag state
        // is reset even without a handler.
        auto* cableEnd = dragOrigin != nullptr ? dragOrigin.getComponent() : this;
        handler->handleJackDrag (*cableEnd, positionFor (*handler, e.getPosition()), true);
    }
    dragOrigin = nullptr;
    dragStarted = false;
}

void KRJack::paint (juce::Graphics& g)
{
    // Unscaled: a widget smaller than a frame shows its top-left part.
    const auto& image = getArtwork (AssetId::jack);
    // The artwork stacks the unlit frame above the lit one. For a 40 x 80 image, the frames are 40
    // x 40 and the lit frame starts at y 40.
    const int frameHeight = image.getHeight() / 2;
    const int w = juce::jmin (getWidth(), image.getWidth()), h = juce::jmin (getHeight(), frameHeight);
    g.drawImage (image, 0, 0, w, h, 0, showsLitFrame() ? frameHeight : 0, w, h);
}
