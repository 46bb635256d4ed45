/*
 * Checks FrameNetwork end to end. Its logits over a run of frames are compared with the
 * double-precision ReferenceNetwork built from the same seeded literal set. Reset and independence
 * are checked by replaying the same frame sequences on separate instances. Construction is checked
 * both for where single weight values land and for the WeightLiteralError raised by a literal of
 * the wrong length or a set of the wrong size. The Base64 decoder's edge cases and the built-in
 * literal table's value counts are tested alongside.
 */
#include "SeededLiterals.h"

#include "network/Base64.h"
#include "network/FrameNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
using testnet::randomBands;

// Runs each frame in order on the same network and appends its 256 logits after every run. Two
// results therefore compare equal only if every frame's output matched, with the network's state
// carried from frame to frame.
std::vector<float> runFrames (FrameNetwork& net, const std::vector<std::vector<float>>& frames)
{
    std::vector<float> out;
    for (const auto& f : frames)
    {
        net.run (f.data());
        out.insert (out.end(), net.logits(), net.logits() + 256);
    }
    return out;
}

// Built once on first use and shared by the tests that take it by reference. Tests that edit a set
// take a copy first (auto set = seededSet()), so the shared set stays intact.
const testnet::LiteralSet& seededSet()
{
    static const auto set = testnet::makeSeededSet (20261214u);
    return set;
}
} // namespace

TEST (FrameNetwork, MatchesAnIndependentReferenceOverManyFrames)
{
    const auto& set = seededSet();
    auto net = std::make_unique<FrameNetwork> (set.views);
    // Reset before the first run; the reference starts with an empty history, so both begin from
    // the same state.
    net->reset();
    testnet::ReferenceNetwork reference (set.tensors);

    std::mt19937 rng (7);
    // Holds the largest relative error, |net - reference| / (1 + |reference|). The 1 + keeps
    // logits near zero from inflating it, so 2e-5 acts as an absolute bound near zero and a
    // relative one for large values.
    double worst = 0.0;
    // 40 frames reach every block's full history (2d up to 16 passes back).
    for (int frame = 0; frame < 40; ++frame)
    {
        auto bands = randomBands (rng);
        if (frame == 5)
            std::fill (bands.begin(), bands.end(), 0.0f); // an all-zero frame still runs
        net->run (bands.data());
        const auto expected = reference.step (bands);
        for (int k = 0; k < 256; ++k)
            worst = std::max (worst, std::fabs ((double)net->logits()[k] - expected[(size_t)k]) /
                                         (1.0 + std::fabs (expected[(size_t)k])));
    }
    EXPECT_LT (worst, 2e-5);
}

TEST (FrameNetwork, ResetMakesAUsedNetworkBehaveLikeANewOneAndNetworksShareNothing)
{
    const auto& set = seededSet();
    auto a = std::make_unique<FrameNetwork> (set.views);
    auto b = std::make_unique<FrameNetwork> (set.views);
    std::mt19937 rng (11);
    std::vector<std::vector<float>> warmup, frames;
    for (int i = 0; i < 20; ++i)
        warmup.push_back (randomBands (rng));
    for (int i = 0; i < 20; ++i)
        frames.push_back (randomBands (rng));

    // b has never run, so fresh is the baseline of an untouched network.
    const auto fresh = runFrames (*b, frames);
    runFrames (*a, warmup);
    const auto notReset = runFrames (*a, frames);
    EXPECT_NE (fresh, notReset); // the blocks remember
    a->reset();
    // After reset the used network must reproduce the fresh outputs bit for bit, which needs reset
    // to clear every block's history.
    EXPECT_EQ (runFrames (*a, frames), fresh);

    // Reset on a new network changes nothing; running one network leaves the other's outputs alone.
    auto c = std::make_unique<FrameNetwork> (set.views);
    auto d = std::make_unique<FrameNetwork> (set.views);
    c->reset();
    const auto first = runFrames (*c, frames);
    // d runs between c's two passes; equal results show that running d leaves c unaffected.
    runFrames (*d, warmup);
    c->reset();
    EXPECT_EQ (runFrames (*c, frames), first);
    EXPECT_EQ (first, fresh);
    // The two networks hold separate weight storage, not one shared copy.
    EXPECT_NE (a->inputDense.taps[0].data(), b->inputDense.taps[0].data());
}

TEST (FrameNetwork, PointersStayAimedAtTheirOwnVectors)
{
    auto net = std::make_unique<FrameNetwork> (seededSet().views);
    // Each entry of a pointer table must be the data address of the matching vector in the same
    // network.
    for (int p = 0; p < 256; ++p)
        EXPECT_EQ (net->inputPointers[(size_t)p], net->inputValues[(size_t)p].data());
    for (int p = 0; p < 128; ++p)
        EXPECT_EQ (net->bandConv2.outputPointers[(size_t)p], net->bandConv2.outputs[(size_t)p].data());
    // 32 positions, matching the reference's 32 positions after its three stride-2 convolutions.
    EXPECT_EQ (net->bandPointwise.outputPointers.size(), 32u);
}

TEST (FrameNetworkConstruction, PlacementOfThreeTapAndOneTapTensors)
{
    // Every tensor starts at zero, so each value placed below is the only nonzero entry of its
    // matrix and any misplacement shows up.
    auto set = testnet::makeZeroSet();
    // bandConv3 weights [32][16][3]: output 5, input 7, tap 2 -> taps[0](7, 5); tap 0 -> taps[2].
    set.tensors[4][(size_t)((5 * 16 + 7) * 3 + 2)] = 1.5f;
    // Index (6 * 16 + 3) * 3 + 0 is output 6, input 3, literal tap 0, which lands in taps[2] at
    // row 3, column 6.
    set.tensors[4][(size_t)((6 * 16 + 3) * 3 + 0)] = -2.5f;
    // Block 3, branch 4 conv weights [32][32][3] at index 18 + 50*3 + 4*4.
    set.tensors[(size_t)(18 + 150 + 16)][(size_t)((1 * 32 + 2) * 3 + 1)] = 0.75f;
    // inputDense [256][768]: output 9, input 700 -> row 700, column 9; its bias element 3.
    set.tensors[12][(size_t)(9 * 768 + 700)] = 4.0f;
    set.tensors[13][3] = -1.0f;
    // outputDense from literals 14 and 15.
    set.tensors[15][255] = 0.125f;
    // Block 11's output layer bias, the last literal.
    set.tensors[615][17] = 3.0f;
    // Construction reads the texts, not the tensors, so each edited tensor is re-encoded and the
    // views are rebuilt. Index 184 is 16 + 50 * 3 + 4 * 4 + 2: the conv weights of branch 4 in
    // block 3.
    for (int i : {4, 12, 13, 15, 18 + 150 + 16, 615})
        set.texts[(size_t)i] = testnet::encodeBase64 (set.tensors[(size_t)i]);
    set.rebuildViews();

    auto net = std::make_unique<FrameNetwork> (set.views);
    EXPECT_EQ (net->bandConv3.taps[0](7, 5), 1.5f);
    // The absolute sum equals 1.5, so nothing else was written into taps[0].
    EXPECT_EQ (net->bandConv3.taps[0].cwiseAbs().sum(), 1.5f);
    EXPECT_EQ (net->bandConv3.taps[2](3, 6), -2.5f);
    EXPECT_EQ (net->bandConv3.taps[1].cwiseAbs().sum(), 0.0f);
    EXPECT_EQ (std::get<3> (net->blocks).branches[4].conv.taps[1](2, 1), 0.75f);
    EXPECT_EQ (net->inputDense.taps[0](700, 9), 4.0f);
    EXPECT_EQ (net->inputDense.bias (0, 3), -1.0f);
    EXPECT_EQ (net->outputDense.bias (0, 255), 0.125f);
    EXPECT_EQ (std::get<11> (net->blocks).outputLayer.bias (0, 17), 3.0f);
}

TEST (FrameNetworkConstruction, AWrongValueCountOrSetSizeFailsNamingTheLiteral)
{
    auto set = seededSet();
    // The error must carry index 200 both as a field and in its message.
    set.texts[200].resize (set.texts[200].size() - 8); // two values short
    set.rebuildViews();
    try
    {
        FrameNetwork net (set.views);
        FAIL() << "construction should fail";
    }
    catch (const WeightLiteralError& e)
    {
        EXPECT_EQ (e.index, 200);
        EXPECT_NE (std::string (e.what()).find ("200"), std::string::npos);
    }

    auto longer = seededSet();
    // Literal 3 is a 16-value bias, so 17 values is one too many.
    longer.texts[3] = testnet::encodeBase64 (std::vector<float> (17, 1.0f));
    longer.rebuildViews();
    EXPECT_THROW ({ FrameNetwork net (longer.views); }, WeightLiteralError);

    auto shortSet = seededSet();
    // A set of 615 literals instead of 616 also fails.
    shortSet.views.pop_back();
    EXPECT_THROW ({ FrameNetwork net (shortSet.views); }, WeightLiteralError);
}

TEST (Base64, EdgeCases)
{
    std::vector<float> v;
    // An empty string and a string that starts with a pad both decode to nothing.
    decodeBase64 ("", v);
    EXPECT_TRUE (v.empty());
    decodeBase64 ("=AAAAAAA", v);
    EXPECT_TRUE (v.empty());

    // 1.0f is 00 00 80 3F: "AACAPw==".
    decodeBase64 ("AACAPw==", v);
    ASSERT_EQ (v.size(), 1u);
    EXPECT_EQ (v[0], 1.0f);

    // Eight characters without a pad give 6 bytes: one value, two bytes dropped. Values already held stay.
    decodeBase64 ("AAAAQAAA", v);
    // The decoded value is appended after the 1.0f already held in v rather than replacing it.
    ASSERT_EQ (v.size(), 2u);
    EXPECT_EQ (v[0], 1.0f);
    EXPECT_EQ (v[1], 2.0f);

    // A line break (or a space) ends the decoding.
    std::vector<float> w;
    decodeBase64 ("AACAPwAAAEA=", w);
    EXPECT_EQ (w.size(), 2u);
    w.clear();
    // Decoding stops at the newline after one complete value. With the space at the next call, the
    // part before it is too short for a value, so nothing is added.
    decodeBase64 ("AACAPw\nAAAAQA==", w);
    EXPECT_EQ (w.size(), 1u);
    w.clear();
    decodeBase64 ("AACA Pw==", w);
    EXPECT_TRUE (w.empty());
    EXPECT_EQ (base64ValueCount ("AACAPwAAAEA="), 2u);

    // Round trip of awkward values through the test encoder.
    const std::vector<float> values{-0.0f, 1e-38f, 3.4e38f, -123.456f, 7.0f};
    std::vector<float> back;
    decodeBase64 (testnet::encodeBase64 (values), back);
    ASSERT_EQ (back.size(), values.size());
    // memcmp compares bit patterns, so a lost sign on -0.0f would fail here even though -0.0f ==
    // 0.0f.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (std::memcmp (&back[i], &values[i], 4), 0);
}

TEST (BuiltinWeights, SixHundredSixteenLiteralsWithTheirTensorsValueCounts)
{
    const auto& literals = builtinWeightLiterals();
    ASSERT_EQ (literals.size(), numWeightLiterals);
    const auto shapes = testnet::literalShapes();
    std::size_t total = 0;
    for (std::size_t i = 0; i < literals.size(); ++i)
    {
        const auto count = base64ValueCount (literals[i]);
        // Each literal's decoded count must match its shape in literalShapes order; the index goes
        // into the failure message.
        EXPECT_EQ (count, shapes[i].count()) << "literal " << i;
        EXPECT_EQ (literals[i].size() % 4, 0u) << "literal " << i;
        total += count;
    }
    // The sum of every shape's count, so a literal moved between slots still keeps the total.
    EXPECT_EQ (total, 3089896u);

    // The built-in construction succeeds and gives finite outputs.
    auto net = std::make_unique<FrameNetwork>();
    std::vector<float> bands (256, 0.5f);
    net->run (bands.data());
    for (int k = 0; k < 256; ++k)
        EXPECT_TRUE (std::isfinite (net->logits()[k]));
}
