/*
 * Builds the editor's row of four parameter knobs, binds each to its value-tree parameter and lays
 * them out in equal columns. The arrays are parallel and indexed 0 to 3 in the same knob order, so
 * a reordering must change all of them together. Attachments are made before the reduction knob's
 * text conversions, which is why those conversions replace the parameter's own.
 */
#include "editor/Controls.h"

#include "editor/KnobTextFunctions.h"

Controls::Controls (UIContext& context) : uiContext (context)
{
    CorvaneKnob* knobs[] = {&sensitivityKnob, &reductionKnob, &attackKnob, &releaseKnob};
    const char* ids[] = {"sensitivity", "max_reduction", "attack", "release"};
    const char* captions[] = {"Sensitivity", "Reduction", "Attack", "Release"};
    const char* suffixes[] = {"%", "", "ms", "ms"};

    for (auto* knob : knobs)
    {
        knob->setVisible (true);
        addChildComponent (knob, -1);
    }

    for (int i = 0; i < 4; ++i)
    {
        knobs[i]->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            *uiContext.valueTreeState, ids[i], *knobs[i]);
        // Each knob's component ID is its parameter ID.
        knobs[i]->setComponentID (ids[i]);
    }

    for (int i = 0; i < 4; ++i)
    {
        knobs[i]->caption.setText (captions[i], juce::dontSendNotification);
        // An empty suffix, as for the reduction knob, leaves the slider's suffix untouched.
        if (*suffixes[i] != 0)
            knobs[i]->setTextValueSuffix (suffixes[i]);
        knobs[i]->setKnobFontHeight (14);
    }

    // After the attachment, which installs the parameter's own conversions.
    reductionKnob.textFromValueFunction = [] (double value) { return reductionTextFromValue (value); };
    reductionKnob.valueFromTextFunction = [] (const juce::String& text)
    { return reductionValueFromText (text); };
    reductionKnob.updateText();
}

Controls::~Controls() = default;

void Controls::resized()
{
    const int width = getWidth(), height = getHeight();
    // Worked numbers: with a 480x125 area, y0 is 25, h is 100, usable is 400 and column is 100, so
    // knob i sits at x = 40 + 100i and y = 39. This leaves 40-pixel margins at each side. A column
    // narrower than 100 gives a negative offset: the knob stays centred on its column and overlaps
    // its neighbours.
    const int y0 = juce::jmin (height, 25);
    const int h = height - y0;
    const int usable = juce::jmax (0, width - 80);
    const int column = usable / 4;

    CorvaneKnob* knobs[] = {&sensitivityKnob, &reductionKnob, &attackKnob, &releaseKnob};
    for (int i = 0; i < 4; ++i)
    {
        const int x = (int)(40.0 + i * column + (column - 100) / 2.0);
        const int y = (int)(y0 + (h - 72) / 2.0);
        knobs[i]->setBounds (x, y, 100, 72);
    }
}
