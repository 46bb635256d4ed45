/*
 * Buffers writes to an open file descriptor and writes them out with pwrite at explicit offsets,
 * keeping the first failure's description in problem so that every later call refuses. Writes
 * gather in pending, which always covers the bytes from pendingStart up to position. A seek
 * elsewhere, a write that would overflow the 256 KiB buffer, flush and close each write pending
 * out first. extent tracks the end of the furthest byte written, which close compares with the
 * file's size after fsync.
 */
#include "CheckedFileStream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String lastError()
{
    return std::strerror (errno);
}
} // namespace

CheckedFileStream::CheckedFileStream (int fileDescriptor) : descriptor (fileDescriptor)
{
    pending.reserve (bufferBytes);
}

CheckedFileStream::~CheckedFileStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

// A seek to the current position keeps the buffer; any other seek writes pending out first, since
// pending must stay contiguous from pendingStart.
bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    if (problem.isNotEmpty() || newPosition < 0)
        return false;
    if (newPosition == position)
        return true;
    if (!writePending())
        return false;
    pendingStart = position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, size_t bytes)
{
    if (problem.isNotEmpty())
        return false;
    const auto* bytesToWrite = static_cast<const char*> (data);
    if (pending.size() + bytes > bufferBytes)
    {
        if (!writePending())
            return false;
        // With 200 KiB pending, a 100 KiB write overflows the buffer: the 200 KiB go out and the
        // 100 KiB start a fresh buffer, while a block of 256 KiB or more goes straight to the file
        // without being copied.
        if (bytes >= bufferBytes)
        {
            if (!writeAt (bytesToWrite, bytes, position))
                return false;
            pendingStart = position += static_cast<juce::int64> (bytes);
            return true;
        }
    }
    pending.insert (pending.end(), bytesToWrite, bytesToWrite + bytes);
    position += static_cast<juce::int64> (bytes);
    return true;
}

void CheckedFileStream::flush()
{
    // The result is dropped, but a failure stays in problem and is reported by the next call and
    // by close.
    writePending();
}

juce::String CheckedFileStream::close()
{
    // A second close repeats the first failure, or reports that the file is closed.
    if (descriptor < 0)
        return problem.isNotEmpty() ? problem : "the file is closed";
    writePending();
    if (problem.isEmpty() && ::fsync (descriptor) != 0)
        problem = lastError();
    struct stat written = {};
    if (problem.isEmpty() && ::fstat (descriptor, &written) != 0)
        problem = lastError();
    // A size other than extent is reported even when every call succeeded.
    if (problem.isEmpty() && written.st_size != extent)
        problem = "the file holds " + juce::String (written.st_size) + " of the " + juce::String (extent) +
                  " bytes written";
    // Linux releases the descriptor even when close reports an interruption; only a real error counts.
    if (::close (descriptor) != 0 && errno != EINTR && problem.isEmpty())
        problem = lastError();
    descriptor = -1;
    return problem;
}

bool CheckedFileStream::writePending()
{
    if (problem.isNotEmpty())
        return false;
    const bool written = writeAt (pending.data(), pending.size(), pendingStart);
    // The buffer is dropped even when its write failed, since problem then refuses every later
    // call.
    pending.clear();
    pendingStart = position;
    return written;
}

bool CheckedFileStream::writeAt (const char* data, size_t bytes, juce::int64 offset)
{
    if (problem.isNotEmpty())
        return false;
    // An empty write succeeds without the descriptor, so flushing an empty buffer never fails.
    if (bytes == 0)
        return true;
    if (descriptor < 0)
    {
        problem = "the file is closed";
        return false;
    }
    // A write may take fewer bytes than it was given (the last few before a disk is full); the rest is
    // offered again, and the error that it then meets is the one reported.
    while (bytes > 0)
    {
        const auto done = ::pwrite (descriptor, data, bytes, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            // A return of 0 sets no errno, so it gets a description of its own.
            problem = done < 0 ? lastError() : juce::String ("the disk took no more data");
            return false;
        }
        data += done;
        bytes -= static_cast<size_t> (done);
        offset += done;
    }
    extent = std::max (extent, offset);
    return true;
}
