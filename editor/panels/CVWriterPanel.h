#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"

#include <array>

class CVWriterNode;

// The "CVWriter" unit's panel, one slot wide: the four modulation inputs and
// the write key, whose lamp shows whether the unit writes automation. The
// write state lives in the unit: a rebuilt panel shows it, and the unit puts
// the lamp out itself when the host stops.
class CVWriterPanel : public PXPanel
{
public:
    explicit CVWriterPanel (Board& board);

    void bindToNode (NodeBase* node) override;
    void unbindFromNode() override;
    void resized() override;

    // The write key's click: switches the unit's writing to the key's state.
    void toggleWrite();

    KRStateButton& getWriteButton() noexcept { return writeButton; }
    KRJack& getJack (int i) noexcept { return jacks[(size_t) i]; }

private:
    std::array<KRJack, 4> jacks;
    std::array<KRLabel, 4> labels;
    KRStateButton writeButton {4, AssetId::write};
    CVWriterNode* writer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVWriterPanel)
};
