#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/KRJack.h"
#include "kit/DeviceImageCache.h"
#include "kit/SharedTick.h"
#include "kit/artwork/Artwork.h"

#include <map>
#include <vector>

class Board;
class KRDrawableButton;
class KRKnob;
class KRStateButton;
class NodeBase;
class PXAudioParameterFloat;
struct ParameterDeclaration;

// The base of every unit panel: the dark body, the frame (yellow while
// selected), the unit's face and two screws per slot; moving the unit by
// press-and-hold, selecting by click, removing with Delete or Backspace.
//
// A panel lives from one panel rebuild of its board to the next and is bound
// to one unit in between. Its unit and jack records may be deleted by another
// thread at any time after the board is detached: a panel reads them only
// inside Board::readUnits and changes the board only inside
// Board::changeUnits (see Board).
//
// What a subclass declares in its constructor, so that the family operations
// below work for it without overrides:
// - addKnob / addButton: which unit parameter each control shows, by the
//   declaration in its unit's parameterTable (the knob takes the value text,
//   typed-text reading and step labels from there; bindToNode attaches every
//   declared control to its host parameter, unbindFromNode detaches it);
// - setJacks: its jack widgets in the order of the unit's "io" children
//   (bindToNode links them by position; findJackAt, clearJackHighlights and
//   disconnectAllJacks walk them in this order);
// - addModulationInput: which modulation input jack drives which knob; the
//   panel becomes that jack's listener and shows the modulation its cable
//   brings on the knob (at every second tick of the shared tick, while at
//   least one such jack is patched).
// A subclass that overrides bindToNode or unbindFromNode calls the base
// first.
class PXPanel : public juce::Component,
                public juce::MultiTimer,
                public juce::KeyListener,
                public KRJack::Listener,
                private SharedTick::Client
{
public:
    // The panel of a kind (its name in the kind records): named after it,
    // with its face and width; the size becomes the natural size,
    // (int) (width * 69.5) x 371.
    PXPanel (Board& board, const char* kindName);
    ~PXPanel() override;

    // The family operations the board and the cable layer use.

    // Right after construction and placement, under the callback lock:
    // store the unit, attach the controls to their host parameters and link
    // the jacks to the unit's jack records. The base stores the unit, links
    // the declared jacks and attaches the declared controls.
    virtual void bindToNode (NodeBase* node);
    // On the message thread, while the board is detached, right before the
    // panel is deleted: detach the controls from their host parameters and
    // stop the meter timer. The unit may already be gone: never touch it.
    // The base detaches the declared controls.
    virtual void unbindFromNode();
    // The jack under position (board coordinates) that accepts a cable from
    // draggedJack, highlighted; released clears every highlight afterwards.
    // Under Board::readUnits.
    virtual KRJack* findJackAt (KRJack* draggedJack, juce::Point<int> position, bool released);
    virtual void clearJackHighlights();
    virtual NodeBase* getNode() { return node; }
    // After every panel rebuild, under the callback lock, once the cables are
    // rebuilt: shows the modulation of the cables already patched into the
    // modulation inputs.
    virtual void rescanConnectedJacks();
    // Under the callback lock, right before the unit is removed.
    virtual void disconnectAllJacks();
    // At every tick of the shared tick while the meters run, under
    // Board::readUnits. Meters and monitors repaint at most every second
    // tick, and only when what they show changed.
    virtual void refreshMeters() {}

    // KRJack::Listener, for the declared modulation inputs. Both come under
    // the callback lock, from patching on the message thread.
    void jackConnected (KRJack* input, KRJack* source) override;
    void jackDisconnected (KRJack* jack) override;

    const std::vector<KRJack*>& getJacks() const noexcept { return declaredJacks; }
    // The knob declared for a unit parameter (its position in the kind's
    // parameter enum), or null.
    KRKnob* getKnobOf (int parameterIndex) const;
    // The knob a patched modulation input shows its modulation on, or null.
    KRKnob* getModulatedKnob (const KRJack& input) const;
    bool isShowingModulation() const noexcept { return showingModulation; }

    // The cell of the panel's left end; the board sets it (Board::placePanel).
    juce::Point<int> getGridPosition() const noexcept { return cell; }
    int getWidthInSlots() const noexcept { return widthInSlots; }
    Board& getBoard() const noexcept { return board; }

    bool isSelected() const { return getWantsKeyboardFocus() && isEnabled(); }
    void deselect();

    void startMeterTimer();
    void stopMeterTimer();
    bool isMeterRunning() const noexcept { return metersRunning; }

    // Every jack widget anywhere in the panel.
    std::vector<KRJack*> findJacks();

    // While the board is detached the panel takes no mouse input, so that its
    // controls neither start a change nor write a host parameter that is
    // being handed to another unit.
    bool hitTest (int x, int y) override;

    // Makes the panel follow the pointer, as a press held for 120 ms does: its
    // drags and the release go to the board (Board::dragPanel, dropPanel),
    // which places it.
    void enterMoveMode();
    bool isInMoveMode() const noexcept { return moveMode; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback (int timerID) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // The unit preset last loaded from the panel's lists or saved through it
    // (1 user, 0 factory, -1 none), which its menu ticks.
    int presetKind = -1;
    juce::String presetName;

    static constexpr int naturalHeight = 371;
    static int naturalWidth (int widthInSlots) { return (int) (widthInSlots * 69.5f); }

protected:
    enum TimerIds
    {
        holdTimer = 0
    };

    void setJacks (std::vector<KRJack*> jacksInIoOrder);
    void addModulationInput (KRJack& jack, KRKnob& knob);
    // The control shows the declared unit parameter (a parameter the bound
    // unit's tree lacks leaves it unbound: it then ignores the mouse and
    // writes nothing).
    void addKnob (KRKnob& knob, const ParameterDeclaration& parameter);
    void addButton (KRStateButton& button, const ParameterDeclaration& parameter);
    void addButton (KRDrawableButton& button, const ParameterDeclaration& parameter);
    // The host parameter of one of the unit's parameters, by name, or null.
    PXAudioParameterFloat* findHostParameter (const juce::String& parameterName) const;

    NodeBase* node = nullptr;

private:
    void showModulation (KRJack& input);

    void sharedTick (juce::uint32 now) override;
    void paintBody (juce::Graphics& g);
    void updateTickRegistration();
    friend class Board;
    void select();

    const juce::Image& screwImage;
    const juce::Image& faceImage;
    const int widthInSlots;
    juce::Point<int> cell;
    Board& board;
    // The body, frame, face and screws, drawn once per scale and selection.
    DeviceImageCache body;
    bool bodySelected = false;
    bool moveMode = false;
    bool metersRunning = false, showingModulation = false;
    juce::Point<int> mousePosition;

    std::vector<KRJack*> declaredJacks;
    std::vector<std::pair<KRJack*, KRKnob*>> modulationInputs;
    struct DeclaredKnob
    {
        KRKnob* knob;
        const char* name;
        int index;
    };
    std::vector<DeclaredKnob> declaredKnobs;
    std::vector<std::pair<KRStateButton*, const char*>> declaredStateButtons;
    std::vector<std::pair<KRDrawableButton*, const char*>> declaredDrawableButtons;
    // The patched modulation inputs and the knobs they drive.
    std::map<const KRJack*, KRKnob*> modulatedKnobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PXPanel)
};
