#include "ReplacementFile.h"

#include "RenderError.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <vector>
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

// A hidden name beside a destination, free or not: "<folder>/.<name>-<8 random letters><suffix>", with the
// name shortened (at a character's start) where the whole would be longer than a name may be.
std::string nameBeside (const std::string& path, const char* suffix)
{
    const auto added = std::string ("-") + randomLetters (8) + suffix;
    auto name = nameOf (path);
    const size_t room = NAME_MAX - 1 - added.size();
    if (name.size() > room)
    {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char> (name[cut]) & 0xc0) == 0x80)
            --cut;
        name.resize (cut);
    }
    return folderOf (path) + "/." + name + added;
}

bool sameFile (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves `from` to `to` only when nothing is at `to`; false with errno set otherwise. A file system without
// the no-replace flag gets a plain rename, after a look at `to`.
bool moveToFreeName (const std::string& from, const std::string& to)
{
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat there = {};
    if (::lstat (to.c_str(), &there) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::rename (from.c_str(), to.c_str()) == 0;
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
            const auto candidate = nameBeside (destination.path, ".tmp");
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

void ReplacementFile::moveIntoPlace (std::initializer_list<ReplacementFile*> files)
{
    const TemporaryFiles::SignalsHeld held;
    std::vector<ReplacementFile*> all;
    for (auto* file : files)
        if (file != nullptr)
            all.push_back (file);

    std::vector<ReplacementFile*> done;
    // Puts back what was moved, newest first; what could not be put back is named.
    const auto undo = [&]
    {
        juce::String unrestored;
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            if (!(*it)->putBack())
                unrestored << "; " << (*it)->destination.describe ("could not be put back as it was")
                           << (*it)->keptOldVersion();
        for (auto* file : all)
            file->dropKept();
        return unrestored;
    };
    try
    {
        // Every destination is looked at before any is touched, and what is there is kept.
        for (auto* file : all)
            file->keepWhatIsThere();
        for (auto* file : all)
        {
            file->moveOne();
            done.push_back (file);
        }
    }
    catch (const RenderError& error)
    {
        fail (juce::String (error.message) + undo());
    }
    catch (...)
    {
        undo();
        throw;
    }
    for (auto* file : all)
        file->dropKept();
}

void ReplacementFile::keepWhatIsThere()
{
    struct stat now = {};
    if (::lstat (destination.path.c_str(), &now) != 0)
    {
        if (errno != ENOENT)
            fail (destination.cannotWrite (std::strerror (errno)));
        return;
    }
    const auto why = Destination::refusal (now.st_mode);
    if (why.isNotEmpty())
        fail (destination.describe (why));

    hadFile = true;
    found = now;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = nameBeside (destination.path, ".old");
        if (::link (destination.path.c_str(), candidate.c_str()) == 0)
        {
            keptPath = candidate;
            keptByLink = true;
            return;
        }
        if (errno == ENOENT)
            fail (destination.cannotWrite ("the name keeps changing"));
        if (errno != EEXIST)
        {
            // No second name here (hard links unsupported or not allowed): the file goes to a free name
            // when its turn comes.
            keptPath = candidate;
            return;
        }
    }
    fail (destination.cannotWrite ("no free name beside it"));
}

void ReplacementFile::moveOne()
{
    // Whatever is at the name now is looked at once more: something may have taken its place meanwhile.
    struct stat now = {};
    const bool present = ::lstat (destination.path.c_str(), &now) == 0;
    if (!present && errno != ENOENT)
        fail (destination.cannotWrite (std::strerror (errno)));
    if (present)
    {
        const auto why = Destination::refusal (now.st_mode);
        if (why.isNotEmpty())
            fail (destination.describe (why));
    }
    if (present != hadFile || (present && !sameFile (now, found)))
        fail (destination.cannotWrite ("the name keeps changing"));

    struct stat temporary = {};
    if (::lstat (temporaryPath.c_str(), &temporary) != 0)
        fail (destination.cannotWrite (std::strerror (errno)));

    if (hadFile && keptByLink)
    {
        if (::rename (temporaryPath.c_str(), destination.path.c_str()) != 0)
            fail (destination.cannotWrite (std::strerror (errno)));
    }
    else if (hadFile && ::renameat2 (AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, destination.path.c_str(),
                                     RENAME_EXCHANGE) == 0)
    {
        // The two names swapped at once, so that the destination was never missing: the old file, now at the
        // temporary name, is kept by the hidden name (or where it is, should that fail).
        if (!moveToFreeName (temporaryPath, keptPath))
            keptPath = temporaryPath;
    }
    else if (hadFile)
    {
        // A file system that cannot swap two names: the old file is moved aside first, and for a moment the
        // destination is missing.
        if (errno != EINVAL && errno != ENOSYS)
            fail (destination.cannotWrite (std::strerror (errno)));
        if (!moveToFreeName (destination.path, keptPath))
            fail (destination.cannotWrite (std::strerror (errno)));
        if (!moveToFreeName (temporaryPath, destination.path))
        {
            auto message = destination.cannotWrite (std::strerror (errno));
            if (moveToFreeName (keptPath, destination.path))
                keptPath.clear();
            else
                message << "; " << destination.describe ("could not be put back as it was")
                        << keptOldVersion();
            fail (message);
        }
    }
    else if (!moveToFreeName (temporaryPath, destination.path))
        fail (destination.cannotWrite (errno == EEXIST ? "the name keeps changing" : std::strerror (errno)));

    moved = true;
    placed = temporary;
    TemporaryFiles::forget (slot);
    slot = -1;
    temporaryPath.clear();
}

bool ReplacementFile::putBack()
{
    if (!moved)
        return true;
    if (hadFile)
    {
        if (::rename (keptPath.c_str(), destination.path.c_str()) != 0)
        {
            keptForGood = true;
            return false;
        }
        keptPath.clear();
        return true;
    }
    // A new name is freed again, unless something else has taken it meanwhile.
    struct stat now = {};
    if (::lstat (destination.path.c_str(), &now) == 0 && sameFile (now, placed))
        return ::unlink (destination.path.c_str()) == 0;
    return true;
}

juce::String ReplacementFile::keptOldVersion()
{
    if (keptPath.empty())
        return {};
    keptForGood = true;
    return ": its old version is '" + juce::String (keptPath) + "'";
}

void ReplacementFile::dropKept()
{
    // Only a name that holds something: a second link, or the old file once moved aside and replaced; an
    // old version that could not be put back stays.
    if (!keptPath.empty() && !keptForGood && (keptByLink || moved))
        ::unlink (keptPath.c_str());
    keptPath.clear();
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
