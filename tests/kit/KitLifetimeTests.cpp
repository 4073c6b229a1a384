#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "TestSupport.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"

#include <memory>

namespace
{
// A panel stand-in: a knob per unit parameter and a jack per unit jack,
// bound as the panels bind them.
struct Widgets
{
    Widgets (PlexionAudioProcessor& p, NodeBase& unit) : node (&unit)
    {
        const auto params = unit.getState().getChildWithName (StateKeys::params);
        for (int i = 0; i < params.getNumChildren(); ++i)
            if (auto* parameter = unit.getHostParameter (i))
                knobs.emplace_back (std::make_unique<KRKnob>())->attachToParameter (*parameter);

        const auto io = unit.getState().getChildWithName (StateKeys::io);
        for (int i = 0; i < io.getNumChildren(); ++i)
            jacks.emplace_back (std::make_unique<KRJack>())->setNodeIO (p.findJack (io.getChild (i)[StateKeys::iId].toString()));

        for (size_t i = 0; i < knobs.size() && i < jacks.size(); ++i)
            knobs[i]->setModulationSource (jacks[i].get());
    }

    NodeBase* node;
    std::vector<std::unique_ptr<KRKnob>> knobs;
    std::vector<std::unique_ptr<KRJack>> jacks;
};

// The board's part: the widgets outlive a rebuild of the registry by a
// moment (they find records by id, so none of theirs is freed under them) and
// are replaced afterwards, on the message thread.
struct Board
{
    explicit Board (PlexionAudioProcessor& processor) : p (processor) {}

    void rebuild()
    {
        panels.clear();
        for (auto* unit : p.getNodes())
            if (!unit->isPlaceholder())
                panels.push_back (std::make_unique<Widgets> (p, *unit));
    }

    void tick()
    {
        for (auto& panel : panels)
            for (auto& knob : panel->knobs)
                knob->updateModulation();
    }

    PlexionAudioProcessor& p;
    std::vector<std::unique_ptr<Widgets>> panels;
};
} // namespace

// Run under AddressSanitizer this shows that no widget reaches a freed jack
// record or unit while units come and go.
TEST (KitLifetime, PlacingAndRemovingUnitsWhileWidgetsAreLinked)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    Board board (p);

    struct Action
    {
        const char* kind; // null removes the unit in the slot
        int slot;
    };
    const Action actions[] = {{"LFO", 0},   {"Sweep", 2},  {"Gain", 5},       {"Adsr", 7}, {nullptr, 2},
                              {"Gain", 2},  {nullptr, 0},  {"Dispatcher", 0}, {"LFO", 10}, {nullptr, 7},
                              {nullptr, 5}, {"Sweep", 21}, {nullptr, 10}};

    for (const auto& a : actions)
    {
        if (a.kind != nullptr)
            placeUnit (p, a.kind, a.slot);
        else
            p.removeNode (a.slot);

        // The old widgets outlive the rebuild by a moment, as panels do.
        runSilentBlocks (p, 2, 64);
        board.tick();
        board.rebuild();

        // Patch every free output to a free input through the widgets.
        std::vector<KRJack*> outputs, inputs;
        for (auto& panel : board.panels)
            for (auto& jack : panel->jacks)
                (jack->isInput() ? inputs : outputs).push_back (jack.get());
        for (size_t i = 0; i < outputs.size() && i < inputs.size(); ++i)
            if (!inputs[i]->isPatched() && !outputs[i]->isPatched())
                inputs[i]->connect (*outputs[i]);

        runSilentBlocks (p, 2, 64);
        board.tick();
    }

    EXPECT_FALSE (board.panels.empty());
    p.prepareToPlay (44100.0, 16); // every output buffer is reallocated
    runSilentBlocks (p, 2, 16);
    board.tick();
    p.clearNodes();
    board.tick();
}
