#include <gtest/gtest.h>

#include "EditorWindowFixture.h"
#include "GuiHarness.h"
#include "TestSupport.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/AdsrPanel.h"
#include "editor/panels/CVWriterPanel.h"
#include "editor/panels/EnvFollowerPanel.h"
#include "editor/panels/RegulatorPanel.h"
#include "units/modulation/CVWriterNode.h"

#include <mutex>
#include <stdexcept>

namespace
{
// Gestures a host sees, as "+index" and "-index", from any thread, while
// this lives.
struct GestureLog : juce::AudioProcessorListener
{
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { add ("+" + juce::String (i)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { add ("-" + juce::String (i)); }

    void add (const juce::String& e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.add (e);
    }

    juce::String text()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return events.joinIntoString (" ");
    }

    juce::AudioProcessor& processor;
    std::mutex mutex;
    juce::StringArray events;
};

// An editor on the screen over a board of an LFO (slot 0), an Adsr (2), a
// Regulator (4), an EnvFollower (6) and a CVWriter (8), while a host thread
// runs the audio.
struct ModulationPanels : gui::EditorWindowTest
{
    void placeUnits() override
    {
        for (auto [kind, slot] : {std::pair ("LFO", 0), {"Adsr", 2}, {"Regulator", 4}, {"EnvFollower", 6}, {"CVWriter", 8}})
            placeUnit (processor, kind, slot);

        // A fast LFO and a short envelope, so that both scopes move.
        setUnitParameter (unit (0), 1, 8.0f); // rate
        setUnitParameter (unit (0), 2, 1.0f); // amp
        setUnitParameter (unit (2), 0, 0.2f); // threshold
        setUnitParameter (unit (2), 1, 5.0f); // attack
        setUnitParameter (unit (2), 2, 20.0f); // decay
        setUnitParameter (unit (2), 3, 0.5f); // sustain
        setUnitParameter (unit (2), 4, 20.0f); // release
    }

    NodeBase& unit (int slot)
    {
        if (auto* u = processor.getNodeInSlot (slot))
            return *u;
        ADD_FAILURE() << "no unit in slot " << slot;
        throw std::runtime_error ("no unit");
    }
    NodeIO& jack (int slot, const char* name) { return *jackOf (processor, unit (slot), name); }

    template <typename Panel> Panel* panel (int slot) { return panelInSlot<Panel> (slot); }

    // The scope of the panel in a slot, held across the message loop.
    template <typename Panel> gui::Held<KRSignalMonitor> monitorOf (int slot)
    {
        return holdPart<Panel> (slot, [] (Panel& p) -> KRSignalMonitor& { return p.getMonitor(); });
    }

    void patch (NodeIO& output, NodeIO& input)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        patchCable (output, input);
    }

    void unplug (NodeIO& input)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        input.disconnect();
    }

    // Writes name.png of a part of the board, given in logical board
    // coordinates, at the panels' natural size.
    void saveBoardArea (const juce::String& name, juce::Rectangle<int> logical)
    {
        const auto folder = gui::artifactsFolder();
        if (!folder.isDirectory())
            return;
        auto& board = editor->getBoard();
        const float s = editor->getScale();
        const auto image = board.createComponentSnapshot (
            logical.toFloat().transformedBy (juce::AffineTransform::scale (s)).toNearestInt(), true, 1.0f / s);
        juce::PNGImageFormat png;
        juce::FileOutputStream out (folder.getChildFile (name + ".png"));
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (image, out);
        }
    }

    static juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    static bool samePixels (const juce::Image& a, const juce::Image& b) { return gui::samePixels (a, b); }

    // Whether the scope's picture changes.
    static ::testing::AssertionResult moves (gui::Held<KRSignalMonitor>& monitor)
    {
        const auto before = snapshot (*monitor);
        return gui::waitFor ("the scope's picture to change", [&] { return !samePixels (before, snapshot (*monitor)); });
    }

    // Waits out the repaints a stopped signal still gets (120 ticks of 16 ms,
    // longer when the message thread is busy): the scope is marked idle and
    // its picture holds still while the timers run.
    static void expectIdle (gui::Held<KRSignalMonitor>& monitor)
    {
        EXPECT_TRUE (
            gui::waitFor ("the scope to mark its signal idle", [&] { return !monitor->getVisualizer().isSignalActive(); }));
        EXPECT_TRUE (gui::waitFor ("the scope's picture to hold still",
                                   [&]
                                   {
                                       const auto before = snapshot (*monitor);
                                       gui::waitForTimerTicks (10);
                                       return samePixels (before, snapshot (*monitor));
                                   }));
    }

    // Waits until the host has run a few more blocks.
    ::testing::AssertionResult blocksPass (int count)
    {
        const int target = audio->getBlocksProcessed() + count;
        return gui::waitFor ("host audio blocks", [&] { return audio->getBlocksProcessed() >= target; });
    }
};
} // namespace

TEST_F (ModulationPanels, ScopesFollowTheirSignalAndSurviveTheirUnitsRemoval)
{
    patch (jack (0, "normalRate"), jack (2, "in"));
    patch (jack (2, "out"), jack (4, "in"));
    auto adsr = monitorOf<AdsrPanel> (2);
    auto regulator = monitorOf<RegulatorPanel> (4);
    ASSERT_TRUE (adsr.get() != nullptr && regulator.get() != nullptr);
    EXPECT_TRUE (moves (adsr));
    EXPECT_TRUE (moves (regulator));
    gui::saveSnapshot (*editor, "modulation-panels-running");
    saveBoardArea ("modulation-panels", {219, 96, 492, 378});

    unplug (jack (2, "in"));
    unplug (jack (4, "in"));
    expectIdle (adsr);
    expectIdle (regulator);

    // Patched again, then the Adsr selected and deleted while its scope runs.
    patch (jack (0, "normalRate"), jack (2, "in"));
    patch (jack (2, "out"), jack (4, "in"));
    EXPECT_TRUE (moves (adsr));
    auto adsrPanel = holdPanel<AdsrPanel> (2);
    gui::click (gui::screenCentre (*adsr));
    ASSERT_TRUE (gui::waitFor ("the Adsr panel to be selected", [&] { return adsrPanel->isSelected(); }));
    gui::key ("Delete");
    ASSERT_TRUE (gui::waitUntil ([this] { return panel<AdsrPanel> (2) == nullptr && panel<RegulatorPanel> (4) != nullptr; }));
    EXPECT_TRUE (processor.getNodeInSlot (2) == nullptr || processor.getNodeInSlot (2)->isPlaceholder());

    EXPECT_EQ (jack (4, "in").getConnected(), nullptr);
    expectIdle (regulator);
}

TEST_F (ModulationPanels, WriteKeyLightsAndAHostStopPutsItOut)
{
    GestureLog log (processor);
    patch (jack (0, "normalRate"), jack (8, "cv_1_in"));
    // The unit, found in its slot at each use.
    const auto writer = [this]() -> CVWriterNode& { return dynamic_cast<CVWriterNode&> (unit (8)); };
    const int cv1 = writer().getFirstHostParameter();

    audio->setPlaying (true);
    ASSERT_TRUE (blocksPass (2));

    auto key = holdPart<CVWriterPanel> (8, [] (CVWriterPanel& p) -> KRStateButton& { return p.getWriteButton(); });
    ASSERT_NE (key.get(), nullptr);
    const auto dark = snapshot (*key);
    gui::click (gui::screenCentre (*key));
    ASSERT_TRUE (gui::waitFor ("the unit to write", [&] { return writer().isWriting(); }));
    EXPECT_EQ (key->getState(), 1);
    gui::mouseMove (gui::screenPoint (*editor, {5, 5}));
    const auto lit = snapshot (*key);
    EXPECT_FALSE (samePixels (dark, lit));
    EXPECT_EQ (log.text(), "+" + juce::String (cv1));

    // Values are recorded while the host plays.
    ASSERT_TRUE (blocksPass (10));

    // Stopped: once the unit has seen a stopped block, the lamp goes out
    // within 100 ms of the message thread's timers.
    audio->setPlaying (false);
    ASSERT_TRUE (blocksPass (2));
    EXPECT_TRUE (gui::withinTimerTicks (5, [&] { return key->getState() == 0; })) << "the lamp goes out";
    EXPECT_FALSE (writer().isWriting());
    EXPECT_TRUE (samePixels (dark, snapshot (*key))) << "the lamp is out";
    EXPECT_EQ (log.text(), "+" + juce::String (cv1) + " -" + juce::String (cv1));
}
