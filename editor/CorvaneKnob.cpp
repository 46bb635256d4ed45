/*
 * Implements the rotary knob. Its look-and-feel draws the dial arcs and moves the value text box
 * into the dial. The slider side keeps that box's font and keyboard handling across look-and-feel
 * rebuilds, and turns plain clicks into jumps to the clicked angle. Every user of the value box
 * finds it again through valueBoxOf instead of keeping a pointer. The destructor detaches the
 * look-and-feel before the member it points to is destroyed.
 */
#include "editor/CorvaneKnob.h"

#include "editor/HostKeys.h"

#include <cmath>

CorvaneKnob::CorvaneNewKnobLookAndFeel::CorvaneNewKnobLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffff0000));
}

CorvaneKnob::CorvaneNewKnobLookAndFeel::~CorvaneNewKnobLookAndFeel() = default;

void CorvaneKnob::CorvaneNewKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                               int height, float sliderPos,
                                                               float rotaryStartAngle, float rotaryEndAngle,
                                                               juce::Slider& slider)
{
    // A value font taller than 12 pushes the dial down by the excess. For example, a 14-pixel font
    // gives extra 2, which lowers the arc's top and shortens its area by 2.
    int extra = 0;
    if (auto* box = valueBoxOf (slider))
        extra = juce::jmax (0, (int)(box->getFont().getHeight() - 12.0f));

    const float left = (float)x + 3.0f;
    const float top = (float)(y + extra);
    const float w = juce::jmax (0.0f, (float)width - 6.0f);
    const float h = juce::jmax (0.0f, (float)(height - 3 - extra));
    const float cx = left + w / 2.0f;
    const float cy = top + h / 2.0f;
    // The 3-pixel inset keeps the 6-pixel stroke, which is centred on the arc, inside the area.
    // For example, w 94 and h 67 give radius 30.5, so the stroke's outer edge reaches 33.5, half
    // of h.
    const double radius = (double)juce::jmin (w, h) / 2.0 - 3.0;
    const float r = (float)radius;

    const juce::PathStrokeType stroke (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    juce::Path background;
    background.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff282828));
    g.strokePath (background, stroke);

    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // A disabled knob shows only the dark track, with no value arc.
    if (!slider.isEnabled())
        return;

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, valueAngle, true);
    // The gradient runs horizontally across the dial, starting and ending 5 pixels inside the
    // radius on each side.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff00bebe), (float)(cx - radius + 5.0), cy,
                                             juce::Colour (0xffb4ffff), (float)(cx + radius - 5.0), cy,
                                             false));
    g.strokePath (valueArc, stroke);
}

juce::Label* CorvaneKnob::CorvaneNewKnobLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The label ignores clicks so presses reach the slider; mouseUp then decides whether to open
    // the label's editor.
    label->setInterceptsMouseClicks (false, false);
    return label;
}

juce::Slider::SliderLayout CorvaneKnob::CorvaneNewKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Starts from the V2 layout, narrows the text box by 8 pixels and centres it, with its bottom
    // at the slider's vertical middle. For a 100x72 slider with a 50x12 box, the result is 42 wide
    // at x 29, y 24.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    auto& box = layout.textBoxBounds;
    box.setWidth (box.getWidth() - 8);
    box.setPosition ((slider.getWidth() - box.getWidth()) / 2, slider.getHeight() / 2 - box.getHeight());
    return layout;
}

CorvaneKnob::CorvaneKnob()
{
    setLookAndFeel (&knobLookAndFeel);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // This nominal 50x12 box below the dial is then moved into the dial by getSliderLayout.
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 12);
    setNumDecimalPlacesToDisplay (1);
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0f0f0f));
    // The outline colour has zero alpha, so the value box shows no outline.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x000f0f0f));

    addAndMakeVisible (caption);
    caption.setText ({}, juce::dontSendNotification);
    caption.setFont (juce::Font (14.0f));
    caption.setJustificationType (juce::Justification::centred);
    // The caption is attached above the knob rather than to its left. Because it is attached to
    // the slider, valueBoxOf does not mistake it for the value box.
    caption.attachToComponent (this, false);
}

CorvaneKnob::~CorvaneKnob()
{
    // The look-and-feel member is destroyed after this body runs, so the slider must stop using it
    // here.
    setLookAndFeel (nullptr);
    attachment.reset();
}

juce::Label* CorvaneKnob::valueBoxOf (const juce::Slider& slider) noexcept
{
    // The value box is the slider's only child label that is not a caption attached to the slider.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getAttachedComponent() != &slider)
                return label;
    return nullptr;
}

juce::Label* CorvaneKnob::valueBox() const noexcept
{
    return valueBoxOf (*this);
}

void CorvaneKnob::setKnobFontHeight (int height)
{
    knobFontHeight = height;
    // The flag lets lookAndFeelChanged reapply the height to rebuilt boxes. Until this is first
    // called, rebuilt boxes keep the look-and-feel's default font.
    knobFontHeightSet = true;
    const juce::Font font ((float)height);
    caption.setFont (font);
    if (auto* box = valueBox())
        box->setFont (font);
}

void CorvaneKnob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    auto* box = valueBox();
    if (box == nullptr)
        return;
    leaveKeysToHost (*box);
    if (knobFontHeightSet)
        box->setFont (juce::Font ((float)knobFontHeight));
}

double CorvaneKnob::getValueFromText (const juce::String& text)
{
    const double value = juce::Slider::getValueFromText (text);
    return std::isnan (value) ? getValue() : value;
}

void CorvaneKnob::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    auto* box = valueBox();
    // Dragging is left entirely to the slider; only a click without movement goes on.
    if (box == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;

    const auto press = e.getMouseDownPosition();
    if (box->getBounds().contains (press))
    {
        box->showEditor();
        return;
    }

    const float pi = juce::MathConstants<float>::pi;
    // The angle is measured clockwise from the top, as in the rotary parameters, with pi at the
    // bottom. A press straight below the centre gives pi, left gives 1.5pi, above gives 2pi and
    // right gives 2.5pi. Presses left of bottom-right wrap into (2.5pi, 3pi).
    const float dx = (float)(getWidth() / 2 - press.x);
    const float dy = (float)(getHeight() / 2 - press.y);
    float angle = std::atan2 (dy, dx) - pi / 2.0f + 2.0f * pi;
    if (angle < pi)
        angle += 2.0f * pi;

    const auto rotary = getRotaryParameters();
    // Clicks in the gap between the dial's ends clamp to 0 or 1, whichever end the angle passes.
    const float proportion = juce::jlimit (
        0.0f, 1.0f, (angle - rotary.startAngleRadians) / (rotary.endAngleRadians - rotary.startAngleRadians));
    // Sending a notification lets slider listeners, including the parameter attachment, see the
    // jump.
    setValue (proportionOfLengthToValue ((double)proportion), juce::sendNotification);
}
