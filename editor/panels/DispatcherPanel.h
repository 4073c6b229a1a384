#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRLabel.h"

#include <array>

// The "Dispatcher" unit's panel, one slot wide: the input "in" and the four
// outputs it copies it to, stacked with their captions.
class DispatcherPanel : public PXPanel
{
public:
    static constexpr int numJacks = 5;

    explicit DispatcherPanel (Board& board);

    void resized() override;

private:
    std::array<KRJack, numJacks> jacks;
    std::array<KRLabel, numJacks> jackLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DispatcherPanel)
};
