/*
 * Builds the three band panels of spectral focus mode. Each panel ties four knobs to its band's
 * offset parameters. It also watches eight parameters (the four globals and its four offsets)
 * through ParameterAttachments whose only job is to rewrite its read-outs on any change. The
 * read-outs add global and offset and clamp the sum, reading the parameter objects so that a
 * watcher sees the new value. SpectralFocusControls splits its width into three panels.
 */
#include "editor/SpectralFocusControls.h"

#include "editor/KnobTextFunctions.h"

namespace
{
juce::RangedAudioParameter& parameterOf (UIContext& context, const juce::String& id)
{
    // Each id passed must name a parameter in the tree, since the lookup result is dereferenced
    // directly.
    return *context.valueTreeState->getParameter (id);
}

juce::String bandId (const char* prefix, int band)
{
    // Example: bandId ("attack_band", 2) gives "attack_band2".
    return juce::String (prefix) + juce::String (band);
}
} // namespace

// Expands to the three arguments of a ParameterAttachment: the parameter, a callback that ignores
// the value and rewrites all read-outs, and no undo manager.
#define QUELLAR_READOUT_WATCHER(id)                                                                          \
    parameterOf (context, id), [this] (float) { updateBandReadouts(); }, nullptr

SpectralFocusBand::SpectralFocusBand (UIContext& context, int bandNumber)
    : uiContext (context), sensitivityAttachment (QUELLAR_READOUT_WATCHER ("sensitivity")),
      maxReductionAttachment (QUELLAR_READOUT_WATCHER ("max_reduction")),
      sensitivityBandAttachment (QUELLAR_READOUT_WATCHER (bandId ("sensitivity_band", bandNumber))),
      maxReductionBandAttachment (QUELLAR_READOUT_WATCHER (bandId ("max_reduction_band", bandNumber))),
      attackAttachment (QUELLAR_READOUT_WATCHER ("attack")),
      releaseAttachment (QUELLAR_READOUT_WATCHER ("release")),
      attackBandAttachment (QUELLAR_READOUT_WATCHER (bandId ("attack_band", bandNumber))),
      releaseBandAttachment (QUELLAR_READOUT_WATCHER (bandId ("release_band", bandNumber))),
      soloButton (context, bandNumber)
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (sensitivityReadout);
    addAndMakeVisible (reductionReadout);
    addAndMakeVisible (attackReadout);
    addAndMakeVisible (releaseReadout);

    const char* titles[] = {"LOW", "MID", "HIGH"};
    // Band numbers outside 1 to 3 get an empty title rather than indexing past the array.
    titleLabel.setText (bandNumber >= 1 && bandNumber <= 3 ? titles[bandNumber - 1] : "",
                        juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xe600ffff));
    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);

    for (auto* readout : {&sensitivityReadout, &reductionReadout, &attackReadout, &releaseReadout})
    {
        readout->setFont (juce::Font (12.0f));
        readout->setJustificationType (juce::Justification::centred);
    }

    // band is assigned only after the initializer list, which therefore builds its ids from
    // bandNumber; paint and updateBandReadouts read band.
    band = bandNumber;

    CorvaneKnob* knobs[] = {&sensitivityKnob, &reductionKnob, &attackKnob, &releaseKnob};
    for (auto* knob : knobs)
        addAndMakeVisible (knob);
    addAndMakeVisible (soloButton);

    const char* prefixes[] = {"sensitivity_band", "max_reduction_band", "attack_band", "release_band"};
    for (int i = 0; i < 4; ++i)
    {
        const auto id = bandId (prefixes[i], band);
        // Each knob drives its band's offset parameter, for example band 1's first knob drives
        // "sensitivity_band1", and it takes that id as its component ID.
        knobs[i]->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            *uiContext.valueTreeState, id, *knobs[i]);
        knobs[i]->setComponentID (id);
    }

    for (auto* knob : knobs)
        knob->setKnobFontHeight (13);

    // After the attachments, which install the parameters' own conversions.
    sensitivityKnob.valueFromTextFunction = [] (const juce::String& t)
    { return offsetValueFromText (t, "%"); };
    sensitivityKnob.textFromValueFunction = [] (double v) { return offsetTextFromValue (v, 1); };
    reductionKnob.valueFromTextFunction = [] (const juce::String& t)
    { return offsetValueFromText (t, "dB"); };
    reductionKnob.textFromValueFunction = [] (double v) { return offsetTextFromValue (v, 1); };
    attackKnob.valueFromTextFunction = [] (const juce::String& t) { return offsetValueFromText (t, "ms"); };
    attackKnob.textFromValueFunction = [] (double v) { return offsetTextFromValue (v, 0); };
    releaseKnob.valueFromTextFunction = [] (const juce::String& t) { return offsetValueFromText (t, "ms"); };
    releaseKnob.textFromValueFunction = [] (double v) { return offsetTextFromValue (v, 0); };

    // Rewrites each knob's text with the conversions just installed.
    for (auto* knob : knobs)
        knob->updateText();

    // Fills the read-outs once here, since the watchers run only on later parameter changes.
    updateBandReadouts();
}

#undef QUELLAR_READOUT_WATCHER

SpectralFocusBand::~SpectralFocusBand() = default;

float SpectralFocusBand::currentValue (const juce::String& parameterId) const
{
    // The tree's raw copy is refreshed by a listener that runs after this panel's watchers, so inside a
    // watcher it still holds the value before the change; the parameter object already holds the new one.
    const auto& parameter = parameterOf (uiContext, parameterId);
    return parameter.convertFrom0to1 (parameter.getValue());
}

void SpectralFocusBand::updateBandReadouts()
{
    // Example: global sensitivity 90 plus an offset of +20 gives 110, shown as 100%; a reduction
    // that reaches its 40 dB bound reads INF instead of a number.
    const auto sum = [this] (const char* global, const char* offsetPrefix, float low, float high)
    { return juce::jlimit (low, high, currentValue (global) + currentValue (bandId (offsetPrefix, band))); };

    const float sensitivity = sum ("sensitivity", "sensitivity_band", 1.0f, 100.0f);
    sensitivityReadout.setText ("Sensitivity: " + juce::String ((double)sensitivity) + "%",
                                juce::dontSendNotification);

    const float reduction = sum ("max_reduction", "max_reduction_band", 0.0f, 40.0f);
    reductionReadout.setText (reduction >= 40.0f ? juce::String ("Reduction: INF")
                                                 : "Reduction: " + juce::String ((double)reduction) + "dB",
                              juce::dontSendNotification);

    const float attack = sum ("attack", "attack_band", 0.0f, 99.0f);
    attackReadout.setText ("Attack: " + juce::String ((double)attack) + "%", juce::dontSendNotification);

    const float release = sum ("release", "release_band", 0.0f, 99.0f);
    releaseReadout.setText ("Release: " + juce::String ((double)release) + "%", juce::dontSendNotification);
}

void SpectralFocusBand::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff000000));
    g.fillAll();

    const float w = (float)getWidth(), h = (float)getHeight();
    g.setColour (juce::Colour (0xff6e6e6e));
    // Outer separators: LOW gets a left line, MID gets both sides and HIGH gets a right line, and
    // every band gets a bottom line.
    if (band == 1 || band == 2)
        g.drawLine (0.0f, 0.0f, 0.0f, h);
    if (band == 2 || band == 3)
        g.drawLine (w, 0.0f, w, h);
    g.drawLine (0.0f, h, w, h);
}

void SpectralFocusBand::resized()
{
    auto area = getLocalBounds();
    // The title covers the whole area below a 5-pixel margin. The solo button is 40×15, centred in
    // that area minus its top 35 pixels; a 216-wide panel gives insets of 88 on each side.
    area.removeFromTop (5);
    titleLabel.setBounds (area);

    const auto soloArea = area.withTrimmedTop (35);
    soloButton.setBounds (soloArea.reduced ((soloArea.getWidth() - 40) / 2, (soloArea.getHeight() - 15) / 2));

    // Sensitivity and reduction take the upper half of the area, attack and release the lower.
    auto topHalf = area.removeFromTop (area.getHeight() / 2);
    auto bottomHalf = area;

    const auto layoutHalf = [] (juce::Rectangle<int> half, juce::Label& leftReadout,
                                juce::Label& rightReadout, CorvaneKnob& leftKnob, CorvaneKnob& rightKnob)
    {
        // Each half gets 3-pixel side insets, a 12-pixel read-out row split into two equal columns
        // and a 4-pixel gap, then two 60×60 knobs centred in cells of the same columns.
        half = half.reduced (3, 0);
        auto row = half.removeFromTop (12);
        const int c = row.getWidth() / 2;
        leftReadout.setBounds (row.removeFromLeft (c));
        rightReadout.setBounds (row.removeFromLeft (c));
        half.removeFromTop (4);

        // The knob area is made 12 pixels taller than what remains of the half, which moves each
        // knob's centre down 6 pixels; jmax keeps the height from going negative.
        auto knobArea = half.withHeight (juce::jmax (0, half.getHeight() + 12));
        const auto leftCell = knobArea.removeFromLeft (c);
        const auto rightCell = knobArea.removeFromLeft (c);
        for (auto [knob, cell] : {std::pair<CorvaneKnob*, juce::Rectangle<int>>{&leftKnob, leftCell},
                                  std::pair<CorvaneKnob*, juce::Rectangle<int>>{&rightKnob, rightCell}})
        {
            // Example: a cell 105 wide gives an offset of 22.5, truncated to 22; a cell narrower
            // than 60 gives a negative offset.
            const int x = (int)(cell.getX() + (cell.getWidth() - 60) * 0.5);
            const int y = (int)(cell.getY() + (cell.getHeight() - 60) * 0.5);
            knob->setBounds (x, y, 60, 60);
        }
    };

    layoutHalf (topHalf, sensitivityReadout, reductionReadout, sensitivityKnob, reductionKnob);
    layoutHalf (bottomHalf, attackReadout, releaseReadout, attackKnob, releaseKnob);
}

SpectralFocusControls::SpectralFocusControls (UIContext& context)
    : uiContext (context), lowBand (context, 1), midBand (context, 2), highBand (context, 3)
{
    addAndMakeVisible (lowBand);
    addAndMakeVisible (midBand);
    addAndMakeVisible (highBand);
}

SpectralFocusControls::~SpectralFocusControls() = default;

void SpectralFocusControls::resized()
{
    auto area = getLocalBounds();
    // Integer division gives LOW and MID the width divided by three, and HIGH takes the rest; 650
    // gives 216, 216 and 218.
    const int w = area.getWidth() / 3;
    lowBand.setBounds (area.removeFromLeft (w));
    midBand.setBounds (area.removeFromLeft (w));
    highBand.setBounds (area);
}
