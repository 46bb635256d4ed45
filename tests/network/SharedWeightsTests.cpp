#include "SeededLiterals.h"

#include "network/FrameNetwork.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Where a network reads three of its weight blocks: the first layer's newest tap, the largest matrix and
// the last literal (a bias).
std::array<const float*, 3> weightBlocks (const FrameNetwork& net)
{
    return {net.bandConv1.taps[0].data(), net.inputDense.taps[0].data(),
            std::get<11> (net.blocks).outputLayer.bias.data()};
}

using testnet::seededFrames;
} // namespace

// Every network of every instance reads the one copy of the built-in weights: a further instance adds
// only its networks' streaming state, not another 25 MB of weights.
TEST (SharedNetworkWeights, EveryNetworkOfEveryInstanceReadsOneCopyOfTheBuiltInWeights)
{
    QuellarAudioProcessor first, second;
    first.prepareToPlay (48000.0, 512);
    second.prepareToPlay (44100.0, 256);
    const auto blocks = weightBlocks (*first.filterProcessor.networkFor (0));
    EXPECT_EQ (weightBlocks (*first.filterProcessor.networkFor (1)), blocks);
    EXPECT_EQ (weightBlocks (*second.filterProcessor.networkFor (0)), blocks);
    EXPECT_EQ (weightBlocks (*second.filterProcessor.networkFor (1)), blocks);

    // A later preparation keeps reading the same copy; another set is a copy of its own.
    first.prepareToPlay (96000.0, 64);
    EXPECT_EQ (weightBlocks (*first.filterProcessor.networkFor (1)), blocks);
    second.filterProcessor.buildNetworks (testnet::makeSeededSet (5u).views);
    const auto other = weightBlocks (*second.filterProcessor.networkFor (0));
    EXPECT_EQ (weightBlocks (*second.filterProcessor.networkFor (1)), other);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        EXPECT_NE (other[b], blocks[b]) << "block " << b;
}

// Networks that read one set give, bit for bit, the outputs of a network with a copy of its own, whatever
// the others sharing the set do in between, and keep doing so once the network that arranged the set
// (and the decoded literals) are gone.
TEST (SharedNetworkWeights, SharingNetworksMatchANetworkWithItsOwnCopyAndOutliveTheFirst)
{
    const auto set = testnet::makeSeededSet (20261214u);
    auto own = std::make_unique<FrameNetwork> (set.views);
    auto arranging = std::make_unique<FrameNetwork> (set.views);
    auto sharing = std::make_unique<FrameNetwork> (arranging->sharedWeights());
    EXPECT_EQ (weightBlocks (*sharing), weightBlocks (*arranging));
    EXPECT_NE (weightBlocks (*own)[1], weightBlocks (*sharing)[1]);

    const auto frames = seededFrames (8u, 300);
    const auto otherFrames = seededFrames (9u, 300);
    for (std::size_t f = 0; f < frames.size(); ++f)
    {
        if (f == 150)
            arranging.reset(); // the last other holder of the set goes
        else if (arranging != nullptr)
            arranging->run (otherFrames[f].data());
        own->run (frames[f].data());
        sharing->run (frames[f].data());
        const std::vector<float> expected (own->logits(), own->logits() + 256);
        const std::vector<float> got (sharing->logits(), sharing->logits() + 256);
        ASSERT_EQ (got, expected) << "frame " << f;
    }
}

// Instances that prepare at once on several threads, the first ones in the process, all read one complete
// set: the same storage and the same outputs.
TEST (SharedNetworkWeights, ConcurrentFirstBuildsSeeOneCompleteSet)
{
    constexpr int threads = 6;
    std::array<std::unique_ptr<FrameNetwork>, threads> networks;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    const auto frames = seededFrames (10u, 3);
    std::array<std::vector<float>, threads> outputs;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                auto& net = networks[(std::size_t)t];
                net = std::make_unique<FrameNetwork>();
                for (const auto& frame : frames)
                    net->run (frame.data());
                outputs[(std::size_t)t].assign (net->logits(), net->logits() + 256);
            });
    go = true;
    for (auto& w : workers)
        w.join();

    auto later = std::make_unique<FrameNetwork>();
    for (const auto& frame : frames)
        later->run (frame.data());
    const std::vector<float> expected (later->logits(), later->logits() + 256);
    for (int t = 0; t < threads; ++t)
    {
        EXPECT_EQ (weightBlocks (*networks[(std::size_t)t]), weightBlocks (*later)) << "thread " << t;
        EXPECT_EQ (outputs[(std::size_t)t], expected) << "thread " << t;
    }
}
