#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <optional>

class NodeIO;

// The patch socket of a unit panel, linked one-to-one with a jack record of
// the unit. It lights up when a dragged cable could plug into it and starts
// cable drags, which it hands to a DragHandler (the board); it connects
// nothing by itself. Message thread, except unlink().
class KRJack : public juce::Component, private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // On the input end's listener, right after a cable was plugged in.
        virtual void jackConnected (KRJack* input, KRJack* source) = 0;
        // On each end's listener when its cable is removed.
        virtual void jackDisconnected (KRJack* jack) = 0;
    };

    // Carries a cable drag across the board: finds the jack under the
    // pointer, draws the loose cable and patches it on release.
    class DragHandler
    {
    public:
        virtual ~DragHandler() = default;
        // At the first movement of every drag: when the jack is patched, the
        // handler unplugs it (jack.disconnect(), under whatever lock patching
        // needs, reading the records only where that is safe), rebuilds its
        // cable list and returns the widget at the cable's far end, from
        // which the loose cable then hangs; else it returns null.
        virtual KRJack* unplugForDrag (KRJack& jack) = 0;
        // cableEnd is the jack the loose cable hangs from. The position is in
        // the handler's coordinates when the handler is a component, else in
        // screen coordinates.
        virtual void handleJackDrag (KRJack& cableEnd, juce::Point<int> position, bool released) = 0;
    };

    static constexpr int highlightRepaintMs = 16;

    KRJack();
    ~KRJack() override;

    // Links the widget and the record both ways; null unlinks. A record that
    // was linked before is told to forget this widget, so it must still exist.
    void setNodeIO (NodeIO* record);
    NodeIO* getNodeIO() const noexcept { return nodeIO.load(); }

    // Lets go of the record without touching it, for an owner whose records a
    // routing rebuild is about to free; safe on any thread. The jack is inert
    // from then on: empty id, nothing compatible, no drags, and its
    // destructor touches no record.
    void unlink() noexcept { nodeIO.store (nullptr); }
    bool isLinked() const noexcept { return nodeIO.load() != nullptr; }

    // The record's id text, or empty when none is linked.
    juce::String getId() const;
    bool isInput() const;
    bool isAudio() const;
    // The widget at the far end of this jack's cable, or null.
    KRJack* getConnectedJack() const;
    // The display value published by the output at this jack's end of the
    // cable (its own for an output, its peer's for an input); none while
    // unpatched or unlinked.
    std::optional<float> getSourceDisplayValue() const;

    // A cable from other may plug in here when exactly one of the two is an
    // input, both are of the same kind and this jack is unpatched. Then the
    // highlight is set as asked (repainted once, 16 ms later) and returned;
    // otherwise false, and the highlight stays as it was.
    bool highlightIfCompatible (const KRJack& other, bool highlight);
    bool isHighlighted() const noexcept { return highlighted; }
    void clearHighlight();

    // Patching through the record. connect runs on the input end and tells
    // this jack's listener once the cable is in; disconnect tells both ends.
    void connect (KRJack& other);
    void disconnect();
    void notifyDisconnected();

    void setListener (Listener* newListener) { listener = newListener; }
    Listener* getListener() const { return listener; }

    // The handler set here, else the nearest ancestor that is one.
    void setDragHandler (DragHandler* handler) { dragHandler = handler; }
    DragHandler* findDragHandler() const;

    // Whether paint shows the lit frame (hovered or highlighted).
    bool showsLitFrame() const { return highlighted || isMouseOver(); }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    juce::Point<int> positionFor (const DragHandler& handler, juce::Point<int> local) const;

    std::atomic<NodeIO*> nodeIO {nullptr};
    Listener* listener = nullptr;
    DragHandler* dragHandler = nullptr;
    bool highlighted = false;
    // During a drag that picked up a patched cable: the jack at its far end.
    juce::Component::SafePointer<KRJack> dragOrigin;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRJack)
};
