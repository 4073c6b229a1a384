#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "TestSupport.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"
#include "engine/PXAudioParameterFloat.h"
#include "kit/KRDrawableButton.h"
#include "kit/KRKnob.h"
#include "kit/KRStateButton.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using gui::pump;

// Held through SafePointers: the test runs the message loop for seconds
// while they are in use.
template <typename Widget> std::vector<juce::Component::SafePointer<Widget>> boundWidgets (juce::Component& root)
{
    std::vector<juce::Component::SafePointer<Widget>> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* w = dynamic_cast<Widget*> (child); w != nullptr && w->getParameter() != nullptr)
                found.emplace_back (w);
            visit (*child);
        }
    };
    visit (root);
    return found;
}

// Host automation as a host with short blocks sends it: the host parameters
// move along a saw (0.1 to 0.9 over two seconds), the switches' parameters
// between 0 and 1 every second, and every one is written before each
// 512-sample block at 48 kHz, from the host's thread, for as long as this
// object lives.
class AutomationStream
{
public:
    static constexpr double period = 2000.0, low = 0.1, span = 0.8;

    AutomationStream (PlexionAudioProcessor& p, std::vector<juce::AudioProcessorParameter*> params,
                      std::vector<juce::AudioProcessorParameter*> switchParams)
        : processor (p), parameters (std::move (params)), switches (std::move (switchParams)),
          start (juce::Time::getMillisecondCounterHiRes()), thread ([this] { run(); })
    {
    }

    ~AutomationStream()
    {
        running = false;
        thread.join();
    }

    // The saw's value at a time.
    double valueAt (double ms) const
    {
        const double phase = std::fmod (ms - start, period) / period;
        return low + span * phase;
    }
    // How long ago the saw last had a value (within the current period).
    double ageOf (double value, double now) const
    {
        const double shownPhase = (value - low) / span * period;
        const double nowPhase = std::fmod (now - start, period);
        return nowPhase >= shownPhase ? nowPhase - shownPhase : nowPhase + period - shownPhase;
    }
    int getBlocks() const noexcept { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running.load())
        {
            const auto v = (float) valueAt (juce::Time::getMillisecondCounterHiRes());
            for (auto* p : parameters)
                p->setValueNotifyingHost (v);
            for (auto* p : switches)
                p->setValueNotifyingHost (v < (float) (low + span / 2) ? 0.0f : 1.0f);
            buffer.clear();
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    }

    PlexionAudioProcessor& processor;
    std::vector<juce::AudioProcessorParameter*> parameters, switches;
    const double start;
    std::atomic<bool> running {true};
    std::atomic<int> blocks {0};
    std::thread thread;
};
} // namespace

// Every bound knob, lever and button of each board of every kind (the test's
// parameter: the board's index) follows a steady stream of host changes while
// it runs: the knobs show a value the host sent no more than 50 ms before
// (median over the run).
class AutomationFollow : public ::testing::TestWithParam<int>
{
};

TEST_P (AutomationFollow, BoundWidgetsFollowSteadyHostAutomation)
{
    PlexionAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto layout = everyKindBoards()[(size_t) GetParam()];
    for (const auto& [type, slot] : layout)
        ASSERT_NE (placeUnit (processor, unitNames[(size_t) type], slot), nullptr);

    std::unique_ptr<PlexionEditor> editor (dynamic_cast<PlexionEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    gui::ShownWindow window (*editor, {20, 20});
    ASSERT_TRUE (gui::waitUntil ([&] { return !editor->getBoard().isDetached(); }));

    auto knobs = boundWidgets<KRKnob> (*editor);
    // Stepped knobs show whole numbers only; a knob with an empty range none.
    knobs.erase (std::remove_if (knobs.begin(), knobs.end(),
                                 [] (const juce::Component::SafePointer<KRKnob>& k)
                                 { return k->isStepped() || !(k->getParameter()->maxValue > k->getParameter()->minValue); }),
                 knobs.end());
    // The board's power button would bypass the whole processor.
    auto* bypass = processor.getHostParameter (masterBypassIndex);
    auto levers = boundWidgets<KRStateButton> (*editor);
    levers.erase (std::remove_if (levers.begin(), levers.end(),
                                  [bypass] (const juce::Component::SafePointer<KRStateButton>& l)
                                  { return l->getParameter() == bypass; }),
                  levers.end());
    const auto buttons = boundWidgets<KRDrawableButton> (*editor);
    // The search finds every knob a panel declares for its unit's parameters
    // (a board of kinds without knobs has none to find).
    for (auto& panel : editor->getBoard().getPanels())
        for (int i = 0; i < panel->getNode()->getNumParameters(); ++i)
            if (auto* declared = panel->getKnobOf (i); declared != nullptr && !declared->isStepped())
                EXPECT_NE (std::find (knobs.begin(), knobs.end(), declared), knobs.end()) << panel->getName() << " " << i;

    std::vector<juce::AudioProcessorParameter*> parameters, switches;
    const auto add = [] (std::vector<juce::AudioProcessorParameter*>& list, juce::AudioProcessorParameter* p)
    {
        if (p != nullptr && std::find (list.begin(), list.end(), p) == list.end())
            list.push_back (p);
    };
    for (auto& b : buttons) // on while the host value is not 0
        add (switches, b->getParameter());
    for (auto& k : knobs)
        add (parameters, k->getParameter());
    for (auto& l : levers)
        add (parameters, l->getParameter());

    std::vector<float> lastKnob (knobs.size()), lastLever (levers.size()), lastButton (buttons.size());
    std::vector<int> knobMoves (knobs.size()), leverMoves (levers.size()), buttonMoves (buttons.size());
    for (size_t i = 0; i < knobs.size(); ++i)
        lastKnob[i] = knobs[i]->getValue();
    for (size_t i = 0; i < levers.size(); ++i)
        lastLever[i] = (float) levers[i]->getState();
    for (size_t i = 0; i < buttons.size(); ++i)
        lastButton[i] = buttons[i]->getState() ? 1.0f : 0.0f;

    std::vector<double> ages;
    // Set when a widget was freed (the panels rebuilt) while the host
    // automated it: the wait ends, and the test fails.
    bool widgetGone = false;
    const auto allMoved = [] (const std::vector<int>& moves, int atLeast)
    { return std::all_of (moves.begin(), moves.end(), [atLeast] (int m) { return m >= atLeast; }); };
    {
        AutomationStream stream (processor, parameters, switches);
        // Until every widget moved often enough, for at least two saw periods
        // (a lever turns twice a period), or a generous limit on a loaded
        // machine. Today's changes arrive every 10.7 ms without a pause.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        gui::waitUntil (
            [&]
            {
                const auto gone = [] (const auto& widgets)
                { return std::any_of (widgets.begin(), widgets.end(), [] (const auto& w) { return w == nullptr; }); };
                widgetGone = gone (knobs) || gone (levers) || gone (buttons);
                if (widgetGone)
                    return true;
                const auto now = juce::Time::getMillisecondCounterHiRes();
                for (size_t i = 0; i < knobs.size(); ++i)
                {
                    const float v = knobs[i]->getValue();
                    if (v == lastKnob[i])
                        continue;
                    lastKnob[i] = v;
                    ++knobMoves[i];
                    const auto* p = knobs[i]->getParameter();
                    ages.push_back (stream.ageOf ((double) ((v - p->minValue) / (p->maxValue - p->minValue)), now));
                }
                for (size_t i = 0; i < levers.size(); ++i)
                    if (const auto s = (float) levers[i]->getState(); s != lastLever[i])
                        lastLever[i] = s, ++leverMoves[i];
                for (size_t i = 0; i < buttons.size(); ++i)
                    if (const float s = buttons[i]->getState() ? 1.0f : 0.0f; s != lastButton[i])
                        lastButton[i] = s, ++buttonMoves[i];
                return now - start > 2.0 * AutomationStream::period && allMoved (knobMoves, 20) && allMoved (leverMoves, 2) &&
                       allMoved (buttonMoves, 2);
            },
            60000);
    }
    ASSERT_FALSE (widgetGone) << "a widget was freed while the host automated it";

    for (size_t i = 0; i < knobs.size(); ++i)
        EXPECT_GE (knobMoves[i], 20) << "knob " << knobs[i]->getName() << " moved while the host automated it";
    for (size_t i = 0; i < levers.size(); ++i)
        EXPECT_GE (leverMoves[i], 2) << "lever " << levers[i]->getName();
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_GE (buttonMoves[i], 2) << "button " << buttons[i]->getName();

    if (knobs.empty())
        return;
    ASSERT_FALSE (ages.empty());
    std::sort (ages.begin(), ages.end());
    const double median = ages[ages.size() / 2];
    EXPECT_LE (median, 50.0) << "the median age of the value a knob showed when it moved, over " << ages.size();
}

INSTANTIATE_TEST_SUITE_P (EveryKindBoard, AutomationFollow, ::testing::Range (0, (int) everyKindBoards().size()),
                          [] (const ::testing::TestParamInfo<int>& info) { return "board" + std::to_string (info.param + 1); });
