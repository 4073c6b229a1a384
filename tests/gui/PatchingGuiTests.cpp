#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "TestSupport.h"
#include "editor/PatchSurface.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
using gui::pump;

template <typename Widget> Widget* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            if (auto* w = dynamic_cast<Widget*> (c))
                return w;
    return nullptr;
}

// Cables pulled with the real pointer in an editor a host opened, while the
// host's audio thread runs at 90 bpm.
struct PatchingWindow : ::testing::Test
{
    void SetUp() override
    {
        head.info.setBpm (90.0);
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
        audio = std::thread (
            [this]
            {
                juce::AudioBuffer<float> buffer (4, 512);
                while (!stopAudio)
                {
                    buffer.clear();
                    runBlock (processor, buffer);
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        stopAudio = true;
        audio.join();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<PlexionEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<gui::ShownWindow> (*editor, juce::Point<int> (40, 40));
        pump (200);
    }

    void closeEditor()
    {
        window.reset();
        editor.reset();
    }

    Board& board() { return editor->getBoard(); }
    PatchSurface& surface() { return board().getPatchSurface(); }

    PXPanel* panelAt (int slot)
    {
        for (auto& panel : board().getPanels())
            if (panel->getGridPosition() == juce::Point<int> (slot % 21, slot / 21))
                return panel.get();
        return nullptr;
    }

    PXPanel& place (const char* kind, int slot)
    {
        processor.createNode (getUnitTypeIndex (kind), slot);
        EXPECT_TRUE (gui::waitUntil ([&] { return panelAt (slot) != nullptr && !board().isDetached(); }));
        return *panelAt (slot);
    }

    KRJack& jack (int slot, const char* name) { return *childNamed<KRJack> (*panelAt (slot), name); }
    KRKnob& knob (int slot, const char* name) { return *childNamed<KRKnob> (*panelAt (slot), name); }

    juce::Point<int> onScreen (KRJack& j) { return gui::screenCentre (j); }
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
        pump (80);
    }

    // xdotool's synchronous move waits for motion, which a move onto the
    // pointer's own position never brings.
    static void moveTo (juce::Point<int> screen)
    {
        if (juce::Desktop::getMousePosition() != screen)
            gui::mouseMove (screen);
    }

    juce::Colour screenPixel (juce::Point<int> screen)
    {
        const auto local = editor->getLocalPoint (nullptr, screen);
        return editor->createComponentSnapshot ({local.x, local.y, 1, 1}, true, 1.0f).getPixelAt (0, 0);
    }

    // The screen point halfway along the cable between two jacks.
    juce::Point<int> cableMiddle (KRJack& a, KRJack& b)
    {
        const auto curve = PatchSurface::curveBetween (surface().centreOf (a), surface().centreOf (b), 1024);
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

    // Whether the knob's modulation pointer moves within a time.
    bool modulationMoves (KRKnob& k, int milliseconds = 600)
    {
        const float first = k.getModulationValue();
        return gui::waitUntil ([&] { return k.getModulationValue() != first; }, milliseconds) &&
               k.getModulationValue() != KRKnob::noModulation;
    }

    TestPlayHead head;
    PlexionAudioProcessor processor;
    std::unique_ptr<PlexionEditor> editor;
    std::unique_ptr<gui::ShownWindow> window;
    std::atomic<bool> stopAudio {false};
    std::thread audio;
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
    auto& out = jack (0, "1x");
    auto& in = jack (2, "cutoff_cv");
    const auto middle = cableMiddle (out, in);
    const auto before = screenPixel (middle);

    pullCable (onScreen (out), onScreen (in));
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        ASSERT_NE (out.getNodeIO(), nullptr);
        EXPECT_EQ (in.getNodeIO()->getConnected(), out.getNodeIO());
        EXPECT_EQ (out.getNodeIO()->getConnected(), in.getNodeIO());
    }
    EXPECT_EQ (connectedTo (2, "cutoff"), out.getId());

    // Drawn: the middle of the curve shows the cable over what lay there.
    pump (100);
    const auto after = screenPixel (middle);
    EXPECT_NE (after, before);
    EXPECT_TRUE (isBetween (after, before, juce::Colour (0xffe6a46e))) << after.toString() << " over " << before.toString();

    // The cutoff knob's modulation pointer moves with the LFO.
    auto& cutoff = knob (2, "cutoff");
    EXPECT_TRUE (modulationMoves (cutoff));
    // Two pictures of the knob 200 ms apart differ.
    const auto first = cutoff.createComponentSnapshot (cutoff.getLocalBounds(), true, 1.0f);
    pump (200);
    EXPECT_TRUE (imagesDiffer (first, cutoff.createComponentSnapshot (cutoff.getLocalBounds(), true, 1.0f)));

    // Picked up at the Sweep end and dropped on the background: unplugged.
    pullCable (onScreen (in), background());
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        EXPECT_EQ (in.getNodeIO()->getConnected(), nullptr);
        EXPECT_EQ (out.getNodeIO()->getConnected(), nullptr);
    }
    EXPECT_EQ (connectedTo (2, "cutoff"), "-1");
    EXPECT_EQ (connectedTo (0, "normalRate"), "-1");
    EXPECT_FALSE (panelAt (2)->isShowingModulation());
    EXPECT_EQ (cutoff.getModulationValue(), KRKnob::noModulation);
    pump (100);
    EXPECT_TRUE (isBetween (screenPixel (middle), before, before)) << "the cable is gone";

    // Patched again, saved, the editor closed, the state restored, reopened:
    // cable and pointer are back without a new cable event.
    pullCable (onScreen (out), onScreen (in));
    ASSERT_EQ (connectedTo (2, "cutoff"), out.getId());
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
    EXPECT_EQ (connectedTo (5, "in"), jack (0, "2x").getId());
    EXPECT_EQ (connectedTo (2, "q"), jack (5, "out1").getId());
    EXPECT_TRUE (modulationMoves (knob (2, "resonance")));

    // A cable from an input held over another input: nothing lights up.
    auto& driveIn = jack (2, "drive_cv");
    auto& otherIn = jack (5, "in");
    pullCable (onScreen (jack (0, "0.5x")), onScreen (jack (2, "cutoff_cv")));
    moveTo (onScreen (driveIn));
    gui::mouseDown();
    for (int i = 1; i <= 10; ++i)
        moveTo (onScreen (driveIn) + (gui::screenCentre (*panelAt (5)) - onScreen (driveIn)) * i / 10);
    moveTo (onScreen (otherIn) + juce::Point<int> (1, 0));
    moveTo (onScreen (otherIn));
    pump (60);
    EXPECT_TRUE (surface().isDragging());
    EXPECT_EQ (surface().getTargetJack(), nullptr);
    EXPECT_FALSE (otherIn.isHighlighted());
    EXPECT_FALSE (otherIn.showsLitFrame());
    gui::saveSnapshot (*editor, "patching-input-over-input");
    gui::mouseUp();
    pump (60);
    EXPECT_EQ (connectedTo (2, "drive"), "-1");
    EXPECT_EQ (connectedTo (5, "in"), jack (0, "2x").getId());

    // The board as a musician patches it, for the documentation.
    pump (300);
    gui::saveSnapshot (*editor, "patching");
}

TEST_F (PatchingWindow, RateMenuAtNinetyBpmSetsTheRateOfTheNote)
{
    place ("LFO", 0);
    ASSERT_TRUE (gui::waitUntil ([this] { return processor.getTempo() == 90.0; }));

    gui::click (gui::screenCentre (knob (0, "rate")), 3);
    ASSERT_TRUE (gui::waitUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    pump (200);

    // The menu is the newest window; its items are its children, in order.
    auto& desktop = juce::Desktop::getInstance();
    auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
    ASSERT_NE (menu, editor.get());
    ASSERT_GE (menu->getNumChildComponents(), 10);
    gui::saveScreenSnapshot ("lfo-tempo-menu");
    gui::click (gui::screenCentre (*menu->getChildComponent (3))); // "1/4 note"

    auto* rate = processor.getNodeInSlot (0)->getHostParameter (1);
    const auto rateValue = [rate] {
        return rate->minValue +
               (rate->maxValue - rate->minValue) * static_cast<juce::AudioProcessorParameter*> (rate)->getValue();
    };
    EXPECT_TRUE (gui::waitUntil ([&] { return std::abs (rateValue() - 1.5f) < 1.0e-4f; })) << rateValue();
    EXPECT_TRUE (gui::waitUntil ([&] { return std::abs (knob (0, "rate").getValue() - 1.5f) < 1.0e-4f; }));
}

TEST_F (PatchingWindow, ASocketLitByADragGoesOutWhenThePointerLeavesItsPanel)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    auto& charger = place ("Charger", 5);
    auto& out = jack (0, "1x");
    auto& in = jack (2, "cutoff_cv");

    // Over the socket it lights; then the pointer goes, in one motion, to
    // the background or into the neighbouring panel.
    const struct
    {
        const char* where;
        juce::Point<int> to;
    } ends[] {{"background", background()}, {"neighbouring panel", gui::screenCentre (charger)}};
    for (const auto& end : ends)
    {
        moveTo (onScreen (out));
        gui::mouseDown();
        for (int i = 1; i <= 10; ++i)
            moveTo (onScreen (out) + (onScreen (in) - onScreen (out)) * i / 10);
        ASSERT_TRUE (gui::waitUntil ([&] { return in.isHighlighted(); })) << end.where;

        moveTo (end.to);
        EXPECT_TRUE (gui::waitUntil ([&] { return !in.isHighlighted(); })) << "still lit over the " << end.where;
        gui::mouseUp();
        pump (80);
        EXPECT_FALSE (in.isHighlighted()) << "lit after the release over the " << end.where;
        EXPECT_FALSE (in.showsLitFrame()) << end.where;
        EXPECT_EQ (connectedTo (2, "cutoff"), "-1") << end.where;
    }
}
