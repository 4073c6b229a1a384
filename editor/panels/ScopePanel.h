#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRSignalMonitor.h"

class KRLabel;

// The base of the panels with a scope: a monitor that shows the bound unit's
// signal feed, ticked at every meter tick while the panel is bound, and the
// light captions these panels share. A subclass adds the monitor among its
// own widgets (so that it stands in the child order the subclass wants) and
// places it in resized().
class ScopePanel : public PXPanel
{
public:
    ScopePanel (Board& board, const char* kindName);

    // The base binds the declared controls and jacks; the monitor then shows
    // the unit's feed and the meter timer starts.
    void bindToNode (NodeBase* node) override;
    // The monitor lets go of the feed (the unit may be gone; the visualiser's
    // share of its feed is not), then the base unbinds.
    void unbindFromNode() override;
    void refreshMeters() override;

    KRSignalMonitor& getMonitor() noexcept { return monitor; }

protected:
    // Shows a knob named text for a unit parameter, with text as its caption
    // under it.
    void addCaptionedKnob (KRKnob& knob, KRLabel& caption, const ParameterDeclaration& parameter, const char* text);
    // Shows a centred caption (of a jack or a lever) at a caption height.
    void addCaption (KRLabel& caption, const char* text, float height);

    KRSignalMonitor monitor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopePanel)
};
