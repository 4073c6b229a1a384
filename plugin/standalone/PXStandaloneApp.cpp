#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/Constants.h"
#include "kit/KRAlertWindow.h"
#include "kit/standalone/KRSettingsFile.h"
#include "plugin/standalone/PXStandaloneWindow.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// SIGTERM and SIGHUP (a logout, a shutdown, a service manager, a closed
// terminal) end the application as JUCE's own SIGINT handling does: the
// handler only writes a byte into a pipe, which wakes the message thread, and
// that one quits; shutdown() then stores and saves the settings.
int quitPipe[2] = {-1, -1};

extern "C" void wakeToQuit (int)
{
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = savedErrno;
}

void quitOnTerminationSignals()
{
    if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (quitPipe[0],
                                              [] (int fd)
                                              {
                                                  char bytes[16];
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  juce::JUCEApplicationBase::quit();
                                              });
    struct sigaction action
    {
    };
    action.sa_handler = wakeToQuit;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);
}

// A write past the user's file-size limit (ulimit -f) raises SIGXFSZ, whose
// default action ends the process. The application is ours to run: the
// signal is ignored here, so such a write fails with EFBIG wherever it comes
// from (JACK's client library creates its metadata files when the devices
// are scanned) and the settings' own save reports it.
void failWritesPastTheFileSizeLimit() { ::signal (SIGXFSZ, SIG_IGN); }
} // namespace

// The standalone application: one window with the editor, its settings kept
// in the product's data folder next to the presets. A save of the settings
// that fails is told in an alert; the settings then try again at the next
// change, and quitting asks before the board is given up.
class PXStandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        failWritesPastTheFileSizeLimit();
        quitOnTerminationSignals();
        createFolderIfMissing (productFolder());
        settings = std::make_unique<KRSettingsFile> (productFolder().getChildFile ("Plexion.settings"));
        // The settings' own saves after a change run on their timer, on the
        // message thread.
        settings->onSaveFailure = [this] (const juce::Result& result) { showSaveFailure (result); };
        window = std::make_unique<PXStandaloneWindow> (settings.get());

        // Reading may have written already (a refused file is replaced at
        // once, a refused board too): a failed write is tried again and told.
        if (const auto result = settings->saveIfNeeded(); result.failed())
            showSaveFailure (result);
    }

    void shutdown() override
    {
        delete alert.getComponent();
        settings->onSaveFailure = nullptr;
        window.reset();
        // Quitting from a terminal or by a signal (SIGINT, SIGTERM, SIGHUP)
        // asks nothing: a failure is told on standard error.
        if (const auto result = settings->saveIfNeeded(); result.failed())
            juce::Logger::writeToLog (result.getErrorMessage());
        settings.reset();
    }

    // The window's close button: the board and the device setup are saved
    // first; when that fails the user chooses between quitting without them
    // and staying (the next attempt saves again).
    void systemRequestedQuit() override
    {
        if (alert != nullptr)
        {
            if (alert->getNumButtons() > 1)
                return;
            delete alert.getComponent();
        }

        if (window != nullptr)
            window->storeSettings();
        const auto result = settings->saveIfNeeded();
        if (result.wasOk())
        {
            quit();
            return;
        }
        openAlert (result.getErrorMessage(), "Quit anyway? The board and the audio settings of this session are then lost.",
                   {"Quit without saving", "Cancel"},
                   [] (int choice)
                   {
                       if (choice == 1)
                           quit();
                   });
    }

private:
    void showSaveFailure (const juce::Result& result)
    {
        // One alert at a time: later failures while it is open say the same.
        if (alert == nullptr)
            openAlert (result.getErrorMessage(), "Plexion tries again at the next change and when it quits.", {"OK"}, nullptr);
    }

    // A warning whose title is the failure; the first button returns 1, the
    // second 0 (also the Escape key).
    void openAlert (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                    std::function<void (int)> onClose)
    {
        auto* box = new KRAlertWindow (title, message, juce::MessageBoxIconType::WarningIcon);
        box->addButton (buttons[0], 1, juce::KeyPress (juce::KeyPress::returnKey));
        if (buttons.size() > 1)
            box->addButton (buttons[1], 0, juce::KeyPress (juce::KeyPress::escapeKey));
        alert = box;
        box->enterModalState (true,
                              juce::ModalCallbackFunction::create (
                                  [onClose = std::move (onClose)] (int choice)
                                  {
                                      if (onClose != nullptr)
                                          onClose (choice);
                                  }),
                              true);
    }

    std::unique_ptr<KRSettingsFile> settings;
    std::unique_ptr<PXStandaloneWindow> window;
    juce::Component::SafePointer<KRAlertWindow> alert;
};

START_JUCE_APPLICATION (PXStandaloneApp)
