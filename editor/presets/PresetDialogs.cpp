/*
 * Runs the asynchronous dialogs behind the preset items: a name prompt, a warning alert and a file
 * chooser. runPresetItem uses the name prompt for save-as and the chooser for load and export. It
 * wraps the chosen action so that the action runs only while the owner exists, and any failed
 * result is shown through reportFailure and showAlert.
 */
#include "editor/presets/PresetDialogs.h"

#include "kit/KRAlertWindow.h"

#include <memory>

namespace PresetDialogs
{
void askForName (juce::Component& owner, std::function<void (const juce::String&)> onSave)
{
    // Created with new because the last argument to enterModalState deletes the dialog when it
    // closes.
    auto* dialog = new KRAlertWindow ("Name your new preset", "", juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor ("filename", "untitled", "");
    if (auto* field = dialog->getTextEditor ("filename"))
        field->setJustification (juce::Justification::centred);
    dialog->addButton ("Save", 1);
    dialog->addButton ("Cancel", 2);

    juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    juce::Component::SafePointer<KRAlertWindow> safeDialog (dialog);
    // Result 1 is the Save button; Cancel and any other dismissal are ignored.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeOwner, safeDialog, onSave = std::move (onSave)] (int result)
                                 {
                                     if (result != 1 || safeOwner == nullptr || safeDialog == nullptr)
                                         return;
                                     // The text is read from the dialog inside the callback, so
                                     // the dialog itself must still exist, which is why it has its
                                     // own SafePointer.
                                     onSave (safeDialog->getTextEditorContents ("filename"));
                                 }),
                             true);
}

void showAlert (const juce::String& title, const juce::String& message)
{
    auto* alert = new KRAlertWindow (title, message, juce::MessageBoxIconType::WarningIcon);
    alert->addButton ("OK", 1);
    // No callback is needed because the alert only has to delete itself when dismissed.
    alert->enterModalState (true, nullptr, true);
}

void chooseFile (juce::Component& owner, bool forSaving, const juce::File& startFolder, const juce::String& pattern,
                 std::function<void (const juce::File&)> onChosen)
{
    juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    // Created so that the chooser opens in the preset folder even before the first preset is
    // saved.
    startFolder.createDirectory();
    // Held by a shared_ptr and captured by its own callback, so the chooser stays alive until
    // launchAsync calls back.
    auto chooser = std::make_shared<juce::FileChooser> ("choose a preset", startFolder, pattern, true);
    const int flags = forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                      juce::FileBrowserComponent::warnAboutOverwriting
                                : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags,
                          [safeOwner, chooser, onChosen] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              // An empty File means the chooser was cancelled, so onChosen is not
                              // called.
                              if (safeOwner != nullptr && file != juce::File())
                                  onChosen (file);
                          });
}

void reportFailure (const juce::Result& result)
{
    if (result.failed())
        showAlert (result.getErrorMessage());
}

void runPresetItem (juce::Component& owner, PresetItem item, const juce::File& folder, const juce::String& pattern,
                    PresetActions actions)
{
    juce::Component::SafePointer<juce::Component> safe (&owner);
    if (item == PresetItem::saveAs)
    {
        askForName (owner,
                    [safe, action = std::move (actions.saveAs)] (const juce::String& name)
                    {
                        if (safe != nullptr)
                            reportFailure (action (name));
                    });
        return;
    }
    const bool forSaving = item == PresetItem::exportTo;
    chooseFile (owner, forSaving, folder, pattern,
                [safe, action = std::move (forSaving ? actions.exportTo : actions.load)] (const juce::File& file)
                {
                    if (safe != nullptr)
                        reportFailure (action (file));
                });
}
} // namespace PresetDialogs
