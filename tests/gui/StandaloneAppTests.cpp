// Drives the real standalone executable, a separate process, on the test's
// X server: input through xdotool, pictures read from the screen.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "GuiHarness.h"
#include "ScreenGrab.h"
#include "TestSupport.h"
#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "engine/PlexionAudioProcessor.h"
#include "kit/standalone/KRSettingsFile.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int gainKind = 7, barHeight = 32;
// The face of the Tessaly in column 1 of the lower row (slot 22, logical 250,
// 650; the editor is drawn at 0.75 on this screen, its board 135 px from its
// left), in the window: blue over the dark bay.
const juce::Point<int> onTessaly (135 + 250 * 3 / 4, barHeight + 650 * 3 / 4);
bool isTessalyFace (juce::Colour c) { return c.getBlue() > c.getRed() + 30; }

juce::String runCommand (const juce::String& command)
{
    juce::String output;
    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char buffer[256];
        while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            output << buffer;
        pclose (pipe);
    }
    return output;
}

// One run of the application, ended with a signal.
class RunningApp
{
public:
    // inChild runs in the new process before the application starts.
    explicit RunningApp (const juce::String& executable, std::function<void()> inChild = nullptr)
    {
        pid = fork();
        if (pid == 0)
        {
            if (inChild != nullptr)
                inChild();
            execl (executable.toRawUTF8(), executable.toRawUTF8(), (char*) nullptr);
            _exit (127);
        }
    }

    ~RunningApp()
    {
        if (pid > 0)
            quit();
    }

    // The window's client area on the screen, once it is shown. The window
    // exists (small and unmapped) before it gets its content: only a mapped
    // window whose geometry holds still for one poll counts. Other windows
    // are found by their title (a regular expression).
    juce::Rectangle<int> waitForWindow (const juce::String& title = "^Plexion$")
    {
        juce::Rectangle<int> previous;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) gui::defaultTimeout;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto ids = visibleWindows (title);
            if (ids.size() == 1 && ids[0].isNotEmpty())
            {
                const auto shell = juce::StringArray::fromLines (runCommand ("xdotool getwindowgeometry --shell " + ids[0]));
                const auto value = [&] (const char* key)
                {
                    for (const auto& line : shell)
                        if (line.startsWith (juce::String (key) + "="))
                            return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
                    return 0;
                };
                const juce::Rectangle<int> area (value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT"));
                if (!area.isEmpty() && area == previous)
                    return area;
                previous = area;
            }
            gui::pump (100);
        }
        return {};
    }

    // The ids of the shown windows whose title matches.
    static juce::StringArray visibleWindows (const juce::String& title)
    {
        auto ids =
            juce::StringArray::fromLines (runCommand ("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null").trim());
        ids.removeEmptyStrings();
        return ids;
    }

    // Limits the size of the files the running application may write, as a
    // disk that fills up while it runs. False where the system refuses.
    bool limitFileSize (rlim_t bytes) const
    {
        struct rlimit limit
        {
        };
        if (pid <= 0 || prlimit (pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = bytes;
        return prlimit (pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }

    bool sendSignal (int signal) const { return pid > 0 && kill (pid, signal) == 0; }

    // Ends the application with a signal (SIGINT as from a terminal);
    // returns the exit code, or -1 when it did not end in time or was killed
    // by the signal.
    int quit (int signal = SIGINT)
    {
        kill (pid, signal);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) gui::defaultTimeout;
        while (juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
            gui::pump (100);
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
        return -1;
    }

private:
    pid_t pid = -1;
};

// Asks the application's window to close, as a window manager does when its
// close button is pressed (WM_DELETE_WINDOW).
bool askToClose()
{
    const auto id = runCommand ("xdotool search --onlyvisible --name '^Plexion$' 2>/dev/null").trim();
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || id.isEmpty() || id.containsChar ('\n'))
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return false;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) id.getLargeIntValue();
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay (display);
    return sent;
}

juce::Image grab (juce::Rectangle<int> area)
{
    std::vector<std::uint32_t> pixels;
    if (!grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[(size_t) (y * area.getWidth() + x)]));
    return image;
}

void saveArtifact (const juce::Image& image, const juce::String& name)
{
    const auto folder = gui::artifactsFolder();
    if (folder == juce::File())
        return;

    juce::FileOutputStream out (folder.getChildFile (name + ".png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::File settingsFile() { return productFolder().getChildFile ("Plexion.settings"); }

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
}

// The board stored in the settings: slot -> unit name.
std::map<int, juce::String> storedBoard()
{
    std::map<int, juce::String> board;
    juce::MemoryBlock state;
    if (!state.fromBase64Encoding (openSettings()->getValue ("filterState")))
        return board;

    PlexionAudioProcessor reader;
    reader.setStateInformation (state.getData(), (int) state.getSize());
    for (auto* node : reader.getNodes())
        if (!node->isPlaceholder())
            board[node->getSlot()] = node->getName();
    return board;
}

// A start-up alert: waits for it, keeps its picture, and closes it with its
// one button (centred, its bottom edge at 95 % of the alert's height, 24 px
// high). False when it never showed or never closed.
bool closeAlert (RunningApp& app, const juce::String& title, const juce::String& artifact)
{
    const auto alert = app.waitForWindow ("^" + title + "$");
    if (alert.isEmpty())
        return false;
    // Painted once its middle row shows more than one colour.
    gui::waitUntil (
        [&]
        {
            const auto shot = grab (alert);
            for (int x = 1; x < shot.getWidth(); ++x)
                if (shot.getPixelAt (x, shot.getHeight() / 2) != shot.getPixelAt (0, shot.getHeight() / 2))
                    return true;
            return false;
        });
    saveArtifact (grab (alert), artifact);
    return gui::sendClick ({alert.getCentreX(), alert.getY() + alert.getHeight() * 95 / 100 - 12}) &&
           gui::waitUntil ([&] { return RunningApp::visibleWindows ("^" + title + "$").isEmpty(); });
}

// A board of a Gain in slot 3 and a device set-up that names no device; no
// other settings.
void writeGainBoard()
{
    PlexionAudioProcessor board;
    board.createNode (gainKind, 3);
    juce::MemoryBlock state;
    board.getStateInformation (state);
    createFolderIfMissing (productFolder());
    settingsFile().deleteFile();
    auto settings = openSettings();
    settings->setValue ("filterState", state.toBase64Encoding());
    juce::XmlElement noDevice ("DEVICESETUP");
    noDevice.setAttribute ("deviceType", "ALSA");
    noDevice.setAttribute ("audioOutputDeviceName", "");
    noDevice.setAttribute ("audioInputDeviceName", "");
    settings->setValue ("audioSetup", &noDevice);
}

// Drags the browser's first picture (Tessaly) onto the board's logical
// (150, 650): column 1 of the lower row. The editor is drawn at 0.75 on this
// screen, its board 135 px from its left. True once the board shows it.
bool dropTessaly (juce::Rectangle<int> window)
{
    const auto editorOrigin = window.getPosition().translated (0, barHeight);
    const auto start = editorOrigin + juce::Point<int> (63, 143);
    const auto target = editorOrigin + juce::Point<int> (135 + 150 * 3 / 4, 650 * 3 / 4);
    gui::mouseMove (start);
    gui::sendMouseDown();
    for (int i = 1; i <= 12; ++i)
        gui::mouseMove (start + (target - start) * i / 12);
    // Released once the board previews the panel there; on a busy machine the
    // drag may start after the last motion: nudge.
    bool previewed = false;
    for (int i = 0; i < 20 && !previewed; ++i)
    {
        gui::mouseMove (target + juce::Point<int> (i % 2, 0));
        previewed = gui::waitUntil ([&] { return isTessalyFace (grab (window).getPixelAt (onTessaly.x, onTessaly.y)); }, 1500);
    }
    gui::sendMouseUp();
    return previewed;
}

// writeGainBoard's board with the dragged Tessaly in column 1 of the lower row.
const std::map<int, juce::String> gainAndTessaly {{3, "Gain"}, {22, "Tessaly"}};

// Drops Tessaly onto the running application's board and waits until the
// settings file holds the changed board (the save after a change, while the
// application runs). False, with a picture of the window, when it never does.
bool addTessalyAndWaitForTheSave (juce::Rectangle<int> window, const juce::String& artifact)
{
    EXPECT_TRUE (dropTessaly (window)) << "the board previews the dragged Tessaly";
    if (gui::waitUntil ([] { return storedBoard() == gainAndTessaly; }))
        return true;
    saveArtifact (grab (window), artifact);
    return false;
}

// Waits until the editor has painted its browser column.
bool editorPainted (juce::Rectangle<int> window)
{
    return gui::waitUntil ([&] { return (grab (window).getPixelAt (10, window.getHeight() - 20).getARGB() & 0xffffffu) != 0; });
}
} // namespace

TEST (StandaloneApp, OpensWithoutAudioDeviceShowsSettingsAndKeepsTheBoard)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);

    // A board the user left, and a device setup that names no device.
    {
        PlexionAudioProcessor board;
        board.createNode (gainKind, 3);
        juce::MemoryBlock state;
        board.getStateInformation (state);

        createFolderIfMissing (productFolder());
        auto settings = openSettings();
        settings->setValue ("filterState", state.toBase64Encoding());
        juce::XmlElement noDevice ("DEVICESETUP");
        noDevice.setAttribute ("deviceType", "ALSA");
        noDevice.setAttribute ("audioOutputDeviceName", "");
        noDevice.setAttribute ("audioInputDeviceName", "");
        settings->setValue ("audioSetup", &noDevice);
    }
    // The user adds a Tessaly below the Gain in the first run.
    const std::map<int, juce::String> expected {{3, "Gain"}, {22, "Tessaly"}};

    for (int launch = 0; launch < 2; ++launch)
    {
        SCOPED_TRACE (launch);
        RunningApp app (executable);
        const auto window = app.waitForWindow();
        ASSERT_FALSE (window.isEmpty());

        // The application paints in its own time: wait for what should show.
        const auto pixelBecomes = [&] (juce::Point<int> local, auto&& condition)
        { return gui::waitUntil ([&] { return condition (grab (window).getPixelAt (local.x, local.y)); }); };
        const auto isBarColour = [] (juce::Colour c) { return c.getARGB() == 0xff1f1f1fu; };
        if (!pixelBecomes ({2, 2}, isBarColour))
        {
            saveArtifact (grab (window), "standalone-not-shown");
            FAIL() << "the window never showed its bar";
        }

        // The overlay's box in the middle of the window, the dim around it.
        const auto box = juce::Rectangle<int> ((window.getWidth() - 440) / 2, (window.getHeight() - 550) / 2, 440, 550);
        const auto insideBox = box.getPosition() + juce::Point<int> (8, box.getHeight() / 2);
        const auto isBoxColour = [] (juce::Colour c) { return c.getARGB() == 0xff454545u; };
        // The browser column beside the box; the first run places a Tessaly
        // in slot 22 (onTessaly).
        const juce::Point<int> besideBox (box.getX() / 2, window.getHeight() - 20);
        // The editor has painted once the browser column shows.
        if (!pixelBecomes (besideBox, [] (juce::Colour c) { return (c.getARGB() & 0xffffffu) != 0; }))
        {
            saveArtifact (grab (window), "standalone-not-painted");
            FAIL() << "the editor never painted";
        }

        if (launch == 0)
        {
            // The settings button sits at the right end of the bar above the editor.
            const auto undimmed = grab (window).getPixelAt (besideBox.x, besideBox.y);
            const auto showSettings = [&] {
                return gui::sendClick ({window.getRight() - 56, window.getY() + barHeight / 2}) &&
                       pixelBecomes (insideBox, isBoxColour);
            };
            const auto hideSettings = [&]
            {
                return gui::sendClick ({window.getX() + box.getCentreX(), window.getY() + box.getBottom() - 26}) &&
                       pixelBecomes (insideBox, [&] (juce::Colour c) { return !isBoxColour (c); });
            };
            ASSERT_TRUE (showSettings()) << "the settings box shows";
            // The dim is painted with the box.
            EXPECT_TRUE (pixelBecomes (besideBox, [&] (juce::Colour c) { return c != undimmed; }));

            // The overlay lays 60 % black over the editor beside the box.
            const auto shot = grab (window);
            saveArtifact (shot, "standalone-settings");
            const auto dimmed = shot.getPixelAt (besideBox.x, besideBox.y);
            EXPECT_NEAR (dimmed.getFloatRed(), undimmed.getFloatRed() * 0.4f, 0.02f);
            EXPECT_NEAR (dimmed.getFloatGreen(), undimmed.getFloatGreen() * 0.4f, 0.02f);
            EXPECT_NEAR (dimmed.getFloatBlue(), undimmed.getFloatBlue() * 0.4f, 0.02f);

            // The close button is centred 26 px above the box's bottom edge.
            if (!hideSettings())
            {
                saveArtifact (grab (window), "standalone-settings-not-closed");
                FAIL() << "the settings box closes";
            }

            // Drag the browser's first picture (Tessaly) onto the board.
            EXPECT_TRUE (dropTessaly (window)) << "the board previews the dragged Tessaly";
            // X delivers events in order: once the settings box a later click
            // opens shows, the application has taken the drop in.
            ASSERT_TRUE (showSettings()) << "the settings box shows after the drop";
            if (!hideSettings())
            {
                saveArtifact (grab (window), "standalone-settings-not-closed-after-drop");
                FAIL() << "the settings box closes after the drop";
            }
            EXPECT_TRUE (pixelBecomes (onTessaly, isTessalyFace)) << "the dropped Tessaly shows";
            saveArtifact (grab (window), "standalone-changed-board");
        }
        else
        {
            EXPECT_TRUE (pixelBecomes (onTessaly, isTessalyFace)) << "the kept board shows the Tessaly";
            saveArtifact (grab (window), "standalone-reopened");
        }

        EXPECT_EQ (app.quit(), 0);
        EXPECT_EQ (storedBoard(), expected);
        EXPECT_NE (openSettings()->getXmlValue ("audioSetup"), nullptr);
    }
}

TEST (StandaloneApp, ARefusedBoardStartsEmptyAndEveryRefusedFileIsKept)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;
    createFolderIfMissing (productFolder());

    // The board area of the editor (drawn at 0.75, its board 135 px from its
    // left) as a start without any settings file shows it: the empty board.
    const auto boardArea = [] (juce::Rectangle<int> window)
    { return juce::Rectangle<int> (window.getX() + 140, window.getY() + barHeight + 10, 760, 480); };
    const auto isPainted = [] (juce::Rectangle<int> window)
    {
        const juce::Point<int> besideBoard (10, window.getHeight() - 20);
        return (grab (window).getPixelAt (besideBoard.x, besideBoard.y).getARGB() & 0xffffffu) != 0;
    };
    juce::Image emptyBoard;
    {
        RunningApp app (executable);
        const auto window = app.waitForWindow();
        ASSERT_FALSE (window.isEmpty());
        ASSERT_TRUE (gui::waitUntil ([&] { return isPainted (window); })) << "the editor never painted";
        // Painted once the picture holds still.
        juce::Image previous;
        ASSERT_TRUE (gui::waitUntil (
            [&]
            {
                auto now = grab (boardArea (window));
                const bool still = previous.isValid() && gui::samePixels (now, previous);
                previous = now;
                return still;
            }));
        emptyBoard = previous;
        EXPECT_EQ (app.quit(), 0);
    }

    // 62 bytes that crashed the application at every start: the board's
    // Base64 count of -1 made JUCE's reader ask for (size_t) -1 bytes.
    const std::string refused = "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.\"/></PROPERTIES>";
    ASSERT_EQ (refused.size(), 62u);
    for (int launch = 1; launch <= 2; ++launch)
    {
        SCOPED_TRACE (launch);
        ASSERT_TRUE (settingsFile().replaceWithData (refused.data(), refused.size()));
        RunningApp app (executable);
        const auto window = app.waitForWindow();
        ASSERT_FALSE (window.isEmpty()) << "the window never opened";
        // The user is told, and the alert closes over the empty board.
        EXPECT_TRUE (closeAlert (app, "Settings could not be read", "standalone-refused-board-alert-" + juce::String (launch)));
        if (!gui::waitUntil ([&] { return gui::samePixels (grab (boardArea (window)), emptyBoard); }))
        {
            saveArtifact (grab (window), "standalone-refused-board-" + juce::String (launch));
            FAIL() << "the window never showed the empty board";
        }
        EXPECT_EQ (app.quit(), 0);

        // The application wrote its empty board on quitting; every refused
        // file it was started with is kept, byte for byte.
        EXPECT_TRUE (openSettings()->containsKey ("filterState"));
        EXPECT_TRUE (storedBoard().empty());
        const auto copies = KRSettingsFile::findRefusedCopies (settingsFile());
        ASSERT_EQ (copies.size(), launch);
        for (const auto& copy : copies)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (copy.loadFileAsData (kept));
            EXPECT_EQ (kept, juce::MemoryBlock (refused.data(), refused.size())) << copy.getFileName();
        }
    }
}

TEST (StandaloneApp, ABoardWithAnUnknownKindIsKeptAsideAndItsKnownUnitsShow)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;
    createFolderIfMissing (productFolder());

    // A Gain and a Tessaly with a unit of a kind no version knows between
    // them, as a later version could leave it; no audio device.
    {
        PlexionAudioProcessor board;
        board.createNode (gainKind, 3);
        board.createNode (getUnitTypeIndex ("Tessaly"), 22);
        const auto state = saveState (board);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        xml->getChildByName ("nodes")->createNewChildElement ("Unknown")->setAttribute ("node_slot", 10);
        juce::MemoryBlock withUnknown;
        juce::AudioProcessor::copyXmlToBinary (*xml, withUnknown);

        auto settings = openSettings();
        settings->setValue ("filterState", withUnknown.toBase64Encoding());
        juce::XmlElement noDevice ("DEVICESETUP");
        noDevice.setAttribute ("deviceType", "ALSA");
        noDevice.setAttribute ("audioOutputDeviceName", "");
        noDevice.setAttribute ("audioInputDeviceName", "");
        settings->setValue ("audioSetup", &noDevice);
    }
    juce::MemoryBlock original;
    ASSERT_TRUE (settingsFile().loadFileAsData (original));
    const auto keptAsItWas = [&]
    {
        const auto copies = KRSettingsFile::findRefusedCopies (settingsFile());
        juce::MemoryBlock kept;
        return copies.size() == 1 && copies[0].loadFileAsData (kept) && kept == original;
    };

    RunningApp app (executable);
    const auto window = app.waitForWindow();
    ASSERT_FALSE (window.isEmpty()) << "the window never opened";

    // The user is told; the file as it was is already kept.
    const auto alert = app.waitForWindow ("^Units left out$");
    if (alert.isEmpty())
    {
        saveArtifact (grab (window), "standalone-unknown-kind-no-alert");
        FAIL() << "no alert showed";
    }
    saveArtifact (grab (alert), "standalone-unknown-kind-alert");
    EXPECT_TRUE (keptAsItWas()) << "the settings file is kept aside as it was";

    // Its one button is centred, its bottom edge at 95 % of the alert's
    // height, 24 px high.
    ASSERT_TRUE (gui::sendClick ({alert.getCentreX(), alert.getY() + alert.getHeight() * 95 / 100 - 12}));
    EXPECT_TRUE (gui::waitUntil ([] { return RunningApp::visibleWindows ("^Units left out$").isEmpty(); })) << "the alert closes";

    // The known units are on the board.
    if (!gui::waitUntil ([&] { return isTessalyFace (grab (window).getPixelAt (onTessaly.x, onTessaly.y)); }))
    {
        saveArtifact (grab (window), "standalone-unknown-kind-board");
        FAIL() << "the Tessaly never showed";
    }
    saveArtifact (grab (window), "standalone-unknown-kind-board");

    EXPECT_EQ (app.quit(), 0);
    // The board written on quitting holds the known units; the copy stays.
    EXPECT_EQ (storedBoard(), (std::map<int, juce::String> {{3, "Gain"}, {22, "Tessaly"}}));
    EXPECT_TRUE (keptAsItWas());
}

TEST (StandaloneApp, ASettingsSaveThatFailsIsToldAndTheOldFileKept)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;
    createFolderIfMissing (productFolder());

    // A board the user left; the application adds the input's mute when it
    // quits, so the file is written again then.
    {
        PlexionAudioProcessor board;
        board.createNode (gainKind, 3);
        juce::MemoryBlock state;
        board.getStateInformation (state);
        openSettings()->setValue ("filterState", state.toBase64Encoding());
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));
    const auto entries = []
    {
        juce::StringArray names;
        for (const auto& f : productFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    };
    const auto entriesBefore = entries();

    // SIGXFSZ, which a write past the limit raises, keeps its default action
    // (which ends a process) in the child.
    RunningApp app (executable,
                    []
                    {
                        signal (SIGXFSZ, SIG_DFL);
                        sigset_t fileSizeSignal;
                        sigemptyset (&fileSizeSignal);
                        sigaddset (&fileSizeSignal, SIGXFSZ);
                        sigprocmask (SIG_UNBLOCK, &fileSizeSignal, nullptr);
                    });
    const auto window = app.waitForWindow();
    ASSERT_FALSE (window.isEmpty());

    // The disk fills up while it runs: it may write files of half that size
    // only. (A limit from the start would also meet the writes of JACK's
    // client library when the devices are scanned, whose failure leaves an
    // empty metadata environment in /dev/shm that makes every later JACK
    // client on the machine wait about 18 s.)
    ASSERT_TRUE (app.limitFileSize ((rlim_t) before.getSize() / 2));
    // A write past it ends nothing, whichever code wrote: the signal such a
    // write raises leaves the application running (it quits with 0 below).
    ASSERT_TRUE (app.sendSignal (SIGXFSZ));

    // Closing the window tries to save and says why it could not.
    ASSERT_TRUE (askToClose());
    const auto alert = app.waitForWindow ("^Could not save the settings");
    if (alert.isEmpty())
    {
        saveArtifact (grab (window), "standalone-no-save-alert");
        FAIL() << "no alert showed";
    }
    // Painted once its middle row shows more than one colour (text on the
    // box).
    const auto isPainted = [&]
    {
        const auto shot = grab (alert);
        const int y = shot.getHeight() / 2;
        for (int x = 1; x < shot.getWidth(); ++x)
            if (shot.getPixelAt (x, y) != shot.getPixelAt (0, y))
                return true;
        return false;
    };
    ASSERT_TRUE (gui::waitUntil (isPainted)) << "the alert never painted";
    saveArtifact (grab (alert.getUnion (window)), "standalone-save-failed");

    juce::MemoryBlock now;
    ASSERT_TRUE (settingsFile().loadFileAsData (now));
    EXPECT_EQ (now, before);
    EXPECT_EQ (entries(), entriesBefore);

    // Quitting from the terminal asks nothing; the file still stays whole.
    EXPECT_EQ (app.quit(), 0);
    juce::MemoryBlock afterQuit;
    ASSERT_TRUE (settingsFile().loadFileAsData (afterQuit));
    EXPECT_EQ (afterQuit, before);
    EXPECT_EQ (entries(), entriesBefore);
}

TEST (StandaloneApp, ABoardChangeIsSavedWhileItRunsAndTerminationSignalsSaveTheRest)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;

    // A board change reaches the file a few seconds later, the application
    // still running; SIGTERM then quits and writes the device set-up too.
    writeGainBoard();
    {
        RunningApp app (executable);
        const auto window = app.waitForWindow();
        ASSERT_FALSE (window.isEmpty());
        ASSERT_TRUE (editorPainted (window)) << "the editor never painted";
        EXPECT_TRUE (addTessalyAndWaitForTheSave (window, "standalone-change-not-saved"))
            << "the added Tessaly never reached the file";
        // The input's mute is stored with the device set-up, on quitting only.
        EXPECT_FALSE (openSettings()->containsKey ("shouldMuteInput"));
        EXPECT_EQ (app.quit (SIGTERM), 0);
        EXPECT_EQ (storedBoard(), gainAndTessaly);
        EXPECT_NE (openSettings()->getXmlValue ("audioSetup"), nullptr);
        EXPECT_TRUE (openSettings()->containsKey ("shouldMuteInput"));
    }

    // Ended by either signal right after it started, it stores what it held:
    // the board it read and the device set-up with the input's mute.
    for (const int signal : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE (signal);
        writeGainBoard();
        RunningApp app (executable);
        const auto window = app.waitForWindow();
        ASSERT_FALSE (window.isEmpty());
        ASSERT_TRUE (editorPainted (window)) << "the editor never painted";
        EXPECT_EQ (app.quit (signal), 0);
        EXPECT_EQ (storedBoard(), (std::map<int, juce::String> {{3, "Gain"}}));
        EXPECT_NE (openSettings()->getXmlValue ("audioSetup"), nullptr);
        EXPECT_TRUE (openSettings()->containsKey ("shouldMuteInput"));
    }
}

// A settings file kept elsewhere (a synced folder) and reached through a
// link: the application reads it there, and its saves, while it runs and on
// quitting, go to that file and leave the link a link.
TEST (StandaloneApp, SettingsReachedThroughALinkAreSavedWhereItLeads)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;
    writeGainBoard();
    const auto synced = data.folder.getChildFile ("synced").getChildFile ("Plexion.settings");
    ASSERT_TRUE (synced.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().moveFileTo (synced));
    ASSERT_EQ (symlink ("../../synced/Plexion.settings", settingsFile().getFullPathName().toRawUTF8()), 0);
    const auto stillALink = [&] { return settingsFile().isSymbolicLink() && settingsFile().getLinkedTarget() == synced; };
    ASSERT_TRUE (stillALink());

    RunningApp app (executable);
    const auto window = app.waitForWindow();
    ASSERT_FALSE (window.isEmpty());
    ASSERT_TRUE (editorPainted (window)) << "the editor never painted";
    EXPECT_TRUE (addTessalyAndWaitForTheSave (window, "standalone-linked-change-not-saved"))
        << "the added Tessaly never reached the file the link leads to";
    EXPECT_TRUE (stillALink()) << "a save while running replaced the link";
    EXPECT_EQ (app.quit (SIGTERM), 0);
    EXPECT_TRUE (stillALink()) << "the save on quitting replaced the link";
    EXPECT_TRUE (openSettings()->containsKey ("shouldMuteInput")) << "the save on quitting reached the linked file";
    EXPECT_EQ (storedBoard(), gainAndTessaly);
}

TEST (StandaloneApp, AFolderAtTheSettingsPathSurvivesStartsThatFindABadSettingsFile)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;
    const auto note = settingsFile().getChildFile ("mine").getChildFile ("note.txt");
    ASSERT_TRUE (note.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (note.replaceWithText ("the user's own"));
    const auto errors = data.folder.getChildFile ("stderr.txt");

    // One more start than refused copies are kept: each finds a bad settings
    // file there (the folder, or bad bytes where a file took its place).
    for (int launch = 1; launch <= KRSettingsFile::maxRefusedCopies + 2; ++launch)
    {
        SCOPED_TRACE (launch);
        if (settingsFile().existsAsFile())
        {
            ASSERT_TRUE (settingsFile().replaceWithText ("<PROPERTIES><VALUE"));
        }
        errors.deleteFile();
        RunningApp app (executable,
                        [path = errors.getFullPathName()]
                        {
                            const int fd = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                            dup2 (fd, 2);
                        });
        const auto window = app.waitForWindow();
        ASSERT_FALSE (window.isEmpty()) << "the window never opened";
        EXPECT_TRUE (closeAlert (app, "Settings could not be read", "standalone-folder-alert-" + juce::String (launch)));
        EXPECT_EQ (app.quit(), 0);
        // The save on quitting says why it could not write there.
        EXPECT_TRUE (errors.loadFileAsString().contains ("Could not save the settings: " + settingsFile().getFullPathName() +
                                                         " is a folder"))
            << errors.loadFileAsString();
    }

    EXPECT_EQ (note.loadFileAsString(), "the user's own");
    EXPECT_TRUE (KRSettingsFile::findRefusedCopies (settingsFile()).isEmpty());
}

TEST (StandaloneApp, ASettingsFileThatCannotBeReadIsToldAndKept)
{
    const juce::String executable (PLEXION_STANDALONE_EXE);
    TempDataFolder data;
    createFolderIfMissing (productFolder());
    const std::string damaged = "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"1\"/><VALUE";
    ASSERT_TRUE (settingsFile().replaceWithData (damaged.data(), damaged.size()));

    RunningApp app (executable);
    const auto window = app.waitForWindow();
    ASSERT_FALSE (window.isEmpty()) << "the window never opened";
    // Kept byte for byte as the copy the alert names (look at the picture).
    EXPECT_TRUE (closeAlert (app, "Settings could not be read", "standalone-unreadable-settings-alert"));
    const auto copies = KRSettingsFile::findRefusedCopies (settingsFile());
    ASSERT_EQ (copies.size(), 1);
    juce::MemoryBlock kept;
    ASSERT_TRUE (copies[0].loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (damaged.data(), damaged.size()));
    EXPECT_EQ (app.quit(), 0);
}
