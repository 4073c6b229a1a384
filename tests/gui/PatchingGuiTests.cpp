#include <gtest/gtest.h>

#include "EditorWindowFixture.h"
#include "GuiHarness.h"
#include "TestSupport.h"
#include "editor/PatchSurface.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"

#include <cstring>

namespace
{
// Cables pulled with the real pointer in an editor a host opened, while the
// host's audio thread runs at 90 bpm.
struct PatchingWindow : gui::EditorWindowTest
{
    PatchingWindow() : EditorWindowTest (patchingOptions()) {}

    static gui::EditorWindowOptions patchingOptions()
    {
        gui::EditorWindowOptions o;
        o.bpm = 90.0;
        return o;
    }

    PatchSurface& surface() { return board().getPatchSurface(); }
    PXPanel* panelAt (int slot) { return panelInSlot (slot); }

    // Every unit placed rebuilds the panels: a panel, knob or jack found
    // before is gone.
    void place (const char* kind, int slot)
    {
        processor.createNode (getUnitTypeIndex (kind), slot);
        EXPECT_TRUE (gui::waitFor ("the new unit's panel", [&] { return panelAt (slot) != nullptr && !board().isDetached(); }));
    }

    // A jack or a knob by its panel's slot and its name, held across the
    // message loop; dereferenced at once, they are found now.
    gui::Held<KRJack> jack (int slot, const char* name) { return holdWidget<KRJack> (slot, name); }
    gui::Held<KRKnob> knob (int slot, const char* name) { return holdWidget<KRKnob> (slot, name); }

    static juce::Point<int> onScreen (gui::Held<KRJack> j) { return gui::screenCentre (*j); }
    // A spot of the board's background below the rows (logical 800, 960).
    juce::Point<int> background() { return board().localPointToGlobal (juce::Point<int> (600, 720)); }

    // Presses at from, moves to to in steps and releases there.
    void pullCable (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        gui::mouseDown();
        for (int i = 1; i <= 10; ++i)
            moveTo (from + (to - from) * i / 10);
        gui::mouseUp();
        EXPECT_TRUE (gui::waitFor ("the cable drag to end", [this] { return !surface().isDragging(); }));
    }

    // xdotool's synchronous move waits for motion, which a move onto the
    // pointer's own position never brings.
    static void moveTo (juce::Point<int> screen)
    {
        if (juce::Desktop::getMousePosition() != screen)
            gui::mouseMove (screen);
    }

    // The screen point halfway along the cable between two jacks.
    juce::Point<int> cableMiddle (gui::Held<KRJack> a, gui::Held<KRJack> b)
    {
        const auto curve = PatchSurface::curveBetween (surface().centreOf (*a), surface().centreOf (*b), 1024);
        const auto middle =
            (curve.start.toFloat() + curve.control1.toFloat() * 3.0f + curve.control2.toFloat() * 3.0f + curve.end.toFloat()) /
            8.0f;
        return surface().localPointToGlobal (middle).roundToInt();
    }

    juce::String connectedTo (int slot, const char* jackName)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        const auto io = processor.getNodeInSlot (slot)->getState().getChildWithName (StateKeys::io);
        return io.getChildWithName (jackName)[StateKeys::iConnectedTo].toString();
    }

    // Whether the knob's modulation pointer moves.
    static ::testing::AssertionResult modulationMoves (gui::Held<KRKnob> k)
    {
        const float first = k->getModulationValue();
        return gui::waitFor ("the knob's modulation pointer to move",
                             [&] { return k->getModulationValue() != first && k->getModulationValue() != KRKnob::noModulation; });
    }
};

bool imagesDiffer (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return true;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return true;
    return false;
}

// Between two colours, per channel, allowing for rounding.
bool isBetween (juce::Colour c, juce::Colour a, juce::Colour b)
{
    const auto within = [] (int v, int x, int y) { return v >= juce::jmin (x, y) - 3 && v <= juce::jmax (x, y) + 3; };
    return within (c.getRed(), a.getRed(), b.getRed()) && within (c.getGreen(), a.getGreen(), b.getGreen()) &&
           within (c.getBlue(), a.getBlue(), b.getBlue());
}
} // namespace

TEST_F (PatchingWindow, CableFromTheLFOToTheSweepCutoffAndBack)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    auto out = jack (0, "1x");
    auto in = jack (2, "cutoff_cv");
    const auto middle = cableMiddle (out, in);
    const auto before = screenPixel (middle);

    pullCable (onScreen (out), onScreen (in));
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        ASSERT_NE (out->getNodeIO(), nullptr);
        EXPECT_EQ (in->getNodeIO()->getConnected(), out->getNodeIO());
        EXPECT_EQ (out->getNodeIO()->getConnected(), in->getNodeIO());
    }
    EXPECT_EQ (connectedTo (2, "cutoff"), out->getId());

    // Drawn: the middle of the curve shows the cable over what lay there.
    const auto after = screenPixel (middle);
    EXPECT_NE (after, before);
    EXPECT_TRUE (isBetween (after, before, juce::Colour (0xffe6a46e))) << after.toString() << " over " << before.toString();

    // The cutoff knob's modulation pointer moves with the LFO.
    auto cutoff = knob (2, "cutoff");
    EXPECT_TRUE (modulationMoves (cutoff));
    // ... and so does its picture.
    const auto first = cutoff->createComponentSnapshot (cutoff->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (
        gui::waitFor ("the knob's picture to change", [&]
                      { return imagesDiffer (first, cutoff->createComponentSnapshot (cutoff->getLocalBounds(), true, 1.0f)); }));

    // Picked up at the Sweep end and dropped on the background: unplugged.
    pullCable (onScreen (in), background());
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        EXPECT_EQ (in->getNodeIO()->getConnected(), nullptr);
        EXPECT_EQ (out->getNodeIO()->getConnected(), nullptr);
    }
    EXPECT_EQ (connectedTo (2, "cutoff"), "-1");
    EXPECT_EQ (connectedTo (0, "normalRate"), "-1");
    EXPECT_FALSE (panelAt (2)->isShowingModulation());
    EXPECT_EQ (cutoff->getModulationValue(), KRKnob::noModulation);
    EXPECT_TRUE (isBetween (screenPixel (middle), before, before)) << "the cable is gone";

    // Patched again, saved, the editor closed, the state restored, reopened:
    // cable and pointer are back without a new cable event.
    pullCable (onScreen (out), onScreen (in));
    ASSERT_EQ (connectedTo (2, "cutoff"), out->getId());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    closeEditor();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    openEditor();
    ASSERT_NE (panelAt (2), nullptr);
    EXPECT_EQ (surface().getConnections().size(), 1u);
    EXPECT_TRUE (panelAt (2)->isShowingModulation());
    EXPECT_TRUE (modulationMoves (knob (2, "cutoff")));
    EXPECT_TRUE (
        isBetween (screenPixel (cableMiddle (jack (0, "1x"), jack (2, "cutoff_cv"))), before, juce::Colour (0xffe6a46e)));
    EXPECT_NE (screenPixel (cableMiddle (jack (0, "1x"), jack (2, "cutoff_cv"))), before);
}

TEST_F (PatchingWindow, ThroughTheDispatcherAndNeverInputToInput)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    place ("Dispatcher", 5);

    pullCable (onScreen (jack (0, "2x")), onScreen (jack (5, "in")));
    pullCable (onScreen (jack (5, "out1")), onScreen (jack (2, "resonance_cv")));
    EXPECT_EQ (connectedTo (5, "in"), jack (0, "2x")->getId());
    EXPECT_EQ (connectedTo (2, "q"), jack (5, "out1")->getId());
    EXPECT_TRUE (modulationMoves (knob (2, "resonance")));

    // A cable from an input held over another input: nothing lights up.
    auto otherIn = jack (5, "in");
    pullCable (onScreen (jack (0, "0.5x")), onScreen (jack (2, "cutoff_cv")));
    const auto driveIn = onScreen (jack (2, "drive_cv")), otherInAt = onScreen (otherIn);
    const auto dispatcher = gui::screenCentre (*holdPanel (5));
    moveTo (driveIn);
    gui::mouseDown();
    for (int i = 1; i <= 10; ++i)
        moveTo (driveIn + (dispatcher - driveIn) * i / 10);
    moveTo (otherInAt + juce::Point<int> (1, 0));
    moveTo (otherInAt);
    EXPECT_TRUE (surface().isDragging());
    EXPECT_EQ (surface().getTargetJack(), nullptr);
    EXPECT_FALSE (otherIn->isHighlighted());
    EXPECT_FALSE (otherIn->showsLitFrame());
    gui::saveSnapshot (*editor, "patching-input-over-input");
    gui::mouseUp();
    EXPECT_TRUE (gui::waitFor ("the cable drag to end", [this] { return !surface().isDragging(); }));
    EXPECT_EQ (connectedTo (2, "drive"), "-1");
    EXPECT_EQ (connectedTo (5, "in"), jack (0, "2x")->getId());

    // The board as a musician patches it, for the documentation.
    gui::saveSnapshot (*editor, "patching");
}

// The tempo menus of the LFO's rate and the Tessaly's delay, opened by a
// right click that is quick or held (as a person holds it, or as a busy
// machine delivers it): the release that ends the opening press leaves the
// menu open, and a click on an item sets the knob to the note at 90 bpm.
TEST_F (PatchingWindow, TempoMenusStayOpenAfterTheOpeningClickAndSetTheNote)
{
    place ("LFO", 0);
    place ("Tessaly", 3);
    ASSERT_TRUE (gui::waitFor ("the host's tempo of 90 bpm", [this] { return processor.getTempo() == 90.0; }));

    struct Case
    {
        int slot;
        const char* knobName;
        int holdMilliseconds, item;
        float expected;
    };
    // Items: 3 is "1/4 note", 5 is "1/8 note".
    const Case cases[] {
        {0, "rate", 0, 3, 1.5f}, // Hz
        {0, "rate", 400, 5, 3.0f},
        {3, "delay", 0, 3, 0.666667f}, // seconds
        {3, "delay", 400, 5, 0.333333f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knobName) + " held " + juce::String (c.holdMilliseconds) + " ms");
        auto k = knob (c.slot, c.knobName);
        // The host parameter belongs to the processor: no rebuild frees it.
        auto* parameter = k->getParameter();
        ASSERT_NE (parameter, nullptr);
        auto& hostParameter = *static_cast<juce::AudioProcessorParameter*> (parameter);
        const auto before = hostParameter.getValue();

        auto& desktop = juce::Desktop::getInstance();
        const int windowsBefore = desktop.getNumComponents();
        ASSERT_TRUE (gui::mouseMove (gui::screenCentre (*k)));
        ASSERT_TRUE (gui::mouseDown (3));
        ASSERT_TRUE (gui::waitFor ("the tempo menu", [&] { return desktop.getNumComponents() > windowsBefore; }));
        // The menu is the newest window; its items are its children, in
        // order. It closes itself on its timer: held safely.
        juce::Component::SafePointer<juce::Component> open (desktop.getComponent (desktop.getNumComponents() - 1));
        ASSERT_NE (open.getComponent(), editor.get());
        ASSERT_TRUE (gui::waitUntilShown (*open));
        if (c.holdMilliseconds > 0)
            gui::hold (c.holdMilliseconds);
        ASSERT_TRUE (gui::mouseUp (3));
        // The menu checks the buttons on a timer: give it several turns.
        gui::waitForTimerTicks (10);
        ASSERT_TRUE (open != nullptr && open->isShowing()) << "the menu closed at the release";
        EXPECT_EQ (hostParameter.getValue(), before) << "the release picked an item";

        ASSERT_GE (open->getNumChildComponents(), 10);
        ASSERT_TRUE (gui::waitUntilPainted (*open));
        gui::saveScreenSnapshot (juce::String (c.knobName) + "-tempo-menu");
        gui::mouseMove (gui::screenCentre (*open->getChildComponent (c.item)));
        gui::waitForTimerTicks (10); // the menu highlights the item under the pointer on its timer
        ASSERT_TRUE (gui::mouseDown (1));
        ASSERT_TRUE (gui::mouseUp (1));
        ASSERT_TRUE (gui::waitFor ("the menu to close", [&] { return open == nullptr || !open->isShowing(); }));

        const auto value = [&]
        { return parameter->minValue + (parameter->maxValue - parameter->minValue) * hostParameter.getValue(); };
        EXPECT_TRUE (
            gui::waitFor ("the host parameter to take the note", [&] { return std::abs (value() - c.expected) < 1.0e-4f; }))
            << value();
        EXPECT_TRUE (gui::waitFor ("the knob to show the note", [&] { return std::abs (k->getValue() - c.expected) < 1.0e-4f; }))
            << k->getValue();
    }
}

TEST_F (PatchingWindow, ASocketLitByADragGoesOutWhenThePointerLeavesItsPanel)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    place ("Charger", 5);
    auto out = jack (0, "1x");
    auto in = jack (2, "cutoff_cv");

    // Over the socket it lights; then the pointer goes, in one motion, to
    // the background or into the neighbouring panel.
    const struct
    {
        const char* where;
        juce::Point<int> to;
    } ends[] {{"background", background()}, {"neighbouring panel", gui::screenCentre (*holdPanel (5))}};
    const auto from = onScreen (out), over = onScreen (in);
    for (const auto& end : ends)
    {
        moveTo (from);
        gui::mouseDown();
        for (int i = 1; i <= 10; ++i)
            moveTo (from + (over - from) * i / 10);
        ASSERT_TRUE (gui::waitUntil ([&] { return in->isHighlighted(); })) << end.where;

        moveTo (end.to);
        EXPECT_TRUE (gui::waitUntil ([&] { return !in->isHighlighted(); })) << "still lit over the " << end.where;
        gui::mouseUp();
        // Whatever the release leaves to timers has had its turn: the jack
        // repaints 16 ms after a change, the cable layer stops its timers
        // 50 ms after the drag's last move.
        ASSERT_TRUE (gui::waitForTimerTicks (3, 50));
        EXPECT_FALSE (in->isHighlighted()) << "lit after the release over the " << end.where;
        EXPECT_FALSE (in->showsLitFrame()) << end.where;
        EXPECT_EQ (connectedTo (2, "cutoff"), "-1") << end.where;
    }
}
