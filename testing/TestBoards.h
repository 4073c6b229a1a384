#pragma once

// Board wiring shared by the tests and the benchmarks (the plexion_testing
// library).

#include "engine/NodeIO.h"
#include "engine/PlexionAudioProcessor.h"

#include <algorithm>
#include <utility>
#include <vector>

// Patches a cable from the input end, as the editor does.
inline void patchCable (NodeIO& output, NodeIO& input) { input.connect (output); }

// Connects every output jack to a free input jack of another unit. Outputs
// and inputs are taken in slot order, then by jack name; each output gets the
// first free input from the one after the input the previous output took.
inline void patchEveryOutput (PlexionAudioProcessor& p)
{
    std::vector<NodeIO*> outputs, inputs;
    for (auto* jack : p.getJacks())
        (jack->isInput() ? inputs : outputs).push_back (jack);
    auto bySlot = [] (NodeIO* a, NodeIO* b)
    { return std::make_pair (a->getNode()->getSlot(), a->getName()) < std::make_pair (b->getNode()->getSlot(), b->getName()); };
    std::sort (outputs.begin(), outputs.end(), bySlot);
    std::sort (inputs.begin(), inputs.end(), bySlot);

    size_t next = 0;
    for (auto* out : outputs)
        for (size_t tries = 0; tries < inputs.size(); ++tries)
        {
            auto* in = inputs[(next + tries) % inputs.size()];
            if (in->getConnected() == nullptr && in->getNode() != out->getNode())
            {
                patchCable (*out, *in);
                next = (next + tries + 1) % inputs.size();
                break;
            }
        }
}
