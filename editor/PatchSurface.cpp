/*
 * Draws the patch cables over the board's panels and turns jack drags into connections. Settled
 * cables are a list of jack widget pointers and id pairs. rebuildCables refills this list from the
 * processor's jack records, and endCableDrag adds to it. A map from jack id to palette index keeps
 * each cable's colour stable across rebuilds. A drag runs from beginCableDrag, called on each
 * pointer move, to endCableDrag or cancelDrag. The loose cable is painted directly, while the
 * settled ones come from a cache keyed by their geometry.
 */
#include "editor/PatchSurface.h"

#include "editor/Board.h"
#include "engine/NodeIO.h"
#include "kit/KRJack.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace
{
// Whether a cable may join the two records: one input and one output of the
// same kind, distinct, both unpatched.
bool canPatch (const NodeIO* a, const NodeIO* b)
{
    // Example: a free audio output and a free audio input may join. Two inputs, an audio and a
    // non-audio jack, a jack and itself, or any patched jack may not.
    return a != nullptr && b != nullptr && a != b && a->isInput() != b->isInput() && a->isAudio() == b->isAudio() &&
           a->getConnected() == nullptr && b->getConnected() == nullptr;
}
} // namespace

const std::array<juce::uint32, PatchSurface::paletteSize> PatchSurface::palette {
    0xffe6a46e, 0xffe6de7a, 0xffe66292, 0xff87dae8, 0xff8357e6, 0xff77e694, 0xff8398e6, 0xffcee66d,
    0xffeb7176, 0xffe6c260, 0xffeb825e, 0xffebd975, 0xffeb5ddc, 0xff69f0d3, 0xff6154eb,
};

// The layer takes no mouse clicks, so they reach the panels underneath.
PatchSurface::PatchSurface (Board& owner) : board (owner) { setInterceptsMouseClicks (false, false); }

PatchSurface::~PatchSurface() { stopTimer (repaintTimerId), stopTimer (stopTimerId); }

int PatchSurface::addColour (const juce::String& jackId)
{
    const auto found = colourIndex.find (jackId);
    if (found != colourIndex.end())
        return found->second;
    // A new id takes the next slot in the order ids were first seen, wrapping after paletteSize
    // ids.
    const int index = (int) colourIndex.size() % paletteSize;
    colourIndex.emplace (jackId, index);
    return index;
}

int PatchSurface::getColourIndex (const juce::String& jackId) const
{
    const auto found = colourIndex.find (jackId);
    return found != colourIndex.end() ? found->second : -1;
}

std::vector<std::pair<juce::String, juce::String>> PatchSurface::getConnections() const
{
    std::vector<std::pair<juce::String, juce::String>> result;
    for (const auto& cable : cables)
        result.emplace_back (cable.firstId, cable.secondId);
    return result;
}

void PatchSurface::beginCableDrag (KRJack& jack, KRJack* target, juce::Point<int> boardPosition)
{
    // Repeated calls for the same jack keep the id taken when the drag began; a different jack
    // starts over with its own id.
    if (draggedJack.getComponent() != &jack || draggedId.isEmpty())
        draggedId = jack.getId();
    draggedJack = &jack;
    targetJack = target;
    dragging = true;
    dragPosition = board.toLogical (boardPosition);
    const auto area = cableBounds (jack, target);
    // Repainting the union erases the loose cable where it was and draws it where it is now.
    repaint (looseCableArea.getUnion (area));
    looseCableArea = area;
}

void PatchSurface::endCableDrag()
{
    // The timers stop first, so no repaint runs for a finished drag, even when no drag was under
    // way.
    stopTimer (repaintTimerId);
    stopTimer (stopTimerId);
    if (!dragging)
        return;
    dragging = false;

    // The dragged end now gets the index the loose cable was drawn with, so the new cable keeps
    // its colour.
    if (draggedId.isNotEmpty())
        addColour (draggedId);

    auto* dragged = draggedJack.getComponent();
    auto* target = targetJack.getComponent();
    if (dragged != nullptr && target != nullptr)
    {
        // The host may save the state or rebuild the routing meanwhile:
        // patching happens under the callback lock, and only between jacks
        // that still fit now.
        board.changeUnits (
            [&]
            {
                // Checked again under the lock: while the drag ran, either jack may have become
                // patched or lost its record.
                if (!canPatch (dragged->getNodeIO(), target->getNodeIO()))
                    return;
                auto& input = dragged->isInput() ? *dragged : *target;
                auto& other = &input == dragged ? *target : *dragged;
                input.connect (other);
                // A cable enters the list only when the records are really joined afterwards.
                if (input.getNodeIO()->getConnected() != other.getNodeIO())
                    return;

                const auto targetId = target->getId();
                addColour (targetId);
                // The dragged id comes first, so the cable takes the colour of the end that was
                // dragged.
                cables.push_back ({dragged, target, draggedId, targetId});
            });
    }

    draggedJack = nullptr;
    targetJack = nullptr;
    draggedId = {};
    looseCableArea = {};
    repaint();
}

void PatchSurface::cancelDrag()
{
    stopTimer (repaintTimerId);
    stopTimer (stopTimerId);
    dragging = false;
    draggedJack = nullptr;
    targetJack = nullptr;
    draggedId = {};
    looseCableArea = {};
    repaint();
}

void PatchSurface::rebuildCables()
{
    cables.clear();
    // Only outputs with a peer add a cable, so each connection appears once.
    for (const auto* record : board.getProcessor().getJacks())
    {
        const auto* peer = record->getConnected();
        if (record->isInput() || peer == nullptr)
            continue;

        const auto id = record->getIdString(), peerId = peer->getIdString();
        // A pair seen for the first time takes two consecutive indices: with no colours yet, the
        // output gets 0 and its input 1. The cable is drawn in the output's colour.
        if (getColourIndex (id) < 0)
        {
            addColour (id);
            colourIndex[peerId] = (int) colourIndex.size() % paletteSize;
        }
        // Pointers are null for ids no panel shows; such cables stay listed but are not drawn.
        cables.push_back ({board.findJackWidget (id), board.findJackWidget (peerId), id, peerId});
    }
}

// During a drag the layer repaints every 16 ms. The stop timer ends this 50 ms after its last
// start, because restarting a running JUCE timer resets its countdown.
void PatchSurface::startRepaintTimer() { startTimer (repaintTimerId, 16); }

void PatchSurface::startStopTimer() { startTimer (stopTimerId, 50); }

void PatchSurface::timerCallback (int timerID)
{
    if (timerID == repaintTimerId)
    {
        repaint();
        return;
    }
    stopTimer (repaintTimerId);
    stopTimer (stopTimerId);
}

PatchSurface::Curve PatchSurface::curveBetween (juce::Point<int> p0, juce::Point<int> p3, int layerHeight)
{
    // Each control point sits a quarter of the horizontal span in from its end and drops below it
    // by that end's distance from mid-height, so cables sag. Example: height 1000 and ends (100,
    // 200), (500, 800) give controls (200, 500) and (400, 1100).
    const int middle = layerHeight / 2;
    const int u = std::abs (p0.x - p3.x) / 4;
    const int d = p0.x < p3.x ? 1 : -1;
    return {p0, {p0.x + d * u, p0.y + std::abs (p0.y - middle)}, {p3.x - d * u, p3.y + std::abs (p3.y - middle)}, p3};
}

juce::Point<int> PatchSurface::centreOf (const KRJack& jack) const
{
    const auto r = getLocalArea (jack.getParentComponent(), jack.getBounds());
    return {r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2};
}

juce::Rectangle<int> PatchSurface::cableBounds (const KRJack& a, const KRJack* b) const
{
    const auto endArea = [this] (const KRJack& jack) { return getLocalArea (jack.getParentComponent(), jack.getBounds()); };
    const auto curve = curveBetween (centreOf (a), b != nullptr ? centreOf (*b) : dragPosition, getHeight());
    // A cubic curve stays inside the hull of its four points, so their box, widened by the stroke
    // plus two pixels, holds the stroke. The socket areas are added for the plugs.
    const auto margin = (int) std::ceil (cableThickness) + 2;
    auto area = juce::Rectangle<int>::findAreaContainingPoints (
                    std::array<juce::Point<int>, 4> {curve.start, curve.control1, curve.control2, curve.end}.data(), 4)
                    .expanded (margin)
                    .getUnion (endArea (a));
    if (b != nullptr)
        area = area.getUnion (endArea (*b));
    return area;
}

void PatchSurface::drawCable (juce::Graphics& g, const KRJack* a, const juce::String& aId, const KRJack* b, int index) const
{
    if (a == nullptr)
        return;
    // A cable outside the area being painted costs nothing: stroking it
    // would build its whole outline only to clip it away.
    if (!g.clipRegionIntersects (cableBounds (*a, b)))
        return;

    const int found = getColourIndex (aId);
    // With no stored colour, the list position picks one. The loose cable passes the map's size,
    // which is the index its dragged end will get.
    const juce::Colour colour (palette[(size_t) (found >= 0 ? found : index % paletteSize)]);

    const auto endArea = [this] (const KRJack& jack) { return getLocalArea (jack.getParentComponent(), jack.getBounds()); };
    const auto areaA = endArea (*a);
    const auto curve = curveBetween (centreOf (*a), b != nullptr ? centreOf (*b) : dragPosition, getHeight());

    juce::Path path;
    path.startNewSubPath (curve.start.toFloat());
    path.cubicTo (curve.control1.toFloat(), curve.control2.toFloat(), curve.end.toFloat());
    g.setColour (colour.withAlpha (cableAlpha));
    g.strokePath (path, juce::PathStrokeType (cableThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Opaque plugs over both sockets.
    g.setColour (colour);
    const auto plug = [&g] (juce::Rectangle<int> r)
    {
        // Plugs are the socket inset by 10 on each side: a 40 x 40 socket gets a 20 x 20 plug, and
        // one 20 or less across gets an empty plug.
        g.fillEllipse (juce::Rectangle<int> (r.getX() + 10, r.getY() + 10, juce::jmax (0, r.getWidth() - 20),
                                             juce::jmax (0, r.getHeight() - 20))
                           .toFloat());
    };
    plug (areaA);
    if (b != nullptr)
        plug (endArea (*b));
}

std::vector<int> PatchSurface::settledCableShape() const
{
    // The layer's size, then five numbers per drawn cable: both centres and the colour index.
    std::vector<int> shape {getWidth(), getHeight()};
    shape.reserve (2 + 5 * cables.size());
    for (size_t i = 0; i < cables.size(); ++i)
    {
        const auto& cable = cables[i];
        if (cable.first == nullptr || cable.second == nullptr)
            continue;
        const auto a = centreOf (*cable.first), b = centreOf (*cable.second);
        const int found = getColourIndex (cable.firstId);
        shape.insert (shape.end(), {a.x, a.y, b.x, b.y, found >= 0 ? found : (int) i % paletteSize});
    }
    return shape;
}

void PatchSurface::paint (juce::Graphics& g)
{
    // Only the layer's own list and widget bounds: the records may be gone.
    auto shape = settledCableShape();
    // A repaint with an unchanged shape invalidates nothing.
    if (shape != settledShape)
    {
        settledCables.invalidate();
        settledShape = std::move (shape);
    }
    settledCables.draw (g, getLocalBounds(),
                        [this] (juce::Graphics& cacheGraphics)
                        {
                            for (size_t i = 0; i < cables.size(); ++i)
                            {
                                const auto& cable = cables[i];
                                if (cable.first != nullptr && cable.second != nullptr)
                                    drawCable (cacheGraphics, cable.first.getComponent(), cable.firstId,
                                               cable.second.getComponent(), (int) i);
                            }
                        });
    // The loose cable is drawn last and outside the cache, since it changes with every move.
    if (dragging)
        drawCable (g, draggedJack.getComponent(), draggedId, targetJack.getComponent(), (int) colourIndex.size());
}
