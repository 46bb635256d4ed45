#include "StreamedInput.h"

#include "PlaceholderLengths.h"
#include "RenderError.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::String reason()
{
    return std::strerror (errno);
}

std::string realFolder (const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath (path.c_str(), buffer) != nullptr ? std::string (buffer) : std::string();
}

// A file without a name in `folder`. Where the file system makes none (O_TMPFILE is missing on some), a
// named one is unlinked at once, with the handled signals held meanwhile; only a SIGKILL in that moment
// leaves it behind. -1 with errno set where neither works; a name that cannot be removed is an error too.
int namelessFile (const std::string& folder)
{
    const int made = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (made >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return made;
    auto name = folder + "/.quellar2-input-XXXXXX";
    const TemporaryFiles::SignalsHeld held;
    const int named = ::mkostemp (name.data(), O_CLOEXEC);
    if (named < 0)
        return -1;
    if (::unlink (name.c_str()) != 0)
    {
        const int why = errno;
        ::close (named);
        errno = why;
        return -1;
    }
    return named;
}
} // namespace

std::string StreamedInput::temporaryFolder()
{
    const char* folder = std::getenv ("TMPDIR");
    return folder != nullptr && *folder != 0 ? std::string (folder) : std::string ("/tmp");
}

bool StreamedInput::namesStandardInput (const juce::String& given)
{
    if (given == "-")
        return true;
    const auto ownDescriptors = realFolder ("/proc/self/fd");
    auto path = juce::File::getCurrentWorkingDirectory().getChildFile (given).getFullPathName().toStdString();
    // Each link in turn, up to the descriptor's own name: following that one as well would lead to the file
    // it is open on, which may also be named otherwise.
    for (int links = 0; links < 40 && !ownDescriptors.empty(); ++links)
    {
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return false;
        const auto folder = path.substr (0, slash), name = path.substr (slash + 1);
        if (name == "0" && realFolder (folder.empty() ? "/" : folder) == ownDescriptors)
            return true;
        struct stat status = {};
        char target[PATH_MAX];
        if (::lstat (path.c_str(), &status) != 0 || !S_ISLNK (status.st_mode))
            return false;
        const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
        if (length <= 0)
            return false;
        const std::string next (target, size_t (length));
        path = next[0] == '/' ? next : folder + "/" + next;
    }
    return false;
}

std::unique_ptr<StreamedInput> StreamedInput::copy (int from, const juce::String& given,
                                                    const juce::String& what, Source source)
{
    const auto folder = temporaryFolder();
    std::unique_ptr<StreamedInput> copied (new StreamedInput (namelessFile (folder)));
    const auto cannotCopy = [&]
    {
        fail ("cannot copy input file '" + given + "', " + what + ", to a temporary file in '" +
              juce::String (folder) + "' (" + reason() + ")");
    };
    if (copied->descriptor < 0)
        cannotCopy();

    std::vector<char> buffer (1 << 20);
    for (;;)
    {
        const auto got = ::read (from, buffer.data(), buffer.size());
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
    if (source == Source::stream)
        PlaceholderLengths::settle (copied->descriptor, given);
    return copied;
}

StreamedInput::~StreamedInput()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File StreamedInput::file() const
{
    return juce::File ("/proc/self/fd/" + juce::String (descriptor));
}
