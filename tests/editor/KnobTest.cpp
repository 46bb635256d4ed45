#include "EditorFixture.h"

#include "editor/KnobTextFunctions.h"

#include <cmath>

TEST_F (EditorTest, MainKnobsAreLaidOutInFourColumns)
{
    openEditor();
    auto& c = editor->controls;
    EXPECT_EQ (c.sensitivityKnob.getBounds(), juce::Rectangle<int> (60, 24, 100, 72));
    EXPECT_EQ (c.reductionKnob.getBounds(), juce::Rectangle<int> (200, 24, 100, 72));
    EXPECT_EQ (c.attackKnob.getBounds(), juce::Rectangle<int> (340, 24, 100, 72));
    EXPECT_EQ (c.releaseKnob.getBounds(), juce::Rectangle<int> (480, 24, 100, 72));
    EXPECT_EQ (c.sensitivityKnob.caption.getText(), "Sensitivity");
    EXPECT_EQ (c.reductionKnob.caption.getText(), "Reduction");
    EXPECT_EQ (c.sensitivityKnob.caption.getBottom(), c.sensitivityKnob.getY());

    ASSERT_NE (c.reductionKnob.valueBox(), nullptr);
    EXPECT_EQ (c.reductionKnob.valueBox()->getBounds(), juce::Rectangle<int> (29, 24, 42, 12));
    EXPECT_FLOAT_EQ (c.reductionKnob.valueBox()->getFont().getHeight(), 14.0f);

    c.setSize (60, 20); // narrower than 84, lower than 25
    EXPECT_EQ (c.sensitivityKnob.getBounds(), juce::Rectangle<int> (-10, -16, 100, 72));
}

TEST_F (EditorTest, KnobsShowTheirValueTexts)
{
    openEditor();
    auto& c = editor->controls;
    EXPECT_EQ (c.sensitivityKnob.getTextFromValue (c.sensitivityKnob.getValue()), "50%");
    EXPECT_EQ (c.reductionKnob.getTextFromValue (c.reductionKnob.getValue()), "INF");
    EXPECT_EQ (c.attackKnob.getTextFromValue (c.attackKnob.getValue()), "0ms");
    auto& mid = editor->spectralFocusControls.midBand;
    EXPECT_EQ (mid.sensitivityKnob.getTextFromValue (mid.sensitivityKnob.getValue()), "+0.0");
    EXPECT_EQ (mid.reductionKnob.getTextFromValue (mid.reductionKnob.getValue()), "+0.0");
    EXPECT_EQ (mid.attackKnob.getTextFromValue (mid.attackKnob.getValue()), "+0");
    EXPECT_EQ (mid.releaseKnob.getTextFromValue (mid.releaseKnob.getValue()), "+0");
}

TEST (KnobTextFunctions, ValueToText)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };
    const Case offsets[] = {{12, 1, "+12.0"},  {12.34, 1, "+12.3"}, {0.05, 1, "+0.1"}, {-0.05, 1, "-0.1"},
                            {0.04, 1, "+0.0"}, {-0.04, 1, "+0.0"},  {-12, 1, "-12"},   {-12.5, 1, "-12.5"},
                            {2.5, 1, "+2.5"},  {-3, 1, "-3"},       {12, 0, "+12"},    {0, 0, "+0"},
                            {-7, 0, "-7"},     {-0.04, 0, "+0"}};
    for (const auto& c : offsets)
        EXPECT_EQ (offsetTextFromValue (c.value, c.decimals), c.text) << c.value;

    EXPECT_EQ (reductionTextFromValue (12.5), "12.5dB");
    EXPECT_EQ (reductionTextFromValue (0.0), "0dB");
    EXPECT_EQ (reductionTextFromValue (40.0), "INF");
    EXPECT_EQ (reductionTextFromValue ((double)39.9f), "INF");
    EXPECT_EQ (reductionTextFromValue ((double)39.8f), "39.8dB");
}

TEST (KnobTextFunctions, TextToValue)
{
    struct Case
    {
        const char* text;
        const char* unit;
        double value;
    };
    const Case offsets[] = {{"+3.5 dB", "dB", 3.5}, {"-2dB", "dB", -2},  {"12.5DB", "dB", 12.5},
                            {"dB", "dB", 0},        {"", "dB", 0},       {"1d2", "dB", 12},
                            {"+10%", "%", 10},      {"10 %", "%", 10},   {"-2 %", "%", -2},
                            {"+20ms", "ms", 20},    {"20 sec", "ms", 20}};
    for (const auto& c : offsets)
        EXPECT_DOUBLE_EQ (offsetValueFromText (c.text, c.unit), c.value) << c.text;

    const std::pair<const char*, double> reductions[] = {{"INF", 40},  {"inf", 40},   {"Inf", 40},
                                                         {"25dB", 25}, {"25 dB", 25}, {"+25", 25},
                                                         {"1dB5", 15}, {"-5", -5},    {"", 0}};
    for (const auto& [text, value] : reductions)
        EXPECT_DOUBLE_EQ (reductionValueFromText (text), value) << text;
}

namespace
{
// Types a text into a knob's value box as the user does, and returns the parameter afterwards.
void typeInto (CorvaneKnob& knob, const juce::String& text)
{
    auto* box = knob.valueBox();
    ASSERT_NE (box, nullptr);
    box->setText (text, juce::sendNotificationSync);
}
} // namespace

TEST_F (EditorTest, TypedValuesReachTheParameters)
{
    openEditor();
    auto& c = editor->controls;
    auto& mid = editor->spectralFocusControls.midBand;
    struct Case
    {
        CorvaneKnob* knob;
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {&c.reductionKnob, "max_reduction", "12.5dB", 12.5f},
        {&c.reductionKnob, "max_reduction", "inf", 40.0f},
        {&c.reductionKnob, "max_reduction", "1dB5", 15.0f},
        {&c.reductionKnob, "max_reduction", "-5", 0.0f},
        {&c.sensitivityKnob, "sensitivity", "75", 75.0f},
        {&c.sensitivityKnob, "sensitivity", "500", 100.0f},
        {&c.attackKnob, "attack", "30", 30.0f},
        {&c.releaseKnob, "release", "12", 12.0f},
        {&mid.reductionKnob, "max_reduction_band2", "+3.5dB", 3.5f},
        {&mid.reductionKnob, "max_reduction_band2", "1d2", 12.0f},
        {&mid.sensitivityKnob, "sensitivity_band2", "-2 %", -2.0f},
        {&mid.attackKnob, "attack_band2", "+20ms", 20.0f},
        {&mid.releaseKnob, "release_band2", "-7", -7.0f},
        {&mid.releaseKnob, "release_band2", "-inf", -99.0f},
    };
    for (const auto& tc : cases)
    {
        typeInto (*tc.knob, tc.text);
        EXPECT_NEAR (parameter (tc.id), tc.expected, 1e-4f) << tc.text;
    }
}

TEST_F (EditorTest, NotANumberTypedIntoAnyKnobNeverReachesItsParameter)
{
    openEditor();
    auto& c = editor->controls;
    std::vector<CorvaneKnob*> knobs = {&c.sensitivityKnob, &c.reductionKnob, &c.attackKnob, &c.releaseKnob};
    for (auto* band : {&editor->spectralFocusControls.lowBand, &editor->spectralFocusControls.highBand})
        for (auto* knob :
             {&band->sensitivityKnob, &band->reductionKnob, &band->attackKnob, &band->releaseKnob})
            knobs.push_back (knob);

    for (auto* knob : knobs)
    {
        const juce::String parameterId = knob->getComponentID();
        const float before = parameter (parameterId.toRawUTF8());
        for (const char* text : {"nan", "NaN", "-nan", "+nan%", "nandB"})
        {
            typeInto (*knob, text);
            const float after = parameter (parameterId.toRawUTF8());
            EXPECT_FALSE (std::isnan (after)) << parameterId << " " << text;
            EXPECT_FLOAT_EQ (after, before) << parameterId << " " << text;
            EXPECT_FALSE (std::isnan (processor->parameters.getRawParameterValue (parameterId)->load()));
        }
    }
}

namespace
{
struct ClickCase
{
    float x, y;
    double proportion;
};
} // namespace

TEST_F (EditorTest, PlainClickJumpsToTheClickedAngle)
{
    openEditor();
    auto& knob = editor->controls.reductionKnob; // 100 x 72, 0 to 40 dB in steps of 0.1
    ASSERT_EQ (knob.getWidth(), 100);
    const ClickCase cases[] = {
        {50, 5, 0.5},     // straight above the centre
        {99, 36, 0.8125}, // straight right
        {1, 36, 0.1875},  // straight left
        {50, 36, 0.1875}, // the centre itself
        {50, 70, 0.0},    // straight below: before the start angle
        {45, 70, 0.0},    // just left of below
        {55, 70, 1.0},    // just right of below: past the end angle
    };
    for (const auto& c : cases)
    {
        knob.setValue (20.3, juce::sendNotificationSync);
        const juce::Point<float> p (c.x, c.y);
        knob.mouseUp (mouseEvent (knob, p, p, false));
        EXPECT_NEAR (knob.getValue(), 40.0 * c.proportion, 0.051) << c.x << "," << c.y;
        pumpMessages (5); // the knob notifies its attachment asynchronously
        EXPECT_NEAR (parameter ("max_reduction"), 40.0 * c.proportion, 0.051);
    }
}

TEST_F (EditorTest, ClickOnTheValueTextOpensItsEditorAndDragsDoNothing)
{
    openEditor();
    auto& knob = editor->controls.sensitivityKnob;
    knob.setValue (33.0, juce::sendNotificationSync);

    // A drag that starts on the value text neither opens the editor nor jumps.
    knob.mouseUp (mouseEvent (knob, {80, 10}, {50, 30}, true));
    EXPECT_FALSE (knob.valueBox()->isBeingEdited());
    EXPECT_DOUBLE_EQ (knob.getValue(), 33.0);

    knob.mouseUp (mouseEvent (knob, {50, 30}, {50, 30}, false));
    EXPECT_TRUE (knob.valueBox()->isBeingEdited());
    EXPECT_DOUBLE_EQ (knob.getValue(), 33.0);
    knob.valueBox()->hideEditor (true);
}

TEST_F (EditorTest, KnobLayoutAndFontHeights)
{
    openEditor();
    auto& band = editor->spectralFocusControls.lowBand;
    EXPECT_FLOAT_EQ (band.sensitivityKnob.caption.getFont().getHeight(), 13.0f);
    EXPECT_TRUE (band.sensitivityKnob.caption.getText().isEmpty());

    CorvaneKnob knob;
    knob.setKnobFontHeight (0);
    EXPECT_NEAR (knob.caption.getFont().getHeight(), 0.1f, 1e-6f);
    EXPECT_NEAR (knob.valueBox()->getFont().getHeight(), 0.1f, 1e-6f);
}

namespace
{
// The knob's value box as the slider holds it now: its child label that is not the attached caption.
juce::Label* currentValueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child);
            label != nullptr && label->getAttachedComponent() != &slider)
            return label;
    return nullptr;
}

// Builds value boxes of another size than a plain label, so that a new box never lands in the memory that
// the slider has just freed: a knob that kept a pointer to the old box then misses the new one.
struct WideBoxLookAndFeel : juce::LookAndFeel_V4
{
    struct WideLabel : juce::Label
    {
        char padding[2048]{};
    };
    juce::Label* createSliderTextBox (juce::Slider&) override { return new WideLabel(); }
};
} // namespace

// The slider deletes its value box and builds another on every look-and-feel change; the knob must reach
// the new box, never the deleted one (its destructor makes such a change too).
TEST_F (EditorTest, KnobFontReachesTheValueBoxBuiltAfterALookAndFeelChange)
{
    WideBoxLookAndFeel other;
    {
        CorvaneKnob knob;
        knob.setKnobFontHeight (17);
        knob.setLookAndFeel (&other);
        auto* box = currentValueBox (knob);
        ASSERT_NE (box, nullptr);
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), 17.0f);

        knob.setKnobFontHeight (21);
        box = currentValueBox (knob);
        ASSERT_NE (box, nullptr);
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), 21.0f);
        knob.setLookAndFeel (nullptr);
    }
    openEditor();
    closeEditor(); // the editor's knobs detach their look-and-feel while they are destroyed
}

TEST_F (EditorTest, OpeningAnotherEditorKeepsTheKnobFonts)
{
    openEditor();
    auto other = std::make_unique<QuellarAudioProcessor>();
    other->setRateAndBufferSizeDetails (48000.0, 512);
    other->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> second (other->createEditor());
    // createEditor sets the default look-and-feel again, which JUCE announces to every window on the
    // desktop; in a host the first editor sits in such a window (not here, so announce it by hand).
    editor->sendLookAndFeelChange();

    for (auto* knob : {&editor->controls.sensitivityKnob, &editor->spectralFocusControls.midBand.attackKnob})
    {
        ASSERT_NE (knob->valueBox(), nullptr);
        EXPECT_EQ (knob->valueBox()->getParentComponent(), knob);
        EXPECT_FLOAT_EQ (knob->valueBox()->getFont().getHeight(), knob->caption.getFont().getHeight());
    }
    other->editorBeingDeleted (second.get());
    second.reset();
}
