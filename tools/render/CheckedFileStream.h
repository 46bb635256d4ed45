#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// An output stream on an open file that notices every failure. Each write is carried out in full or
// reported, and the first failure (a full disk, a size limit, an input/output error) is kept, so that
// whatever is written after it, such as a header, cannot hide it. JUCE's own file stream drops the
// result of the flush that each seek makes, which lets a file writer's last block go missing unseen.
class CheckedFileStream : public juce::OutputStream
{
public:
    // Takes over the open file descriptor.
    explicit CheckedFileStream (int descriptor);
    ~CheckedFileStream() override;

    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t bytes) override;
    void flush() override;

    // Writes out what is buffered, forces it to the disk and closes the file, checking that the file then
    // holds every byte written. Returns the first failure's description, empty when there was none.
    juce::String close();

    const juce::String& failure() const { return problem; }

private:
    bool writeAt (const char* data, size_t bytes, juce::int64 offset);
    bool writePending();

    static constexpr size_t bufferBytes = 1 << 18;

    int descriptor;
    std::vector<char> pending; // the bytes from pendingStart up to the position, not yet written
    juce::int64 pendingStart = 0, position = 0;
    juce::int64 extent = 0; // the end of the furthest byte written
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileStream)
};
