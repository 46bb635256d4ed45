// Prints the cost table of the gain estimation: one network pass against the plain multiply-add work
// of the same matrix shapes, processBlock as a fraction of real time, the engine's own time per hop, and
// prepareToPlay.
//
//   quellar2-bench                        the table
//   quellar2-bench --compare OLD_BUILD    the table of this build next to that of OLD_BUILD's bench
//                                         (runs of both alternate; medians; new / old)
//   quellar2-bench --profile-block SECONDS  only processBlock, stereo linked, 48 kHz, blocks of 512
//                                         (for an instruction-count profiler)
#include "CompareBuilds.h"

#include "dsp/GainEstimation.h"
#include "network/FrameNetwork.h"
#include "network/RowProduct.h"
#include "processor/QuellarAudioProcessor.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Time is the calling thread's CPU time: on a shared machine, the time other processes hold the core
// does not count (their cache and memory traffic still does).
struct Clock
{
    using time_point = double;
    static time_point now() noexcept
    {
        timespec ts{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
    }
};

double seconds (Clock::time_point a, Clock::time_point b)
{
    return b - a;
}

template <typename F> double medianSeconds (int repeats, F&& f)
{
    std::vector<double> t;
    for (int r = 0; r < repeats; ++r)
    {
        const auto a = Clock::now();
        f();
        t.push_back (seconds (a, Clock::now()));
    }
    std::sort (t.begin(), t.end());
    return t[t.size() / 2];
}

// The matrix-vector products of one pass, by shape (rows of x, columns of W) and count.
struct Shape
{
    int inputs, outputs, count;
};

const std::vector<Shape>& passShapes()
{
    static const std::vector<Shape> shapes{
        {1, 16, 256 * 3},  {16, 16, 128 * 3}, {16, 32, 128 * 3}, {32, 32, 64 * 3},
        {32, 64, 32 * 3},  {64, 24, 32},      {768, 256, 1},     {256, 32, 144},
        {32, 32, 144 * 3}, {384, 256, 12},    {256, 256, 1},
    };
    return shapes;
}

double passMultiplyAdds()
{
    double n = 0;
    for (const auto& s : passShapes())
        n += (double)s.inputs * s.outputs * s.count;
    return n;
}

// Plain products y = x * W over distinct matrices of the pass's shapes (the same bytes of weights as a
// pass streams), without anything else of the network.
struct PlainProducts
{
    std::vector<Eigen::MatrixXf> weights;
    std::vector<Eigen::RowVectorXf> inputs, outputs;
    std::vector<int> weightOf;

    explicit PlainProducts (bool distinctMatrices)
    {
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-0.1f, 0.1f);
        for (const auto& s : passShapes())
        {
            // The 1 x 16 ... 64 x 24 head products reuse their layer's few matrices in a pass; the
            // block layers have one matrix per product.
            const bool perProduct =
                s.inputs >= 256 || (s.inputs == 32 && s.outputs == 32 && s.count == 144 * 3);
            const int matrices = distinctMatrices ? (perProduct ? s.count : 3) : 1;
            const int first = (int)weights.size();
            for (int m = 0; m < matrices; ++m)
                weights.push_back (
                    Eigen::MatrixXf::NullaryExpr (s.inputs, s.outputs, [&] { return dist (rng); }));
            for (int c = 0; c < s.count; ++c)
            {
                weightOf.push_back (first + c % matrices);
                inputs.push_back (Eigen::RowVectorXf::NullaryExpr (s.inputs, [&] { return dist (rng); }));
                outputs.push_back (Eigen::RowVectorXf::Zero (s.outputs));
            }
        }
    }

    void run()
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            outputs[i].noalias() = inputs[i] * weights[(size_t)weightOf[i]];
    }
};

void printRow (const char* what, const char* value, const char* note)
{
    std::printf ("| %-52s | %-22s | %s\n", what, value, note);
}

// A processor prepared for one layout, rate and block size, with a noise input long enough for
// `audioSeconds`, run block by block as a host would.
struct BlockRun
{
    QuellarAudioProcessor processor;
    juce::AudioBuffer<float> input, buffer;
    juce::MidiBuffer midi;
    int blocks = 0, block = 0, channels = 0;

    BlockRun (int numChannels, bool linked, double rate, int blockSize, double audioSeconds,
              std::mt19937& rng)
        : block (blockSize), channels (numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        processor.parameters.getParameter ("link_channels")->setValueNotifyingHost (linked ? 1.0f : 0.0f);

        blocks = (int)(audioSeconds * rate) / blockSize;
        input.setSize (numChannels, blocks * blockSize);
        buffer.setSize (numChannels, blockSize);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, noise (rng));
    }

    void runAll()
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, input, ch, b * block, block);
            processor.processBlock (buffer, midi);
        }
    }
};

} // namespace

int main (int argc, char** argv)
{
    if (const auto compared = compareIfAsked (argc, argv, "thread CPU time"))
        return *compared;
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp (argv[i], "--profile-block") == 0)
        {
            std::mt19937 rng (1);
            BlockRun run (2, true, 48000.0, 512, std::atof (argv[i + 1]), rng);
            run.runAll();
            return 0;
        }
    }

    std::printf ("Quellar2 benchmarks (thread CPU time, median of repeated runs; on a shared machine the "
                 "figures still\n"
                 "vary with the other processes' cache and memory traffic)\n\n");
    std::printf ("| %-52s | %-22s | %s\n", "measure", "value", "note");
    std::printf ("|%s|%s|%s\n", std::string (54, '-').c_str(), std::string (24, '-').c_str(), "------");

    char buf[128], note[256];

    // Network construction from the built-in literals.
    const double buildTime = medianSeconds (5, [] { auto n = std::make_unique<FrameNetwork>(); });
    std::snprintf (buf, sizeof buf, "%.1f ms", buildTime * 1e3);
    printRow ("FrameNetwork construction (616 literals, 16.5 M chars)", buf,
              "its layers and state; the weights are arranged once per process");

    // One pass.
    auto net = std::make_unique<FrameNetwork>();
    std::vector<float> bands (256);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (0.0f, 1.2f);
    for (int w = 0; w < 50; ++w)
    {
        for (auto& b : bands)
            b = dist (rng);
        net->run (bands.data());
    }
    const double passTime = medianSeconds (301, [&] { net->run (bands.data()); });
    const double macs = passMultiplyAdds();
    std::snprintf (buf, sizeof buf, "%.3f ms", passTime * 1e3);
    std::snprintf (note, sizeof note, "%.2f M multiply-adds, %.2f GMAC/s", macs * 1e-6,
                   macs / passTime * 1e-9);
    printRow ("network pass (one frame)", buf, note);

    // The same pass with the caches flushed first (64 MB touched), as when many instances or the host's
    // own work evict the weights between two frames of one instance.
    {
        std::vector<float> evict ((size_t)16 << 20, 1.0f);
        volatile float sink = 0.0f;
        std::vector<double> t;
        for (int r = 0; r < 41; ++r)
        {
            float acc = 0.0f;
            for (size_t i = 0; i < evict.size(); i += 16)
                acc += (evict[i] += 1.0f);
            sink = sink + acc;
            const auto a = Clock::now();
            net->run (bands.data());
            t.push_back (seconds (a, Clock::now()));
        }
        std::sort (t.begin(), t.end());
        std::snprintf (buf, sizeof buf, "%.3f ms", t[t.size() / 2] * 1e3);
        std::snprintf (note, sizeof note, "12.4 MB from memory: %.1f GB/s; x %.2f of the warm pass",
                       12.36e-3 / t[t.size() / 2], t[t.size() / 2] / passTime);
        printRow ("network pass, caches flushed before it", buf, note);
    }

    // Where a pass spends its time.
    const double headTime =
        medianSeconds (301,
                       [&]
                       {
                           net->bandConv1.processBand (net->inputPointers.data(), 1, false);
                           net->bandConv2.processBand (net->bandConv1.outputPointers.data(), 2, true);
                           net->bandConv3.processBand (net->bandConv2.outputPointers.data(), 1, false);
                           net->bandConv4.processBand (net->bandConv3.outputPointers.data(), 2, true);
                           net->bandConv5.processBand (net->bandConv4.outputPointers.data(), 2, true);
                           net->bandPointwise.processBand (net->bandConv5.outputPointers.data(), 1, false);
                       });
    const double blockTime =
        medianSeconds (301, [&] { std::get<0> (net->blocks).process (net->blockInput.data()); });
    const double denseTime = medianSeconds (301, [&] { net->inputDense.process (net->headOutput.data()); });
    std::snprintf (buf, sizeof buf, "%.3f / %.3f / %.3f ms", headTime * 1e3, blockTime * 1e3,
                   denseTime * 1e3);
    std::snprintf (note, sizeof note,
                   "head 0.75 M MAC, block 0.23 M MAC, inputDense 0.20 M MAC (one block: weights cache-hot)");
    printRow ("  band head / one block / inputDense", buf, note);

    PlainProducts plain (true);
    for (int w = 0; w < 5; ++w)
        plain.run();
    const double plainTime = medianSeconds (301, [&] { plain.run(); });
    std::snprintf (buf, sizeof buf, "%.3f ms", plainTime * 1e3);
    std::snprintf (note, sizeof note, "%.2f GMAC/s; pass / plain = %.2f", macs / plainTime * 1e-9,
                   passTime / plainTime);
    printRow ("plain products, same shapes, distinct matrices", buf, note);

    PlainProducts hot (false);
    for (int w = 0; w < 5; ++w)
        hot.run();
    const double hotTime = medianSeconds (301, [&] { hot.run(); });
    std::snprintf (buf, sizeof buf, "%.3f ms", hotTime * 1e3);
    std::snprintf (note, sizeof note, "%.2f GMAC/s; weights in cache: compute bound", macs / hotTime * 1e-9);
    printRow ("plain products, same shapes, one matrix per shape", buf, note);

    // The large products (inputs of 256 or more: the weights that stream from memory) through the
    // matrix library and through the streaming kernel the layers use, alternately on the same matrices.
    {
        std::vector<size_t> large;
        for (size_t i = 0; i < plain.inputs.size(); ++i)
            if (plain.inputs[i].size() >= 256)
                large.push_back (i);
        auto viaEigen = [&]
        {
            for (auto i : large)
                plain.outputs[i].noalias() = plain.inputs[i] * plain.weights[(size_t)plain.weightOf[i]];
        };
        auto viaKernel = [&]
        {
            for (auto i : large)
            {
                const auto& w = plain.weights[(size_t)plain.weightOf[i]];
                rowTimesMatrix (plain.inputs[i].data(), w.data(), (size_t)w.rows(), (size_t)w.cols(),
                                plain.outputs[i].data());
            }
        };
        std::vector<double> te, tk;
        for (int r = 0; r < 201; ++r)
        {
            te.push_back (medianSeconds (1, viaEigen));
            tk.push_back (medianSeconds (1, viaKernel));
        }
        std::sort (te.begin(), te.end());
        std::sort (tk.begin(), tk.end());
        std::snprintf (buf, sizeof buf, "%.3f / %.3f ms", te[100] * 1e3, tk[100] * 1e3);
        std::snprintf (note, sizeof note, "3.06 M MAC, 12.2 MB of weights; kernel / Eigen = %.2f",
                       tk[100] / te[100]);
        printRow ("large products: Eigen / streaming kernel", buf, note);
    }

    // processBlock as a fraction of real time.
    struct Config
    {
        int channels;
        bool linked;
        double rate;
        int block;
    };
    const Config configs[] = {
        {1, true, 48000.0, 64},   {1, true, 48000.0, 512},  {2, true, 48000.0, 64},
        {2, true, 48000.0, 512},  {2, false, 48000.0, 64},  {2, false, 48000.0, 512},
        {1, true, 192000.0, 64},  {1, true, 192000.0, 512}, {2, true, 192000.0, 64},
        {2, true, 192000.0, 512}, {2, false, 192000.0, 64}, {2, false, 192000.0, 512},
    };
    for (const auto& c : configs)
    {
        BlockRun run (c.channels, c.linked, c.rate, c.block, 4.0, rng);
        run.runAll(); // warm-up, and past the silent start
        const double t = medianSeconds (3, [&] { run.runAll(); });
        const double fraction = t / ((double)run.blocks * c.block / c.rate);
        char what[96];
        std::snprintf (what, sizeof what, "processBlock %s %s, %.0f kHz, blocks of %d",
                       c.channels == 1 ? "mono" : "stereo",
                       c.channels == 1 ? "" : (c.linked ? "linked" : "unlinked"), c.rate / 1000.0, c.block);
        std::snprintf (buf, sizeof buf, "%.2f %% of one core", fraction * 100.0);
        const int fft = QuellarAudioProcessor::fftSizeForSampleRate (c.rate);
        const double passesPerSecond = c.rate / (fft / 2) * (c.linked ? 1 : c.channels);
        std::snprintf (note, sizeof note, "%.1f network passes/s; pass share %.0f %%", passesPerSecond,
                       100.0 * passesPerSecond * passTime / (fraction));
        printRow (what, buf, note);
    }

    // Everything but the network, per hop and channel: the block path with both networks removed (the
    // frame filter then takes unity gains and shapes, smooths and applies them as usual), plus the
    // band values and the outputs-to-gains step that surround each pass.
    {
        std::vector<float> magnitudes (1025), bandValues (256), outputs (256), gains (334);
        std::normal_distribution<float> spread (0.0f, 2.0f);
        for (auto& m : magnitudes)
            m = std::exp (spread (rng)) * 0.01f;
        const double estimateTime =
            medianSeconds (301,
                           [&]
                           {
                               for (int r = 0; r < 10; ++r)
                               {
                                   GainEstimation::computeBandValues (magnitudes.data(), bandValues.data());
                                   for (int k = 0; k < 256; ++k)
                                       outputs[(size_t)k] = 4.0f * bandValues[(size_t)k] - 2.0f;
                                   GainEstimation::gainsFromOutputs (outputs.data(), gains.data());
                               }
                           }) /
            10.0;
        std::snprintf (buf, sizeof buf, "%.1f us", estimateTime * 1e6);
        printRow ("band values and outputs to gains, per pass", buf, "256 logarithms, sigmoids, quantiles");

        const Config engineConfigs[] = {{2, true, 48000.0, 512}, {2, true, 192000.0, 512}};
        for (const auto& c : engineConfigs)
        {
            BlockRun run (c.channels, c.linked, c.rate, c.block, 4.0, rng);
            run.processor.filterProcessor.releaseNetworks();
            run.runAll();
            const double t = medianSeconds (5, [&] { run.runAll(); });
            const int fft = QuellarAudioProcessor::fftSizeForSampleRate (c.rate);
            const double hops = (double)run.blocks * c.block / (fft / 2);
            const double passesPerHop = c.linked ? 1.0 : c.channels;
            const double perHopAndChannel = (t / hops + passesPerHop * estimateTime) / c.channels;
            char what[96];
            std::snprintf (what, sizeof what, "non-network time per hop and channel, %.0f kHz",
                           c.rate / 1000.0);
            std::snprintf (buf, sizeof buf, "%.1f us", perHopAndChannel * 1e6);
            std::snprintf (note, sizeof note, "stereo linked, blocks of %d, FFT size %d", c.block, fft);
            printRow (what, buf, note);
        }
    }

    // prepareToPlay: two networks built from the built-in literals, the engine, the queues.
    {
        QuellarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        const double prepareTime = medianSeconds (7, [&] { processor.prepareToPlay (48000.0, 512); });
        std::snprintf (buf, sizeof buf, "%.1f ms", prepareTime * 1e3);
        printRow ("prepareToPlay, stereo 48 kHz (two networks, 33 M chars)", buf, "target under 150 ms");
    }
    return 0;
}
