#include "ReplacementFile.h"

#include "RenderError.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace
{
std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    return path.substr (path.rfind ('/') + 1);
}

std::string randomLetters (int count)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick (0, sizeof (letters) - 2);
    std::string text;
    for (int i = 0; i < count; ++i)
        text += letters[pick (generator)];
    return text;
}
} // namespace

ReplacementFile::ReplacementFile (const Destination& target) : destination (target)
{
    // A new name is created as any new file is (the umask applies); an existing file's permissions are set
    // once it is created, so that the temporary file is never more open than the old file was.
    const mode_t creationMode = destination.exists ? 0600 : 0666;
    int descriptor = -1;
    {
        const TemporaryFiles::SignalsHeld held;
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            const auto candidate = folderOf (destination.path) + "/." + nameOf (destination.path) + "-" +
                                   randomLetters (8) + ".tmp";
            descriptor = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode);
            if (descriptor >= 0)
                temporaryPath = candidate;
            else if (errno != EEXIST)
                fail (destination.cannotWrite (std::strerror (errno)));
        }
        if (descriptor < 0)
            fail (destination.cannotWrite ("no free temporary name beside it"));
        out = std::make_unique<CheckedFileStream> (descriptor);
        slot = TemporaryFiles::remember (temporaryPath);
    }
    if (slot < 0)
    {
        discard();
        fail ("the path '" + juce::String (temporaryPath) + "' is too long");
    }

    if (destination.exists)
    {
        const auto& old = destination.existing;
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown (descriptor, old.st_uid, old.st_gid) != 0)
        {
            // Keeping the owner needs privileges that the user may not have; the new file is then theirs.
        }
        if (::fchmod (descriptor, old.st_mode & 0777) != 0)
        {
            const auto message = destination.cannotWrite (std::strerror (errno));
            discard();
            fail (message);
        }
    }
}

ReplacementFile::~ReplacementFile()
{
    discard();
}

void ReplacementFile::finish()
{
    if (out->close().isNotEmpty())
        failWriting();
}

void ReplacementFile::failWriting() const
{
    fail (destination.cannotWrite (out->failure()));
}

void ReplacementFile::moveIntoPlace()
{
    const TemporaryFiles::SignalsHeld held;
    // Whatever is at the name now is looked at once more: something may have taken its place meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        struct stat now = {};
        if (::lstat (destination.path.c_str(), &now) == 0)
        {
            const auto why = Destination::refusal (now.st_mode);
            if (why.isNotEmpty())
                fail (destination.describe (why));
            if (::rename (temporaryPath.c_str(), destination.path.c_str()) != 0)
                fail (destination.cannotWrite (std::strerror (errno)));
        }
        else if (errno != ENOENT)
            fail (destination.cannotWrite (std::strerror (errno)));
        else if (::renameat2 (AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, destination.path.c_str(),
                              RENAME_NOREPLACE) != 0)
        {
            if (errno == EEXIST)
                continue;
            // A file system without the no-replace flag: the name was free a moment ago.
            if ((errno != EINVAL && errno != ENOSYS) ||
                ::rename (temporaryPath.c_str(), destination.path.c_str()) != 0)
                fail (destination.cannotWrite (std::strerror (errno)));
        }
        TemporaryFiles::forget (slot);
        slot = -1;
        temporaryPath.clear();
        return;
    }
    fail (destination.cannotWrite ("the name keeps changing"));
}

void ReplacementFile::discard()
{
    out.reset();
    if (temporaryPath.empty())
        return;
    const TemporaryFiles::SignalsHeld held;
    ::unlink (temporaryPath.c_str());
    TemporaryFiles::forget (slot);
    slot = -1;
    temporaryPath.clear();
}
