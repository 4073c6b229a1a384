/*
 * Test-only audio devices that never touch hardware. FakeAudioDeviceType lists the devices it was
 * given, creates a FakeAudioDevice by name and remembers the last one. The device records the
 * channels, rate and buffer size it is opened with, and holds at most one callback from start to
 * stop. No audio runs on its own: each runBlock call builds an input, calls the held callback once
 * and returns its output. A test therefore opens the device (normally through a device manager),
 * starts it, then drives it with runBlock.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// An audio device type whose devices run only when the test drives them, so
// holder and settings tests never open real hardware.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& deviceName, const juce::String& deviceTypeName, int numInputs, int numOutputs)
        : juce::AudioIODevice (deviceName, deviceTypeName), inputs (numInputs), outputs (numOutputs)
    {
    }

    // Closing here stops the device first, so a callback still held is told it has stopped.
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return channelNames ("Out", outputs); }
    juce::StringArray getInputChannelNames() override { return channelNames ("In", inputs); }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256}; }
    int getDefaultBufferSize() override { return 128; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        activeInputs = ins;
        // The 256 bits from the device's channel count upward are cleared, so the active set names
        // only channels the device has. With 2 inputs and bits 0 to 3 asked for, only 0 and 1
        // stay.
        activeInputs.setRange (inputs, 256, false);
        activeOutputs = outs;
        activeOutputs.setRange (outputs, 256, false);
        // A rate or size of zero or less means "default" and falls back to 44100 and 128, the same
        // values as the fields' initial ones.
        sampleRate = rate > 0 ? rate : 44100.0;
        bufferSize = size > 0 ? size : 128;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // A start while a callback is held is ignored. The callback is told it is about to start
        // before it is stored, so runBlock only reaches a callback that has been prepared.
        if (newCallback != nullptr && callback == nullptr)
        {
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }

    void stop() override
    {
        // The callback is cleared before audioDeviceStopped runs, so a second stop (close, then
        // the destructor) calls nothing.
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs one device block through the device manager's callback: the input
    // holds `value` on every active channel; returns the output.
    juce::AudioBuffer<float> runBlock (float value, int numSamples)
    {
        // Channel counts are the numbers of active channels, so the callback sees them packed in
        // order, not at their device indexes.
        juce::AudioBuffer<float> in (activeInputs.countNumberOfSetBits(), numSamples);
        juce::AudioBuffer<float> out (activeOutputs.countNumberOfSetBits(), numSamples);
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (in.getWritePointer (ch), value, numSamples);
        out.clear();

        // With no started callback the returned output stays silent, as cleared above.
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), in.getNumChannels(),
                                                        out.getArrayOfWritePointers(), out.getNumChannels(), numSamples, {});
        return out;
    }

private:
    static juce::StringArray channelNames (const juce::String& prefix, int count)
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add (prefix + " " + juce::String (i + 1));
        return names;
    }

    const int inputs, outputs;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 44100.0;
    int bufferSize = 128;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// Offers devices given as (name, inputs, outputs); the last one created is
// kept for the test to drive.
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    struct Device
    {
        juce::String name;
        int inputs, outputs;
    };

    explicit FakeAudioDeviceType (std::vector<Device> offered, const juce::String& typeNameToUse = "Fake")
        : juce::AudioIODeviceType (typeNameToUse), devices (std::move (offered))
    {
    }

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool) const override
    {
        juce::StringArray names;
        for (const auto& device : devices)
            names.add (device.name);
        return names;
    }

    // The first offered device is the default for both directions; with none offered there is no
    // default.
    int getDefaultDeviceIndex (bool) const override { return devices.empty() ? -1 : 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        // Found by name among the offered devices; a device whose name was not offered gives -1.
        return device == nullptr ? -1 : getDeviceNames (false).indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The output name is tried first, then the input name, since inputs and outputs are not
        // separate devices here.
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& device : devices)
            if (device.name == name)
            {
                ++devicesCreated;
                // The new device goes to the caller; lastCreated only points at it.
                return lastCreated = new FakeAudioDevice (device.name, getTypeName(), device.inputs, device.outputs);
            }
        return nullptr;
    }

    // Valid while the device manager keeps the device open.
    FakeAudioDevice* lastCreated = nullptr;
    // Counts successful creations only; an unknown name returns nullptr without counting.
    int devicesCreated = 0;

private:
    std::vector<Device> devices;
};
