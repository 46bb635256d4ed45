#pragma once

#include <csignal>
#include <string>

// Files that exist only while the tool works (a new output or state before it is moved into place). Every
// signal that would end the process quietly (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
// SIGUSR2 and the like) removes them first and then ends it as the signal would; a signal that was ignored
// when the tool started stays ignored. SIGXFSZ is ignored, so that a file size limit shows as a failed
// write, reported like a full disk.
namespace TemporaryFiles
{
void install();

// Holds back the handled signals while a file is created and registered, or moved and forgotten, so that
// none is left behind between the two steps.
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();

    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

// Registers a path for removal on a signal: its slot, or -1 when the path is too long or no slot is free.
int remember (const std::string& path);
void forget (int slot);
} // namespace TemporaryFiles
