#include "editor/panels/PXPanel.h"

#include "editor/Board.h"
#include "engine/NodeBase.h"
#include "engine/PlexionAudioProcessor.h"
#include "editor/panels/PanelSupport.h"
#include "editor/panels/UnitMenu.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"

#include <algorithm>

PXPanel::PXPanel (Board& b, int slots, AssetId face)
    : screwImage (getArtwork (AssetId::screw)), faceImage (getArtwork (face)), widthInSlots (slots), board (b)
{
    setSize (naturalWidth (slots), naturalHeight);
    setPaintingIsUnclipped (true);
}

PXPanel::~PXPanel()
{
    removeKeyListener (this);
    SharedTick::getInstance().remove (*this);
}

void PXPanel::startMeterTimer()
{
    metersRunning = true;
    updateTickRegistration();
}

void PXPanel::stopMeterTimer()
{
    metersRunning = false;
    updateTickRegistration();
}

void PXPanel::updateTickRegistration()
{
    if (metersRunning || showingModulation)
        SharedTick::getInstance().add (*this);
    else
        SharedTick::getInstance().remove (*this);
}

void PXPanel::sharedTick (juce::uint32)
{
    // Meters read (and smooth) their levels every tick but repaint at most
    // every second one; modulation pointers follow at every second tick.
    const bool modulationTick = showingModulation && SharedTick::getInstance().getTickCount() % 2 == 0;
    if (!metersRunning && !modulationTick)
        return;
    board.readUnits (
        [this, modulationTick]
        {
            if (modulationTick)
                for (auto& entry : modulatedKnobs)
                    entry.second->updateModulation();
            if (metersRunning)
                refreshMeters();
        });
}

void PXPanel::setJacks (std::vector<KRJack*> jacksInIoOrder) { declaredJacks = std::move (jacksInIoOrder); }

void PXPanel::addModulationInput (KRJack& jack, KRKnob& knob)
{
    modulationInputs.emplace_back (&jack, &knob);
    jack.setListener (this);
}

void PXPanel::bindToNode (NodeBase* unit)
{
    node = unit;
    if (node == nullptr)
        return;

    // By position in the "io" child; an id the registry does not hold leaves
    // its jack unlinked (and the registry as it is).
    auto& processor = board.getProcessor();
    for (size_t i = 0; i < declaredJacks.size(); ++i)
    {
        // The board carries the jacks' drags and finds their far ends, also
        // before the panel is on it.
        declaredJacks[i]->setDragHandler (&board);
        if (auto* record = panels::jackRecordAt (processor, *node, (int) i))
            declaredJacks[i]->setNodeIO (record);
    }
}

PXAudioParameterFloat* PXPanel::findHostParameter (const juce::String& parameterName) const
{
    return node != nullptr && parameterName.isNotEmpty() ? panels::hostParameterFor (*node, parameterName) : nullptr;
}

bool PXPanel::attachKnob (KRKnob& knob, const juce::String& parameterName)
{
    auto* parameter = findHostParameter (parameterName);
    if (parameter == nullptr)
        return false;
    knob.attachToParameter (*parameter);
    attachedKnobs.push_back (&knob);
    return true;
}

void PXPanel::unbindFromNode()
{
    for (auto* knob : attachedKnobs)
        knob->detachFromParameter();
    attachedKnobs.clear();
}

KRJack* PXPanel::findJackAt (KRJack* draggedJack, juce::Point<int> position, bool released)
{
    if (draggedJack == nullptr)
        return nullptr;

    const auto local = getLocalPoint (&board, position);
    KRJack* found = nullptr;
    for (auto* jack : declaredJacks)
        if (jack->highlightIfCompatible (*draggedJack, jack->getBounds().contains (local)))
            found = jack;

    if (released)
        clearJackHighlights();
    return found;
}

void PXPanel::clearJackHighlights()
{
    for (auto* jack : declaredJacks)
        jack->clearHighlight();
}

void PXPanel::disconnectAllJacks()
{
    for (auto* jack : declaredJacks)
        jack->disconnect();
}

KRKnob* PXPanel::getModulatedKnob (const KRJack& input) const
{
    const auto found = modulatedKnobs.find (&input);
    return found != modulatedKnobs.end() ? found->second : nullptr;
}

void PXPanel::showModulation (KRJack& input)
{
    const auto declared =
        std::find_if (modulationInputs.begin(), modulationInputs.end(), [&input] (auto& entry) { return entry.first == &input; });
    if (declared == modulationInputs.end())
        return;

    auto* knob = declared->second;
    // The knob reads the value the far end's output publishes per block,
    // through this jack, at every second shared tick.
    knob->setModulationSource (&input);
    modulatedKnobs[&input] = knob;
    showingModulation = true;
    updateTickRegistration();
}

void PXPanel::rescanConnectedJacks()
{
    for (auto& [jack, knob] : modulationInputs)
        if (jack->isPatched())
            showModulation (*jack);
}

void PXPanel::jackConnected (KRJack* input, KRJack*)
{
    if (input != nullptr)
        showModulation (*input);
}

void PXPanel::jackDisconnected (KRJack* jack)
{
    const auto found = modulatedKnobs.find (jack);
    if (found != modulatedKnobs.end())
    {
        found->second->clearModulation();
        modulatedKnobs.erase (found);
    }
    if (modulatedKnobs.empty())
    {
        showingModulation = false;
        updateTickRegistration();
    }
}

void PXPanel::deselect()
{
    if (!isSelected())
        return;
    setWantsKeyboardFocus (false);
    removeKeyListener (this);
    repaint();
}

void PXPanel::select()
{
    board.clearPanelSelection();
    addKeyListener (this);
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    repaint();
}

std::vector<KRJack*> PXPanel::findJacks()
{
    std::vector<KRJack*> jacks;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* jack = dynamic_cast<KRJack*> (child))
                jacks.push_back (jack);
            visit (*child);
        }
    };
    visit (*this);
    return jacks;
}

bool PXPanel::hitTest (int x, int y) { return !board.isDetached() && juce::Component::hitTest (x, y); }

void PXPanel::paint (juce::Graphics& g)
{
    if (bodySelected != isSelected())
    {
        body.invalidate();
        bodySelected = isSelected();
    }
    body.draw (g, getLocalBounds(), [this] (juce::Graphics& ig) { paintBody (ig); });
}

void PXPanel::paintBody (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff080808));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (isSelected() ? juce::Colour (0xfff0e32e) : juce::Colour (0xff9e9fa0));
    g.fillRoundedRectangle (2.0f, 2.0f, std::max (0.0f, w - 4.0f), std::max (0.0f, h - 4.0f), 2.0f);

    g.drawImage (faceImage, {4.0f, 4.0f, std::max (0.0f, w - 8.0f), std::max (0.0f, h - 8.0f)},
                 juce::RectanglePlacement::stretchToFit);

    for (int i = 0; i < widthInSlots; ++i)
    {
        const auto x = (int) ((float) (int) ((float) i * 69.5f) + 34.0f - (float) screwImage.getWidth() / 2.0f);
        g.drawImageAt (screwImage, x, 1);
        g.drawImageAt (screwImage, x, (int) (naturalHeight - screwImage.getHeight() - 1));
    }
}

void PXPanel::mouseDown (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    mousePosition = e.getPosition();
    if (!moveMode && !isTimerRunning (holdTimer))
        startTimer (holdTimer, 120);
}

void PXPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    if (!moveMode)
    {
        mousePosition = e.getPosition();
        return;
    }

    if (getAlpha() != 0.8f)
        setAlpha (0.8f);

    board.dragPanel (*this, board.getLocalPoint (this, e.getPosition()));
}

void PXPanel::mouseUp (const juce::MouseEvent& e)
{
    setAlpha (1.0f);
    moveMode = false;
    stopTimer (holdTimer);

    if (e.mods.isPopupMenu())
    {
        UnitMenu::show (*this);
        return;
    }

    select();
    clearJackHighlights();
    board.dropPanel (*this);
}

void PXPanel::enterMoveMode()
{
    moveMode = true;
    setAlpha (0.8f);
}

void PXPanel::timerCallback (int timerID)
{
    if (timerID == holdTimer)
    {
        stopTimer (holdTimer);
        if (isMouseButtonDown() && contains (mousePosition))
            enterMoveMode();
    }
}

bool PXPanel::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        board.removeUnitOf (*this);
    return true;
}
