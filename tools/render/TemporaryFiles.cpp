#include "TemporaryFiles.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace TemporaryFiles
{
namespace
{
// The signals whose default action ends the process and that come from outside (faults are left to their
// own handling).
constexpr int handled[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                           SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGPWR};

// Fixed storage, read by the handler with async-signal-safe calls only (unlink, sigaction, raise).
constexpr int slots = 2;
char paths[slots][PATH_MAX];
volatile std::sig_atomic_t inUse[slots] = {};

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset (&set);
    for (const int signalNumber : handled)
        sigaddset (&set, signalNumber);
    return set;
}

void removeAndEnd (int signalNumber)
{
    for (int i = 0; i < slots; ++i)
        if (inUse[i] != 0)
            ::unlink (paths[i]);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    ::sigaction (signalNumber, &standard, nullptr);
    ::raise (signalNumber); // delivered once the handler returns and the signal is unblocked
}
} // namespace

void install()
{
    struct sigaction action = {};
    action.sa_handler = removeAndEnd;
    action.sa_mask = handledSet();
    for (const int signalNumber : handled)
    {
        struct sigaction current = {};
        if (::sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction (signalNumber, &action, nullptr);
    }

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction (SIGXFSZ, &ignore, nullptr);
}

SignalsHeld::SignalsHeld()
{
    const auto set = handledSet();
    ::pthread_sigmask (SIG_BLOCK, &set, &previous);
}

SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

int remember (const std::string& path)
{
    for (int i = 0; i < slots; ++i)
        if (inUse[i] == 0 && path.size() < sizeof (paths[i]))
        {
            std::memcpy (paths[i], path.c_str(), path.size() + 1);
            std::atomic_signal_fence (std::memory_order_seq_cst);
            inUse[i] = 1;
            return i;
        }
    return -1;
}

void forget (int slot)
{
    if (slot >= 0 && slot < slots)
        inUse[slot] = 0;
}
} // namespace TemporaryFiles
