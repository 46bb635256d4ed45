#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// Points HOME (and with it the user's application-data folder, where the plug-in keeps its settings file)
// at a fresh temporary folder for the object's life, so that a tool or a test that runs the plug-in outside
// a host never touches the real settings.
//
// The X library reads the display's cookie from the file that XAUTHORITY names, else from
// $HOME/.Xauthority. Where only the latter holds it (startx, ssh -X), XAUTHORITY is pointed at the real
// home's file for the object's life, so that windows still open on that display.
struct TemporaryHome
{
    TemporaryHome() : TemporaryHome (juce::File::createTempFile ("quellar2-home")) {}

    // A home in the given folder, made here and removed with everything in it afterwards. A home made before
    // main names its own: createTempFile reads JUCE's clock, which may not be initialised by then.
    explicit TemporaryHome (const juce::File& homeFolder)
        : folder (homeFolder), previous (variable ("HOME")), previousAuthority (variable ("XAUTHORITY"))
    {
        if (previous.has_value() && !previous->empty() &&
            (!previousAuthority.has_value() || previousAuthority->empty()))
        {
            const auto cookies = juce::File (juce::String (*previous)).getChildFile (".Xauthority");
            if (cookies.existsAsFile())
                setenv ("XAUTHORITY", cookies.getFullPathName().toRawUTF8(), 1);
        }
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        restore ("HOME", previous);
        restore ("XAUTHORITY", previousAuthority);
        folder.deleteRecursively();
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    juce::File folder;

private:
    static std::optional<std::string> variable (const char* name)
    {
        if (const char* value = std::getenv (name))
            return std::string (value);
        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::optional<std::string> previous;
    std::optional<std::string> previousAuthority;
};
