/*
 * Implements what every unit panel shares: binding declared controls and jacks to a unit, showing
 * modulation on knobs, selection, press-and-hold moving and cached body painting. Subclass
 * constructors fill the declared lists through addKnob, addButton, setJacks and
 * addModulationInput. bindToNode walks those lists to attach host parameters and link jack
 * records, and unbindFromNode detaches the same controls. The shared tick drives both the meters
 * and the modulation pointers; the panel stays registered with it while metersRunning or
 * showingModulation is set. A left press held 120 ms inside the panel enters move mode, after
 * which drags and the release go to the board.
 */
#include "editor/panels/PXPanel.h"

#include "editor/Board.h"
#include "engine/NodeBase.h"
#include "engine/PlexionAudioProcessor.h"
#include "editor/panels/PanelSupport.h"
#include "editor/panels/UnitMenu.h"
#include "engine/Constants.h"
#include "engine/UnitDeclaration.h"
#include "kit/KRDrawableButton.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRStateButton.h"

#include <algorithm>
#include <cmath>

PXPanel::PXPanel (Board& b, const char* kindName)
    : screwImage (getArtwork (AssetId::screw)), faceImage (getArtwork (faceAssetFor (getUnitTypeIndex (kindName)))),
      widthInSlots (getUnitInfo (kindName).width), board (b)
{
    // A kind name missing from the registry fails here in debug builds, after the initialiser list
    // has already looked up its face and width.
    jassert (getUnitTypeIndex (kindName) >= 0);
    setName (kindName);
    setSize (naturalWidth (widthInSlots), naturalHeight);
    // Painting stays clipped to the panel (see KRKnob).
}

PXPanel::~PXPanel()
{
    // Drops both registrations so that neither key handling nor the shared tick calls back into a
    // deleted panel.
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
    // Meters read (and smooth) their levels every tick; they, the scopes and
    // the modulation pointers repaint on frame ticks only (every second one).
    const bool modulationTick = showingModulation && SharedTick::getInstance().isFrameTick();
    // With the meters stopped, the non-frame ticks of a modulation-only panel return here without
    // calling Board::readUnits.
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

void PXPanel::addKnob (KRKnob& knob, const ParameterDeclaration& parameter)
{
    if (parameter.text != nullptr)
        knob.formatter = parameter.text;
    // A typed value the declaration's parser rejects as NaN leaves the knob at its current value
    // instead of applying NaN.
    if (parameter.parse != nullptr)
        knob.parser = [&knob, parse = parameter.parse] (float typed, float min, float max)
        {
            const float v = parse (typed, min, max);
            return std::isnan (v) ? knob.getValue() : v;
        };
    if (!parameter.stepLabels.empty())
        knob.setStepLabels (parameter.stepLabels);
    // Name and index are both kept: bindToNode finds the host parameter by name, and getKnobOf
    // finds the knob by index.
    declaredKnobs.push_back ({&knob, parameter.name, parameter.index});
}

void PXPanel::addButton (KRStateButton& button, const ParameterDeclaration& parameter)
{
    declaredStateButtons.emplace_back (&button, parameter.name);
}

void PXPanel::addButton (KRDrawableButton& button, const ParameterDeclaration& parameter)
{
    declaredDrawableButtons.emplace_back (&button, parameter.name);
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
        // A missing record at position i leaves jack i unlinked, and the loop still goes on to the
        // later jacks.
        if (auto* record = panels::jackRecordAt (processor, *node, (int) i))
            declaredJacks[i]->setNodeIO (record);
    }

    // By name in the "params" child, as the unit's tree holds them.
    for (auto& declared : declaredKnobs)
        if (auto* parameter = findHostParameter (declared.name))
            declared.knob->attachToParameter (*parameter);
    for (auto& [button, name] : declaredStateButtons)
        if (auto* parameter = findHostParameter (name))
            button->attachToParameter (*parameter, false);
    for (auto& [button, name] : declaredDrawableButtons)
        if (auto* parameter = findHostParameter (name))
            button->attachToParameter (*parameter);
}

PXAudioParameterFloat* PXPanel::findHostParameter (const juce::String& parameterName) const
{
    // An empty name or an unbound panel yields null, so the bind loops attach nothing for it.
    return node != nullptr && parameterName.isNotEmpty() ? panels::hostParameterFor (*node, parameterName) : nullptr;
}

void PXPanel::unbindFromNode()
{
    for (auto& declared : declaredKnobs)
        declared.knob->detachFromParameter();
    for (auto& [button, name] : declaredStateButtons)
        button->detachFromParameter();
    for (auto& [button, name] : declaredDrawableButtons)
        button->detachFromParameter();
}

KRJack* PXPanel::findJackAt (KRJack* draggedJack, juce::Point<int> position, bool released)
{
    if (draggedJack == nullptr)
        return nullptr;

    const auto local = getLocalPoint (&board, position);
    KRJack* found = nullptr;
    // Every declared jack is visited so that each updates its highlight; the last jack for which
    // highlightIfCompatible returns true is the one returned.
    for (auto* jack : declaredJacks)
        if (jack->highlightIfCompatible (*draggedJack, jack->getBounds().contains (local)))
            found = jack;

    // On release the highlights are cleared after the search, so the jack is still returned but no
    // longer shown.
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

KRKnob* PXPanel::getKnobOf (int parameterIndex) const
{
    for (auto& declared : declaredKnobs)
        if (declared.index == parameterIndex)
            return declared.knob;
    return nullptr;
}

KRKnob* PXPanel::getModulatedKnob (const KRJack& input) const
{
    const auto found = modulatedKnobs.find (&input);
    return found != modulatedKnobs.end() ? found->second : nullptr;
}

void PXPanel::showModulation (KRJack& input)
{
    // Only jacks declared with addModulationInput are shown; any other input returns without
    // touching the tick registration.
    const auto declared =
        std::find_if (modulationInputs.begin(), modulationInputs.end(), [&input] (auto& entry) { return entry.first == &input; });
    if (declared == modulationInputs.end())
        return;

    auto* knob = declared->second;
    // The knob reads the value the far end's output publishes per block,
    // through this jack, at every second shared tick.
    knob->setModulationSource (&input);
    // Patching the same jack again overwrites its entry, so rescanConnectedJacks can call this
    // repeatedly without creating duplicates.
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
    // A jack that is not in the map changes no knob, yet an empty map still turns modulation off
    // and may unregister from the tick.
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
    // The board's selection is cleared before this panel takes the key listener and focus;
    // isSelected reads the focus flag, so the frame turns yellow on the next paint.
    board.clearPanelSelection();
    addKeyListener (this);
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    repaint();
}

std::vector<KRJack*> PXPanel::findJacks()
{
    std::vector<KRJack*> jacks;
    // Recurses through every descendant, so jacks inside nested components are found too, in
    // depth-first child order.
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

// While the board is detached, every point fails the test, which also keeps the mouse away from
// all child controls.
bool PXPanel::hitTest (int x, int y) { return !board.isDetached() && juce::Component::hitTest (x, y); }

void PXPanel::paint (juce::Graphics& g)
{
    // The cached body bakes in the frame colour, so a change of selection invalidates it before
    // drawing.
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
        // Screw i is centred 34 px after the truncated slot start: for slot 1 and a 10 px screw,
        // (int) 69.5 = 69, and 69 + 34 - 5 = 98.
        const auto x = (int) ((float) (int) ((float) i * 69.5f) + 34.0f - (float) screwImage.getWidth() / 2.0f);
        g.drawImageAt (screwImage, x, 1);
        // The bottom screw is placed from naturalHeight rather than the current height, one pixel
        // above the bottom edge.
        g.drawImageAt (screwImage, x, (int) (naturalHeight - screwImage.getHeight() - 1));
    }
}

void PXPanel::mouseDown (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    mousePosition = e.getPosition();
    // A further press while the hold timer runs, or while in move mode, does not restart the
    // timer.
    if (!moveMode && !isTimerRunning (holdTimer))
        startTimer (holdTimer, 120);
}

void PXPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    if (!moveMode)
    {
        // Before move mode, drags only record the pointer, so timerCallback can check that it is
        // still inside the panel.
        mousePosition = e.getPosition();
        return;
    }

    if (getAlpha() != 0.8f)
        setAlpha (0.8f);

    board.dragPanel (*this, board.getLocalPoint (this, e.getPosition()));
}

void PXPanel::mouseUp (const juce::MouseEvent& e)
{
    // Every release, a right click included, first resets alpha, move mode and the hold timer.
    setAlpha (1.0f);
    moveMode = false;
    stopTimer (holdTimer);

    if (e.mods.isPopupMenu())
    {
        // A popup-menu click shows the unit menu and skips both selection and the board drop.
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
        // Move mode starts only if the button is still down and the last recorded position lies
        // inside the panel.
        if (isMouseButtonDown() && contains (mousePosition))
            enterMoveMode();
    }
}

bool PXPanel::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        board.removeUnitOf (*this);
    // Every key is reported as handled, so no key reaches later listeners, Delete and Backspace
    // included.
    return true;
}
