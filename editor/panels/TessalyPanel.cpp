/*
 * Builds the Tessaly delay's panel and its tempo menu. The constructor sets up the five knobs with
 * captions and listens to each, names and registers the three jacks and ties them to the knobs
 * they modulate, and binds bypass. A context click on the delay knob opens a menu of note values;
 * the chosen item, with the tempo read at click time, is turned into seconds by delayForNote and
 * written to the delay knob. The destructor removes the knob listeners the constructor added.
 */
#include "editor/panels/TessalyPanel.h"

#include "editor/panels/PanelLayout.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PanelSupport.h"

#include "editor/Board.h"
#include "kit/PXLookAndFeel.h"

namespace
{
const juce::Colour captionColour (0xfff0f0f0);

// Layout arithmetic in double precision, truncated toward zero.
int at (double v) { return (int) v; }
} // namespace

// Ids do not follow menu order: straight notes take 1 to 6 and triplets 7 to 10, the ids
// delayForNote switches on. They stay above 0, since the menu callback takes 0 as no pick.
const std::array<TessalyPanel::NoteValue, 10> TessalyPanel::noteValues {{
    {"1/1 note", 1},
    {"1/2 note", 2},
    {"1/3 note", 7},
    {"1/4 note", 3},
    {"1/6 note", 8},
    {"1/8 note", 4},
    {"1/12 note", 9},
    {"1/16 note", 5},
    {"1/24 note", 10},
    {"1/32 note", 6},
}};

float TessalyPanel::delayForNote (int itemId, double tempo)
{
    // A tempo of 20 bpm or less falls back to 120. t is one beat in seconds: at 120 bpm t = 0.5,
    // so 1/4 gives 0.5 s, 1/1 gives 2 s and 1/12 (id 9) gives 0.1667 s.
    const float bpm = tempo > 20.0 ? (float) tempo : 120.0f;
    const float t = 60.0f / bpm;
    switch (itemId)
    {
        case 1:
            return 4.0f * t;
        case 2:
            return t + t;
        case 7:
            return (4.0f * t) / 3.0f;
        case 3:
            return t;
        case 8:
            return (t + t) / 3.0f;
        case 4:
            return t * 0.5f;
        case 9:
            return t / 3.0f;
        case 5:
            return t * 0.25f;
        case 10:
            return (t * 0.5f) / 3.0f;
        case 6:
            return t * 0.125f;
        default:
            // An unknown id gives -1, which applyNoteValue never writes.
            return -1.0f;
    }
}

TessalyPanel::TessalyPanel (Board& owner) : PXPanel (owner, TessalyNode::kindName)
{
    // The last field is the knob's style: 4 for delay, 0 for mix and gain.
    const std::tuple<KRKnob*, KRLabel*, TessalyNode::Parameter, int> knobs[] = {
        {&delay, &delayLabel, TessalyNode::delay, 4},
        {&feedback, &feedbackLabel, TessalyNode::feedback, 2},
        {&focus, &focusLabel, TessalyNode::focus, 1},
        {&mix, &mixLabel, TessalyNode::mix, 0},
        {&gain, &gainLabel, TessalyNode::gain, 0}};
    for (auto [knob, label, parameter, style] : knobs)
    {
        const auto& spec = TessalyNode::parameter (parameter);
        knob->setName (spec.name);
        knob->setStyle (style);
        addAndMakeVisible (*knob);
        addKnob (*knob, spec);
        panels::setUpKnobLabel (*knob, *label, spec.name, layout::knobCaptionHeight, captionColour,
                                knob == &delay ? 14.72f : 8.0f);
        addAndMakeVisible (*label);
        // The panel listens to every knob, so a context click on delay reaches knobContextClicked.
        knob->addListener (this);
    }

    const std::tuple<KRJack*, KRLabel*, const char*, const char*> jacks[] = {
        {&delayJack, &delayJackLabel, "delay_cv", "delay"},
        {&feedbackJack, &feedbackJackLabel, "feedback_cv", "feedback"},
        {&mixJack, &mixJackLabel, "mix_cv", "mix"}};
    for (auto [jack, label, name, text] : jacks)
    {
        jack->setName (name);
        addAndMakeVisible (*jack);
        label->setup (text, layout::jackCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    setJacks ({&delayJack, &feedbackJack, &mixJack});
    addModulationInput (delayJack, delay);
    addModulationInput (feedbackJack, feedback);
    addModulationInput (mixJack, mix);

    bypass.blinksWhenOn = true;
    bypass.startBlinking();
    addAndMakeVisible (bypass);
    addButton (bypass, TessalyNode::parameter (TessalyNode::bypass));

    resized();
}

TessalyPanel::~TessalyPanel()
{
    for (auto* knob : {&delay, &feedback, &focus, &mix, &gain})
        knob->removeListener (this);
}

// Matches the names set from the parameters' names in the constructor; a name that matches no knob
// returns delay.
KRKnob& TessalyPanel::getKnob (const juce::String& name)
{
    for (auto* knob : {&delay, &feedback, &focus, &mix, &gain})
        if (knob->getName() == name)
            return *knob;
    return delay;
}

void TessalyPanel::resized()
{
    const int w = getWidth(), a = w / 2;
    delay.setBounds ((w - 120) / 2, 44, 120, 120);
    // The feedback row starts 14.72 px above the bottom of the delay caption.
    feedback.setBounds (at (a - 64 - 14.72), at (delayLabel.getBottom() - 14.72), 64, 64);
    focus.setBounds (at (a + 14.72), feedback.getY(), 64, 64);
    mix.setBounds (feedback.getX(), focusLabel.getBottom(), 64, 64);
    gain.setBounds (focus.getX(), mix.getY(), 64, 64);
    layoutJackRow ({&delayJack, &feedbackJack, &mixJack}, {&delayJackLabel, &feedbackJackLabel, &mixJackLabel}, w);
    bypass.setBounds (at (a - layout::bypassWidth / 2.0), 285, layout::bypassWidth, layout::bypassHeight);
}

juce::PopupMenu TessalyPanel::buildTempoMenu() const
{
    auto menu = makeStyledPopupMenu();
    for (const auto& note : noteValues)
        menu.addItem (note.id, note.text);
    return menu;
}

void TessalyPanel::applyNoteValue (int itemId, double tempo)
{
    // Nothing is written for a non-positive delay or while the board is detached.
    const auto seconds = delayForNote (itemId, tempo);
    if (seconds > 0.0f && !getBoard().isDetached())
        delay.setValue (seconds, true);
}

void TessalyPanel::knobContextClicked (KRKnob* knob)
{
    if (knob != &delay)
        return;
    // The menu closes asynchronously, and the panel may be deleted before then; SafePointer
    // becomes null in that case, so the callback checks it before each use.
    juce::Component::SafePointer<TessalyPanel> safe (this);
    // The tempo is read now, when the menu opens, not when an item is picked.
    const auto tempo = getBoard().getProcessor().getTempo();
    buildTempoMenu().showMenuAsync (panels::menuOptionsAtPointer(),
                                    [safe, tempo] (int result)
                                    {
                                        // The editor is told the menu closed whatever the result,
                                        // even when nothing was picked.
                                        if (safe != nullptr)
                                            PlexionEditor::popupMenuClosed (*safe);
                                        // Only a result above 0, a picked note value, changes the
                                        // delay.
                                        if (safe != nullptr && result > 0)
                                            safe->applyNoteValue (result, tempo);
                                    });
}
