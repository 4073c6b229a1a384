#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class NodeIO;
class PlexionAudioProcessor;

// The patch socket of a unit panel, showing one jack of the unit. It keeps
// the jack's id and kind, never a pointer to the record: it finds the record
// in the processor's jack registry when it needs it, so a routing rebuild
// never leaves it holding a freed record. Callers read records only where the
// registry cannot change (under the callback lock, or the board's uiLock with
// the board attached). It lights up when a dragged cable could plug into it
// and starts cable drags, which it hands to a DragHandler (the board); it
// connects nothing by itself. Message thread.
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
        // The widget showing the jack with this id, or null.
        virtual KRJack* findJackWidget (const juce::String& jackId) const = 0;
    };

    static constexpr int highlightRepaintMs = 16;

    KRJack();
    ~KRJack() override;

    // Shows the jack of this record (its id, direction and kind, and the
    // registry to find it in); null shows none. The record is not kept.
    void setNodeIO (const NodeIO* record);
    // The record of the shown jack in the registry, or null.
    NodeIO* getNodeIO() const;

    // Whether the widget shows a jack; one that shows none is inert: nothing
    // is compatible with it and it hands over no drags.
    bool isLinked() const noexcept { return id.isNotEmpty(); }

    // The jack's id text, or empty when none is shown.
    juce::String getId() const { return id; }
    bool isInput() const noexcept { return isLinked() && input; }
    bool isAudio() const noexcept { return isLinked() && audio; }
    // Whether the jack is patched.
    bool isPatched() const;
    // The widget at the far end of this jack's cable, found through the drag
    // handler, or null.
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
    // this jack's listener once the cable is in; disconnect tells the far
    // end's widget (found through the drag handler) and then this one.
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

    PlexionAudioProcessor* processor = nullptr;
    juce::String id;
    bool input = false, audio = false;
    Listener* listener = nullptr;
    DragHandler* dragHandler = nullptr;
    bool highlighted = false;
    // During a drag that picked up a patched cable: the jack at its far end.
    juce::Component::SafePointer<KRJack> dragOrigin;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRJack)
};
