#include "StreamedInput.h"

#include "RenderError.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Descriptor
{
    int number = -1;
    ~Descriptor()
    {
        if (number >= 0)
            ::close (number);
    }
};

juce::String reason()
{
    return std::strerror (errno);
}
} // namespace

std::unique_ptr<StreamedInput> StreamedInput::copyIfStream (const juce::File& file, const juce::String& given)
{
    struct stat status = {};
    const auto path = file.getFullPathName();
    // The standard input is read where it is: opened again by name, a named pipe whose writer has finished
    // would wait for another.
    const bool isStandardInput = file == standardInput();
    if ((isStandardInput ? ::fstat (STDIN_FILENO, &status) : ::stat (path.toRawUTF8(), &status)) != 0 ||
        !(S_ISFIFO (status.st_mode) || S_ISSOCK (status.st_mode)))
        return nullptr;
    const juce::String what = S_ISFIFO (status.st_mode) ? "a pipe" : "a socket";

    // A named pipe waits here for a program to write into it, as it does for any reader.
    Descriptor in;
    in.number = isStandardInput ? ::fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                : ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (in.number < 0)
        fail ("cannot read input file '" + given + "' (" + reason() + ")");

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto name = folder.getChildFile (".quellar2-input-XXXXXX").getFullPathName().toStdString();
    std::unique_ptr<StreamedInput> copied;
    {
        // Without a name from the start: nothing is left behind, whatever ends the tool.
        const TemporaryFiles::SignalsHeld held;
        copied.reset (new StreamedInput (::mkostemp (name.data(), O_CLOEXEC)));
        if (copied->descriptor >= 0)
            ::unlink (name.c_str());
    }
    const auto cannotCopy = [&]
    {
        fail ("cannot copy input file '" + given + "', " + what + ", to a temporary file in '" +
              folder.getFullPathName() + "' (" + reason() + ")");
    };
    if (copied->descriptor < 0)
        cannotCopy();

    std::vector<char> buffer (1 << 20);
    for (;;)
    {
        const auto got = ::read (in.number, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail ("cannot read input file '" + given + "', " + what + " (" + reason() + ")");
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;)
        {
            const auto put = ::write (copied->descriptor, buffer.data() + done, size_t (got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                if (put == 0)
                    errno = ENOSPC;
                cannotCopy();
            }
            done += put;
        }
    }
    return copied;
}

StreamedInput::~StreamedInput()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File StreamedInput::copy() const
{
    return juce::File ("/proc/self/fd/" + juce::String (descriptor));
}
