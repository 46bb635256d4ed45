// quellar2-snapshot: opens the plug-in's editor off-screen on a processor prepared at 48 kHz stereo and
// writes PNG pictures of it: every display mode, spectral focus off and on, at the three interface
// scales, and once with the About box open. Run it under a display (xvfb-run on a headless machine).
//
//   quellar2-snapshot [--out FOLDER] [--scale 0.8|1|1.5]...
//
// The user settings go to a temporary home, so the real settings file is never touched.

#include "editor/QuellarAudioProcessorEditor.h"
#include "environment/TemporaryHome.h"
#include "processor/QuellarAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace juce
{
// JUCE's own message dispatch step (used by its modal loops, which this build does not enable).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Pairs a display mode's settings id with the name that starts its pictures' file names.
struct DisplayMode
{
    int id;
    const char* name;
};

// Pictures are taken in this order. Every id except 3 is also an item id of the footer's
// visualization box.
const DisplayMode displayModes[] = {{4, "waveform"}, {1, "spectrum-in-out"}, {2, "spectrum-out"},
                                    {3, "removed"},  {5, "hide-signal"},     {6, "hide-all"}};

// Runs the message loop by hand, because this tool has no JUCE application loop. Each pass
// dispatches every pending message, then sleeps 2 ms so timers can come due. At least one pass
// runs even when the time is 0.
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (2);
    } while (juce::Time::getMillisecondCounter() < end);
}

// A test signal for the displays until real audio is fed: short tone bursts in a decaying noise tail.
void feedSignal (QuellarAudioProcessor& processor, double seconds)
{
    const int blockSize = 512;
    const double rate = 48000.0;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    // Whole blocks only: 2.0 s at 48 kHz in 512-frame blocks gives 187.5, so 187 blocks are fed.
    const int blocks = (int)(seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // Time runs on across blocks, so the tone and bursts stay continuous from one block to
            // the next.
            const double t = (b * blockSize + i) / rate;
            // The pattern repeats every 0.5 s. A tone sounds for the first 0.15 s, and its
            // multiplier rises from 220 to 310 over that time.
            const double phase = std::fmod (t, 0.5);
            const double burst =
                phase < 0.15 ? std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 600.0 * phase) * t)
                             : 0.0;
            // The noise tail decays from full at each period's start to e^-4, about 0.018, at its
            // end. The fixed seed makes every run's pictures alike.
            const double tail = std::exp (-phase * 8.0) * (random.nextFloat() * 2.0f - 1.0f);
            // The sample's magnitude stays within 0.4 + 0.15 = 0.55, and both channels get the
            // same sample.
            const float sample = (float)(0.4 * burst + 0.15 * tail);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);
        // Every fourth block (2048 frames, about 43 ms of audio) lets the editor's timers run, so
        // the displays take in frames while the signal plays.
        if (b % 4 == 3)
            pumpMessages (1);
    }
}

// The old picture is deleted first because JUCE's FileOutputStream writes at the end of a file
// that already exists.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

juce::String scaleName (float scale)
{
    return juce::String (juce::roundToInt (scale * 100.0f));
}
} // namespace

int main (int argc, char* argv[])
{
    juce::File outFolder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    std::vector<float> scales;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option that lacks its value, or any unknown argument, prints the usage and exits with
        // 2.
        if (arg == "--out" && i + 1 < argc)
            outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--scale" && i + 1 < argc)
            scales.push_back (juce::String (argv[++i]).getFloatValue());
        else
        {
            std::cerr << "usage: quellar2-snapshot [--out FOLDER] [--scale 0.8|1|1.5]...\n";
            return 2;
        }
    }
    if (scales.empty())
        scales = {0.8f, 1.0f, 1.5f};
    // Exact float comparison holds because "0.8" parses to the same float as 0.8f. So "0.80"
    // passes, while "0.75" is refused.
    for (float s : scales)
        if (!(s == 0.8f || s == 1.0f || s == 1.5f))
        {
            std::cerr << "quellar2-snapshot: the interface scale must be 0.8, 1 or 1.5\n";
            return 2;
        }

    const TemporaryHome home;
    // Keeps a configuration location set in the environment from steering the settings away from
    // the temporary home.
    unsetenv ("XDG_CONFIG_HOME");

    // Set to 1 by a failed picture. The run still goes on and takes the rest.
    int status = 0;
    {
        // Sits inside the block so the processor, editor and every other JUCE object are destroyed
        // before JUCE shuts down, on early returns too.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        if (!outFolder.createDirectory())
        {
            std::cerr << "quellar2-snapshot: cannot create " << outFolder.getFullPathName() << "\n";
            return 2;
        }

        auto processor = std::make_unique<QuellarAudioProcessor>();
        // The stereo layout and rate are set before preparation, as a host would set them.
        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        // The concrete editor type is needed to reach its settings footer and its About window.
        auto* editor = dynamic_cast<QuellarAudioProcessorEditor*> (created.get());
        if (editor == nullptr)
        {
            std::cerr << "quellar2-snapshot: the processor made no editor\n";
            return 1;
        }
        pumpMessages (50);

        auto* settings = processor->uiContext.settings.getUserSettings();
        auto* focus = processor->parameters.getParameter ("spectralfocus");

        // Writes one picture, named from the given name plus ".png", and prints its path and size.
        // On failure it reports the file and sets the exit status, then returns.
        const auto shoot = [&] (const juce::String& name, float scale)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            const auto file = outFolder.getChildFile (name + ".png");
            if (!writePng (image, file))
            {
                std::cerr << "quellar2-snapshot: cannot write " << file.getFullPathName() << "\n";
                status = 1;
                return;
            }
            std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight()
                      << "\n";
        };

        for (const auto& mode : displayModes)
            for (bool focusOn : {false, true})
            {
                // Spectral focus is set first, so the mode's picture is taken with the focus it is
                // named for.
                focus->setValueNotifyingHost (focusOn ? 1.0f : 0.0f);
                // Chosen in the footer as a user would; the removed-part view has no menu item.
                if (mode.id == 3)
                    settings->setValue ("visualization", mode.id);
                else
                    editor->settingsFooter.visualizationBox.setSelectedId (mode.id,
                                                                           juce::sendNotificationSync);
                // Let the change settle, feed two seconds of test signal, then let the displays
                // catch up before the pictures.
                pumpMessages (30);
                feedSignal (*processor, 2.0);
                pumpMessages (60);
                for (float scale : scales)
                {
                    // Maps 0.8 to item 1, 1 to item 2 and 1.5 to item 3. The checks in argument
                    // parsing leave no other value.
                    editor->settingsFooter.scalingBox.setSelectedId (
                        scale == 0.8f ? 1 : (scale == 1.0f ? 2 : 3), juce::sendNotificationSync);
                    shoot (juce::String (mode.name) + "_focus-" + (focusOn ? "on" : "off") + "_scale-" +
                               scaleName (scale),
                           scale);
                }
            }

        // The About picture is taken at scale 1 in the waveform view with spectral focus off.
        editor->settingsFooter.scalingBox.setSelectedId (2, juce::sendNotificationSync);
        focus->setValueNotifyingHost (0.0f);
        editor->settingsFooter.visualizationBox.setSelectedId (4, juce::sendNotificationSync);
        pumpMessages (30);
        editor->showAboutWindow();
        pumpMessages (30);
        shoot ("about", 1.0f);
        editor->showAboutWindow();

        // The header's other icons: bypass and Room Only on, channels unlinked, a band soloed.
        for (const char* id : {"bypass", "difference", "spectralfocus"})
            processor->parameters.getParameter (id)->setValueNotifyingHost (1.0f);
        processor->parameters.getParameter ("link_channels")->setValueNotifyingHost (0.0f);
        auto* solo = processor->parameters.getParameter ("solo_band");
        // The band number 2 is converted to the parameter's normalised 0..1 value before it is
        // set.
        solo->setValueNotifyingHost (solo->convertTo0to1 (2.0f));
        pumpMessages (60);
        shoot ("toggles-flipped", 1.0f);

        // The processor is told about the editor's deletion before the editor goes, as a host
        // does. Messages are pumped, and the processor is destroyed while JUCE is still
        // initialised.
        processor->editorBeingDeleted (editor);
        created.reset();
        pumpMessages (10);
        processor.reset();
    }
    return status;
}
