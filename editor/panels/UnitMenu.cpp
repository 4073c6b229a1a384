/*
 * Builds and carries out a unit panel's right-click menu. build fills user and factory preset
 * submenus from the unit kind's folders and ticks the preset last loaded or saved through the
 * panel. show opens the menu asynchronously and passes the chosen id to perform. Preset operations
 * read or write the unit's state only inside Board::changeUnits and report failures through
 * PresetDialogs. saveAs and loadListed set presetKind and presetName on the panel, and build reads
 * them for the tick.
 */
#include "editor/panels/UnitMenu.h"

#include "editor/PlexionEditor.h"
#include "editor/Board.h"
#include "editor/panels/PXPanel.h"
#include "editor/presets/PresetDialogs.h"
#include "editor/presets/PresetFiles.h"
#include "engine/FileReplacement.h"
#include "engine/UnitPresetFormat.h"
#include "kit/PXLookAndFeel.h"

namespace UnitMenu
{
namespace
{
using PresetDialogs::reportFailure;

// Returned whenever changeUnits refuses or the panel has no node, so both cases show the same
// alert.
const juce::Result boardBusy = juce::Result::fail ("The board is changing. Please try again.");

// The unit's tree with its current values, copied under the callback lock
// (the only place a unit's tree is read) and written out after it.
juce::Result copyState (PXPanel& panel, juce::MemoryBlock& bytes)
{
    juce::ValueTree copy;
    // A refused change and a panel without a node both leave copy invalid, so either case returns
    // boardBusy before anything is written; only the serializing runs outside the lock.
    if (!panel.getBoard().changeUnits (
            [&]
            {
                if (auto* node = panel.getNode())
                    copy = node->getStateForSaving().createCopy();
            }) ||
        !copy.isValid())
        return boardBusy;
    bytes = UnitPresetFormat::write (copy);
    return juce::Result::ok();
}

void addPresetItems (juce::PopupMenu& menu, PXPanel& panel, const juce::Array<juce::File>& files, bool isUser)
{
    // Each item's callback may run after the panel is gone, so it captures this pointer rather
    // than the reference.
    juce::Component::SafePointer<PXPanel> safe (&panel);
    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        // presetKind 1 means a user preset and 0 a factory one, so a user preset and a factory
        // preset with the same name are never both ticked.
        const bool ticked = panel.presetKind == (isUser ? 1 : 0) && panel.presetName == name;
        menu.addItem (name, true, ticked,
                      [safe, file, isUser]
                      {
                          if (safe != nullptr)
                              reportFailure (loadListed (*safe, file, isUser));
                      });
        // findUnitPresets moves a factory "init" preset to the front when there is one, so the
        // first factory item is set apart by a separator.
        if (!isUser && menu.getNumItems() == 1)
            menu.addSeparator();
    }
}
} // namespace

juce::PopupMenu build (PXPanel& panel)
{
    // The panel's name is the unit kind and picks the preset folders; gaps collects what both
    // walks left out, shown once as notes with duplicates removed.
    const auto kind = panel.getName();
    juce::StringArray gaps;
    auto user = makeStyledPopupMenu();
    addPresetItems (user, panel, PresetFiles::findUnitPresets (PresetFiles::unitUserFolder (kind), false, &gaps), true);
    auto factory = makeStyledPopupMenu();
    addPresetItems (factory, panel, PresetFiles::findUnitPresets (PresetFiles::unitFactoryFolder (kind), true, &gaps), false);
    gaps.removeDuplicates (false);

    auto menu = makeStyledPopupMenu();
    menu.addItem (remove, "remove");
    menu.addSeparator();
    // An empty submenu is added disabled rather than left out.
    menu.addSubMenu ("user presets", user, user.getNumItems() > 0);
    menu.addSubMenu ("factory_presets", factory, factory.getNumItems() > 0);
    addStyledNotes (menu, gaps);
    menu.addSeparator();
    menu.addItem (saveAsPreset, "save as preset");
    menu.addItem (loadPreset, "load preset");
    menu.addItem (exportAsPreset, "export as preset");
    menu.addSeparator();
    menu.addItem (screenshot, "screenshot");
    return menu;
}

void show (PXPanel& panel)
{
    // A menu belongs to something on screen.
    if (!panel.isShowing())
        return;
    juce::Component::SafePointer<PXPanel> safe (&panel);
    // A result of 0 means the menu closed with no item chosen, and popupMenuClosed is still told;
    // the pointer is tested separately before each step.
    build (panel).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                 [safe] (int result)
                                 {
                                     if (safe != nullptr)
                                         PlexionEditor::popupMenuClosed (*safe);
                                     if (safe != nullptr && result > 0)
                                         perform (*safe, result);
                                 });
}

void perform (PXPanel& panel, int itemId)
{
    const auto folder = PresetFiles::unitUserFolder (panel.getName());
    switch (itemId)
    {
        case remove:
            panel.getBoard().removeUnitOf (panel);
            break;
        case saveAsPreset:
        case loadPreset:
        case exportAsPreset:
        {
            const auto item = itemId == saveAsPreset ? PresetDialogs::PresetItem::saveAs
                              : itemId == loadPreset ? PresetDialogs::PresetItem::load
                                                     : PresetDialogs::PresetItem::exportTo;
            // A raw pointer is enough here: runPresetItem calls each action only while the panel,
            // its owner, still exists.
            auto* target = &panel;
            PresetDialogs::runPresetItem (panel, item, folder, "*.pxp",
                                          {[target] (const juce::String& name) { return saveAs (*target, name); },
                                           [target] (const juce::File& file) { return load (*target, file); },
                                           [target] (const juce::File& file) { return exportTo (*target, file); }});
            break;
        }
        case screenshot:
        {
            juce::File written;
            // A failure shows an alert; a successful screenshot shows nothing.
            reportFailure (takeScreenshot (panel, written));
            break;
        }
        default:
            break;
    }
}

juce::Result saveAs (PXPanel& panel, const juce::String& typedName)
{
    juce::File file;
    // fileForName refuses empty, path-like or illegal names, so no file is written for them.
    auto result = PresetFiles::fileForName (PresetFiles::unitUserFolder (panel.getName()), typedName, ".pxp", file);
    if (result.wasOk())
        result = exportTo (panel, file);
    // The tick moves to the saved preset only after the file is written; a failed save keeps the
    // previous tick.
    if (result.wasOk())
    {
        panel.presetKind = 1;
        panel.presetName = file.getFileNameWithoutExtension();
    }
    return result;
}

juce::Result exportTo (PXPanel& panel, const juce::File& file)
{
    juce::MemoryBlock bytes;
    auto result = copyState (panel, bytes);
    // The state is copied first, so a busy board writes no file at all.
    return result.failed() ? result
                           : FileReplacement::write (file, bytes.getData(), bytes.getSize(), {}, UnitPresetFormat::maxFileSize);
}

juce::Result load (PXPanel& panel, const juce::File& file)
{
    juce::MemoryBlock bytes;
    auto result = PresetFiles::readFile (file, UnitPresetFormat::maxFileSize, bytes);
    if (result.failed())
        return result;

    // Bytes that do not parse give an invalid tree, which is refused with the processor's message
    // just like a tree of another kind.
    const auto tree = UnitPresetFormat::read (bytes.getData(), bytes.getSize());
    // The kind is checked before the board is asked for its lock.
    if (!tree.isValid() || tree.getType().toString() != panel.getName())
        return juce::Result::fail (PlexionAudioProcessor::unitPresetRefusal (tree));

    auto& board = panel.getBoard();
    // Stays boardBusy when changeUnits does not run the lambda or the panel has lost its node.
    result = boardBusy;
    board.changeUnits (
        [&]
        {
            if (auto* node = panel.getNode())
                result = board.getProcessor().loadUnitPreset (*node, tree);
        });
    return result;
}

juce::Result loadListed (PXPanel& panel, const juce::File& file, bool isUser)
{
    auto result = load (panel, file);
    if (result.wasOk())
    {
        // Uses the same encoding as build's tick, 1 for user and 0 for factory; a failed load
        // keeps the previous tick.
        panel.presetKind = isUser ? 1 : 0;
        panel.presetName = file.getFileNameWithoutExtension();
    }
    return result;
}

juce::Result takeScreenshot (PXPanel& panel, juce::File& written)
{
    // The panel's own size, whatever the board's scale.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    return PresetFiles::writeScreenshot (image, screenshotsFolder().getChildFile (panel.getName()), written);
}
} // namespace UnitMenu
