#include <gtest/gtest.h>

#include "FakeAudioDevice.h"
#include "kit/standalone/KRSettingsComponent.h"
#include "kit/standalone/KRStandalonePluginHolder.h"

namespace
{
// A device manager on fake device types, opened on the first device.
struct FakeManager
{
    explicit FakeManager (std::vector<FakeAudioDeviceType::Device> devices, bool secondType = false)
    {
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (std::move (devices)));
        if (secondType)
            manager.addAudioDeviceType (
                std::make_unique<FakeAudioDeviceType> (std::vector<FakeAudioDeviceType::Device> {}, "Other"));
        manager.initialise (2, 2, nullptr, true);
    }

    juce::AudioDeviceManager manager;
};
} // namespace

TEST (AudioDeviceSettingsPanel, ControlColumnIsThreeTenthsInAndSevenTenthsWide)
{
    struct Case
    {
        int width, x, w;
    };
    for (const auto& c : {Case {600, 180, 420}, Case {388, 116, 272}, Case {1000, 300, 700}, Case {0, 0, 0}})
    {
        const auto column = AudioDeviceSettingsPanel::getControlColumn (c.width);
        EXPECT_EQ (column.getStart(), c.x) << c.width;
        EXPECT_EQ (column.getLength(), c.w) << c.width;
    }
}

TEST (AudioDeviceSettingsPanel, ControlsStandInTheColumnOfASelector600Wide)
{
    FakeManager fake ({{"Fake 2x2", 2, 2}}, true);
    KRDeviceSelector selector (fake.manager, 0, 2, 0, 2, false, false);
    selector.setBounds (0, 0, 600, 3000);

    auto* typeBox = selector.getDeviceTypeBox();
    ASSERT_NE (typeBox, nullptr);
    EXPECT_EQ (typeBox->getX(), 180);
    EXPECT_EQ (typeBox->getWidth(), 420);
    EXPECT_EQ (typeBox->getText(), "Fake");

    auto* panel = selector.getSettingsPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 600);
    for (auto* box : {panel->getSampleRateBox(), panel->getBufferSizeBox()})
    {
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getX(), 180);
        EXPECT_EQ (box->getWidth(), 420);
    }

    // The device box shares its row with the test button, which ends at the
    // column's right edge.
    auto* deviceBox = panel->getOutputDeviceBox();
    ASSERT_NE (deviceBox, nullptr);
    EXPECT_EQ (deviceBox->getX(), 180);
    EXPECT_EQ (deviceBox->getText(), "Fake 2x2");
    EXPECT_EQ (panel->getBufferSizeBox()->getText(), "128 samples (2.9 ms)");
    EXPECT_EQ (panel->getSampleRateBox()->getText(), "44100 Hz");

    // Channel lists start in the column; their labels are as high as the lists.
    for (auto* list : {panel->getOutputChannelList(), panel->getInputChannelList()})
    {
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->getX(), 180);
        EXPECT_EQ (list->getWidth(), 420);
        EXPECT_EQ (list->getItems(), juce::StringArray ({list == panel->getOutputChannelList() ? "Out 1" : "In 1",
                                                         list == panel->getOutputChannelList() ? "Out 2" : "In 2"}));
    }
}

TEST (AudioDeviceSettingsPanel, TextsForMissingDevicesAndChannels)
{
    {
        // Only an output device: the input list says it found nothing.
        FakeManager fake ({{"Output only", 0, 2}});
        KRDeviceSelector selector (fake.manager, 0, 2, 0, 2, false, false);
        selector.setBounds (0, 0, 600, 3000);
        auto* inputs = selector.getSettingsPanel()->getInputChannelList();
        ASSERT_NE (inputs, nullptr);
        EXPECT_TRUE (inputs->getItems().isEmpty());

        juce::Image image (juce::Image::ARGB, 600, 600, true);
        juce::Graphics g (image);
        selector.paintEntireComponent (g, false);
    }
    {
        // No device at all: the device box shows the empty choice and no
        // channel or rate controls exist.
        FakeManager fake ({});
        KRDeviceSelector selector (fake.manager, 0, 2, 0, 2, false, false);
        selector.setBounds (0, 0, 600, 3000);
        auto* panel = selector.getSettingsPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getOutputDeviceBox()->getText(), "<< none >>");
        EXPECT_EQ (panel->getSampleRateBox(), nullptr);
        EXPECT_EQ (panel->getOutputChannelList(), nullptr);
    }
}

TEST (AudioDeviceSettingsPanel, StereoPairNamesAndChannelLimits)
{
    using List = AudioDeviceSettingsPanel::ChannelSelectorListBox;
    EXPECT_EQ (List::getNameForChannelPair ("Out 1", "Out 2"), "Out 1 + 2");
    EXPECT_EQ (List::getNameForChannelPair ("input 11", "input 12"), "input 11 + 12");

    struct Case
    {
        int bits, index, min, max, expected;
    };
    const Case cases[] = {
        {0b011, 0, 1, 2, 0b010}, // switch off
        {0b001, 0, 1, 2, 0b001}, // the last one stays on
        {0b001, 1, 0, 2, 0b011}, // switch on
        {0b011, 2, 0, 2, 0b110}, // at the limit the first one makes room
        {0b110, 0, 0, 2, 0b011}, // ... or the highest, left of the first
    };
    for (const auto& c : cases)
    {
        juce::BigInteger bits ((juce::int64) c.bits);
        List::flipBit (bits, c.index, c.min, c.max);
        EXPECT_EQ (bits.toInteger(), c.expected) << c.bits << " " << c.index;
    }
}

TEST (AudioDeviceSettingsPanel, FailingDeviceChangeReportsTheErrorTitle)
{
    FakeManager fake ({{"Fake 2x2", 2, 2}});
    KRDeviceSelector selector (fake.manager, 0, 2, 0, 2, false, false);
    selector.setBounds (0, 0, 600, 3000);

    juce::String title, message;
    auto* panel = selector.getSettingsPanel();
    panel->onDeviceError = [&] (const juce::String& t, const juce::String& m)
    {
        title = t;
        message = m;
    };

    // A device name the type does not know cannot be opened.
    panel->getOutputDeviceBox()->addItem ("Vanished", 99);
    panel->getOutputDeviceBox()->setSelectedId (99, juce::sendNotificationSync);
    EXPECT_EQ (title, "Error when trying to open audio device!");
    EXPECT_TRUE (message.isNotEmpty());
}

namespace
{
struct SettingsFixture : ::testing::Test
{
    void SetUp() override
    {
        holder = std::make_unique<KRStandalonePluginHolder> (nullptr, false);
        holder->getDeviceManager().addAudioDeviceType (
            std::make_unique<FakeAudioDeviceType> (std::vector<FakeAudioDeviceType::Device> {{"Fake 2x2", 2, 2}}));
        holder->init (true, {});
    }

    std::unique_ptr<KRStandalonePluginHolder> holder;
};
} // namespace

TEST_F (SettingsFixture, OverlayBoxAndRowsAtTheEditorSize)
{
    KRSettingsComponent settings (*holder, 2, 2);
    settings.setBounds (0, 0, 1354, 768);

    // x0 = (1354 - 440) / 2, y0 = (768 - 550) / 2
    EXPECT_EQ (settings.getBox(), juce::Rectangle<int> (457, 109, 440, 550));
    EXPECT_EQ (settings.getTitle().getBounds(), juce::Rectangle<int> (457, 117, 440, 24));

    // Item height 24: the toggle row is 22 high and starts 33 below the title.
    const auto& toggle = settings.getMuteToggle().getBounds();
    EXPECT_EQ (toggle.getY(), 174);
    EXPECT_EQ (toggle.getHeight(), 22);
    EXPECT_EQ (toggle.getRight(), 457 + 32 + 386);

    EXPECT_EQ (settings.getViewport().getBounds(), juce::Rectangle<int> (489, 207, 408, 388));
    EXPECT_EQ (settings.getDeviceSelector().getWidth(), 388);
    // 42 px above the remaining bottom (207 + 452).
    EXPECT_EQ (settings.getCloseButton().getBounds(), juce::Rectangle<int> (613, 617, 128, 32));
}

TEST_F (SettingsFixture, OverlayPaintsTheDimmedBackgroundAndTheBox)
{
    KRSettingsComponent settings (*holder, 2, 2);
    settings.setBounds (0, 0, 1000, 700);

    juce::Image image (juce::Image::ARGB, 1000, 700, true);
    {
        juce::Graphics g (image);
        settings.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0x99000000u);
    EXPECT_EQ (image.getPixelAt (500, 90).getARGB(), 0xff454545u);
    // The rounded corner leaves the dim showing.
    EXPECT_EQ (image.getPixelAt (280, 75).getARGB(), 0x99000000u);
}

TEST_F (SettingsFixture, MuteToggleDrivesTheHolder)
{
    KRSettingsComponent settings (*holder, 2, 2);
    settings.getMuteToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE ((bool) holder->shouldMuteInput.getValue());
}

TEST_F (SettingsFixture, SmallerThanTheBoxStillLaysOut)
{
    // The box keeps its size, centred (overhanging the edges), and the rows
    // keep their places in it as at the editor size above: the viewport 32
    // in and 98 down, 408 x 388; the close button 156 in and 508 down.
    KRSettingsComponent settings (*holder, 2, 2);
    struct Case
    {
        int width, height;
        juce::Point<int> box;
    };
    for (const auto& c : {Case {440, 550, {0, 0}}, Case {200, 100, {-120, -225}}, Case {0, 0, {-220, -275}}})
    {
        settings.setBounds (0, 0, c.width, c.height);
        const auto at = [&c] (int x, int y, int w, int h) { return juce::Rectangle<int> (c.box.x + x, c.box.y + y, w, h); };
        EXPECT_EQ (settings.getBox(), at (0, 0, 440, 550)) << c.width << " x " << c.height;
        EXPECT_EQ (settings.getViewport().getBounds(), at (32, 98, 408, 388)) << c.width << " x " << c.height;
        EXPECT_EQ (settings.getCloseButton().getBounds(), at (156, 508, 128, 32)) << c.width << " x " << c.height;
    }
}
