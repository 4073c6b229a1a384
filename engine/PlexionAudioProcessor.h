#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/BoardChangeLock.h"
#include "engine/CallGate.h"
#include "engine/Constants.h"
#include "engine/FolderWalk.h"
#include "engine/GestureQueue.h"
#include "engine/HostListeners.h"
#include "engine/NodeBase.h"
#include "engine/NodeIO.h"
#include "engine/ParameterBits.h"
#include "engine/PXAudioParameterFloat.h"
#include "engine/ProgramLoader.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

// Under RealtimeSanitizer the audio entry point is a real-time context: any
// allocation, lock or blocking call made inside it is reported.
#if defined(PLEXION_REALTIME_SANITIZER) && defined(__clang__)
#define PLEXION_NONBLOCKING [[clang::nonblocking]]
#else
#define PLEXION_NONBLOCKING
#endif

// The host's transport as the units read it, copied at the start of a block.
struct PlayPosition
{
    double bpm = 120.0;
    bool isPlaying = false;
    double ppqPosition = 0.0;
};

// One patch preset of the factory or user list.
struct PresetEntry
{
    juce::String name;
    juce::File file;
    bool isUser = false;
    int index = 0;
};

// Records the board's output inside a standalone application. Nothing makes it
// active, so it never records; it is kept for the standalone holder. Its
// memory is taken only when a recording starts (message thread, with the
// callback lock held), not when the processor is prepared.
class CaptureBuffer
{
public:
    void prepare (double rate, int size);
    void start();
    void reset();
    size_t getAllocatedBytes() const noexcept
    {
        return buffer.getNumSamples() > 0 ? (size_t) buffer.getNumSamples() * 2 * sizeof (float) : 0;
    }
    void append (const juce::AudioBuffer<float>& block);
    void stop() { active = false; }
    bool isActive() const { return active; }

private:
    juce::AudioBuffer<float> buffer;
    int capacity = 0;
    int writePosition = 0;
    double sampleRate = 0.0;
    bool active = false;
};

// Both preset lists of one scan.
struct PresetLists
{
    std::vector<PresetEntry> factory, user;
    // What the scan left out (a bound hit, names it cannot show), one line
    // each for the user; empty when it listed everything.
    juce::StringArray gaps;
    // The presets folder scanned and the folders the scan read below it, to
    // tell later whether they changed.
    juce::File presets;
    std::vector<FolderWalk::Stamp> folders;
};

class PlexionAudioProcessor : public juce::AudioProcessor, private juce::AsyncUpdater
{
public:
    // The editor's board follows the model through this interface.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void nodesChanged() = 0;
        virtual void nodesAboutToChange() = 0;
    };

    PlexionAudioProcessor();
    ~PlexionAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "Plexion"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) PLEXION_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // Defined with the editor (editor/PlexionEditor.cpp): the engine names no
    // editor type.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    // The layout rule. A host that, after agreeing a narrower main bus, still
    // hands over the default two channels (Ardour 7's VST3 hosting does; JUCE's
    // wrapper then processes silence) is offered only the default widths.
    static bool acceptsLayout (const BusesLayout& layouts, bool hostKeepsDefaultMainWidths);
    // "master_bypass" is the host's bypass switch: the format wrappers add no
    // bypass parameter of their own, and the host's switch and the board's
    // power button are one control.
    juce::AudioProcessorParameter* getBypassParameter() const override;
    // The host's listeners (the format wrapper, the standalone holder) join
    // and leave a table of ours, never JUCE's list (see HostListeners): one
    // may leave at any time, and once removeListener returns no call reaches
    // it.
    void addListener (juce::AudioProcessorListener* newListener) override;
    void removeListener (juce::AudioProcessorListener* listenerToRemove) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Board model. Board changes happen one at a time, in the order asked:
    // each holds the board change lock from start to end (restores, program
    // loads, edits, unit presets, patching and saves; never the audio
    // thread). Each builds and prepares what it adds, and frees what it
    // replaces, outside the callback lock; it holds that lock only to swap
    // units in and out and rebuild the routing. An edit aimed at a board (a
    // serial from getBoardSerial) is dropped when the slots changed since, so
    // that it never lands on another board; anyBoard applies it whatever the
    // board. Each returns whether it changed the board.
    static constexpr int anyBoard = -1;
    bool createNode (int typeIndex, int slot, int aimedAt = anyBoard);
    bool moveNode (int sourceSlot, int targetSlot, int aimedAt = anyBoard);
    bool removeNode (int slot, int aimedAt = anyBoard);
    // Empties every slot and the jack registry; the host parameters keep their
    // names until the next routing rebuild.
    void clearNodes();
    // Taken by every board change and save before the callback lock, through
    // a BoardChange (code outside the engine that changes units, as the
    // editor's patching does, takes one too); never by the audio thread.
    BoardChangeLock& getBoardChangeLock() noexcept { return boardChangeLock; }
    // One board change or save: the board change lock, taken in its turn,
    // for the scope's life. When a thread's outermost scope ends, it lets go
    // of the lock and then, holding no lock of ours, frees the units the
    // change replaced (a unit's destructor may wait for a timer of its own
    // that is calling the host) and hands the host the change's notices: on
    // this very thread before the scope ends when asked (a host restore),
    // otherwise on the message thread; in a VST3 build the values go to the
    // loader's thread, which no host call is ever on.
    class BoardChange
    {
    public:
        enum class Notices
        {
            onTheMessageThread,
            onThisThread
        };
        explicit BoardChange (PlexionAudioProcessor& owner, BoardChangeLock::Turn turn = BoardChangeLock::Turn::change,
                              Notices notices = Notices::onTheMessageThread);
        ~BoardChange();

    private:
        PlexionAudioProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (BoardChange)
    };
    // Counts the slot changes: every routing rebuild moves it on. Read it
    // under the callback lock to name the board an edit is aimed at.
    int getBoardSerial() const noexcept { return boardSerial.load (std::memory_order_acquire); }
    NodeBase* getNodeInSlot (int slot) const;
    std::vector<NodeBase*> getNodes() const;

    // Jack registry
    NodeIO& getJack (const juce::String& id);
    NodeIO* findJack (const juce::String& id);
    std::vector<NodeIO*> getJacks();

    // Host parameters: 0..299 generic, 300 "master_bypass".
    PXAudioParameterFloat* getHostParameter (int index) const;
    int getNumHostParameters() const { return (int) hostParameters.size(); }

    // Patch presets. A scan builds both lists and publishes them whole; any
    // thread may scan or read. The lists of the last scan (the first call
    // scans when none was made yet): the caller keeps them as long as it reads.
    void refreshPresetList();
    // Scans again only when a folder the last scan read looks different now
    // or presetFilesChanged was called since; otherwise keeps the lists.
    void updatePresetList();
    // A preset file was written: the next updatePresetList scans.
    void presetFilesChanged() noexcept { presetListStale = true; }
    std::shared_ptr<const PresetLists> getPresetLists();
    int getNumUserPresets();
    PresetEntry getUserPreset (int index);
    // Whether bytes are a patch preset this program can load: what
    // StateReader accepts, with a "nodes" child, known unit kinds and slots
    // written as whole numbers 0..41. Checked before the board is touched.
    static juce::Result checkPatchPreset (const void* data, int sizeInBytes);
    // Loads a checked patch preset file; on failure the board is left as it
    // was. As a program, the list entry of that very file becomes current.
    juce::Result loadPatchPreset (const juce::File& file, bool asProgram);
    // Takes the parameter values of a unit preset onto a unit of the same
    // kind, under the callback lock. The unit keeps its slot, jacks, cables
    // and host parameters.
    juce::Result loadUnitPreset (NodeBase& unit, const juce::ValueTree& preset);
    // The refusal shown for a unit preset of another kind, or for a file that
    // holds no tree.
    static juce::String unitPresetRefusal (const juce::ValueTree& preset);

    // Whether a program change is still waiting or being loaded (its index is
    // current already).
    bool isProgramChangePending() const noexcept { return programLoader.isBusy(); }
    // Loads the program change asked for and not taken yet on the calling
    // thread, after any board change under way: the board is then the one
    // every program request so far names. A save does this first.
    void finishProgramChanges();

    // How long one board change or save held the callback lock, reported to
    // an observer (the benchmark and the tests) on the thread that held it.
    struct LockHold
    {
        double wallMs = 0.0, cpuMs = 0.0;
    };
    class LockHoldObserver
    {
    public:
        virtual ~LockHoldObserver() = default;
        virtual void lockHeld (LockHold hold) = 0;
    };
    void setLockHoldObserver (LockHoldObserver* observer) noexcept { holdObserver.store (observer); }
    // Told, on the restoring thread, when a restore has replaced the
    // parameter state and is about to swap its board in (between its two
    // holds of the callback lock): tests pause a restore there. Also told
    // after each unit of a new board is built and before each is prepared
    // (restores, presets and programs), before either hold.
    class RestoreObserver
    {
    public:
        virtual ~RestoreObserver() = default;
        virtual void beforeBoardSwap() = 0;
        virtual void unitBuilt (NodeBase&) {}
        virtual void beforeUnitPrepared() {}
    };
    void setRestoreObserver (RestoreObserver* observer) noexcept { restoreObserver.store (observer); }
    // Told when a cable is patched or unpatched, on the thread that did it
    // (never the audio thread): the one change a save holds that reaches no
    // juce::AudioProcessorListener (units, programs and restores reach them
    // through updateHostDisplay, values as parameter changes).
    class CableObserver
    {
    public:
        virtual ~CableObserver() = default;
        virtual void cablesChanged() = 0;
    };
    void setCableObserver (CableObserver* observer) noexcept { cableObserver.store (observer); }
    void notifyCablesChanged() noexcept
    {
        if (auto* observer = cableObserver.load())
            observer->cablesChanged();
    }

    // The host's notices of a board change (the new values of its host
    // parameters, its parameter display) are sent once the change has let go
    // of its locks: a host may take a lock of its own when it hears of a
    // value, the very lock it may hold while it asks for a save. A change
    // records the values it set (any lock held) with hostValueChanged; its
    // BoardChange sends them (see there). The units ignore the notices
    // (isSendingHostNotices): they take their values from their state.
    void hostValueChanged (int index) noexcept;
    bool isSendingHostNotices() const noexcept;
    // Ends a unit's change gesture on a host parameter from the message
    // thread, where every format wrapper passes gestures on (any thread, any
    // lock held: the host is not called here).
    void endGestureLater (int index) noexcept;
    // Marks the calling thread while it begins or ends a gesture for a unit
    // (CVWriter writing), not for a control the user holds: a listener that
    // waits for the user to let go (the standalone's delayed save) tells
    // them apart by it.
    struct UnitGesture
    {
        UnitGesture() noexcept;
        ~UnitGesture();
        UnitGesture (const UnitGesture&) = delete;
        UnitGesture& operator= (const UnitGesture&) = delete;
    };
    static bool isUnitGestureOnThisThread() noexcept;
    // Whether values the plug-in sets itself must reach the host from another
    // thread than the message thread: a VST3 host. There JUCE's wrapper makes
    // a value told on the message thread an edit (performEdit, under the
    // parameter's listener lock, which the host's audio thread also takes),
    // and a VST3 host passes its edits back to the processor in a later
    // block, as its own change, by then perhaps over a newer board's value.
    // Told on another thread, the wrapper keeps the value and hands it to the
    // host as an output parameter change of the next block, which goes to the
    // host's controller and never back to the processor. Everywhere else the
    // board's values reach the host on the host's thread (getHostThread):
    // the message thread, which JUCE's wrappers hold still (their message
    // manager lock) before they destroy the plug-in, or a VST2 host's audio
    // thread. A unit's writing follows getHostThread in every build.
    bool valuesAvoidTheMessageThread() const noexcept { return wrapperType == wrapperType_VST3; }
    // The thread on which the host takes what the plug-in tells it on its
    // own: a unit's values and gestures, the ends of gestures a unit left
    // open and, outside VST3, the board's values. A host expects calls from a
    // plug-in on the threads it calls the plug-in on. On Linux JUCE's own
    // message thread is not one of them, nor the thread a VST2 host runs the
    // plug-in's editor idle on (Ardour keeps state per thread, set up only on
    // the threads it prepares, and crashes on any other).
    enum class HostThread
    {
        // The message thread: the host's own UI thread (every platform but
        // Linux), or no host at all (the standalone).
        messageThread,
        // VST2 on Linux: the host's audio thread, inside the next block
        // (VST2 hosts take values and gestures inside their process call).
        audioThread,
        // VST3 on Linux: the message thread while an editor is on screen
        // (JUCE then runs its messages on the host's UI thread, through the
        // host's run loop). Otherwise values go to JUCE's wrapper from
        // another thread, which hands them to the host as output parameter
        // changes of the next block, and gestures wait for an editor.
        messageThreadWhileLent
    };
    HostThread getHostThread() const noexcept;
    // Whether the message thread is the host's own now, for this processor
    // or for a build whose host thread is where; any thread.
    bool isMessageThreadLent() const noexcept { return isMessageThreadLent (getHostThread()); }
    static bool isMessageThreadLent (HostThread where) noexcept;
    // Whether an editor of this plug-in is on screen in any instance: JUCE's
    // message thread is then the host's UI thread in a VST3 build on Linux.
    static bool isAnEditorOnScreen() noexcept { return editorsOnScreen.load() > 0; }
    // Message thread: an editor of this processor went on screen (into the
    // host's window) or left it. Each change is told once.
    void editorOnScreenChanged (bool onScreen);
    // Message thread, holding no lock of ours: tells the host that a unit's
    // gesture on a host parameter began or ended, on the thread the host
    // takes it on (getHostThread): at once, queued for the next block, or
    // (an end the host heard begin while no editor is on screen in VST3)
    // once an editor is.
    void tellUnitGesture (int index, bool starting);
    // Tells the parameter's listeners, the host's among them, of a unit's
    // gesture on the calling thread, marked as a unit's (UnitGesture).
    static void tellUnitGestureHere (juce::AudioProcessorParameter& parameter, bool starting);
    // The gate the units' own threads pass through when they call the host
    // parameters (CVWriter's write timer): the processor closes it first
    // when it is destroyed, waiting for the calls under way, since the
    // parameters and the host's wrapper they reach go with it. Units keep a
    // share, so a late call finds it closed.
    std::shared_ptr<CallGate> getUnitThreadGate() const noexcept { return unitThreadGate; }

    void setListener (Listener* newListener) { listener = newListener; }
    Listener* getListener() const { return listener; }

    const PlayPosition& getPositionInfo() const noexcept { return positionInfo; }
    bool isHostPlaying() const noexcept { return hostPlaying.load (std::memory_order_relaxed); }
    // The host tempo of the last block, for the message thread (positionInfo
    // belongs to the audio thread).
    double getTempo() const noexcept { return tempo.load (std::memory_order_relaxed); }
    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }
    // The standalone's recorder (it holds no memory until a recording starts).
    const CaptureBuffer& getCaptureBuffer() const noexcept { return captureBuffer; }

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }

    // The final soft clip: |x| > 2 becomes x / (|x| + 1).
    static float softClip (float x) noexcept { return std::abs (x) > 2.0f ? x / (std::abs (x) + 1.0f) : x; }

    // Replaces every NaN and infinity among the samples by 0; returns whether
    // there was one. Finite samples are left alone; the scan alone is cheap.
    static bool zeroNonFinite (float* data, int numSamples) noexcept;

private:
    // Declared first, so it outlives every other member.
    HostListeners hostListeners {*this};

    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    // The callback lock, held for one board change or save; reports the hold.
    class BoardLock
    {
    public:
        explicit BoardLock (PlexionAudioProcessor& owner);
        ~BoardLock();

    private:
        PlexionAudioProcessor& processor;
        const juce::ScopedLock lock;
        const double wallStart, cpuStart;
        JUCE_DECLARE_NON_COPYABLE (BoardLock)
    };

    // What units are prepared with: the host's rate and block size of the
    // last prepareToPlay, and the output width.
    struct UnitSettings
    {
        double sampleRate = 44100.0;
        int blockSize = 256;
        int numChannels = 2;
    };
    UnitSettings getUnitSettings() const;
    // Prepares fresh units (not on the board yet) with the current settings,
    // outside the callback lock, one at a time; returns the settings. Asks
    // stopBefore before each unit, when given: nothing when it says stop.
    std::optional<UnitSettings> prepareFresh (const std::vector<NodeBase*>& fresh,
                                              const std::function<bool()>& stopBefore = nullptr) const;
    // Runs swap under the callback lock with the fresh units prepared with
    // the current settings: when the host prepared the processor with other
    // settings meanwhile, they are prepared again outside the lock first (see
    // maxPrepareRounds).
    template <typename Swap> void swapInPrepared (const std::vector<NodeBase*>& fresh, UnitSettings preparedWith, Swap&& swap);
    // Rounds of preparing outside the lock before the units are prepared
    // under it, for a host that changes its settings during every round.
    static constexpr int maxPrepareRounds = 4;
    bool isAimedAt (int aimedAt) const noexcept { return aimedAt == anyBoard || aimedAt == boardSerial.load(); }

    using Slots = std::array<std::unique_ptr<NodeBase>, numSlots>;
    // Empty slots: a placeholder in each.
    static Slots makeEmptySlots();
    // Takes the program request not taken yet, if any, and loads it under a
    // board change scope of its own. The loader's thread lets the load give
    // way to a newer request (givesWay); a save loads what it takes.
    void loadWaitingProgram (bool givesWay);
    enum class ProgramLoad
    {
        installed,
        // A request for another program came (or the loader stopped) before
        // the board was swapped in: the board is as it was, and the newer
        // request loads next.
        gaveWay,
        // No such program, or its file cannot be read.
        missing
    };
    // Reads a program's file and installs its board (see installBoard); a
    // refused file leaves the board as it was (installed all the same). With
    // givesWay the load gives way to a request for another program that
    // comes while the board is built and prepared. Board change lock held.
    ProgramLoad loadProgram (int index, bool givesWay);
    // Loads a requested program; when there is no such program, the request
    // is withdrawn.
    void loadRequestedProgram (int index, bool givesWay);
    // A request that will not load: the index goes back to the program loaded
    // last, unless a newer request came meanwhile.
    void withdrawProgramRequest (int index) noexcept;
    // The notices of a changed board: the listener's nodesChanged at once
    // when the change ran on the message thread, posted otherwise; the host's
    // (its parameter display) sent when the change's scope ends.
    void announceBoardChange();
    using HostParameterBits = ParameterBits<masterBypassIndex + 1>;
    // What the host is to hear: values (of these parameters, as they are
    // when sent), ended gestures and whether its parameter display changed.
    struct HostNotices
    {
        HostParameterBits::Words values {}, gestureEnds {};
        bool display = false;
        // Whether the values go to the program's own listeners only.
        bool valuesStayInside = false;
    };
    // Hands notices on: values to the message thread, or to the loader's
    // thread where they avoid the message thread (told there by the loader's
    // next board change scope); the display to the message thread.
    void handOver (const HostNotices& notices);
    // Sends notices to the listeners and the host; no lock of ours may be
    // held.
    void sendHostNotices (const HostNotices& notices);
    void handleAsyncUpdate() override;
    // Sets the host parameters to a checked state's values without telling
    // anyone, and records the notices of those that changed.
    void takeStateValues (const juce::ValueTree& checkedState);
    // Writes the host parameters' current values into a copy of the
    // parameter state, where JUCE has not written them yet.
    void writeParameterValues (juce::ValueTree& copiedState);

    using JackRegistry = std::unordered_map<juce::String, NodeIO, StringHash>;
    // The jack records of the units' "io" trees.
    void addJacksOf (const NodeBase& unit, JackRegistry& registry);
    // With a registry built beforehand from the units now on the board (a
    // restore builds it from its new units before it takes the lock), that
    // one is swapped in and the replaced records are left in it.
    void rebuildRouting (JackRegistry* prebuilt = nullptr);
    void updatePositionInfo();
    void processChunk (juce::AudioBuffer<float>& hostBuffer, juce::MidiBuffer& midi, int start, int length);
    // Puts occupant into a slot and returns what was there, released, with
    // the listener told before it goes; callback lock held.
    std::unique_ptr<NodeBase> replaceSlot (int slot, std::unique_ptr<NodeBase> occupant);
    // Rebuilds the list of occupied slots the audio path runs through.
    void refreshRunningUnits();
    // Position in nodeSlots of the unit whose slot is slot, or -1.
    int findOccupant (int slot) const;
    void notifyAboutToChange();
    // Reads and checks state bytes (StateReader) and, when they are accepted,
    // swaps the board for theirs; a refused state changes nothing.
    bool restoreState (const void* data, int sizeInBytes);
    // Where the host hears of a restore's values (see HostState.cpp).
    BoardChange::Notices restoreNotices() const noexcept;
    // Replaces the parameter state and the board by a checked state: the new
    // units are built and prepared first, the swap takes the callback lock,
    // the old units are freed after it. Board change lock held. givesWay,
    // when given, is asked before each unit is built and before each is
    // prepared, the slow part of a change: once it answers true the change
    // stops there and returns false, the board and every host parameter as
    // they were, and the units built so far are freed after the lock, as
    // replaced units are.
    bool installBoard (juce::ValueTree checkedState, const std::function<bool()>& givesWay = {});

    // Services shared by units (see acquireUnitServices), held for the
    // processor's whole life.
    std::vector<std::shared_ptr<void>> unitServices;
    PlayPosition positionInfo;
    std::atomic<bool> hostPlaying {false};
    std::atomic<double> tempo {120.0};
    Listener* listener = nullptr;
    bool aboutToChangeSent = false;
    CaptureBuffer captureBuffer;
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameterState;
    Slots nodeSlots;
    // The units among nodeSlots, in slot order: the audio path calls these
    // and skips the placeholders. Changed only with the callback lock held.
    std::array<NodeBase*, numSlots> runningUnits {};
    int numRunningUnits = 0;
    JackRegistry jackRegistry;
    // Its range is 0 to 1, so its plain value is the normalised one: one
    // atomic load per block, without the range conversion of getValue.
    PXAudioParameterFloat* masterBypass = nullptr;
    std::vector<PXAudioParameterFloat*> hostParameters;
    // The published lists and their factory count; the lock guards only the
    // pointer's exchange and copy (never taken by processBlock).
    std::shared_ptr<const PresetLists> presetLists;
    juce::SpinLock presetListLock;
    std::atomic<int> numPrograms {0};
    std::atomic<bool> presetListStale {false};
    float sampleRate = 44100.0f;
    int blockSize = 256;
    // The program the host sees as current (the newest request), and the
    // one whose board was loaded last.
    std::atomic<int> currentProgram {0}, loadedProgram {0};

    UnitSettings unitSettings;
    mutable juce::SpinLock unitSettingsLock;
    // Puts board changes in order (see getBoardChangeLock); taken before the
    // callback lock, never while holding it.
    BoardChangeLock boardChangeLock;
    // The "PARAM" values of the last restore as they were stored: a save
    // writes a value that is still the same in that form (board change lock).
    std::array<juce::var, masterBypassIndex + 1> restoredValues;
    // The holder's BoardChange scopes (touched under the board change lock):
    // whether the outermost sends the notices on its own thread, and the
    // units replaced, freed once it has let go of the lock.
    bool noticesOnThisThread = false;
    std::vector<std::unique_ptr<NodeBase>> retiredUnits;
    void retire (std::unique_ptr<NodeBase> unit);
    // Set while a restore replaces the parameter state: the units it
    // replaces have stopped listening and stay deaf until the swap, even when
    // the host prepares meanwhile. Changed under the callback lock.
    bool boardRetiring = false;
    // Moved on by every routing rebuild.
    std::atomic<int> boardSerial {0};
    std::atomic<LockHoldObserver*> holdObserver {nullptr};
    std::atomic<RestoreObserver*> restoreObserver {nullptr};
    std::atomic<CableObserver*> cableObserver {nullptr};
    // Host notices, one bit per host parameter: the values set by the change
    // under way, and the values and gesture ends handed to the message
    // thread.
    static constexpr int numHostParameters = masterBypassIndex + 1;
    HostParameterBits changedValues, valuesToAnnounce, gesturesToEnd;
    // Units' gestures for the audio thread to tell (HostThread::audioThread),
    // in the order they were asked.
    GestureQueue gesturesForTheAudioThread;
    // Audio thread, at the start of a block: tells the host the gestures
    // waiting. JUCE's VST2 wrapper calls the host at once.
    void tellWaitingGestures() noexcept;
    // HostThread::messageThreadWhileLent, message thread only: the gestures
    // the host heard begin and not end, and the ends it is still to hear
    // (asked while no editor was on screen).
    std::bitset<numHostParameters> gesturesTheHostHeardBegin, endsWaitingForAnEditor;
    void tellEndsWaitingForAnEditor();
    static inline std::atomic<int> editorsOnScreen {0};
    bool displayChanged = false;
    std::atomic<bool> displayToAnnounce {false}, listenerToTell {false};
    ProgramLoader programLoader;
    std::shared_ptr<CallGate> unitThreadGate = std::make_shared<CallGate>();

    // Private two-channel buffers for mono widening, sized in prepareToPlay.
    juce::AudioBuffer<float> widenedMain, widenedSide;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexionAudioProcessor)
};
