/*
 * Tests SpectrogramComponent through its internals: the palette table, the mapping of image rows
 * to frequency bins, the level-to-colour lookup, the scrolling image that pushFrame writes into,
 * and the faded copy that paint draws. Most tests build a SizedSpectrogram, which fills frame with
 * kDisplayBins zeros and sizes the component so that the image exists. Each pushFrame moves the
 * previous newest column one step left, smooths it in place and writes the new column at x 249.
 * Pixels are read either as colours or, through rawPixel, as stored bytes, so that smoothed values
 * can be compared exactly.
 */
#include "visualisation/SpectrogramComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Reads the stored pixel bytes directly instead of through getPixelAt, so the smoothing tests see
// exactly the byte values that were written, without any colour conversion.
juce::PixelARGB rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

// Checks all three colour channels and also requires full opacity.
void expectBytes (juce::Colour colour, int r, int g, int b)
{
    EXPECT_EQ (colour.getRed(), r);
    EXPECT_EQ (colour.getGreen(), g);
    EXPECT_EQ (colour.getBlue(), b);
    EXPECT_EQ (colour.getAlpha(), 255);
}

struct SizedSpectrogram
{
    // A width of 400 gives an image 250 columns wide, with one image row per component row, as the
    // scrolling test checks.
    explicit SizedSpectrogram (int height)
    {
        spectrogram.frame.assign (kDisplayBins, 0.0f);
        spectrogram.setSize (400, height);
    }
    SpectrogramComponent spectrogram;
};
} // namespace

TEST (SpectrogramComponent, MagmaTableMatchesItsCheckEntries)
{
    SpectrogramComponent s;
    ASSERT_EQ (s.magmaMap.numColours, 256);
    struct Entry
    {
        int index;
        float r, g, b;
    };
    // Six entries of the 256-colour table are compared with EXPECT_EQ rather than a tolerance, so
    // any change to the stored floats, rounding included, is caught.
    for (const auto& e :
         {Entry{0, 0.001462f, 0.000466f, 0.013866f}, Entry{1, 0.002258f, 0.001295f, 0.018331f},
          Entry{64, 0.316654f, 0.071690f, 0.485380f}, Entry{128, 0.716387f, 0.214982f, 0.475290f},
          Entry{192, 0.986700f, 0.535582f, 0.382210f}, Entry{255, 0.987053f, 0.991438f, 0.749504f}})
    {
        const auto& c = s.magmaMap.colours[static_cast<size_t> (e.index)];
        EXPECT_EQ (c.r, e.r) << e.index;
        EXPECT_EQ (c.g, e.g) << e.index;
        EXPECT_EQ (c.b, e.b) << e.index;
    }
}

// Row 0 is the top and holds the high bins: at height 100, row 1 reads bin 233 and row 99 reads
// bin 0. Doubling the height spreads the same curve over twice the rows, so row 100 of 200 and row
// 50 of 100 both land on bin 55.
TEST (SpectrogramComponent, RowToBinMapAtItsCheckPoints)
{
    struct Case
    {
        int height, row, bin;
    };
    for (const auto& c :
         {Case{100, 1, 233}, Case{100, 2, 213}, Case{100, 10, 150}, Case{100, 50, 55}, Case{100, 98, 1},
          Case{100, 99, 0}, Case{200, 1, 249}, Case{200, 100, 55}, Case{200, 198, 0}, Case{200, 199, 0}})
    {
        SizedSpectrogram sized (c.height);
        EXPECT_EQ (sized.spectrogram.binForRow (c.row, kDisplayBins), c.bin) << c.height << " row " << c.row;
    }
    SizedSpectrogram sized (100);
    EXPECT_FLOAT_EQ (sized.spectrogram.rowToBin[0], 1.0f);
    // Entry 0 maps past the end of the frame and is clamped rather than read out of range.
    EXPECT_EQ (sized.spectrogram.binForRow (0, kDisplayBins), kDisplayBins - 1);
}

// Levels are natural logs of magnitudes. The cases fit (level + 12) / 8 × 256, cut to an integer
// and clamped to 0..255: -6.5 gives 5.5 / 8 × 256 = 176, -7.99 gives 128.3 and so 128, and -4
// gives 256, clamped to 255. NaN lands on 0 instead of an undefined cast.
TEST (SpectrogramComponent, ColourLookupAtItsCheckPoints)
{
    SpectrogramComponent s;
    struct Case
    {
        float level;
        int index;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : {Case{-11.99f, 0}, Case{-7.99f, 128}, Case{-6.5f, 176}, Case{-4.0f, 255},
                          Case{-3.0f, 255}, Case{-12.0f, 0}, Case{-inf, 0}, Case{inf, 255}, Case{nan, 0}})
        EXPECT_EQ (s.colourIndexForLevel (c.level), c.index) << c.level;

    // log(0) is -infinity and log(-1) is NaN, so both zero and negative magnitudes end on the
    // first palette colour.
    expectBytes (s.colourForLevel (std::log (0.0f)), 0, 0, 4);
    expectBytes (s.colourForLevel (-4.0f), 252, 253, 191);
    expectBytes (s.colourForLevel (-7.99f), 183, 55, 121);
    expectBytes (s.colourForLevel (std::log (-1.0f)), 0, 0, 4); // negative magnitudes of the removed part
}

// Without a size there is no image, so pushFrame has nothing to write into. paint must still fill
// the area with black and draw the grey border, which is read at the centre and at column 0.
TEST (SpectrogramComponent, BeforeSizingPushDoesNothingAndPaintShowsBlackWithBorder)
{
    SpectrogramComponent s;
    s.frame.assign (kDisplayBins, 1.0f);
    s.pushFrame();
    EXPECT_EQ (s.image, nullptr);

    juce::Image canvas (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (canvas);
        s.setSize (20, 10);
        // setSize creates the images, so they are dropped again to exercise paint's path with no
        // image at all.
        s.image.reset();
        s.displayImage.reset();
        s.paint (g);
    }
    EXPECT_EQ (canvas.getPixelAt (10, 5), juce::Colour (0xff000000));
    EXPECT_EQ (canvas.getPixelAt (0, 5), juce::Colour (0xff505050));
}

TEST (SpectrogramComponent, NewColumnEntersOnTheRightAndNeverWritesRowZero)
{
    SizedSpectrogram sized (100);
    auto& s = sized.spectrogram;
    ASSERT_NE (s.image, nullptr);
    EXPECT_EQ (s.image->getWidth(), 250);
    EXPECT_EQ (s.image->getHeight(), 100);

    s.frame.assign (kDisplayBins, 1.0f); // ln 1 = 0: top of the table everywhere
    s.pushFrame();
    expectBytes (s.image->getPixelAt (249, 50), 252, 253, 191);
    // Row 0 stays transparent because pushFrame never writes it.
    EXPECT_EQ (s.image->getPixelAt (249, 0).getAlpha(), 0);

    s.frame.assign (kDisplayBins, 0.0f);
    s.pushFrame();
    // Zero magnitudes give log 0 = -infinity and so the first palette colour.
    expectBytes (s.image->getPixelAt (249, 50), 0, 0, 4);
    // The first column moved one to the left and was smoothed once: inner rows keep their colour.
    expectBytes (s.image->getPixelAt (248, 50), 252, 253, 191);
}

TEST (SpectrogramComponent, SmoothingRoundsTiesToEvenOnTheColumnBehindTheNewest)
{
    SizedSpectrogram sized (3);
    auto& s = sized.spectrogram;
    // Column 249 is the one that moves to 248 at the next push and is then smoothed in place, top to bottom.
    const juce::Image::BitmapData data (*s.image, juce::Image::BitmapData::readWrite);
    // Writes the same byte to all four channels, so alpha carries the test value and the pixel
    // stays valid premultiplied data.
    auto setRaw = [&] (int y, juce::uint8 v)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (249, y));
        p->setARGB (v, v, v, v);
    };
    setRaw (0, 1);
    setRaw (1, 2);
    setRaw (2, 3);
    s.frame.assign (kDisplayBins, 1.0f);
    s.pushFrame();
    // Row 0: 0.5*1 + 0.25*2 = 1.0; row 1: 0.25*1 (already smoothed) + 0.5*2 + 0.25*3 = 2.0;
    // row 2: 0.25*2 + 0.5*3 = 2.0 (the missing row below adds nothing).
    EXPECT_EQ (rawPixel (*s.image, 248, 0).getAlpha(), 1);
    EXPECT_EQ (rawPixel (*s.image, 248, 1).getAlpha(), 2);
    EXPECT_EQ (rawPixel (*s.image, 248, 2).getAlpha(), 2);
}

TEST (SpectrogramComponent, HeightOfOneHalvesTheSinglePixelAndZeroHeightHasNoImage)
{
    // With a single row both neighbours are missing, so only the 0.5 weight applies: 6 becomes 3.
    SizedSpectrogram one (1);
    auto& s = one.spectrogram;
    {
        const juce::Image::BitmapData data (*s.image, juce::Image::BitmapData::readWrite);
        reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (249, 0))->setARGB (6, 6, 6, 6);
    }
    s.pushFrame();
    EXPECT_EQ (rawPixel (*s.image, 248, 0).getAlpha(), 3);

    // Height 0 gives no image, and pushFrame must return without touching one; reaching the end of
    // the test is the check.
    SizedSpectrogram none (0);
    EXPECT_EQ (none.spectrogram.image, nullptr);
    none.spectrogram.pushFrame();
}

TEST (SpectrogramComponent, FramesThatAreNotNumbersOrNegativeGiveTheFirstColour)
{
    SizedSpectrogram sized (50);
    auto& s = sized.spectrogram;
    // NaN magnitudes give NaN logs, and bin 1 is set negative, so the log is NaN there too; both
    // must come out as the first colour. Row 10 shows one of the NaN bins.
    s.frame.assign (kDisplayBins, std::numeric_limits<float>::quiet_NaN());
    s.frame[1] = -1.0f;
    s.pushFrame();
    expectBytes (s.image->getPixelAt (249, 10), 0, 0, 4);
    expectBytes (s.image->getPixelAt (249, 49), 0, 0, 4); // bin 1, negative
}

// paint copies the white image into displayImage and fades alpha towards both ends: columns 0, 1
// and 249 get 0, x 20 and x 230 get 133, and the middle from x 38 inwards keeps 255. The component
// then draws the copy stretched across its 400 pixels.
TEST (SpectrogramComponent, PaintFadesTheEdgesAndStretchesTheImage)
{
    SizedSpectrogram sized (20);
    auto& s = sized.spectrogram;
    s.image->clear (s.image->getBounds(), juce::Colours::white);
    juce::Image canvas (juce::Image::ARGB, 400, 20, true);
    {
        juce::Graphics g (canvas);
        s.paint (g);
    }
    const auto& shown = *s.displayImage;
    struct Case
    {
        int x, alpha;
    };
    for (const auto& c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{20, 133}, Case{38, 255}, Case{39, 255},
                          Case{125, 255}, Case{249, 0}, Case{230, 133}})
        EXPECT_EQ (shown.getPixelAt (c.x, 5).getAlpha(), c.alpha) << "x " << c.x;
    EXPECT_EQ (shown.getPixelAt (125, 0).getAlpha(), 0); // row 0 is never copied
    // Middle of the component shows white; the outermost column the grey border.
    EXPECT_EQ (canvas.getPixelAt (200, 10), juce::Colour (0xffffffff));
    EXPECT_EQ (canvas.getPixelAt (399, 10), juce::Colour (0xff505050));
}
