#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/DeviceImageCache.h"

#include <array>
#include <map>
#include <vector>

class Board;
class KRJack;

// The cable layer over the board's panels: one sagging cable per connection
// and the loose cable the user is dragging. It takes no mouse input; jack
// widgets hand their drags to the board, which keeps the layer informed, and
// on release the layer patches the two jacks from the input end.
//
// Geometry is in logical board units: the board gives the layer the bounds
// (0, 0, 1626, 1024) and a scale transform of the editor scale.
//
// Threads. paint may run on the OpenGL render thread (under the
// message-manager lock, so never beside message-thread code) and may find the
// board detached, its jack records already freed: it draws from the layer's
// own list of widget pairs, ids and colours, built on the message thread, and
// reads only widget bounds. Everything else runs on the message thread.
class PatchSurface : public juce::Component, private juce::MultiTimer
{
public:
    static constexpr int paletteSize = 15;
    static const std::array<juce::uint32, paletteSize> palette;
    static constexpr juce::uint8 cableAlpha = 0x99;
    static constexpr float cableThickness = 7.0f;

    explicit PatchSurface (Board& board);
    ~PatchSurface() override;

    // A drag movement: the loose cable hangs from jack and ends at target's
    // centre, or at the position (board pixels) when there is no target.
    // Repaints where the loose cable was and where it is now. Call under
    // Board::readUnits.
    void beginCableDrag (KRJack& jack, KRJack* target, juce::Point<int> boardPosition);
    // The release: stops the timers and, when a target was found, patches
    // the two jacks under the callback lock after checking again that they
    // fit. A loose cable released elsewhere disappears.
    void endCableDrag();
    // Ends a drag without patching and forgets its jacks: the panels they
    // belong to are about to be deleted.
    void cancelDrag();

    // The cables of every patched output of the processor's jack registry.
    // Call where the registry cannot change: under the callback lock, with the
    // board attached.
    void rebuildCables();

    // Repaint every 16 ms; stop 50 ms later. A layout runs the first before
    // and the second after moving the panels, so cables follow them.
    void startRepaintTimer();
    void startStopTimer();

    bool isDragging() const noexcept { return dragging; }
    KRJack* getDraggedJack() const noexcept { return draggedJack.getComponent(); }
    KRJack* getTargetJack() const noexcept { return targetJack.getComponent(); }
    juce::Point<int> getDragPosition() const noexcept { return dragPosition; }

    // The palette index of a jack id, or -1 when the layer has not met it.
    int getColourIndex (const juce::String& jackId) const;
    int getNumColouredJacks() const noexcept { return (int) colourIndex.size(); }

    // The drawn cables as (first jack id, second jack id), in drawing order.
    std::vector<std::pair<juce::String, juce::String>> getConnections() const;

    // A cable's curve between two end points: each end's control point lies a
    // quarter of the horizontal distance towards the other end and sags below
    // the middle line (height / 2), by as far again for an end below it.
    struct Curve
    {
        juce::Point<int> start, control1, control2, end;
    };
    static Curve curveBetween (juce::Point<int> start, juce::Point<int> end, int layerHeight);

    // The centre of a jack in the layer's coordinates.
    juce::Point<int> centreOf (const KRJack& jack) const;

    void paint (juce::Graphics& g) override;

private:
    enum TimerIds
    {
        repaintTimerId = 0,
        stopTimerId = 1
    };

    struct Cable
    {
        juce::Component::SafePointer<KRJack> first, second;
        juce::String firstId, secondId;
    };

    void timerCallback (int timerID) override;
    int addColour (const juce::String& jackId);
    // What a cable between two jacks (or a jack and the drag position) covers:
    // the curve's control polygon widened by the stroke, and both sockets.
    juce::Rectangle<int> cableBounds (const KRJack& a, const KRJack* b) const;
    void drawCable (juce::Graphics& g, const KRJack* a, const juce::String& aId, const KRJack* b, int index) const;
    // Where the settled cables run and in which colours: when it changes,
    // their picture is drawn again.
    std::vector<int> settledCableShape() const;

    Board& board;
    std::vector<Cable> cables;
    // The settled cables drawn once at the device's scale; a repaint copies
    // its share of them (the layer lies over the whole board, so every small
    // repaint of a knob or a scope also paints the cables over it).
    DeviceImageCache settledCables;
    std::vector<int> settledShape;
    std::map<juce::String, int> colourIndex;

    juce::Component::SafePointer<KRJack> draggedJack, targetJack;
    // Taken while the records were safe to read, for paint and the release.
    juce::String draggedId;
    juce::Point<int> dragPosition;
    juce::Rectangle<int> looseCableArea;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchSurface)
};
