/*
 * Builds the board's right-click menu from one scan of the preset lists and carries out its items.
 * Every action captures a SafePointer to the board and does nothing once the board is gone.
 * File-based preset entries load their file, while built-in factory entries select the processor's
 * program by index. The fixed items go through perform, which hands saving, loading and exporting
 * to the preset dialogs with callbacks into saveAs, load and exportTo. Failures come back as
 * juce::Result and are shown through reportFailure.
 */
#include "editor/BoardMenu.h"

#include "editor/PlexionEditor.h"
#include "editor/Board.h"
#include "editor/presets/PresetDialogs.h"
#include "editor/presets/PresetFiles.h"
#include "engine/FileReplacement.h"
#include "engine/StateReader.h"
#include "kit/PXLookAndFeel.h"

namespace BoardMenu
{
namespace
{
// Program numbers from this value on index the user list: program 1003 is user entry 3. Lower
// numbers index the factory list.
constexpr int firstUserProgram = 1000;

using PresetDialogs::reportFailure;

// The processor's full saved state; exportTo treats an empty block as a failure.
juce::MemoryBlock boardState (Board& board)
{
    juce::MemoryBlock state;
    board.getProcessor().getStateInformation (state);
    return state;
}
} // namespace

juce::PopupMenu build (Board& board)
{
    auto& processor = board.getProcessor();
    juce::Component::SafePointer<Board> safe (&board);

    // Every item from the lists of one scan; the folders are scanned again
    // only when they changed or a preset was saved since the last.
    processor.updatePresetList();
    const auto lists = processor.getPresetLists();
    const int current = processor.getCurrentProgram();
    // Null when the number falls outside its list: with three user presets, program 1001 finds
    // user[1] while 1005 finds nothing, and a negative number finds nothing.
    const auto* currentEntry =
        current >= firstUserProgram
            ? (current - firstUserProgram < (int) lists->user.size() ? &lists->user[(size_t) (current - firstUserProgram)]
                                                                     : nullptr)
            : (juce::isPositiveAndBelow (current, (int) lists->factory.size()) ? &lists->factory[(size_t) current] : nullptr);
    // An unmatched user number ticks nothing, while an unmatched factory number falls back to the
    // name init, so a factory entry of that name gets the tick. Ticks go by name, so every entry
    // sharing the current name is ticked within the program's own list.
    const auto currentName = currentEntry != nullptr       ? currentEntry->name
                             : current >= firstUserProgram ? juce::String()
                                                           : juce::String ("init");

    // Preset entries pass true for asProgram, unlike the load preset item, which passes false.
    auto loadAction = [safe] (const juce::File& file)
    {
        return [safe, file]
        {
            if (safe != nullptr)
                reportFailure (load (*safe, file, true));
        };
    };

    auto factory = makeStyledPopupMenu();
    for (int i = 0; i < (int) lists->factory.size(); ++i)
    {
        const auto& entry = lists->factory[(size_t) i];
        const bool ticked = current < firstUserProgram && entry.name == currentName;
        // A factory entry without a file is chosen by program index rather than loaded from disk.
        if (entry.file == juce::File())
            factory.addItem (entry.name, true, ticked,
                             [safe, i]
                             {
                                 if (safe != nullptr)
                                     safe->getProcessor().setCurrentProgram (i);
                             });
        else
            factory.addItem (entry.name, true, ticked, loadAction (entry.file));
        if (i == 0)
            factory.addSeparator();
    }

    auto user = makeStyledPopupMenu();
    for (const auto& entry : lists->user)
    {
        user.addItem (entry.name, true, current >= firstUserProgram && entry.name == currentName, loadAction (entry.file));
    }

    auto menu = makeStyledPopupMenu();
    // An empty list shows as a disabled submenu.
    menu.addSubMenu ("user presets", user, user.getNumItems() > 0);
    menu.addSubMenu ("factory_presets", factory, factory.getNumItems() > 0);
    addStyledNotes (menu, lists->gaps);
    menu.addSeparator();
    menu.addItem (saveAsPreset, "save as preset");
    menu.addItem (loadPreset, "load preset");
    menu.addItem (exportAsPreset, "export as preset");
    menu.addItem (screenshot, "screenshot");
    return menu;
}

void show (Board& board)
{
    // A menu belongs to something on screen.
    if (!board.isShowing())
        return;
    juce::Component::SafePointer<Board> safe (&board);
    // The menu opens at the mouse and returns at once; result 0 means it was dismissed, so only a
    // chosen item reaches perform. The pointer is tested again after popupMenuClosed, before
    // perform uses the board.
    build (board).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                 [safe] (int result)
                                 {
                                     if (safe != nullptr)
                                         PlexionEditor::popupMenuClosed (*safe);
                                     if (safe != nullptr && result > 0)
                                         perform (*safe, result);
                                 });
}

void perform (Board& board, int itemId)
{
    const auto folder = PresetFiles::patchUserFolder();
    switch (itemId)
    {
        case saveAsPreset:
        case loadPreset:
        case exportAsPreset:
        {
            const auto item = itemId == saveAsPreset ? PresetDialogs::PresetItem::saveAs
                              : itemId == loadPreset ? PresetDialogs::PresetItem::load
                                                     : PresetDialogs::PresetItem::exportTo;
            auto* target = &board;
            PresetDialogs::runPresetItem (board, item, folder, "*.pxpat",
                                          {[target] (const juce::String& name) { return saveAs (*target, name); },
                                           [target] (const juce::File& file) { return load (*target, file, false); },
                                           [target] (const juce::File& file) { return exportTo (*target, file); }});
            break;
        }
        case screenshot:
        {
            juce::File written;
            reportFailure (takeScreenshot (board, written));
            break;
        }
        default:
            break;
    }
}

juce::Result saveAs (Board& board, const juce::String& typedName)
{
    juce::File file;
    // A name that yields no file ends here with that failure, before anything is written.
    auto result = PresetFiles::fileForName (PresetFiles::patchUserFolder(), typedName, ".pxpat", file);
    return result.failed() ? result : exportTo (board, file);
}

juce::Result exportTo (Board& board, const juce::File& file)
{
    const auto state = boardState (board);
    if (state.isEmpty())
        return juce::Result::fail ("Could not save the preset.");
    const auto result = FileReplacement::write (file, state.getData(), state.getSize(), {}, (size_t) StateReader::maxStateSize);
    // The processor is told the files changed whether or not the write succeeded, so the next menu
    // scans the folders again.
    board.getProcessor().presetFilesChanged();
    return result;
}

juce::Result load (Board& board, const juce::File& file, bool asProgram)
{
    // The processor restores the state under its callback lock; the board
    // hears about it as for any restore.
    return board.getProcessor().loadPatchPreset (file, asProgram);
}

juce::Result takeScreenshot (Board& board, juce::File& written)
{
    // The whole board with its child components, clipped to its bounds, at scale 1.0.
    const auto image = board.createComponentSnapshot (board.getLocalBounds(), true, 1.0f);
    return PresetFiles::writeScreenshot (image, screenshotsFolder(), written);
}
} // namespace BoardMenu
