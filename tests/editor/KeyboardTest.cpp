/*
 * Checks which keys the editor keeps and which it hands back to the host, driving the editor's
 * window peer directly. Each test opens the editor with openOnDesktop and clicks a toggle, a
 * display or panel, a knob's value text, or the logo. It then sends keys with press or type, and
 * compares a parameterValues snapshot through changedParameters, so any key that reaches a control
 * shows up as a named parameter. The last test uses real input through the display server and
 * skips when the display accepts none.
 */
#include "EditorFixture.h"

#include "support/DesktopWindows.h"

#include <vector>

// The editor on a window of its own, worked through JUCE's mouse and key dispatch as a real window's
// events are: a key that the editor does not use is handed back (handleKeyPress returns false), which is
// how a plug-in wrapper passes it on to the host.
class KeyboardTest : public EditorTest
{
protected:
    // The base SetUp runs before the skip so the fixture is complete either way; gtest still runs
    // TearDown after a skip, which is why TearDown checks editor for null.
    void SetUp() override
    {
        EditorTest::SetUp();
        if (!prepareDesktopWindows())
            GTEST_SKIP() << "no display to open windows on";
    }

    void TearDown() override
    {
        // Only an editor that openOnDesktop placed on the desktop has a peer to take down; a
        // skipped or editor-less test goes straight to the base TearDown.
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        EditorTest::TearDown();
    }

    void openOnDesktop()
    {
        makeProcessor();
        // Band focus on keeps the band panels shown, so their knobs and solo buttons can be
        // clicked; sensitivity_band1 at 10 is the value a later test expects to survive stray
        // keys.
        setParameter ("spectralfocus", 1.0f);
        setParameter ("sensitivity_band1", 10.0f);
        openEditor();
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Gives the new peer time to lay out; 650 is the height with the band panels shown, which
        // the toggle test waits for again after turning them back on.
        pumpMessages (50);
        ASSERT_NE (editor->getPeer(), nullptr);
        ASSERT_EQ (editor->getHeight(), 650);
    }

    void click (juce::Component& target, juce::Point<int> at)
    {
        ASSERT_TRUE (target.isShowing());
        auto* peer = editor->getPeer();
        // The peer belongs to the editor, so the point is moved from the target's coordinates into
        // the editor's before it is dispatched.
        const auto position = editor->getLocalPoint (&target, at).toFloat();
        // Far apart in time, so that no two clicks make a double click.
        eventTime += 1000;
        // Button down with the left-button modifier, then up 50 ms later with no modifiers, which
        // JUCE treats as one click on whatever lies under the point.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, 0.0f, eventTime);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f,
                                eventTime + 50);
        pumpMessages (10);
    }

    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    // Presses and releases one key; true when the editor used it.
    bool press (const juce::KeyPress& key)
    {
        auto* peer = editor->getPeer();
        // Key down, the press, then key up, in the order a real window reports them; only the
        // press result says whether a component used the key.
        peer->handleKeyUpOrDown (true);
        const bool used = peer->handleKeyPress (key);
        peer->handleKeyUpOrDown (false);
        pumpMessages (10); // a button's key click arrives as a message
        return used;
    }

    // Types each character as its own key; true when the editor used every one.
    bool type (const juce::String& text)
    {
        bool used = true;
        for (auto c : text)
            used = press (juce::KeyPress ((int)c, juce::ModifierKeys(), c)) && used;
        return used;
    }

    std::vector<float> parameterValues()
    {
        std::vector<float> values;
        for (auto* p : processor->getParameters())
            values.push_back (p->getValue());
        return values;
    }

    // Compares by index, so before must come from parameterValues on the same processor. Any
    // difference counts, however small. An empty result means nothing changed; a parameter without
    // an ID is named by its index.
    juce::String changedParameters (const std::vector<float>& before)
    {
        juce::StringArray changed;
        const auto& all = processor->getParameters();
        for (int i = 0; i < all.size(); ++i)
            if (all[i]->getValue() != before[(size_t)i])
            {
                auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
                changed.add (p != nullptr ? p->paramID : juce::String (i));
            }
        return changed.joinIntoString (", ");
    }

    static juce::KeyPress returnKey() { return {juce::KeyPress::returnKey, {}, '\r'}; }
    static juce::KeyPress spaceKey() { return {juce::KeyPress::spaceKey, {}, ' '}; }
    static juce::KeyPress tabKey() { return {juce::KeyPress::tabKey, {}, '\t'}; }
    // Escape types no character, so its text character is 0.
    static juce::KeyPress escapeKey() { return {juce::KeyPress::escapeKey, {}, 0}; }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

namespace
{
// keys are pressed in order and name labels the failure messages.
struct KeySequence
{
    const char* name;
    std::vector<juce::KeyPress> keys;
    juce::String typed; // typed after the keys, then Return
};
} // namespace

TEST_F (KeyboardTest, KeysAfterAClickOnAToggleChangeNothingAndGoToTheHost)
{
    openOnDesktop();
    auto& header = editor->header.headerControls;
    auto& bands = editor->spectralFocusControls;
    const std::pair<const char*, juce::Button*> toggles[] = {
        {"bypass", &header.bypassButton.toggleButton},
        {"difference", &header.roomOnlyButton.toggleButton},
        {"link_channels", &header.linkButton.toggleButton},
        {"solo_band", &bands.lowBand.soloButton},
        {"solo_band", &bands.midBand.soloButton},
        {"solo_band", &bands.highBand.soloButton},
        {"spectralfocus", &header.spectralFocusButton.toggleButton}, // last: it hides the band panels
    };
    const KeySequence sequences[] = {
        {"Return", {returnKey()}, {}},
        {"Space", {spaceKey()}, {}},
        {"Tab Return", {tabKey(), returnKey()}, {}},
        {"Tab Tab Space", {tabKey(), tabKey(), spaceKey()}, {}},
    };

    for (const auto& sequence : sequences)
    {
        // The three solo buttons share the solo_band id, so each solo click is checked against the
        // value the previous one left; a click only has to change the value, not flip it one way.
        for (const auto& [id, button] : toggles)
        {
            const float beforeClick = parameter (id);
            click (*button);
            ASSERT_NE (parameter (id), beforeClick) << id << ": the click did not reach the toggle";
            const auto afterClick = parameterValues();

            for (const auto& key : sequence.keys)
                EXPECT_FALSE (press (key)) << id << ", " << sequence.name << ": the editor kept a key";
            EXPECT_EQ (changedParameters (afterClick), "") << id << ", then " << sequence.name;
            // true also counts focus on any child of the toggle.
            EXPECT_FALSE (button->hasKeyboardFocus (true)) << id;
        }
        // Back to the starting state for the next sequence (the last toggle switched the band panels off).
        setParameter ("spectralfocus", 1.0f);
        // Waits for the editor to grow back to its band-panel height before the next round clicks
        // the band controls.
        pumpUntilHeight (650);
    }
}

TEST_F (KeyboardTest, TabAfterAClickElsewhereReachesNoControl)
{
    openOnDesktop();
    const KeySequence sequences[] = {
        {"Tab Return", {tabKey(), returnKey()}, {}},
        {"Tab, typing", {tabKey()}, "hello 42"},
        {"Tab x3, typing", {tabKey(), tabKey(), tabKey()}, "7"},
        {"Tab x12 Space", std::vector<juce::KeyPress> (12, tabKey()), {}},
        {"Shift+Tab Return",
         {juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, '\t')},
         {}},
    };
    const std::pair<const char*, juce::Component*> places[] = {
        {"signal display", &editor->spectrogramWrapper},
        {"gain display", &editor->gainVisualizer},
        {"knob panel", &editor->controls},
        {"band title", &editor->spectralFocusControls.lowBand},
    };

    // The click is repeated before every sequence, so each one starts right after a fresh click on
    // a spot that holds no control.
    for (const auto& [where, component] : places)
        for (const auto& sequence : sequences)
        {
            click (*component, {2, 2});
            const auto before = parameterValues();
            // These are stored settings rather than parameters, so changedParameters cannot see
            // them; they are read again after a pump at 279 so that changes made by messages have
            // landed.
            const int scaling = storedSetting ("ui_scaling"), display = storedSetting ("visualization");

            for (const auto& key : sequence.keys)
                EXPECT_FALSE (press (key)) << where << ", " << sequence.name;
            if (sequence.typed.isNotEmpty())
            {
                EXPECT_FALSE (type (sequence.typed)) << where << ", " << sequence.name;
                EXPECT_FALSE (press (returnKey())) << where << ", " << sequence.name;
            }

            EXPECT_EQ (changedParameters (before), "") << where << ", " << sequence.name;
            // The two values checked outright are those openOnDesktop left: the difference toggle
            // off and the low band's sensitivity at 10.
            EXPECT_FLOAT_EQ (parameter ("difference"), 0.0f);
            EXPECT_FLOAT_EQ (parameter ("sensitivity_band1"), 10.0f);
            pumpMessages (10);
            EXPECT_EQ (storedSetting ("ui_scaling"), scaling) << where << ", " << sequence.name;
            EXPECT_EQ (storedSetting ("visualization"), display) << where << ", " << sequence.name;
        }
}

TEST_F (KeyboardTest, AValueTextOpenedByAClickTakesTypingReturnAndEscape)
{
    openOnDesktop();
    struct Case
    {
        CorvaneKnob* knob;
        const char* id;
        const char* typed;
        juce::KeyPress end;
        float expected;
    };
    auto& low = editor->spectralFocusControls.lowBand;
    auto& main = editor->controls;
    // Order matters: each Escape case types over the value the Return case before it set, then
    // expects that earlier value back, e.g. "7" then Escape leaves -4.
    const Case cases[] = {
        {&low.sensitivityKnob, "sensitivity_band1", "-4", returnKey(), -4.0f},
        {&low.sensitivityKnob, "sensitivity_band1", "7", escapeKey(), -4.0f},
        {&main.reductionKnob, "max_reduction", "12.5", returnKey(), 12.5f},
        {&main.reductionKnob, "max_reduction", "3", escapeKey(), 12.5f},
    };

    for (const auto& c : cases)
    {
        auto* box = c.knob->valueBox();
        ASSERT_NE (box, nullptr);
        // The box bounds are in the knob's coordinates, so its centre is clicked through the knob.
        click (*c.knob, box->getBounds().getCentre());
        ASSERT_TRUE (box->isBeingEdited()) << c.id;

        // The entry opens with its text selected: typing replaces it.
        EXPECT_TRUE (type (c.typed)) << c.id << ": typing went past the open text entry";
        EXPECT_TRUE (press (c.end)) << c.id << ": the key that ends the entry went past it";
        EXPECT_FALSE (box->isBeingEdited()) << c.id;
        EXPECT_NEAR (parameter (c.id), c.expected, 1e-4f) << c.id << " " << c.typed;

        // With the entry closed, keys belong to the host again.
        const auto after = parameterValues();
        // Once the entry is closed, Tab and Return must go unused and change nothing.
        EXPECT_FALSE (press (tabKey())) << c.id;
        EXPECT_FALSE (press (returnKey())) << c.id;
        EXPECT_EQ (changedParameters (after), "") << c.id;
        EXPECT_FALSE (box->isBeingEdited()) << c.id;
    }
}

TEST_F (KeyboardTest, EscapeStillClosesTheAboutBoxAndLeavesKeysToTheHostAfterwards)
{
    openOnDesktop();
    click (editor->header.logoComponent);
    ASSERT_NE (editor->aboutWindow.getComponent(), nullptr);
    // The box takes the keyboard on opening, so Escape reaches it without a click inside.
    ASSERT_TRUE (editor->aboutWindow->hasKeyboardFocus (true)); // without a click into it

    EXPECT_TRUE (press (escapeKey()));
    EXPECT_EQ (editor->aboutWindow.getComponent(), nullptr);
    EXPECT_FALSE (editor->overlay.isVisible());

    const auto before = parameterValues();
    for (const auto& key : {returnKey(), spaceKey(), tabKey(), returnKey()})
        EXPECT_FALSE (press (key));
    EXPECT_EQ (changedParameters (before), "");
}

// With real input through the X server, as a user gives it: the window already has the keyboard (the user
// was working in it), a click on the logo opens the box, and Escape follows at once.
TEST_F (KeyboardTest, EscapeRightAfterAClickOpensTheAboutBoxClosesIt)
{
    openOnDesktop();
    // Turns a component point into physical screen pixels: the global logical point times the
    // global scale factor, e.g. (100, 40) at scale 1.5 becomes (150, 60).
    const auto onScreen = [] (juce::Component& c, juce::Point<int> at)
    {
        const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        return (c.localPointToGlobal (at).toFloat() * scale).roundToInt();
    };
    const auto pumpUntil = [] (const std::function<bool()>& done)
    {
        // Pumps in 20 ms steps for up to about 3000 ms; done is asked once more afterwards, so the
        // result reflects the final state and a timeout returns false.
        for (int waited = 0; waited < 3000 && !done(); waited += 20)
            pumpMessages (20);
        return done();
    };

    // A click on the knob panel's corner gives the window the keyboard the way earlier work by the
    // user would, before the logo click.
    if (!clickOnScreen (onScreen (editor->controls, {2, 2})))
        GTEST_SKIP() << "the display takes no input from programs (no XTEST extension)";
    ASSERT_TRUE (pumpUntil ([this] { return editor->getPeer()->isFocused(); }))
        << "the window has no keyboard";

    auto& logo = editor->header.logoComponent;
    ASSERT_TRUE (clickOnScreen (onScreen (logo, logo.getLocalBounds().getCentre())));
    ASSERT_TRUE (pumpUntil ([this] { return editor->aboutWindow.getComponent() != nullptr; }))
        << "the click did not open the About box";

    ASSERT_TRUE (pressKeyOnScreen (0xff1b)); // Escape
    EXPECT_TRUE (pumpUntil ([this] { return editor->aboutWindow.getComponent() == nullptr; }))
        << "Escape did not close the About box";
    EXPECT_FALSE (editor->overlay.isVisible());

    // The keyboard goes back to the editor, where no control keeps keys from the host.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus may rest on nothing or on the editor itself, but on no control inside it.
    EXPECT_TRUE (focused == nullptr || focused == editor.get()) << focused->getName();
    const auto before = parameterValues();
    for (const auto& key : {returnKey(), spaceKey(), tabKey(), returnKey()})
        EXPECT_FALSE (press (key));
    EXPECT_EQ (changedParameters (before), "");
}
