// The offline renderer used as a user would: through its command line.

#include "processor/QuellarAudioProcessor.h"
#include "soundfile/SoundFileReader.h"
#include "support/HostileStates.h"
#include "support/TestSignals.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace
{
// How the tool is started. The file size limit stands in for a full disk where a file system of its own
// cannot be mounted, and keeps a runaway render from filling the test machine's disk; SIGXFSZ is ignored by
// default, as a full disk raises no signal.
struct Launch
{
    rlim_t fileSizeLimit = rlim_t (64) << 20;
    bool fileSizeSignalIgnored = true;
    mode_t umask = 022;
    std::vector<int> ignoredSignals;
    std::vector<int> closedDescriptors;          // of 0, 1 and 2, closed as the tool starts
    std::optional<std::pair<uid_t, gid_t>> user; // the tool runs as this user and group (needs root)
    // Called with the tool held still (traced) each time it is about to move a file to a name, given as the
    // path it moves to, until it returns true; the tool then runs on untraced. For a race at a chosen step.
    std::function<bool (pid_t, const std::string&)> beforeMoveTo;
    std::string workingFolder;          // the tool's, where given
    std::string program;                // a copy of the tool to run instead, where given
    std::string standardInput;          // a path opened as the tool's standard input, where given
    int standardInputAccess = O_RDONLY; // as it is opened
    int standardInputDescriptor = -1;   // or a descriptor of the test's that becomes it
    // Variables set (a value) or removed (none) in the tool's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// Bytes written into a pipe by a thread of the test's own, in pieces, as a program writes into `|` or
// `<(...)`: an anonymous pipe whose reading end is to be the tool's standard input, or a named pipe that
// is opened for writing once a reader opens it. A reader that leaves early gives a failed write, not
// SIGPIPE; a named pipe that is never opened leaves the test waiting for nothing.
class PipeFeed
{
public:
    explicit PipeFeed (std::string bytes, const juce::File& named = {}) : data (std::move (bytes))
    {
        int ends[2] = {-1, -1};
        if (named == juce::File() && ::pipe2 (ends, O_CLOEXEC) == 0)
        {
            reading = ends[0];
            writing = ends[1];
        }
        if (named != juce::File())
            path = named.getFullPathName().toStdString();
        writer = std::thread ([this] { write(); });
    }

    ~PipeFeed()
    {
        ended = true;
        if (reading >= 0)
            ::close (reading);
        writer.join();
    }

    int readingEnd() const { return reading; }

private:
    void write()
    {
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        ::pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
        int descriptor = writing;
        while (descriptor < 0 && !path.empty() && !ended)
            if ((descriptor = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (descriptor >= 0)
            ::fcntl (descriptor, F_SETFL, 0);
        for (size_t at = 0; descriptor >= 0 && at < data.size(); at += 1000)
            if (::write (descriptor, data.data() + at, std::min<size_t> (1000, data.size() - at)) < 0)
                break;
        if (descriptor >= 0)
            ::close (descriptor);
    }

    std::string data, path;
    int reading = -1, writing = -1;
    std::atomic<bool> ended{false};
    std::thread writer;
};

// The name a rename-family call of a traced process, stopped at its entry, moves to; nothing for any
// other call.
std::optional<std::string> renameTarget (pid_t pid)
{
    __ptrace_syscall_info info = {};
    if (::ptrace (PTRACE_GET_SYSCALL_INFO, pid, sizeof (info), &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY)
        return std::nullopt;
    int argument = -1;
#ifdef SYS_rename
    if (info.entry.nr == SYS_rename)
        argument = 1;
#endif
    if (info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2)
        argument = 3;
    if (argument < 0)
        return std::nullopt;

    std::string path;
    for (auto address = info.entry.args[argument]; path.size() < PATH_MAX; address += sizeof (long))
    {
        errno = 0;
        const long word = ::ptrace (PTRACE_PEEKDATA, pid, address, nullptr);
        if (errno != 0)
            return std::nullopt;
        char bytes[sizeof (long)];
        std::memcpy (bytes, &word, sizeof (word));
        for (const char c : bytes)
        {
            if (c == '\0')
                return path;
            path += c;
        }
    }
    return std::nullopt;
}

// Whether this process may trace its children (a container's seccomp profile may forbid it).
bool childrenCanBeTraced()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit (::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// Runs a tool started with PTRACE_TRACEME (stopped at its exec) from one system call to the next until
// `beforeMoveTo` is done, then lets it go. False when it could not be traced or ended first.
bool traceUntilDone (pid_t pid, const std::function<bool (pid_t, const std::string&)>& beforeMoveTo)
{
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid || !WIFSTOPPED (status) ||
        ::ptrace (PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return false;
    int signalToPass = 0;
    while (::ptrace (PTRACE_SYSCALL, pid, nullptr, signalToPass) == 0 && ::waitpid (pid, &status, 0) == pid &&
           WIFSTOPPED (status))
    {
        signalToPass = 0;
        if (WSTOPSIG (status) != (SIGTRAP | 0x80))
        {
            signalToPass = WSTOPSIG (status);
            continue;
        }
        const auto target = renameTarget (pid);
        if (target && beforeMoveTo (pid, *target))
            return ::ptrace (PTRACE_DETACH, pid, nullptr, 0) == 0;
    }
    return false;
}

// A terminal of its own: a private instance of the pseudo-terminal file system (devpts) at a new folder,
// so that the machine's own terminals stay untouched; none where mounting is not allowed.
struct ScratchTerminal
{
    juce::File folder;
    bool mounted = false;
    int multiplexer = -1;
    std::string path; // the terminal's end that a program reads from; empty where there is none

    explicit ScratchTerminal (const juce::File& where) : folder (where)
    {
        mounted =
            folder.createDirectory() && ::mount ("devpts", folder.getFullPathName().toRawUTF8(), "devpts",
                                                 MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0600") == 0;
        if (!mounted)
            return;
        multiplexer = ::open (folder.getChildFile ("ptmx").getFullPathName().toRawUTF8(), O_RDWR | O_NOCTTY);
        unsigned number = 0;
        if (multiplexer >= 0 && ::unlockpt (multiplexer) == 0 &&
            ::ioctl (multiplexer, TIOCGPTN, &number) == 0)
            path = folder.getChildFile (juce::String (number)).getFullPathName().toStdString();
    }

    ~ScratchTerminal()
    {
        if (multiplexer >= 0)
            ::close (multiplexer);
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
};

// A small file system of its own (tmpfs) at a new folder, to fill up; not mounted where that is not
// allowed.
struct ScratchDisk
{
    juce::File folder;
    bool mounted = false;

    ScratchDisk (const juce::File& where, juce::int64 bytes) : folder (where)
    {
        const auto options = "size=" + std::to_string (bytes) + ",mode=0755";
        mounted =
            folder.createDirectory() && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs",
                                                 MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
    }

    ~ScratchDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // Fills what is left with a file of zeros.
    void fill() const
    {
        const int fd = ::open (folder.getChildFile ("filler").getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL, 0600);
        const std::vector<char> zeros (4096, 0);
        while (fd >= 0 && ::write (fd, zeros.data(), zeros.size()) > 0)
        {
        }
        if (fd >= 0)
            ::close (fd);
    }
};

// The names in a folder, hidden ones (temporary files) included.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// The bytes of a number, least (WAV) or most (AIFF) significant first, for files built by hand.
std::string bytesOf (juce::uint64 value, int count, bool littleEndian = true)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += char ((value >> (8 * (littleEndian ? i : count - 1 - i))) & 0xff);
    return bytes;
}

// A chunk: its name, its size (the body's unless given), the body and a pad byte to an even length.
std::string chunk (const char* id, const std::string& body, bool littleEndian = true,
                   std::optional<juce::uint64> size = std::nullopt)
{
    return std::string (id, 4) + bytesOf (size.value_or (body.size()), 4, littleEndian) + body +
           std::string (body.size() & 1, '\0');
}

// An 80-bit extended number, as an AIFF COMM chunk gives its rate (most significant byte first).
std::string extendedBytes (double value)
{
    int exponent = 0;
    const auto fraction = std::frexp (std::abs (value), &exponent);
    return bytesOf (juce::uint64 (16382 + exponent) | (value < 0 ? 0x8000 : 0), 2, false) +
           bytesOf (juce::uint64 (std::ldexp (fraction, 64)), 8, false);
}

// A WAV file of these chunks.
std::string riffFile (const std::string& chunks)
{
    return "RIFF" + bytesOf (4 + chunks.size(), 4) + "WAVE" + chunks;
}

// A "fmt " chunk with these fields (and an extension, for WAVE_FORMAT_EXTENSIBLE).
std::string fmtChunk (unsigned format, unsigned channels, unsigned rate, unsigned blockAlign, unsigned bits,
                      const std::string& extension = {})
{
    return chunk ("fmt ", bytesOf (format, 2) + bytesOf (channels, 2) + bytesOf (rate, 4) +
                              bytesOf (juce::uint64 (rate) * blockAlign, 4) + bytesOf (blockAlign, 2) +
                              bytesOf (bits, 2) + extension);
}

// A WAV file of a "fmt " chunk with these fields and a "data" chunk, with any chunks given between them.
std::string wavFile (unsigned format, unsigned channels, unsigned rate, unsigned blockAlign, unsigned bits,
                     const std::string& data, const std::string& extension = {},
                     const std::string& between = {})
{
    return riffFile (fmtChunk (format, channels, rate, blockAlign, bits, extension) + between +
                     chunk ("data", data));
}

// The extension of WAVE_FORMAT_EXTENSIBLE: valid bits, no speaker positions, and the GUID of integer PCM.
std::string extensibleIntegers (unsigned validBits)
{
    return bytesOf (22, 2) + bytesOf (validBits, 2) + bytesOf (0, 4) + bytesOf (1, 4) + bytesOf (0, 2) +
           bytesOf (0x10, 2) + std::string ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
}

// An AIFF ("AIFF") or AIFF-C ("AIFC") file of these chunks.
std::string formFile (const char* type, const std::string& chunks)
{
    return "FORM" + bytesOf (4 + chunks.size(), 4, false) + type + chunks;
}

// A COMM chunk at 48 kHz that claims `frames`, with the compression type of AIFF-C when one is given.
std::string commChunk (unsigned channels, juce::uint32 frames, unsigned bits,
                       const char* compression = nullptr)
{
    const std::string rate ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10);
    const auto type =
        compression == nullptr ? "" : std::string (compression, 4) + std::string ("\x04name\0", 6);
    return chunk ("COMM",
                  bytesOf (channels, 2, false) + bytesOf (frames, 4, false) + bytesOf (bits, 2, false) +
                      rate + type,
                  false);
}

// An SSND chunk of these bytes of audio, from its start (no offset, no block size).
std::string ssndChunk (const std::string& data)
{
    return chunk ("SSND", std::string (8, '\0') + data, false);
}

// An AIFF file at 48 kHz whose COMM chunk claims `frames`.
std::string aiffFile (unsigned channels, juce::uint32 frames, unsigned bits, const std::string& data)
{
    return formFile ("AIFF", commChunk (channels, frames, bits) + ssndChunk (data));
}

// The same as AIFF-C, its samples of the compression type given.
std::string aifcFile (unsigned channels, juce::uint32 frames, unsigned bits, const char* compression,
                      const std::string& data)
{
    return formFile ("AIFC", chunk ("FVER", bytesOf (0xa2805140, 4, false), false) +
                                 commChunk (channels, frames, bits, compression) + ssndChunk (data));
}

// Whether a line shows a rate in exponent form: a digit, "e", a sign or none, digits and " Hz" ("1e-05 Hz").
// (File names such as "rate-1e12.aiff" are no rate.)
bool hasExponent (const juce::String& line)
{
    const auto text = line.toStdString();
    const auto digit = [&text] (size_t at)
    { return at < text.size() && std::isdigit (static_cast<unsigned char> (text[at])) != 0; };
    for (size_t at = 1; at < text.size(); ++at)
    {
        if (text[at] != 'e' || !digit (at - 1))
            continue;
        auto end = at + 1 + (at + 1 < text.size() && (text[at + 1] == '-' || text[at + 1] == '+') ? 1 : 0);
        if (!digit (end))
            continue;
        while (digit (end))
            ++end;
        if (text.compare (end, 3, " Hz") == 0)
            return true;
    }
    return false;
}

// A mono FLAC stream of 16-bit samples at this rate whose one frame holds `frames` samples of one value, its
// rate taken from the stream information (a frame's rate code 0), as an encoder may write it.
std::string constantFlac (unsigned rate, int frames, int value)
{
    const auto crc = [] (const std::string& bytes, unsigned polynomial, int width)
    {
        unsigned sum = 0;
        const unsigned top = 1u << (width - 1), mask = (1u << width) - 1;
        for (const auto byte : bytes)
        {
            sum ^= unsigned (juce::uint8 (byte)) << (width - 8);
            for (int bit = 0; bit < 8; ++bit)
                sum = ((sum & top) != 0 ? (sum << 1) ^ polynomial : sum << 1) & mask;
        }
        return sum;
    };
    // Block sizes, frame sizes unknown (0), then rate, channels - 1, bits - 1 and total in 64 bits, and an
    // MD5 sum of zeros (none given).
    const auto info =
        bytesOf (juce::uint64 (frames), 2, false) + bytesOf (juce::uint64 (frames), 2, false) +
        std::string (6, '\0') +
        bytesOf ((juce::uint64 (rate) << 44) | (juce::uint64 (15) << 36) | juce::uint64 (frames), 8, false) +
        std::string (16, '\0');
    // Sync, a block size in 16 bits after the frame number, the rate of the stream information, mono of 16
    // bits; then one constant subframe.
    auto frame = std::string ("\xff\xf8\x70\x08\x00", 5) + bytesOf (juce::uint64 (frames - 1), 2, false);
    frame += char (crc (frame, 0x07, 8));
    frame += '\0' + bytesOf (juce::uint64 (juce::uint16 (value)), 2, false);
    frame += bytesOf (crc (frame, 0x8005, 16), 2, false);
    return "fLaC" + std::string ("\x80\0\0\x22", 4) + info + frame;
}

// A sine of `bits` bits in each of `channels` channels (a different pitch in each), as the values it holds
// and as integer samples left-justified in containers of `bytes` bytes, interleaved.
std::pair<juce::AudioBuffer<float>, std::string> sine (int channels, int frames, unsigned bits, int bytes,
                                                       bool littleEndian = true)
{
    juce::AudioBuffer<float> values (channels, frames);
    std::string data;
    const double full = std::ldexp (1.0, int (bits) - 1);
    for (int s = 0; s < frames; ++s)
        for (int c = 0; c < channels; ++c)
        {
            const auto level = std::lround (0.8 * (full - 1) * std::sin (0.05 * (c + 1) * s));
            values.setSample (c, s, float (double (level) / full));
            data += bytesOf (juce::uint64 (level) << (8 * bytes - int (bits)), bytes, littleEndian);
        }
    return {values, data};
}

struct RenderTool : ScratchFolderTest
{
    static juce::File tool()
    {
        return juce::File (QUELLAR2_BINARY_DIR).getChildFile ("tools/quellar2-render");
    }

    // A test whose cases could not all be made here ends reported as skipped, naming them, not as passed.
    static void reportWhatDidNotRun (const juce::StringArray& notRun)
    {
        if (!notRun.isEmpty())
            GTEST_SKIP() << "not run here: " << notRun.joinIntoString ("; ");
    }

    // Runs the tool and returns its exit status (128 + the signal's number when a signal ended it, -1 when
    // it did not end within two minutes), collecting what it printed. `whileRunning`, when given, is
    // called with the tool's process ID until it ends.
    int render (const juce::StringArray& arguments, juce::String* printed = nullptr,
                const std::function<void (pid_t)>& whileRunning = {}, const Launch& launch = {})
    {
        std::vector<std::string> bytes;
        for (const auto& argument : arguments)
            bytes.push_back (argument.toStdString());
        return renderBytes (bytes, printed, whileRunning, launch);
    }

    // The same with the arguments as bytes, which need not be UTF-8.
    int renderBytes (const std::vector<std::string>& arguments, juce::String* printed = nullptr,
                     const std::function<void (pid_t)>& whileRunning = {}, const Launch& launch = {})
    {
        const juce::TemporaryFile log;
        const auto logPath = log.getFile().getFullPathName().toStdString();
        std::vector<std::string> words{launch.program.empty() ? tool().getFullPathName().toStdString()
                                                              : launch.program};
        words.insert (words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);
        // The environment is made before the fork: a child of a threaded process may not allocate.
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string text (*variable);
            const auto name = text.substr (0, text.find ('='));
            if (std::none_of (launch.environment.begin(), launch.environment.end(),
                              [&] (const auto& changed) { return changed.first == name; }))
                variables.push_back (text);
        }
        for (const auto& [name, value] : launch.environment)
            if (value)
                variables.push_back (name + "=" + *value);
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back (variable.data());
        envp.push_back (nullptr);

        // Between fork and exec, only calls that are safe in a child of a threaded process.
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            if (launch.beforeMoveTo)
                ::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr);
            const int fd = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2 (fd, 1);
            ::dup2 (fd, 2);
            if (!launch.standardInput.empty())
            {
                const int in = ::open (launch.standardInput.c_str(), launch.standardInputAccess | O_NOCTTY);
                if (in < 0 || ::dup2 (in, 0) < 0)
                    ::_exit (126);
                ::close (in);
            }
            if (launch.standardInputDescriptor >= 0 && ::dup2 (launch.standardInputDescriptor, 0) < 0)
                ::_exit (126);
            for (const int descriptor : launch.closedDescriptors)
                ::close (descriptor);
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
                ::sigaction (signalNumber, &standard, nullptr);
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            for (const int signalNumber : launch.ignoredSignals)
                ::sigaction (signalNumber, &ignore, nullptr);
            if (launch.fileSizeSignalIgnored)
                ::sigaction (SIGXFSZ, &ignore, nullptr);
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);
            const rlimit fileSize{launch.fileSizeLimit, launch.fileSizeLimit}, noCore{0, 0};
            ::setrlimit (RLIMIT_FSIZE, &fileSize);
            ::setrlimit (RLIMIT_CORE, &noCore); // SIGQUIT and the like leave no core file
            ::umask (launch.umask);
            if (!launch.workingFolder.empty() && ::chdir (launch.workingFolder.c_str()) != 0)
                ::_exit (126);
            if (launch.user && (::setgid (launch.user->second) != 0 || ::setuid (launch.user->first) != 0))
                ::_exit (126);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        if (pid < 0)
            return -1;
        if (launch.beforeMoveTo && !traceUntilDone (pid, launch.beforeMoveTo))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            return -1;
        }

        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
        bool ended = true;
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                ended = false;
                break;
            }
            if (whileRunning)
                whileRunning (pid);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (printed != nullptr)
            *printed = log.getFile().loadFileAsString();
        if (!ended)
            return -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        const auto file = folder.getChildFile (name);
        std::unique_ptr<juce::AudioFormat> format;
        if (name.endsWith (".flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else if (name.endsWith (".aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, unsigned (audio.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    static juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr)
    {
        return SoundFileReader::readWhole (file, rate);
    }

    // How a case's bytes reach the tool: as a file named by its path, through a pipe on the standard input
    // (INPUT "-", as `... | quellar2-render -` gives them), or through a named pipe given by its path (as
    // `<(...)` gives one).
    enum class Feed
    {
        file,
        standardInput,
        namedPipe
    };

    // A WAV, AIFF or FLAC file, rendered bypassed.
    struct FileCase
    {
        const char* name;
        std::string bytes;
        juce::String printed; // the one line printed (empty: none)
        std::optional<juce::AudioBuffer<float>> audio =
            std::nullopt;               // rendered: what it holds; refused: none
        double rate = 0.0;              // rendered: the output's rate, where it is checked
        const char* output = "out.wav"; // where a refusal names it, the line is about the output
        Feed feed = Feed::file;
    };

    // Each file is rendered whole (what its audio holds) or refused with exit status 2 and the one line it
    // gives, leaving the output that was there before as it was. No line gives a number in exponent form.
    template <size_t count> void expectReadOrRefused (const FileCase (&cases)[count])
    {
        std::set<juce::String> outputs;
        const auto pipes = folder.getChildFile ("pipes");
        for (const auto& c : cases)
        {
            const auto file = folder.getChildFile (c.name);
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.name;
            const auto out = folder.getChildFile (c.output);
            outputs.insert (c.output);
            ASSERT_TRUE (out.replaceWithText ("earlier output"));
            auto input = file.getFullPathName();
            Launch launch;
            std::optional<PipeFeed> feed;
            if (c.feed == Feed::standardInput)
            {
                feed.emplace (c.bytes);
                launch.standardInputDescriptor = feed->readingEnd();
                input = "-";
            }
            if (c.feed == Feed::namedPipe)
            {
                const auto pipe = pipes.getChildFile (c.name);
                ASSERT_TRUE (pipes.createDirectory());
                ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0) << c.name;
                feed.emplace (c.bytes, pipe);
                input = pipe.getFullPathName();
            }
            juce::String printed;
            const int status =
                render ({"--set", "bypass=1", input, out.getFullPathName()}, &printed, {}, launch);
            feed.reset();
            const auto line = printed.trim();
            EXPECT_EQ (line.indexOfChar ('\n'), -1) << c.name << ": " << printed;
            EXPECT_EQ (line.isEmpty(), c.printed.isEmpty()) << c.name << ": " << printed;
            EXPECT_TRUE (line.contains (c.printed)) << c.name << ": " << printed;
            EXPECT_FALSE (hasExponent (line)) << c.name << ": " << printed;
            if (!c.audio)
            {
                EXPECT_EQ (status, 2) << c.name << ": " << printed;
                const auto about = c.printed.startsWith ("cannot be written")
                                       ? "output file '" + out.getFullPathName()
                                       : "input file '" + input;
                EXPECT_TRUE (line.startsWith ("quellar2-render: " + about + "' " + c.printed))
                    << c.name << ": " << printed;
                EXPECT_EQ (out.loadFileAsString(), "earlier output") << c.name;
                continue;
            }
            EXPECT_EQ (status, 0) << c.name << ": " << printed;
            if (c.audio->getNumSamples() == 0)
            {
                // An empty output: its header alone.
                juce::String whyNot;
                const auto reader = SoundFileReader::open (out, whyNot);
                ASSERT_NE (reader, nullptr) << c.name << ": " << whyNot;
                EXPECT_EQ (reader->frames(), 0) << c.name;
                EXPECT_EQ (reader->channels(), c.audio->getNumChannels()) << c.name;
                EXPECT_EQ (reader->sampleRate(), c.rate) << c.name;
                continue;
            }
            double rate = 0.0;
            const auto output = read (out, &rate);
            if (c.rate > 0.0)
            {
                EXPECT_EQ (rate, c.rate) << c.name;
            }
            const int frames = c.audio->getNumSamples();
            const bool whole =
                output.getNumChannels() == c.audio->getNumChannels() && output.getNumSamples() == frames;
            EXPECT_TRUE (whole) << c.name << ": " << output.getNumChannels() << " channels of "
                                << output.getNumSamples() << " samples";
            if (whole)
            {
                EXPECT_LT (maxDifference (*c.audio, output), 1e-6f) << c.name;
                EXPECT_GT (output.getMagnitude (0, frames), 0.7f) << c.name;
            }
        }
        EXPECT_EQ (namesIn (folder).size(), int (count + outputs.size() + (pipes.exists() ? 1 : 0)))
            << namesIn (folder).joinIntoString (", ");
    }

    // The largest difference between two buffers; infinite where they differ in shape.
    static float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return std::numeric_limits<float>::infinity();
        float difference = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int s = 0; s < a.getNumSamples(); ++s)
                difference = std::max (difference, std::abs (a.getSample (c, s) - b.getSample (c, s)));
        return difference;
    }
};
} // namespace

// Bypassed, the renderer returns its input unchanged and aligned, at any rate, channel count, format and
// block size, including a file shorter than the latency.
TEST_F (RenderTool, BypassReturnsTheInputAligned)
{
    struct Case
    {
        const char* name;
        int channels, length, bits;
        double rate;
        const char* block;
    };
    const Case cases[] = {{"mono48.wav", 1, 96000, 32, 48000.0, "512"},
                          {"stereo44.flac", 2, 70000, 24, 44100.0, "100"},
                          {"mono96.aiff", 1, 50000, 24, 96000.0, "4096"},
                          {"stereo192.wav", 2, 60000, 32, 192000.0, "1"},
                          {"short32.wav", 1, 1000, 32, 32000.0, "512"}};
    for (const auto& c : cases)
    {
        const auto input = noise (c.channels, c.length, unsigned (c.length));
        const auto in = write (c.name, input, c.rate, c.bits);
        ASSERT_TRUE (in.existsAsFile()) << c.name;
        const auto out = folder.getChildFile (juce::String ("out-") + c.name + ".wav");
        juce::String printed;
        ASSERT_EQ (
            render ({"--set", "bypass=1", "--block", c.block, in.getFullPathName(), out.getFullPathName()},
                    &printed),
            0)
            << printed;

        double rate = 0.0;
        const auto expected = read (in);
        const auto output = read (out, &rate);
        EXPECT_EQ (rate, c.rate) << c.name;
        ASSERT_EQ (output.getNumChannels(), c.channels) << c.name;
        ASSERT_EQ (output.getNumSamples(), c.length) << c.name;
        EXPECT_LT (maxDifference (expected, output), 1e-5f) << c.name;
    }
}

TEST_F (RenderTool, DefaultSettingsProcessAndStateFilesRoundTrip)
{
    const auto input = noise (2, 48000, 3);
    const auto in = write ("in.wav", input, 48000.0, 32);
    const auto out = folder.getChildFile ("out.wav");
    const auto state = folder.getChildFile ("state.bin");
    ASSERT_EQ (render ({"--set", "makeup=6", "--set", "sensitivity=70", "--save-state",
                        state.getFullPathName(), in.getFullPathName(), out.getFullPathName()}),
               0);
    const auto output = read (out);
    EXPECT_GT (maxDifference (input, output), 1e-3f); // processed, not copied

    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    QuellarAudioProcessor p;
    p.setStateInformation (block.getData(), int (block.getSize()));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 6.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 70.0f);

    // Loading the state gives the same output as the settings themselves.
    const auto again = folder.getChildFile ("again.wav");
    ASSERT_EQ (render ({"--state", state.getFullPathName(), in.getFullPathName(), again.getFullPathName()}),
               0);
    EXPECT_EQ (maxDifference (output, read (again)), 0.0f);
}

// The renderer runs no message loop; the saved state still keeps the band splits 150 Hz apart, as the audio
// did, and the next render from it sounds the same.
TEST_F (RenderTool, SavedStateKeepsTheBandSplitGap)
{
    const auto input = noise (1, 24000, 5);
    const auto in = write ("in.wav", input, 48000.0, 32);
    const auto out = folder.getChildFile ("out.wav");
    const auto state = folder.getChildFile ("state.bin");
    ASSERT_EQ (
        render ({"--set", "spectralfocus=1", "--set", "band2-3=2000", "--set", "band1-2=1950", "--save-state",
                 state.getFullPathName(), in.getFullPathName(), out.getFullPathName()}),
        0);

    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    auto* lower = xml->getChildByAttribute ("id", "band1-2");
    auto* upper = xml->getChildByAttribute ("id", "band2-3");
    ASSERT_TRUE (lower != nullptr && upper != nullptr);
    EXPECT_EQ (lower->getDoubleAttribute ("value"), 1850.0);
    EXPECT_EQ (upper->getDoubleAttribute ("value"), 2000.0);

    const auto again = folder.getChildFile ("again.wav");
    ASSERT_EQ (render ({"--state", state.getFullPathName(), in.getFullPathName(), again.getFullPathName()}),
               0);
    EXPECT_EQ (maxDifference (read (out), read (again)), 0.0f);
}

// State files that trap the XML parser or JUCE's tree (one froze the renderer for ever, one overflowed its
// stack, one threw std::bad_alloc out of the restore, one took minutes and gigabytes) are refused with a
// line that says why, as any unusable state file is.
TEST_F (RenderTool, StateFilesThatTrapTheParserAreRefused)
{
    const auto good = write ("good.wav", noise (1, 4800, 1), 48000.0, 16).getFullPathName();
    const std::tuple<const char*, std::string, const char*> traps[] = {
        {"frozen.bin", HostileStates::cutReferenceThenInstruction(),
         "holds markup that no saved state holds"},
        {"overflow.bin", HostileStates::cutReferenceThenDeepNesting(),
         "holds markup that no saved state holds"},
        {"negative.bin", HostileStates::binaryAttribute ("-1"), "holds binary data (a base64: attribute)"},
        {"huge.bin", HostileStates::binaryAttribute ("2000000000"),
         "holds binary data (a base64: attribute)"},
    };
    for (const auto& [name, text, message] : traps)
    {
        const auto state = folder.getChildFile (name);
        const auto block = HostileStates::frame (text);
        ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));
        const auto out = folder.getChildFile (juce::String (name) + ".wav");
        juce::String printed;
        EXPECT_EQ (render ({"--state", state.getFullPathName(), good, out.getFullPathName()}, &printed), 2)
            << name;
        EXPECT_TRUE (printed.contains (message)) << name << ": " << printed;
        EXPECT_FALSE (out.exists()) << name;
    }
}

// A save cut off inside a tag, which JUCE's restore would turn into the defaults, a state with another root
// and one with a blank beyond ASCII are refused with a line that says why.
TEST_F (RenderTool, CutForeignAndOddlySpacedStateFilesAreRefused)
{
    const auto good = write ("good.wav", noise (1, 4800, 1), 48000.0, 16).getFullPathName();
    auto states = HostileStates::cutStates();
    states.push_back ({"another root", HostileStates::frame ("<Other current_version=\"evil-1.0\"/>"),
                       "is not a Quellar2 state"});
    states.push_back ({"a no-break space between attributes",
                       HostileStates::frame ("<Quellar2 a=\"1\"\xc2\xa0"
                                             "b=\"2\"/>"),
                       "holds a blank beyond ASCII"});
    int index = 0;
    for (const auto& [what, block, message] : states)
    {
        const auto state = folder.getChildFile ("state" + juce::String (index) + ".bin");
        const auto out = folder.getChildFile ("out" + juce::String (index++) + ".wav");
        ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));
        juce::String printed;
        EXPECT_EQ (render ({"--state", state.getFullPathName(), good, out.getFullPathName()}, &printed), 2)
            << what;
        EXPECT_TRUE (printed.contains (message)) << what << ": " << printed;
        EXPECT_EQ (printed.trim().indexOfChar ('\n'), -1) << what << ": " << printed;
        EXPECT_FALSE (out.exists()) << what;
    }
}

// Every error prints one line naming the problem, exits with status 2 and leaves no output file.
TEST_F (RenderTool, ErrorsExitWithStatusTwoAndLeaveNoOutput)
{
    const auto good = write ("good.wav", noise (1, 4800, 1), 48000.0, 16);
    const auto threeChannels = write ("three.wav", noise (3, 4800, 2), 48000.0, 16);
    const auto junk = folder.getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF....WAVEjunk that is not audio");
    const auto notState = folder.getChildFile ("state.bin");
    notState.replaceWithText ("not a state");
    // A state block nested 200,000 levels deep: refused before parsing, not a crash.
    const auto deepState = folder.getChildFile ("deep.bin");
    {
        juce::MemoryOutputStream text;
        text << "<Quellar2>";
        for (int i = 0; i < 200000; ++i)
            text << "<a>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), block);
        juce::MemoryOutputStream framed;
        framed.write (block.getData(), 4);
        framed.writeInt (int (text.getDataSize()));
        framed.write (text.getData(), text.getDataSize());
        framed.writeByte (0);
        ASSERT_TRUE (deepState.replaceWithData (framed.getData(), framed.getDataSize()));
    }
    // Junk before a FLAC stream that holds "fLaC" and then what reads as stream information (the last
    // metadata block, all bits set: 8 channels of 32 bits): its numbers are not the stream's.
    const auto falseStart = write ("false-start.flac", noise (1, 4800, 3), 48000.0, 16);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (falseStart.loadFileAsData (bytes));
        const auto falseHeader =
            std::string ("junk fLaC\x80\0\0\x22", 13) + std::string (34, '\xff') + "more junk";
        bytes.insert (falseHeader.data(), falseHeader.size(), 0);
        ASSERT_TRUE (falseStart.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto g = good.getFullPathName();
    const auto missingFolder = folder.getChildFile ("missing");
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());

    struct Case
    {
        juce::StringArray arguments;
        juce::String mentions;
    };
    const Case cases[] = {
        {{folder.getChildFile ("missing.wav").getFullPathName()}, "does not exist"},
        {{junk.getFullPathName()}, "junk.wav"},
        {{threeChannels.getFullPathName()}, "3 channels"},
        {{falseStart.getFullPathName()},
         "has FLAC stream information (8 channels of 32 bits at 1048575 Hz) that does not match its audio (1 "
         "channel of 16 bits at 48000 Hz); the file is damaged"},
        {{"--set", "loudness=3", g}, "loudness"},
        {{"--set", "sensitivity=much", g}, "not a number"},
        {{"--set", "sensitivity=nan", g}, "not a number"},
        {{"--set", "max_reduction=40.5", g}, "outside"},
        {{"--set", "solo_band=-1", g}, "outside"},
        {{"--block", "0", g}, "block"},
        {{"--block", "12.5", g}, "block"},
        {{"--state", notState.getFullPathName(), g}, "not a Quellar2 state"},
        {{"--state", deepState.getFullPathName(), g}, "nested deeper"},
        {{"--state", folder.getChildFile ("nostate.bin").getFullPathName(), g},
         "nostate.bin' does not exist"},
        // A name that goes on through a file, or ends in "/" after one, reaches nothing (JUCE's path made of
        // "good.wav/" names the file, which was rendered).
        {{"--state", g + "/x", g}, "/x' (Not a directory)"},
        {{g + "/"}, "cannot read input file '" + g + "/' (Not a directory)"},
        // Such a name is judged before it is compared with the others (it was "the input file").
        {{"--state", g + "/", g}, "cannot read state file '" + g + "/' (Not a directory)"},
        {{"--save-state", g + "/", g}, "ends in '/', so it can name only a folder, not a file"},
        {{empty.getFullPathName()}, "empty.wav' is empty"},
        {{"--state", threeChannels.getFullPathName(), g}, "is not a Quellar2 state"},
        // A device that reports no size and never ends.
        {{"--state", "/dev/zero", g}, "larger than 1 MB"},
        {{"--state", folder.getFullPathName(), g}, "is a folder"},
        {{folder.getFullPathName()}, "is a folder"},
        {{"--set", "sensitivity=0x10", g}, "not a number"},
        {{"--set", "sensitivity=inf", g}, "not a number"},
        {{"--block", "0x10", g}, "block"},
        {{"--save-state", missingFolder.getChildFile ("s.bin").getFullPathName(), g}, "does not exist"},
        {{"--save-state", folder.getFullPathName(), g}, "is a folder"},
        {{"--frobnicate", g}, "unknown option"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile ("out" + juce::String (index++) + ".wav");
        auto arguments = c.arguments;
        arguments.add (out.getFullPathName());
        juce::String printed;
        EXPECT_EQ (render (arguments, &printed), 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (printed.contains (c.mentions)) << printed;
        EXPECT_EQ (printed.trim().indexOfChar ('\n'), -1) << printed;
        EXPECT_FALSE (out.exists()) << arguments.joinIntoString (" ");
    }

    juce::String printed;
    EXPECT_EQ (render ({g, folder.getChildFile ("out.mp3").getFullPathName()}, &printed), 2);
    EXPECT_EQ (render ({g}, &printed), 2);
    // An existing folder named as the output stays a folder.
    const auto outFolder = folder.getChildFile ("out-folder.wav");
    ASSERT_TRUE (outFolder.createDirectory());
    EXPECT_EQ (render ({g, outFolder.getFullPathName()}, &printed), 2);
    EXPECT_TRUE (printed.contains ("is a folder")) << printed;
    EXPECT_TRUE (outFolder.isDirectory());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "out*").size(), 0);
    EXPECT_FALSE (missingFolder.exists());
}

// No file plays two parts (input, output, state to load, state to save), however its path is spelt and
// whether or not it exists yet: the tool refuses, writes nothing and leaves every file as it was.
TEST_F (RenderTool, RefusesOneFileInTwoParts)
{
    const auto input = write ("in.wav", noise (1, 4800, 7), 48000.0, 32);
    const auto state = folder.getChildFile ("state.bin");
    ASSERT_EQ (render ({"--set", "makeup=6", "--save-state", state.getFullPathName(), input.getFullPathName(),
                        folder.getChildFile ("first.wav").getFullPathName()}),
               0);
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    const auto linkedFolder = folder.getChildFile ("linked");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, true));
    const auto in = input.getFullPathName();
    const auto newFile = folder.getChildFile ("new.wav").getFullPathName();
    const auto sameNewFile = sub.getFullPathName() + "/../new.wav";

    struct Case
    {
        juce::StringArray arguments;
        juce::String mentions;
    };
    const Case cases[] = {
        {{"--set", "makeup=6", in, in}, "output file '" + in + "' is the input file"},
        {{in, sub.getFullPathName() + "/../in.wav"}, "is the input file"},
        {{in, link.getFullPathName()}, "is the input file"},
        {{in, linkedFolder.getChildFile ("in.wav").getFullPathName()}, "is the input file"},
        {{link.getFullPathName(), in}, "is the input file"},
        // Files that do not exist yet.
        {{"--save-state", newFile, in, newFile}, "state file to save"},
        {{"--save-state", sameNewFile, in, linkedFolder.getChildFile ("new.wav").getFullPathName()},
         "is the output file"},
        {{"--save-state", in, in, newFile}, "is the input file"},
        {{"--state", state.getFullPathName(), "--save-state", state.getFullPathName(), in, newFile},
         "is the state file"},
        {{"--state", newFile, in, newFile}, "is the output file"},
    };
    juce::MemoryBlock original, originalState;
    ASSERT_TRUE (input.loadFileAsData (original));
    ASSERT_TRUE (state.loadFileAsData (originalState));
    for (const auto& c : cases)
    {
        juce::String printed;
        EXPECT_EQ (render (c.arguments, &printed), 2) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (printed.contains (c.mentions)) << printed;
        juce::MemoryBlock now, nowState;
        ASSERT_TRUE (input.loadFileAsData (now));
        ASSERT_TRUE (state.loadFileAsData (nowState));
        EXPECT_EQ (now, original) << c.arguments.joinIntoString (" ");
        EXPECT_EQ (nowState, originalState) << c.arguments.joinIntoString (" ");
        EXPECT_FALSE (juce::File (newFile).exists()) << c.arguments.joinIntoString (" ");
    }
}

// A header that claims more samples than the file holds (cut off, or a length field set to nearly 2^32):
// the tool renders what the file holds and says so, in WAV, AIFF and FLAC alike.
TEST_F (RenderTool, RendersWhatTheFileHoldsWhateverTheHeaderClaims)
{
    // Sets the 32-bit length a WAV's data chunk, or the 36-bit one a FLAC's stream information, claims.
    const auto claim = [] (juce::MemoryBlock& bytes, juce::uint32 claimed)
    {
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto text = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // FLAC: the stream information starts at byte 8, its length at its bit 108 (36 bits). WAV: the data
        // chunk's size follows its name.
        const bool flac = text.substr (0, 4) == "fLaC";
        const auto at = flac ? size_t (22) : text.find ("data") + 4;
        if (flac)
            data[21] &= 0xf0;
        for (int i = 0; i < 4; ++i)
            data[at + size_t (i)] = juce::uint8 (flac ? claimed >> (24 - 8 * i) : claimed >> (8 * i));
    };

    // Bytes that a FLAC decoder passes over before the stream: ID3v2 tags (the flags byte, then a size of
    // `size` bytes that follow the header) or anything else.
    const auto id3 = [] (juce::uint8 flags, juce::uint8 size)
    {
        std::string tag ("ID3\x04\x00", 5);
        tag += char (flags);
        tag += std::string (3, '\0') + char (size) + std::string (size, '\0');
        return tag;
    };
    struct Case
    {
        const char* name;
        int channels, length, bits;
        juce::uint32 claimed;       // length field (bytes in WAV, samples in FLAC); 0: as written
        juce::int64 claimedSamples; // what the header then claims
        int bytesCut;               // from the end
        int held;                   // frames the file holds; -1: some, fewer than written (FLAC)
        std::string before = {};    // bytes put before the file's own
    };
    const Case cases[] = {
        {"cut.wav", 2, 48000, 16, 0, 48000, 4 * 20000, 28000},
        {"cut.aiff", 1, 48000, 24, 0, 48000, 3 * 10000, 38000},
        {"huge.wav", 1, 2000, 16, 0xfffffff0u, 0xfffffff0 / 2, 0, 2000},
        {"huge.flac", 1, 2000, 16, 0xfffffff0u, 0xfffffff0, 0, 2000},
        {"cut.flac", 2, 48000, 24, 0, 48000, 100000, -1},
        // However the decoder comes to the stream, what its frames hold bounds the render.
        {"junk-first.flac", 1, 2000, 16, 0xffffffffu, 0xffffffff, 0, 2000, "junk before the stream"},
        {"id3-footer.flac", 1, 2000, 16, 0xffffffffu, 0xffffffff, 0, 2000, id3 (0x10, 20)},
        {"junk-and-id3.flac", 2, 2000, 16, 0xffffffffu, 0xffffffff, 0, 2000, "junk" + id3 (0, 30)},
    };
    for (const auto& c : cases)
    {
        const auto input = noise (c.channels, c.length, unsigned (c.length + c.bits));
        const auto file = write (c.name, input, 48000.0, c.bits);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        if (c.claimed != 0)
            claim (bytes, c.claimed);
        bytes.setSize (bytes.getSize() - size_t (c.bytesCut));
        bytes.insert (c.before.data(), c.before.size(), 0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto out = folder.getChildFile ("out.wav");
        juce::String printed;
        ASSERT_EQ (render ({"--set", "bypass=1", file.getFullPathName(), out.getFullPathName()}, &printed), 0)
            << c.name << ": " << printed;
        const auto output = read (out);
        if (c.held >= 0)
            EXPECT_EQ (output.getNumSamples(), c.held) << c.name;
        else
            EXPECT_TRUE (output.getNumSamples() > 0 && output.getNumSamples() < c.length) << c.name;
        EXPECT_TRUE (printed.contains ("claims " + juce::String (c.claimedSamples) +
                                       " samples but holds only " + juce::String (output.getNumSamples())))
            << c.name << ": " << printed;

        // What was rendered is the file's own audio (bypassed: unchanged, within the file's resolution).
        ASSERT_EQ (output.getNumChannels(), c.channels) << c.name;
        juce::AudioBuffer<float> start (c.channels, output.getNumSamples());
        for (int ch = 0; ch < c.channels; ++ch)
            start.copyFrom (ch, 0, input, ch, 0, output.getNumSamples());
        EXPECT_LT (maxDifference (start, output), 1e-4f) << c.name;
    }

    // A complete file renders without a word.
    const auto whole = write ("whole.wav", noise (2, 4800, 9), 48000.0, 16);
    juce::String printed;
    EXPECT_EQ (
        render ({whole.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName()}, &printed), 0);
    EXPECT_EQ (printed.trim(), "");
}

// WAV and AIFF files that JUCE's reader takes wrongly: samples of 20 or 12 bits (left-justified in 3 or 2
// bytes, once read as silence of another length), an AIFF frame count of 2^31 (once read as negative: no
// output), audio before its format (once no output) and an odd rate (once named wrongly) are rendered whole
// and right. Sizes that run past the end of the file or beyond any file, a missing chunk or one that stops
// the reader (once an empty output, or header bytes taken for audio), no audio at all, sample sizes that
// cannot be read and a channel count of 65,535 (once "-1") are refused with one line that says why.
TEST_F (RenderTool, ReadsEveryWavAndAiffRightOrRefusesIt)
{
    constexpr int frames = 4800;
    // Each: the values, and the samples as a WAV (or AIFF) holds them.
    const auto mono20 = sine (1, frames, 20, 3), stereo12 = sine (2, frames, 12, 2);
    const auto mono16 = sine (1, frames, 16, 2), aiff20 = sine (1, frames, 20, 3, false);
    const auto aiff16 = sine (1, frames, 16, 2, false);

    // A file whose chunk sizes are changed afterwards.
    const auto sized = [] (std::string bytes, size_t at, juce::uint32 size)
    {
        bytes.replace (at, 4, bytesOf (size, 4));
        return bytes;
    };
    const auto good = wavFile (1, 1, 48000, 2, 16, mono16.second);
    const auto goodAiff = aiffFile (1, frames, 16, aiff16.second);
    const auto list = chunk ("LIST", "INFOISFT" + bytesOf (6, 4) + "tool\0\0", true, 0x10000000);
    const auto rf64 = [&] (juce::uint64 dataSize)
    {
        const auto sizes =
            bytesOf (0xffffffffffffull, 8) + bytesOf (dataSize, 8) + bytesOf (frames, 8) + bytesOf (0, 4);
        const auto fields = bytesOf (1, 2) + bytesOf (1, 2) + bytesOf (48000, 4) + bytesOf (96000, 4) +
                            bytesOf (2, 2) + bytesOf (16, 2);
        return "RF64" + bytesOf (0xffffffff, 4) + "WAVE" + chunk ("ds64", sizes) + chunk ("fmt ", fields) +
               chunk ("data", mono16.second, true, 0xffffffff);
    };

    const FileCase cases[] = {
        {"pcm20.wav", wavFile (1, 1, 48000, 3, 20, mono20.second), "", mono20.first},
        {"pcm12-stereo.wav", wavFile (1, 2, 48000, 4, 12, stereo12.second), "", stereo12.first},
        {"extensible20.wav", wavFile (0xfffe, 1, 48000, 3, 20, mono20.second, extensibleIntegers (20)), "",
         mono20.first},
        {"pcm20.aiff", aiffFile (1, frames, 20, aiff20.second), "", aiff20.first},
        {"frames-2^31.aiff", aiffFile (1, 0x80000000u, 16, aiff16.second),
         "claims 2147483648 samples but holds only 4800", mono16.first},
        {"data-before-fmt.wav", good.substr (0, 12) + good.substr (36) + good.substr (12, 24), "",
         mono16.first},
        {"rate-2^31-1.wav", wavFile (1, 1, 2147483647u, 2, 16, mono16.second), "processed as 2147483647 Hz",
         mono16.first},

        {"packed20.wav", wavFile (1, 2, 48000, 5, 20, std::string (5 * frames, '\1')),
         "holds 20-bit samples packed into frames of 5 bytes for 2 channels, which this tool cannot read"},
        {"valid32-in-24.wav", wavFile (0xfffe, 1, 48000, 3, 24, mono20.second, extensibleIntegers (32)),
         "claims 32 valid bits in samples of 24 bits; the file is damaged"},
        {"float24.wav", wavFile (3, 1, 48000, 3, 24, mono20.second),
         "holds 24-bit floating-point samples, which this tool cannot read"},
        {"channels65535.wav", wavFile (1, 65535, 48000, 2, 16, mono16.second),
         "has 65535 channels; only mono and stereo are accepted"},
        {"fmt-past-end.wav", sized (good, 16, 0xffffff00u),
         "has a 'fmt ' chunk of 4294967040 bytes that runs past the end of the file; the file is damaged"},
        {"list-past-end.wav", wavFile (1, 1, 48000, 2, 16, mono16.second, {}, list),
         "has a 'LIST' chunk of 268435456 bytes that runs past the end of the file; the file is damaged"},
        {"no-data.wav", good.substr (0, 36),
         "has no 'data' chunk, so no audio; the file is cut off or damaged"},
        // JUCE's reader stopped at an empty chunk that it does not know (once refused); libsndfile reads on.
        {"empty-chunk.wav", wavFile (1, 1, 48000, 2, 16, mono16.second, {}, chunk ("JUNK", "")), "",
         mono16.first},
        {"cut-at-data.wav", good.substr (0, 44),
         "holds none of the 4800 samples its header claims; the file is cut off or damaged"},
        {"ssnd-offset-past-end.aiff",
         goodAiff.substr (0, 46) + bytesOf (0xfffffff0u, 4, false) + goodAiff.substr (50),
         "has an 'SSND' chunk of 9608 bytes whose audio would start 4294967280 bytes into it, past its end; "
         "the file is damaged"},
        {"cut-before-ssnd.aiff", goodAiff.substr (0, 38),
         "has no 'SSND' chunk, so no audio; the file is cut off or damaged"},
        // A header never finished (a recorder stopped): a data size of 0 with the audio after it.
        {"data-size-0.wav", sized (good, 40, 0),
         "has a 'data' chunk that claims no audio, yet 9600 bytes follow it: its header was never finished; "
         "the file is damaged"},
        {"rf64-size-0.wav", rf64 (0),
         "has a 'data' chunk that claims no audio, yet 9600 bytes follow it: its header was never finished; "
         "the file is damaged"},
        {"rf64-2^63.wav", rf64 (0x7ffffffffffffff0ull),
         "has an RF64 data size of 9223372036854775792 bytes, more than any file holds; the file is damaged"},
    };
    expectReadOrRefused (cases);
}

// JUCE's readers take every "fmt ", "data", "COMM" and "SSND" chunk they come to, the last one winning, where
// the header walk once stopped at the first: a second format was rendered with the first one's length (12
// bits: silence; 22050 Hz: written at that rate; 32-bit float: peak 1,000,000), a second COMM as other
// channels, the second of two data chunks in place of the first, and an AIFF-C whose FVER ends the reader's
// walk before the SSND from a start it never set (seen: the file's first byte, the header as audio). Each is
// refused with one line that names what it holds twice (or the FVER), as are a frame count of 0 over a full
// SSND (once an empty output) and AIFF-C samples that cannot be read, named by size and type (once "not a
// readable WAV, AIFF or FLAC file"). Chunks after the audio that say nothing twice still render. Before the
// change 12 of the 16 files refused here exited 0 (all but the RF64 file with two ds64 chunks with wrong
// audio or none), one more got "laid out in a way that this tool cannot follow" and the three AIFF-C types
// the generic line.
TEST_F (RenderTool, RefusesAFileWhoseChunksSayTwoThings)
{
    constexpr int frames = 4800;
    const auto mono16 = sine (1, frames, 16, 2), aiff16 = sine (1, frames, 16, 2, false);
    const auto fmt16 = fmtChunk (1, 1, 48000, 2, 16);
    const auto data = chunk ("data", mono16.second);
    const auto comm = commChunk (1, frames, 16);
    const auto ssnd = ssndChunk (aiff16.second);
    const auto ds64 = chunk ("ds64", bytesOf (0xffffffffffffull, 8) + bytesOf (2 * frames, 8) +
                                         bytesOf (frames, 8) + bytesOf (0, 4));
    // Where the chunks of these files start: "fmt " at 12, "data" at 36, whatever follows at 9644; "COMM" at
    // 12, "SSND" at 38, whatever follows at 9654.
    const juce::String twoFormats =
        "holds two 'fmt ' chunks (at bytes 12 and 9644), so two descriptions of its "
        "audio; the file is damaged";
    const juce::String twoComms =
        "holds two 'COMM' chunks (at bytes 12 and 9654), so two descriptions of its "
        "audio; the file is damaged";
    const FileCase cases[] = {
        {"fmt-12-bits-after-data.wav", riffFile (fmt16 + data + fmtChunk (1, 1, 48000, 2, 12)), twoFormats},
        {"fmt-22050-hz-after-data.wav", riffFile (fmt16 + data + fmtChunk (1, 1, 22050, 2, 16)), twoFormats},
        {"fmt-float-after-data.wav", riffFile (fmt16 + data + fmtChunk (3, 1, 48000, 4, 32)), twoFormats},
        // A chunk whose name is no text does not end the reader's walk.
        {"fmt-after-nameless-chunk.wav",
         riffFile (fmt16 + data + chunk ("\0\0\0\0", std::string (10, '\0')) + fmtChunk (1, 1, 48000, 2, 12)),
         "holds two 'fmt ' chunks (at bytes 12 and 9662), so two descriptions of its audio; the file is "
         "damaged"},
        {"two-fmt-before-data.wav", riffFile (fmt16 + fmtChunk (1, 1, 22050, 2, 16) + data),
         "holds two 'fmt ' chunks (at bytes 12 and 36), so two descriptions of its audio; the file is "
         "damaged"},
        {"two-data.wav", riffFile (fmt16 + data + chunk ("data", std::string (2 * frames, '\x20'))),
         "holds two 'data' chunks (at bytes 36 and 9644), so two sets of audio; the file is damaged"},
        // The reader takes the first, where a second says other sizes.
        {"two-ds64.wav",
         "RF64" + bytesOf (0xffffffff, 4) + "WAVE" + ds64 + fmt16 + ds64 +
             chunk ("data", mono16.second, true, 0xffffffff),
         "holds two 'ds64' chunks (at bytes 12 and 72), so two sets of sizes; the file is damaged"},
        {"comm-stereo-after-ssnd.aiff", formFile ("AIFF", comm + ssnd + commChunk (2, frames, 16)), twoComms},
        {"comm-8-bits-after-ssnd.aiff", formFile ("AIFF", comm + ssnd + commChunk (1, 2 * frames, 8)),
         twoComms},
        {"two-ssnd.aiff", formFile ("AIFF", comm + ssnd + ssndChunk (std::string (2 * frames, '\x40'))),
         "holds two 'SSND' chunks (at bytes 38 and 9654), so two sets of audio; the file is damaged"},
        {"frames-0.aiff", aiffFile (1, 0, 16, aiff16.second),
         "has a 'COMM' chunk that claims no audio, yet its 'SSND' chunk holds 9600 bytes: its header was "
         "never "
         "finished; the file is damaged"},
        {"frames-0.aifc", aifcFile (1, 0, 16, "NONE", aiff16.second),
         "has a 'COMM' chunk that claims no audio, yet its 'SSND' chunk holds 9600 bytes: its header was "
         "never "
         "finished; the file is damaged"},
        // The reader ends its walk at an FVER of a version it does not know, here before it finds the audio.
        {"fver-unknown-before-ssnd.aifc",
         formFile ("AIFC", commChunk (1, frames, 16, "NONE") +
                               chunk ("FVER", bytesOf (0x12345678, 4, false), false) + ssnd),
         "has an 'FVER' chunk of version 0x12345678, which no AIFF-C file has, before its audio; the file is "
         "damaged"},
        {"fl64.aifc", aifcFile (1, frames / 4, 64, "fl64", aiff16.second),
         "holds 64-bit floating-point samples of type 'fl64', which this tool cannot read"},
        {"in24.aifc", aifcFile (1, frames * 2 / 3, 24, "in24", aiff16.second),
         "holds 24-bit samples of type 'in24', which this tool cannot read"},
        {"ulaw.aifc", aifcFile (1, frames, 16, "ulaw", aiff16.second),
         "holds 16-bit samples of type 'ulaw', which this tool cannot read"},

        // Nothing said twice: a chunk after the audio, bytes that are no chunk after it, AIFF-C of integers.
        {"list-after-data.wav",
         riffFile (fmt16 + data + chunk ("LIST", "INFOISFT" + bytesOf (4, 4) + "tool")), "", mono16.first},
        {"junk-after-data.wav", riffFile (fmt16 + data) + std::string ("TAG!\xff\xff\xff\xff", 8), "",
         mono16.first},
        {"none.aifc", aifcFile (1, frames, 16, "NONE", aiff16.second), "", aiff16.first},
    };
    expectReadOrRefused (cases);
}

// Files that JUCE's readers misread, read now as libsndfile (most audio software's decoder) reads them. An
// AIFF whose FORM size covers only the chunks before its SSND (a writer that never patched it) once gave its
// header bytes as audio; a LIST 'adtl' of sub-chunks that claim 4 GB each, after the audio, once took a read
// to the end of the file for each (80,000 of them: 11 GB). Rates that no audio has, no channels and a sample
// type of someone's own once got "is not a readable WAV, AIFF or FLAC file": each is named in one line. An
// AIFF at 1 Hz, once refused, renders as a WAV at 1 Hz does, with the rate's warning.
TEST_F (RenderTool, ReadsAsLibsndfileDoesAndNamesWhatItRefuses)
{
    constexpr int frames = 4800;
    const auto mono16 = sine (1, frames, 16, 2), aiff16 = sine (1, frames, 16, 2, false);
    const auto fmt16 = fmtChunk (1, 1, 48000, 2, 16);
    const auto data = chunk ("data", mono16.second);
    // A FORM whose size ends before the SSND chunk.
    const auto formBeforeSsnd = [] (const char* type, const std::string& before, const std::string& after)
    { return "FORM" + bytesOf (4 + before.size(), 4, false) + type + before + after; };
    // An AIFF file whose COMM chunk gives the rate as these 10 bytes (an 80-bit number).
    const auto aiffAtRate = [&] (const std::string& rate)
    {
        return formFile (
            "AIFF",
            chunk ("COMM", bytesOf (1, 2, false) + bytesOf (frames, 4, false) + bytesOf (16, 2, false) + rate,
                   false) +
                ssndChunk (aiff16.second));
    };
    std::string adtl = "adtl";
    for (int i = 0; i < 20000; ++i)
        adtl += "labl" + bytesOf (0xffffffff, 4);
    auto ownGuid = extensibleIntegers (16);
    ownGuid.back() = '\x72';
    juce::AudioBuffer<float> first952 (1, 952);
    first952.copyFrom (0, 0, aiff16.first, 0, 0, 952);

    const FileCase cases[] = {
        {"form-size-before-ssnd.aiff",
         formBeforeSsnd ("AIFF", commChunk (1, frames, 16), ssndChunk (aiff16.second)), "", aiff16.first},
        {"form-size-before-ssnd.aifc",
         formBeforeSsnd ("AIFC",
                         chunk ("FVER", bytesOf (0xa2805140, 4, false), false) +
                             commChunk (1, frames, 16, "NONE"),
                         ssndChunk (aiff16.second)),
         "", aiff16.first},
        {"adtl-of-4-gb-chunks.wav", riffFile (fmt16 + data + chunk ("LIST", adtl)), "", mono16.first},
        {"rate-1.aiff", aiffAtRate (std::string ("\x3f\xff\x80\0\0\0\0\0\0\0", 10)), "sample rate of 1 Hz",
         aiff16.first},

        // libsndfile takes an AIFF rate below 1 Hz as 1 Hz.
        {"rate-0.5.aiff", aiffAtRate (std::string ("\x3f\xfe\x80\0\0\0\0\0\0\0", 10)),
         "has chunks that give its sample rate two ways: 0.5 Hz as this tool walks them, 1 Hz as libsndfile "
         "reads them; the file is damaged"},
        {"rate-0.wav", wavFile (1, 1, 0, 2, 16, mono16.second),
         "has no valid sample rate (its header gives 0 Hz)"},
        {"rate-0.aiff", aiffAtRate (std::string (10, '\0')),
         "has no valid sample rate (its header gives 0 Hz)"},
        {"rate-negative.aiff", aiffAtRate (std::string ("\xc0\x0e\xbb\x80\0\0\0\0\0\0", 10)),
         "has no valid sample rate (its header gives -48000 Hz)"},
        {"rate-0.00001.aiff", aiffAtRate (extendedBytes (0.00001)),
         "has chunks that give its sample rate two ways: 0.00001 Hz as this tool walks them, 1 Hz as "
         "libsndfile reads them"},
        {"rate-minus-0.00001.aiff", aiffAtRate (extendedBytes (-0.00001)),
         "has no valid sample rate (its header gives -0.00001 Hz)"},
        {"rate-1e-300.aiff", aiffAtRate (extendedBytes (1e-300)),
         "has chunks that give its sample rate two ways: between 0 and 0.000000001 Hz as this tool walks "
         "them"},
        {"rate-1e12.aiff", aiffAtRate (extendedBytes (1e12)),
         "has chunks that give its sample rate two ways: 1000000000000 Hz as this tool walks them, 800000000 "
         "Hz "
         "as libsndfile reads them"},
        {"rate-1e300.aiff", aiffAtRate (extendedBytes (1e300)),
         "has chunks that give its sample rate two ways: more than 1000000000000000 Hz as this tool walks "
         "them"},
        {"rate-inf.aiff", aiffAtRate (std::string ("\x7f\xff\x80\0\0\0\0\0\0\0", 10)),
         "has no valid sample rate (its header gives an infinite rate)"},
        {"rate-nan.aiff", aiffAtRate (std::string ("\x7f\xff\xc0\0\0\0\0\0\0\0", 10)),
         "has no valid sample rate (its header gives not a number (NaN))"},
        // Beyond a double's range, an 80-bit rate is still named by the bounds it lies beyond (it was "0 Hz"
        // and "an infinite rate").
        {"rate-below-any-double.aiff", aiffAtRate (std::string ("\0\x01\x80\0\0\0\0\0\0\0", 10)),
         "has chunks that give its sample rate two ways: between 0 and 0.000000001 Hz as this tool walks "
         "them, 1 Hz as libsndfile reads them; the file is damaged"},
        {"rate-smallest-denormal.aiff", aiffAtRate (std::string ("\0\0\0\0\0\0\0\0\0\x01", 10)),
         "has chunks that give its sample rate two ways: between 0 and 0.000000001 Hz as this tool walks "
         "them, 1 Hz as libsndfile reads them; the file is damaged"},
        {"rate-above-any-double.aiff",
         aiffAtRate (std::string ("\x7f\xfe\xff\xff\xff\xff\xff\xff\xff\xff", 10)),
         "has chunks that give its sample rate two ways: more than 1000000000000000 Hz as this tool walks "
         "them"},
        // Just below a whole number: libsndfile keeps the whole part below it (44159 Hz, as a double would
        // round the rate to 44160 Hz), and so the two agree.
        {"rate-just-below-44160.aiff",
         aiffAtRate (std::string ("\x40\x0e\xac\x7f\xff\xff\xff\xff\xff\xff", 10)),
         "has a sample rate of 44159.9999999999999964 Hz; output file", aiff16.first, 44160.0},
        {"rate-just-below-32768.aiff",
         aiffAtRate (std::string ("\x40\x0e\x7f\xff\xff\xff\xff\xff\xff\xff", 10)),
         "has a sample rate of 32767.9999999999999964 Hz; output file", aiff16.first},
        // Below 8 kHz, though a double makes it 8000 Hz.
        {"rate-just-below-8000.aiff",
         aiffAtRate (std::string ("\x40\x0b\xf9\xff\xff\xff\xff\xff\xff\xff", 10)),
         "has a sample rate of 7999.99999999999999956 Hz, far from the 8000 to 384000 Hz of audio",
         aiff16.first},
        // Below 1 Hz, though a double makes it 1 Hz; and one below 1 Hz not normalised, which libsndfile
        // reads as 0 Hz and does not open (it said only that it "cannot decode it").
        {"rate-just-below-1.aiff", aiffAtRate (std::string ("\x3f\xfe\xff\xff\xff\xff\xff\xff\xff\xff", 10)),
         "has chunks that give its sample rate two ways: 0.999999999999999999946 Hz as this tool walks them, "
         "1 Hz as libsndfile reads them; the file is damaged"},
        {"rate-unnormal-below-1.aiff",
         aiffAtRate (std::string ("\x40\x00\x3d\x0a\x27\x0b\xb5\xa4\x32\xcf", 10)),
         "has no valid sample rate (its header gives 0.953744660792 Hz, below 1 Hz)"},
        // A COMM chunk that claims less than its SSND chunk holds: what it claims, said (libsndfile and sox
        // read the rest; it was left out without a word).
        {"comm-short-of-ssnd.aiff", formFile ("AIFF", commChunk (1, 952, 16) + ssndChunk (aiff16.second)),
         "claims 952 samples but its 'SSND' chunk holds 4800; only the 952 it claims are rendered", first952},
        // A WAV rate field is unsigned, but no reader here takes one above 2^31 - 1 (libsndfile said only
        // that it "cannot decode it").
        {"rate-2147483648.wav", wavFile (1, 1, 0x80000000, 2, 16, mono16.second),
         "has no valid sample rate (its header gives 2147483648 Hz, more than the 2147483647 Hz that this "
         "tool "
         "reads in a WAV file)"},
        {"rate-4294967295.wav", wavFile (1, 1, 0xffffffff, 2, 16, mono16.second),
         "has no valid sample rate (its header gives 4294967295 Hz"},
        {"channels-0.wav", wavFile (1, 0, 48000, 2, 16, mono16.second),
         "has 0 channels; only mono and stereo are accepted"},
        {"own-sub-format.wav", wavFile (0xfffe, 1, 48000, 2, 16, mono16.second, ownGuid),
         "holds 16-bit samples of an unknown WAVE_FORMAT_EXTENSIBLE sub-format (GUID bytes "
         "0100000000001000800000aa00389b72), which this tool cannot read"},
    };
    expectReadOrRefused (cases);
}

// FLAC files that JUCE's reader misreads: stream information that claims 2^32 + 5 samples (it kept 32 of the
// 36 bits: 5 samples rendered, no word) renders what the frames hold and says so; a damaged frame (JUCE
// dropped it and played the rest early, no word) is refused, naming the sample, and nothing is written.
TEST_F (RenderTool, ReadsFlacAsItsFramesHoldOrNamesTheDamage)
{
    const auto input = noise (1, 44100, 11);
    const auto file = write ("in.flac", input, 44100.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto original = bytes;
    auto* byte = static_cast<juce::uint8*> (bytes.getData());
    // The 36-bit total starts at the low 4 bits of byte 21.
    byte[21] = juce::uint8 ((byte[21] & 0xf0) | 0x1);
    for (int i = 22; i < 26; ++i)
        byte[i] = i == 25 ? 5 : 0;
    const auto huge = folder.getChildFile ("total-2^32+5.flac");
    ASSERT_TRUE (huge.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto out = folder.getChildFile ("out.wav");
    juce::String printed;
    ASSERT_EQ (render ({"--set", "bypass=1", huge.getFullPathName(), out.getFullPathName()}, &printed), 0)
        << printed;
    EXPECT_TRUE (printed.contains ("claims 4294967301 samples but holds only 44100")) << printed;
    const auto output = read (out);
    ASSERT_EQ (output.getNumSamples(), 44100);
    EXPECT_LT (maxDifference (input, output), 1e-4f);

    // A byte in the middle of the third frame's audio.
    const auto text = std::string_view (static_cast<const char*> (original.getData()), original.getSize());
    std::vector<size_t> frameStarts;
    for (auto at = text.find ("\xff\xf8", 42); at != std::string_view::npos;
         at = text.find ("\xff\xf8", at + 2))
        frameStarts.push_back (at);
    ASSERT_GE (frameStarts.size(), 5u);
    auto damaged = original;
    static_cast<juce::uint8*> (damaged.getData())[(frameStarts[2] + frameStarts[3]) / 2] ^= 0x5a;
    const auto broken = folder.getChildFile ("damaged.flac");
    ASSERT_TRUE (broken.replaceWithData (damaged.getData(), damaged.getSize()));
    const auto brokenOut = folder.getChildFile ("broken-out.wav");
    EXPECT_EQ (
        render ({"--set", "bypass=1", broken.getFullPathName(), brokenOut.getFullPathName()}, &printed), 2)
        << printed;
    EXPECT_EQ (printed.trim().indexOfChar ('\n'), -1) << printed;
    EXPECT_TRUE (printed.contains ("at sample ")) << printed;
    EXPECT_FALSE (brokenOut.exists());
}

// The edges of the reader, each once refused or misread: AIFF rates that are not whole (refused as damaged
// because libsndfile keeps only their whole part) render at the nearest whole rate and say so, and an AIFF
// output keeps them (it was written at the nearest whole rate); a FLAC stream behind two or three ID3v2
// tags (libFLAC stopped at the second: "holds none of the 4800 samples"), or one whose size has a stray high
// bit, or whose stream information gives no length (warned "claims 9223372036854775807 samples"), renders
// without a word; without a length, a last frame cut off is warned of and a first one refused (both passed
// without a word); a later stream information block that disagrees with the first (rendered at its rate,
// exit 0, when a block that agreed came between) is refused, as is Ogg FLAC; a frame that libFLAC cannot
// parse is named in words (once by libFLAC's enum); a FLAC output at a rate its frames cannot name is
// refused before rendering in one line (once "cannot write output file", no reason, after the render); a
// WAV with a 'fmt ' and a 'data' nested in its 'LIST' 'adtl' (libsndfile: "SF_INFO struct incomplete") is
// read as its top-level chunks say; a FLAC comment block that claims billions of comments renders where
// another block follows its count, and is named where libsndfile stops at it (once "cannot decode it");
// another format is named in English, and a chunk name that is not text in hexadecimal (once '?? ?').
TEST_F (RenderTool, ReadsTheEdgesOfEachFormatOrRefusesThemInItsOwnWords)
{
    constexpr int frames = 4800;
    const auto mono16 = sine (1, frames, 16, 2), aiff16 = sine (1, frames, 16, 2, false);
    const auto fmt16 = fmtChunk (1, 1, 48000, 2, 16);

    // An AIFF file whose COMM chunk gives the rate as these 10 bytes, or as the number.
    const auto aiffAtRateBytes = [&] (const std::string& rate)
    {
        return formFile (
            "AIFF",
            chunk ("COMM", bytesOf (1, 2, false) + bytesOf (frames, 4, false) + bytesOf (16, 2, false) + rate,
                   false) +
                ssndChunk (aiff16.second));
    };
    const auto aiffAtRate = [&] (double rate) { return aiffAtRateBytes (extendedBytes (rate)); };
    // Rates of more digits than a double holds: the classic 22254.5454... Hz as Macintosh files give it, and
    // 65535.4 Hz to the 80-bit number's last bit.
    const std::string classicRate ("\x40\x0d\xad\xdd\x17\x45\xd1\x74\x5d\x17", 10),
        finestRate ("\x40\x0e\xff\xff\x66\x66\x66\x66\x66\x66", 10);

    // A FLAC file of the same sine (as libsndfile reads it), its stream information (the first metadata
    // block) and its frames.
    std::string flac;
    juce::AudioBuffer<float> flacAudio;
    {
        const auto source = write ("source.flac", mono16.first, 44100.0, 16);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (source.loadFileAsData (bytes));
        flac = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
        flacAudio = read (source);
        source.deleteFile();
    }
    ASSERT_EQ (flac.substr (0, 4), "fLaC");
    size_t framesAt = 4;
    for (bool last = false; !last && framesAt + 4 <= flac.size();)
    {
        last = (flac[framesAt] & 0x80) != 0;
        framesAt += 4 + ((size_t (juce::uint8 (flac[framesAt + 1])) << 16) |
                         (size_t (juce::uint8 (flac[framesAt + 2])) << 8) | juce::uint8 (flac[framesAt + 3]));
    }
    ASSERT_LT (framesAt, flac.size());
    const auto info = flac.substr (4, 4 + 34);
    // Stream information with the rate of 20 bits at body bytes 10 to 12, or a total of 0 (36 bits, 13 to
    // 17).
    const auto atRate = [] (std::string block, unsigned rate)
    {
        block[4 + 10] = char (rate >> 12);
        block[4 + 11] = char (rate >> 4);
        block[4 + 12] = char (((rate & 0xf) << 4) | (juce::uint8 (block[4 + 12]) & 0x0f));
        return block;
    };
    juce::AudioBuffer<float> constant (1, frames);
    for (int i = 0; i < frames; ++i)
        constant.setSample (0, i, 30000.0f / 32768.0f);
    auto noTotal = flac;
    noTotal[8 + 13] = char (noTotal[8 + 13] & 0xf0);
    noTotal.replace (8 + 14, 4, std::string (4, '\0'));
    // More stream information blocks after the first, the first no longer the last block.
    const auto withMore = [&] (const std::vector<std::string>& more)
    {
        auto blocks = "fLaC" + info;
        for (const auto& block : more)
        {
            blocks[blocks.size() - block.size()] &= 0x7f;
            blocks += char ((block[0] & 0x7f) | (info[0] & 0x80)) + block.substr (1);
        }
        return blocks + flac.substr (8 + 34);
    };
    const auto withSecond = [&] (const std::string& second) { return withMore ({second}); };
    // The total of 36 bits at body bytes 13 to 17.
    const auto withTotal = [] (std::string block, juce::uint64 total)
    {
        block[4 + 13] = char ((juce::uint8 (block[4 + 13]) & 0xf0) | (total >> 32));
        block.replace (4 + 14, 4, bytesOf (total & 0xffffffff, 4, false));
        return block;
    };
    const auto stereoInfo = info.substr (0, 4 + 12) + char (info[4 + 12] | 0x02) + info.substr (4 + 13);
    // A tag's size is four bytes of 7 bits; a tagger may set a stray high bit, which readers ignore.
    const auto id3 = [] (size_t bodyBytes, bool strayBit = false)
    {
        return std::string ("ID3\x03\0\0\0\0", 8) + bytesOf (bodyBytes | (strayBit ? 0x80 : 0), 2, false) +
               std::string (bodyBytes, '\0');
    };
    // The frames, and the size of a frame's header: sync and codes, the frame number in UTF-8's manner,
    // a block size or rate of its own where the codes say so, and a checksum.
    std::vector<size_t> frameStarts;
    for (auto at = flac.find ("\xff\xf8", framesAt); at != std::string::npos;
         at = flac.find ("\xff\xf8", at + 2))
        frameStarts.push_back (at);
    ASSERT_EQ (frameStarts.size(), 2u);
    ASSERT_EQ (frameStarts[0], framesAt);
    const auto headerBytes = [&] (size_t at)
    {
        const auto codes = juce::uint8 (flac[at + 2]), lead = juce::uint8 (flac[at + 4]);
        size_t number = 1; // bytes: as many as the leading byte's leading ones, or one
        while (lead >= 0x80 && number < 7 && (lead & (0x40 >> (number - 1))) != 0)
            ++number;
        const auto block = codes >> 4, rate = codes & 0xf;
        return 4 + number +
               (block == 6   ? 1
                : block == 7 ? 2
                             : 0) +
               (rate == 12                 ? 1
                : rate == 13 || rate == 14 ? 2
                                           : 0) +
               1;
    };
    // The first subframe of the first frame of a type that the format reserves (000010): a frame that
    // libFLAC can parse no further, with audio after it.
    auto reservedType = flac;
    reservedType[framesAt + headerBytes (framesAt)] = '\x04';
    // Of no given length, cut 40 bytes into a frame: the second, or the first.
    const auto cutInSecond = noTotal.substr (0, frameStarts[1] + 40);
    const auto cutInFirst = noTotal.substr (0, frameStarts[0] + 40);
    juce::AudioBuffer<float> firstFrame (1, 4096), first1000 (1, 1000);
    firstFrame.copyFrom (0, 0, flacAudio, 0, 0, 4096);
    first1000.copyFrom (0, 0, flacAudio, 0, 0, 1000);
    // Of no given length, the last frame's sync damaged at its first or second byte.
    auto lastSyncDamaged = noTotal, lastSyncDamagedLater = noTotal;
    lastSyncDamaged[frameStarts[1]] ^= '\xff';
    lastSyncDamagedLater[frameStarts[1] + 1] ^= '\xff';
    const auto afterLastSync = juce::String (juce::int64 (noTotal.size() - frameStarts[1]));
    // The stream information no longer the last block, and nothing after it; a comment block (type 4) that
    // claims 0xFFFFFFF0 comments (a vendor string of 0 bytes, then the count) and holds these, the last
    // block or not; padding (type 1) as the last block, as `flac` writes it.
    const auto notLast = char (info[0] & 0x7f) + info.substr (1);
    const auto manyCommentsBlock = [] (bool last, const std::string& held)
    {
        const auto body = bytesOf (0, 4) + bytesOf (0xfffffff0, 4) + held;
        return char (0x04 | (last ? 0x80 : 0)) + bytesOf (body.size(), 3, false) + body;
    };
    const auto padding = '\x81' + bytesOf (16, 3, false) + std::string (16, '\0');
    // Right after the stream information, with libsndfile's own comment block after it.
    const auto manyComments =
        "fLaC" + notLast + manyCommentsBlock ((info[0] & 0x80) != 0, "") + flac.substr (8 + 34);
    std::vector<std::string> tenInfos (10, info);
    tenInfos.push_back (atRate (info, 22050));
    // The first page of an Ogg stream whose first packet is FLAC's mapping header.
    const auto oggFlac = "OggS" + std::string (1, '\0') + "\x02" + std::string (20, '\0') + "\x01\x33" +
                         std::string ("\x7f"
                                      "FLAC\x01\x00\x00\x01",
                                      9) +
                         flac.substr (0, 42);

    // WAV files at rates that a FLAC file's frames cannot name.
    const auto wavAt = [&] (unsigned rate)
    { return riffFile (fmtChunk (1, 1, rate, 2, 16) + chunk ("data", mono16.second)); };

    const FileCase cases[] = {
        {"classic-mac-rate.aiff", aiffAtRate (22254.545454545),
         "sample rate of 22254.5454545 Hz; output file", aiff16.first, 22255.0},
        {"half-rate.aiff", aiffAtRate (44100.5), "is written at 44101 Hz, the nearest whole rate",
         aiff16.first, 44101.0},
        {"two-id3-tags.flac", id3 (100) + id3 (30) + flac, "", flacAudio, 44100.0},
        {"three-id3-tags.flac", id3 (100) + id3 (30) + id3 (0) + flac, "", flacAudio},
        {"length-not-given.flac", noTotal, "", flacAudio},
        {"same-info-twice.flac", withSecond (info), "", flacAudio},
        {"same-info-three-times.flac", withMore ({info, info}), "", flacAudio},
        {"stray-bit-in-id3-size.flac", id3 (100, true) + id3 (30) + flac, "", flacAudio},
        {"cut-in-second-frame.flac", cutInSecond,
         "ends part way into a FLAC frame (it is cut off or damaged there); only the 4096 samples of the "
         "whole "
         "frames before it are rendered",
         firstFrame},
        {"classic-mac-rate-kept.aiff", aiffAtRateBytes (classicRate), "", aiff16.first, 0.0, "out.aiff"},
        {"finest-rate-kept.aiff", aiffAtRateBytes (finestRate), "", aiff16.first, 0.0, "finest-out.aiff"},
        {"many-comments.flac", manyComments, "", flacAudio},
        {"many-comments-then-padding.flac",
         "fLaC" + notLast + manyCommentsBlock (false, "") + padding + flac.substr (framesAt), "", flacAudio},
        {"padding-and-id3v1-after-frames.flac",
         noTotal + std::string (100, '\0') + "TAG" + std::string (125, 'x'), "", flacAudio},
        {"cut-1-byte-into-last-frame.flac", noTotal.substr (0, frameStarts[1] + 1),
         "ends part way into a FLAC frame (it is cut off or damaged there); only the 4096 samples of the "
         "whole "
         "frames before it are rendered",
         firstFrame},
        {"last-sync-damaged.flac", lastSyncDamaged,
         "ends in " + afterLastSync +
             " bytes that are not a FLAC frame (it is cut off or damaged there); only the 4096 samples of "
             "the "
             "whole frames before it are rendered",
         firstFrame},
        {"last-sync-damaged-later.flac", lastSyncDamagedLater,
         "ends in " + afterLastSync + " bytes that are not", firstFrame},
        {"total-below-frames.flac", "fLaC" + withTotal (info, 1000) + flac.substr (8 + 34),
         "claims 1000 samples but its frames hold 4800; only the 1000 it claims are rendered", first1000},
        {"adtl-fmt-and-data.wav",
         riffFile (fmt16 +
                   chunk ("LIST", "adtl" + fmtChunk (1, 2, 8000, 4, 16) + chunk ("data", "\1\2\3\4")) +
                   chunk ("data", mono16.second)),
         "", mono16.first, 48000.0},

        {"second-info-22050.flac", withSecond (atRate (info, 22050)),
         "has two FLAC stream information blocks (STREAMINFO) that disagree: the first says 1 channel of 16 "
         "bits at 44100 Hz and 4800 samples, the second says 1 channel of 16 bits at 22050 Hz and 4800 "
         "samples; "
         "the "
         "file is damaged"},
        {"second-info-stereo.flac",
         withSecond (info.substr (0, 4 + 12) + char (info[4 + 12] | 0x02) + info.substr (4 + 13)),
         "has two FLAC stream information blocks (STREAMINFO) that disagree: the first says 1 channel of 16 "
         "bits at 44100 Hz and 4800 samples, the second says 2 channels of 16 bits at 44100 Hz and 4800 "
         "samples"},
        {"third-info-22050.flac", withMore ({info, atRate (info, 22050)}),
         "has 3 FLAC stream information blocks (STREAMINFO) that disagree: the first says 1 channel of 16 "
         "bits "
         "at 44100 Hz and 4800 samples, the third says 1 channel of 16 bits at 22050 Hz and 4800 samples; "
         "the "
         "file "
         "is damaged"},
        {"third-info-1000-samples.flac", withMore ({info, withTotal (info, 1000)}),
         "has 3 FLAC stream information blocks (STREAMINFO) that disagree: the first says 1 channel of 16 "
         "bits "
         "at 44100 Hz and 4800 samples, the third says 1 channel of 16 bits at 44100 Hz and 1000 samples"},
        {"fourth-info-stereo.flac", withMore ({info, info, stereoInfo}),
         "has 4 FLAC stream information blocks (STREAMINFO) that disagree: the first says 1 channel of 16 "
         "bits "
         "at 44100 Hz and 4800 samples, the fourth says 2 channels"},
        {"cut-in-first-frame.flac", cutInFirst,
         "holds no whole FLAC frame: it ends part way into its first; the file is cut off or damaged"},
        {"cut-1-byte-into-first-frame.flac", noTotal.substr (0, frameStarts[0] + 1),
         "holds no whole FLAC frame: it ends part way into its first; the file is cut off or damaged"},
        // libsndfile stops at a comment block that claims more comments than it holds where it is the last
        // block (as libsndfile writes it), or where comments follow its count (it said only that it "cannot
        // decode it", at sample 0 or before).
        {"many-comments-last.flac", "fLaC" + notLast + manyCommentsBlock (true, "") + flac.substr (framesAt),
         "has a FLAC comment block (VORBIS_COMMENT) that claims 4294967280 comments but holds none, which "
         "libsndfile cannot read past; the file is damaged"},
        {"many-comments-before-one.flac",
         "fLaC" + notLast + manyCommentsBlock (false, bytesOf (3, 4) + "A=B") + padding +
             flac.substr (framesAt),
         "has a FLAC comment block (VORBIS_COMMENT) that claims 4294967280 comments but holds 1, which "
         "libsndfile cannot read past; the file is damaged"},
        {"cut-after-first-metadata-block.flac", "fLaC" + notLast,
         "ends among its FLAC metadata blocks, before any audio; the file is cut off or damaged"},
        {"metadata-block-1-byte-short.flac", noTotal.substr (0, framesAt - 1),
         "ends among its FLAC metadata blocks, before any audio; the file is cut off or damaged"},
        {"twelfth-info-22050.flac", withMore (tenInfos),
         "has 12 FLAC stream information blocks (STREAMINFO) that disagree: the first says 1 channel of 16 "
         "bits at 44100 Hz and 4800 samples, the 12th says 1 channel of 16 bits at 22050 Hz and 4800 "
         "samples; "
         "the file is damaged"},
        {"constant.flac", constantFlac (44100, 4800, 30000), "", constant},
        // A rate of 0 that its frames take from it (libsndfile said only that it "cannot decode it").
        {"rate-0.flac", constantFlac (0, 4800, 30000),
         "has no valid sample rate (its stream information gives 0 Hz)"},
        {"reserved-subframe.flac", reservedType,
         "cannot be decoded at sample 0 (libFLAC: a frame that uses codes the format reserves), and audio "
         "follows"},
        {"rate-96001.wav", wavAt (96001),
         "cannot be written at 96001 Hz: this tool writes FLAC's streamable subset, which holds a rate above "
         "65535 Hz only in steps of 10 Hz, and none above 655350 Hz; a .wav output takes it",
         std::nullopt, 0.0, "out.flac"},
        {"rate-65537.wav", wavAt (65537),
         "cannot be written at 65537 Hz: this tool writes FLAC's streamable subset", std::nullopt, 0.0,
         "out.flac"},
        {"rate-96000.5.aiff", aiffAtRate (96000.5),
         "cannot be written at 96001 Hz, the nearest whole rate to the input's 96000.5 Hz: this tool writes "
         "FLAC's",
         std::nullopt, 0.0, "out.flac"},
        {"rate-1000000.5.aiff", aiffAtRate (1000000.5),
         "cannot be written at 1000001 Hz, the nearest whole rate to the input's 1000000.5 Hz", std::nullopt,
         0.0, "out.flac"},
        {"ogg.flac", oggFlac, "is FLAC in an Ogg container, which this tool does not read"},
        {"sun.wav",
         ".snd" + bytesOf (24, 4, false) + bytesOf (2 * frames, 4, false) + bytesOf (3, 4, false) +
             bytesOf (48000, 4, false) + bytesOf (1, 4, false) + std::string (2 * frames, '\1'),
         "is a Sun/NeXT AU file, not WAV, AIFF or FLAC"},
        {"unprintable-chunk.wav",
         riffFile (fmt16 + chunk ("\x8a\x8b \x99", "", true, 0x10000000) + chunk ("data", mono16.second)),
         "has a 0x8a8b2099 chunk of 268435456 bytes that runs past the end of the file; the file is damaged"},
        {"unprintable-type.aifc", aifcFile (1, frames, 16, "\x01\x02\x03\x04", aiff16.second),
         "holds 16-bit samples of type 0x01020304, which this tool cannot read"},
    };
    expectReadOrRefused (cases);

    // An AIFF output keeps the input's rate (libsndfile reads only its whole part): the very 80-bit number.
    const auto rateBytes = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto comm = text.find ("COMM");
        return comm == std::string::npos || comm + 26 > text.size() ? std::string()
                                                                    : text.substr (comm + 16, 10);
    };
    EXPECT_EQ (rateBytes (folder.getChildFile ("out.aiff")), classicRate);
    EXPECT_EQ (rateBytes (folder.getChildFile ("finest-out.aiff")), finestRate);

    // Stream information that gives no length, and no frames: nothing claimed, nothing rendered, no word.
    const auto empty = folder.getChildFile ("empty.flac");
    ASSERT_TRUE (empty.replaceWithData (noTotal.data(), framesAt));
    const auto out = folder.getChildFile ("empty-out.wav");
    juce::String printed;
    EXPECT_EQ (render ({"--set", "bypass=1", empty.getFullPathName(), out.getFullPathName()}, &printed), 0)
        << printed;
    EXPECT_EQ (printed, "");
    juce::String whyNot;
    const auto reader = SoundFileReader::open (out, whyNot);
    ASSERT_NE (reader, nullptr) << whyNot;
    EXPECT_EQ (reader->frames(), 0);
}

// What a pipe carries (`... | quellar2-render -`, `<(...)`) is read as the file it is. A length that its
// writer knew is a claim, as in a file (a cut WAV, AIFF or FLAC that gives its total rendered 2,400 of 4,800
// samples without a word); a placeholder that a writer gives where it cannot know the length (0 and all ones,
// as ffmpeg writes them; sox's 0x7ffff000 bytes, cut to whole frames, and its 0x7f000000 bytes' worth of AIFF
// frames) is none: what arrived is rendered without a word (ffmpeg's AIFF was refused as damaged). A 0 is a
// placeholder only where the outer size (RIFF, FORM, RF64's) is one too, and the audio chunk's own where it
// is a second length (RF64's, AIFF's), as ffmpeg and flac write them; where any size was known, a 0 is a
// claim, judged through a pipe as in a file. A file on disk keeps its rules: ffmpeg's AIFF as a file is
// refused.
TEST_F (RenderTool, ReadsAPipeAsWhatArrived)
{
    constexpr int frames = 4800;
    const auto mono16 = sine (1, frames, 16, 2), aiff16 = sine (1, frames, 16, 2, false),
               stereo24 = sine (2, frames, 24, 3);
    const auto fmt16 = fmtChunk (1, 1, 48000, 2, 16);
    // A number's bytes put in place of those at `at`.
    const auto with = [] (std::string bytes, size_t at, juce::uint64 value, bool littleEndian = true)
    { return bytes.replace (at, 4, bytesOf (value, 4, littleEndian)); };
    const auto wav = wavFile (1, 1, 48000, 2, 16, mono16.second);
    const auto wavDataSize = wav.find ("data") + 4;
    const auto aiff = aiffFile (1, frames, 16, aiff16.second);
    const auto commFrames = aiff.find ("COMM") + 10, ssndSize = aiff.find ("SSND") + 4;
    // An AIFF file whose FORM and SSND sizes and COMM frame count are all `value` (ffmpeg: 0).
    const auto aiffSized = [&] (juce::uint64 form, juce::uint64 count, juce::uint64 ssnd)
    { return with (with (with (aiff, 4, form, false), commFrames, count, false), ssndSize, ssnd, false); };
    const auto withInfo = riffFile (fmt16 + chunk ("LIST", "INFOISFT" + bytesOf (14, 4) + "Lavf59.27.100") +
                                    chunk ("data", mono16.second));
    const auto ffmpegWav = with (with (withInfo, 4, 0xffffffff), withInfo.find ("data") + 4, 0xffffffff);
    const auto stereoWav = wavFile (1, 2, 48000, 6, 24, stereo24.second);
    const auto rf64 = "RF64" + bytesOf (0xffffffff, 4) + "WAVE" +
                      chunk ("ds64", bytesOf (~juce::uint64 (0), 8) + bytesOf (~juce::uint64 (0), 8) +
                                         bytesOf (0, 8) + bytesOf (0, 4)) +
                      fmt16 + "data" + bytesOf (0xffffffff, 4) + mono16.second;
    juce::AudioBuffer<float> half (1, frames / 2), firstFlacFrame (1, 4096);
    half.copyFrom (0, 0, mono16.first, 0, 0, frames / 2);
    const auto source = write ("source.flac", mono16.first, 44100.0, 16);
    juce::MemoryBlock flacBytes;
    ASSERT_TRUE (source.loadFileAsData (flacBytes));
    const std::string flac (static_cast<const char*> (flacBytes.getData()), flacBytes.getSize());
    const auto flacAudio = read (source);
    source.deleteFile();
    firstFlacFrame.copyFrom (0, 0, flacAudio, 0, 0, 4096);
    const auto secondFlacFrame = flac.find ("\xff\xf8", flac.find ("\xff\xf8") + 2);
    ASSERT_NE (secondFlacFrame, std::string::npos);
    auto flacNoTotal = flac;
    flacNoTotal[8 + 13] = char (flacNoTotal[8 + 13] & 0xf0);
    flacNoTotal.replace (8 + 14, 4, std::string (4, '\0'));
    // `flac -d -c --force-rf64-format` of a stream of no total: every size in "ds64" 0, the others all ones.
    const auto flacRf64 = "RF64" + bytesOf (0xffffffff, 4) + "WAVE" + chunk ("ds64", std::string (28, '\0')) +
                          fmt16 + "data" + bytesOf (0xffffffff, 4) + mono16.second;

    // An empty take with a chunk after its audio chunk, its outer size counting that chunk.
    const juce::AudioBuffer<float> empty (1, 0);
    const auto title = chunk ("LIST", "INFOINAM" + bytesOf (7, 4) + "Take 1\0");
    const auto titledTake = riffFile (fmt16 + chunk ("data", "") + title);
    const auto taggedTake =
        riffFile (fmt16 + chunk ("data", "") + chunk ("id3 ", "ID3\x04" + std::string (6, '\0')));
    const auto titledRf64 = "RF64" + bytesOf (0xffffffff, 4) + "WAVE" +
                            chunk ("ds64", bytesOf (4 + 36 + fmt16.size() + 8 + title.size(), 8) +
                                               bytesOf (0, 8) + bytesOf (0, 8) + bytesOf (0, 4)) +
                            fmt16 + chunk ("data", "") + title;
    const auto annotatedTake =
        formFile ("AIFF", commChunk (1, 0, 16) + ssndChunk ("") + chunk ("ANNO", "recorded by hand", false));
    const auto namedTake =
        formFile ("AIFF", commChunk (1, 0, 16) + ssndChunk ("") + chunk ("NAME", "Take 1", false));
    // A data size of 0 over audio, and a title after it, the outer size counting both: a header never
    // finished, refused as a file and through a pipe alike (a pipe rendered the title's bytes as audio).
    const auto unfinished =
        riffFile (fmt16 + "data" + bytesOf (0, 4) + mono16.second.substr (0, 2000) + title);
    const auto unfinishedRefusal = "has a 'data' chunk that claims no audio, yet " +
                                   juce::String (2000 + title.size()) +
                                   " bytes follow it: its header was never finished; the file is damaged";
    // An outer size and a count unknown, but the audio chunk's own size known (no writer into a pipe knows
    // it and not the others), a title after the audio: its size was known, so the others are claims too,
    // judged through a pipe as in a file (a pipe rendered the title's bytes as audio, without a word).
    const auto sizedAiff = aiffSized (0, 0, 8 + 2 * frames) + chunk ("NAME", "Take 1", false);
    const auto sizedAiffRefusal = "has a 'COMM' chunk that claims no audio, yet its 'SSND' chunk holds " +
                                  juce::String (2 * frames) +
                                  " bytes: its header was never finished; the file is damaged";
    const auto sizedRf64 = "RF64" + bytesOf (0xffffffff, 4) + "WAVE" +
                           chunk ("ds64", bytesOf (~juce::uint64 (0), 8) + bytesOf (~juce::uint64 (0), 8) +
                                              bytesOf (0, 8) + bytesOf (0, 4)) +
                           fmt16 + chunk ("data", mono16.second) + title;
    const auto sizedRf64Refusal =
        "has an RF64 data size of 18446744073709551615 bytes, more than any file holds; the file is damaged";

    using F = Feed;
    const FileCase cases[] = {
        {"sox.wav", with (wav, wavDataSize, 0x7ffff000), "", mono16.first, 48000.0, "out.wav",
         F::standardInput},
        {"sox-named.wav", with (wav, wavDataSize, 0x7ffff000), "", mono16.first, 48000.0, "out.wav",
         F::namedPipe},
        {"sox-stereo-24.wav", with (stereoWav, stereoWav.find ("data") + 4, 0x7ffff000 / 6 * 6), "",
         stereo24.first, 48000.0, "out.wav", F::standardInput},
        {"ffmpeg.wav", ffmpegWav, "", mono16.first, 48000.0, "out.wav", F::standardInput},
        {"zero-sizes.wav", with (with (wav, 4, 0), wavDataSize, 0), "", mono16.first, 48000.0, "out.wav",
         F::standardInput},
        {"rf64-all-ones.wav", rf64, "", mono16.first, 48000.0, "out.wav", F::standardInput},
        {"ffmpeg.aiff", aiffSized (0, 0, 0), "", aiff16.first, 48000.0, "out.wav", F::standardInput},
        {"ffmpeg-named.aiff", aiffSized (0, 0, 0), "", aiff16.first, 48000.0, "out.wav", F::namedPipe},
        {"sox.aiff", aiffSized (0x7f000000 + 46, 0x7f000000 / 2, 0x7f000008), "", aiff16.first, 48000.0,
         "out.wav", F::standardInput},
        {"all-ones.aiff", aiffSized (0xffffffff, 0xffffffff, 0xffffffff), "", aiff16.first, 48000.0,
         "out.wav", F::standardInput},
        {"no-total.flac", flacNoTotal, "", flacAudio, 44100.0, "out.wav", F::standardInput},

        {"cut.wav", wav.substr (0, wav.size() - frames), "claims 4800 samples but holds only 2400", half,
         48000.0, "out.wav", F::standardInput},
        {"cut-named.aiff", aiff.substr (0, aiff.size() - frames), "claims 4800 samples but holds only 2400",
         half, 48000.0, "out.wav", F::namedPipe},
        {"cut.flac", flac.substr (0, secondFlacFrame + 40), "claims 4800 samples but holds only 4096",
         firstFlacFrame, 44100.0, "out.wav", F::standardInput},
        {"ffmpeg-file.aiff", aiffSized (0, 0, 0),
         "has an 'SSND' chunk of 0 bytes whose audio would start 0 bytes into it, past its end; the file is "
         "damaged"},
        {"flac.aiff", aiffSized (0, 0, 8), "", aiff16.first, 48000.0, "out.wav", F::standardInput},
        {"flac-rf64.wav", flacRf64, "", mono16.first, 48000.0, "out.wav", F::standardInput},

        // Real zeros: where the outer size was known, a length of 0 is a claim, through a pipe as in a file
        // (the bytes after it were rendered as audio: a title's as 5 to 11 frames of noise).
        {"titled-take.wav", titledTake, "", empty, 48000.0, "out.wav", F::file},
        {"titled-take-piped.wav", titledTake, "", empty, 48000.0, "out.wav", F::standardInput},
        {"titled-take-named.wav", titledTake, "", empty, 48000.0, "out.wav", F::namedPipe},
        {"tagged-take.wav", taggedTake, "", empty, 48000.0, "out.wav", F::file},
        {"tagged-take-piped.wav", taggedTake, "", empty, 48000.0, "out.wav", F::standardInput},
        {"unfinished.wav", unfinished, unfinishedRefusal},
        {"unfinished-piped.wav", unfinished, unfinishedRefusal, std::nullopt, 0.0, "out.wav",
         F::standardInput},
        {"titled-take-rf64.wav", titledRf64, "", empty, 48000.0, "out.wav", F::file},
        {"titled-take-rf64-piped.wav", titledRf64, "", empty, 48000.0, "out.wav", F::standardInput},
        {"annotated-take.aiff", annotatedTake, "", empty, 48000.0, "out.wav", F::file},
        {"annotated-take-piped.aiff", annotatedTake, "", empty, 48000.0, "out.wav", F::standardInput},
        {"named-take-piped.aiff", namedTake, "", empty, 48000.0, "out.wav", F::namedPipe},
        {"sized-ssnd.aiff", sizedAiff, sizedAiffRefusal},
        {"sized-ssnd-piped.aiff", sizedAiff, sizedAiffRefusal, std::nullopt, 0.0, "out.wav",
         F::standardInput},
        {"sized-ssnd-named.aiff", sizedAiff, sizedAiffRefusal, std::nullopt, 0.0, "out.wav", F::namedPipe},
        {"sized-data-rf64.wav", sizedRf64, sizedRf64Refusal},
        {"sized-data-rf64-piped.wav", sizedRf64, sizedRf64Refusal, std::nullopt, 0.0, "out.wav",
         F::standardInput},
    };
    expectReadOrRefused (cases);
}

// How the standard-input tests give the tool its standard input: a file, `in.wav` (one WAV) or `two.wav`
// (in.wav and then a second WAV, `other.wav`), opened at an offset; none (closed); the bytes of in.wav
// through an anonymous pipe or a socket of a pair; or a descriptor of the test's (a device).
struct StandardInputCase
{
    enum class Source
    {
        file,   // in.wav, or two.wav at `offset`
        closed, // none: closed
        pipe,   // in.wav's bytes, through an anonymous pipe
        socket, // the same through a socket of a pair
        device  // `descriptor`
    };
    const char* what;
    juce::String input;
    Source source;
    juce::int64 offset = 0;
    const juce::AudioBuffer<float>* rendered = nullptr; // else refused
    juce::String refusal = {};
    int descriptor = -1;
    // The tool runs with TMPDIR set to this, in `launch`'s working folder (as its user, and from its copy of
    // the tool, where given), writing there.
    std::optional<std::string> temporaryFolder = std::nullopt;
    Launch launch = {};
};

class RenderStandardInput : public RenderTool
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        in = write ("in.wav", first, 48000.0, 16);
        other = write ("other.wav", second, 44100.0, 24);
        juce::MemoryBlock inBlock, otherBlock;
        ASSERT_TRUE (in.loadFileAsData (inBlock) && other.loadFileAsData (otherBlock));
        inBytes.assign (static_cast<const char*> (inBlock.getData()), inBlock.getSize());
        otherBytes.assign (static_cast<const char*> (otherBlock.getData()), otherBlock.getSize());
    }

    // two.wav: in.wav and then `rest`.
    juce::File two (const std::string& rest)
    {
        const auto bytes = inBytes + rest;
        const auto file = folder.getChildFile ("two.wav");
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    // Each case renders what `rendered` holds without a word, or is refused with its one line and no output.
    void expect (const std::vector<StandardInputCase>& cases, const std::string& rest)
    {
        using Source = StandardInputCase::Source;
        const auto twoFiles = two (rest);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            Launch launch = c.launch;
            std::optional<PipeFeed> feed;
            int socketEnds[2] = {-1, -1};
            std::thread socketWriter;
            if (c.source == Source::file)
                launch.standardInput = (c.offset == 0 ? in : twoFiles).getFullPathName().toStdString();
            if (c.source == Source::closed)
                launch.closedDescriptors = {0};
            if (c.source == Source::pipe)
            {
                feed.emplace (inBytes);
                launch.standardInputDescriptor = feed->readingEnd();
            }
            if (c.source == Source::socket)
            {
                ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds), 0);
                launch.standardInputDescriptor = socketEnds[1];
                socketWriter = std::thread (
                    [&]
                    {
                        ::send (socketEnds[0], inBytes.data(), inBytes.size(), MSG_NOSIGNAL);
                        ::shutdown (socketEnds[0], SHUT_WR);
                    });
            }
            if (c.source == Source::device)
                launch.standardInputDescriptor = c.descriptor;
            if (c.temporaryFolder)
                launch.environment = {{"TMPDIR", *c.temporaryFolder}};
            // An offset of the file's own: the descriptor that the tool is given stands there.
            std::optional<int> positioned;
            if (c.offset > 0)
            {
                positioned = ::open (launch.standardInput.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ (::lseek (*positioned, c.offset, SEEK_SET), c.offset);
                launch.standardInput.clear();
                launch.standardInputDescriptor = *positioned;
            }
            const auto output = (launch.workingFolder.empty() ? folder : juce::File (launch.workingFolder))
                                    .getChildFile ("out.wav");
            output.deleteFile();
            juce::String printed;
            const int status =
                render ({"--set", "bypass=1", c.input, output.getFullPathName()}, &printed, {}, launch);
            feed.reset();
            if (socketWriter.joinable())
                socketWriter.join();
            for (const int end : socketEnds)
                if (end >= 0)
                    ::close (end);
            if (positioned)
                ::close (*positioned);
            if (c.rendered != nullptr)
            {
                EXPECT_EQ (status, 0) << printed;
                EXPECT_EQ (printed, "");
                const auto audio = read (output);
                EXPECT_EQ (audio.getNumSamples(), c.rendered->getNumSamples());
                EXPECT_LT (maxDifference (*c.rendered, audio), 1e-4f);
            }
            else
            {
                EXPECT_EQ (status, 2);
                EXPECT_EQ (printed, "quellar2-render: " + c.refusal + "\n");
                EXPECT_FALSE (output.exists());
            }
        }
    }

    const juce::AudioBuffer<float> first = noise (1, 4800, 22), second = noise (2, 2400, 23);
    juce::File in, other;
    std::string inBytes, otherBytes;
};

// The standard input as sox and flac read it, under any of its names ("-", /dev/stdin, /proc/self/fd/0): a
// file redirected into it is read from where it stands (the first WAV was rendered, not the second), its
// lengths judged as a file's; a pipe or a socket handed over by a program is read as it comes (a socket was
// "a folder"); one that cannot give audio (closed) is refused at once.
TEST_F (RenderStandardInput, ReadsTheStandardInputWhereItStands)
{
    using Source = StandardInputCase::Source;
    expect (
        {
            {"a redirected file", "-", Source::file, 0, &first},
            {"a redirected file past its first WAV", "-", Source::file, in.getSize(), &second},
            {"/dev/stdin past its first WAV", "/dev/stdin", Source::file, in.getSize(), &second},
            {"/proc/self/fd/0 past its first WAV", "/proc/self/fd/0", Source::file, in.getSize(), &second},
            {"a pipe", "-", Source::pipe, 0, &first},
            {"a socket", "-", Source::socket, 0, &first},
            {"/dev/fd/0 a socket", "/dev/fd/0", Source::socket, 0, &first},
            {"closed", "-", Source::closed, 0, nullptr, "input '-' is the standard input, which is closed"},
            {"/dev/stdin closed", "/dev/stdin", Source::closed, 0, nullptr,
             "input '/dev/stdin' is the standard input, which is closed"},
            {"/proc/self/fd/0 closed", "/proc/self/fd/0", Source::closed, 0, nullptr,
             "input '/proc/self/fd/0' is the standard input, which is closed"},
        },
        otherBytes);

    // The rest of a redirected file is a file: sizes of 0 there are claims, not placeholders (they were
    // settled as a pipe's, and the second WAV's audio rendered without a word).
    auto zeroSizes = otherBytes;
    const auto data = zeroSizes.find ("data");
    ASSERT_NE (data, std::string::npos);
    zeroSizes.replace (4, 4, std::string (4, '\0')).replace (data + 4, 4, std::string (4, '\0'));
    const auto audioBytes = juce::String (juce::int64 (zeroSizes.size() - data - 8));
    const auto claimsNone = "has a 'data' chunk that claims no audio, yet " + audioBytes +
                            " bytes follow it: its header was never finished; the file is damaged";
    expect ({{"a redirected file past its first WAV, the second's sizes 0", "-", Source::file, in.getSize(),
              nullptr, "input file '-' " + claimsNone}},
            zeroSizes);
}

// A device on the standard input that gives zeros for ever, as /dev/zero does, is refused at once. It is
// made in the scratch folder, which must allow devices.
TEST_F (RenderStandardInput, RefusesADeviceAsTheStandardInput)
{
    const auto zero = folder.getChildFile ("zero");
    if (::mknod (zero.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 5)) != 0)
        GTEST_SKIP() << "no device can be made in the scratch folder (" << std::strerror (errno) << ")";
    const int zeroDevice = ::open (zero.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (zeroDevice < 0)
        GTEST_SKIP() << "the scratch folder allows no devices (" << std::strerror (errno) << ")";
    StandardInputCase device{
        "a device", "-",     StandardInputCase::Source::device,
        0,          nullptr, "input '-' is the standard input, which is a device, not an audio file"};
    device.descriptor = zeroDevice;
    expect ({device}, otherBytes);
    ::close (zeroDevice);
}

// The pipe's copy goes to $TMPDIR, or /tmp where it is unset or empty (an empty one put it in '/'), and a
// folder that is not there is named. A user other than root cannot write in '/': as root, the tool runs as
// nobody, from a copy in a folder that nobody may reach (the build's may lie in a private one).
TEST_F (RenderStandardInput, CopiesAPipeIntoItsTemporaryFolder)
{
    const auto writable = folder.getChildFile ("writable");
    ASSERT_TRUE (writable.createDirectory());
    ::chmod (writable.getFullPathName().toRawUTF8(), 0777);
    Launch launch;
    launch.workingFolder = writable.getFullPathName().toStdString();
    if (::geteuid() == 0)
    {
        const auto copy = writable.getChildFile ("quellar2-render");
        ASSERT_TRUE (tool().copyFileTo (copy) && ::chmod (copy.getFullPathName().toRawUTF8(), 0755) == 0);
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit (::setgid (65534) == 0 && ::setuid (65534) == 0 &&
                             ::access (copy.getFullPathName().toRawUTF8(), X_OK) == 0
                         ? 0
                         : 1);
        int status = 0;
        if (!(pid > 0 && ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) &&
              WEXITSTATUS (status) == 0))
            GTEST_SKIP() << "user nobody cannot reach the scratch folder " << folder.getFullPathName();
        launch.user = std::make_pair (uid_t (65534), gid_t (65534));
        launch.program = copy.getFullPathName().toStdString();
    }
    const auto missingFolder = folder.getChildFile ("missing").getFullPathName().toStdString();
    using Source = StandardInputCase::Source;
    expect ({{"a pipe, TMPDIR empty", "-", Source::pipe, 0, &first, {}, -1, std::string(), launch},
             {"a pipe, TMPDIR missing", "-", Source::pipe, 0, nullptr,
              "cannot copy input file '-', a pipe, to a temporary file in '" + missingFolder +
                  "' (No such file or directory)",
              -1, missingFolder, launch}},
            otherBytes);
}

// Nothing that is not a folder is called one, and nothing is taken for what it is not: a socket given by
// name as INPUT or --state (JUCE takes a socket for a folder: both were "is a folder"), a device given as
// INPUT (read for ever), a pipe reached through a descriptor's name as OUTPUT or --save-state (`/dev/stdout |
// ...`, `<(cat)`: "No such file or directory") are each refused as what they are, and a folder still is one.
TEST_F (RenderTool, NamesWhatIsNoFileAsWhatItIs)
{
    const auto in = write ("in.wav", noise (1, 4800, 24), 48000.0, 16);
    const auto out = folder.getChildFile ("out.wav");
    const auto socket = folder.getChildFile ("socket"), zero = folder.getChildFile ("zero"),
               subfolder = folder.getChildFile ("folder");
    const int listening = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const auto socketPath = socket.getFullPathName().toStdString();
    ASSERT_LT (socketPath.size(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, socketPath.c_str());
    ASSERT_EQ (::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::mknod (zero.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 5)), 0);
    ASSERT_TRUE (subfolder.createDirectory());
    // A pipe that the tool inherits, named through its descriptor, as a shell names `<(cat)` or /dev/stdout.
    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    const auto pipeName = "/proc/self/fd/" + juce::String (pipeEnds[1]);

    const auto socketName = socket.getFullPathName(), zeroName = zero.getFullPathName(),
               folderName = subfolder.getFullPathName();
    const std::pair<juce::StringArray, juce::String> cases[] = {
        {{socketName, out.getFullPathName()},
         "input file '" + socketName +
             "' is a socket, which is read only as the "
             "standard input"},
        {{"--state", socketName, in.getFullPathName(), out.getFullPathName()},
         "state file '" + socketName + "' is a socket, not a file"},
        {{zeroName, out.getFullPathName()}, "input file '" + zeroName + "' is a device, not an audio file"},
        {{folderName, out.getFullPathName()}, "input file '" + folderName + "' is a folder"},
        {{"--state", folderName, in.getFullPathName(), out.getFullPathName()},
         "state file '" + folderName + "' is a folder"},
        {{in.getFullPathName(), pipeName}, "output file '" + pipeName + "' is a pipe, not a regular file"},
        {{"--save-state", pipeName, in.getFullPathName(), out.getFullPathName()},
         "state file to save '" + pipeName + "' is a pipe, not a regular file"},
    };
    for (const auto& [arguments, refusal] : cases)
    {
        SCOPED_TRACE (refusal);
        juce::String printed;
        juce::StringArray all ("--set", "bypass=1");
        all.addArray (arguments);
        EXPECT_EQ (render (all, &printed), 2);
        EXPECT_EQ (printed, "quellar2-render: " + refusal + "\n");
        EXPECT_FALSE (out.exists());
    }
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    ::close (listening);
}

// OUTPUT and the state file to save are looked at before a pipe is read: a pipe is not waited on, nor a
// whole stream copied, to refuse a destination that was never usable (its bytes are still in the pipe).
TEST_F (RenderTool, LooksAtTheDestinationsBeforeReadingAPipe)
{
    const auto in = write ("in.wav", noise (1, 4800, 26), 48000.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (in.loadFileAsData (bytes));
    const auto missing = folder.getChildFile ("missing");
    const std::pair<juce::StringArray, juce::String> cases[] = {
        {{"-", missing.getChildFile ("out.wav").getFullPathName()},
         "output folder '" + missing.getFullPathName() + "' does not exist"},
        {{"-", folder.getChildFile ("out.mp3").getFullPathName()},
         "output file '" + folder.getChildFile ("out.mp3").getFullPathName() +
             "' must end in .wav, .aif, .aiff or .flac"},
        {{"--save-state", folder.getFullPathName(), "-", folder.getChildFile ("out.wav").getFullPathName()},
         "state file to save '" + folder.getFullPathName() + "' is a folder, not a regular file"},
    };
    for (const auto& [arguments, refusal] : cases)
    {
        SCOPED_TRACE (refusal);
        int ends[2];
        ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
        ASSERT_EQ (::write (ends[1], bytes.getData(), bytes.getSize()), ssize_t (bytes.getSize()));
        ::close (ends[1]);
        Launch launch;
        launch.standardInputDescriptor = ends[0];
        juce::String printed;
        EXPECT_EQ (render (arguments, &printed, {}, launch), 2);
        EXPECT_EQ (printed, "quellar2-render: " + refusal + "\n");
        std::vector<char> left (bytes.getSize() + 1);
        EXPECT_EQ (::read (ends[0], left.data(), left.size()), ssize_t (bytes.getSize()));
        ::close (ends[0]);
    }
    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
}

// The copy of a pipe never has a name, not for a moment: it was made with a name and unlinked after, which
// left a named copy of the whole input where the unlink failed, or the tool was killed between the two.
// Nothing is made in $TMPDIR that a watch on it sees, and nothing is left there.
TEST_F (RenderTool, ThePipesCopyNeverHasAName)
{
    const auto in = write ("in.wav", noise (1, 4800, 25), 48000.0, 16);
    const auto temporary = folder.getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    ASSERT_GE (::inotify_add_watch (watch, temporary.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO),
               0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (in.loadFileAsData (bytes));
    PipeFeed feed (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    Launch launch;
    launch.standardInputDescriptor = feed.readingEnd();
    launch.environment = {{"TMPDIR", temporary.getFullPathName().toStdString()}};
    juce::String printed;
    EXPECT_EQ (render ({"--set", "bypass=1", "-", folder.getChildFile ("out.wav").getFullPathName()},
                       &printed, {}, launch),
               0)
        << printed;
    char events[4096];
    EXPECT_LE (::read (watch, events, sizeof (events)), 0) << "a name was made in the temporary folder";
    EXPECT_EQ (namesIn (temporary).size(), 0);
    ::close (watch);
}

// "-" is the standard input whatever it is: a redirected file is read as that file (its header's claims
// and all), the output may not be it, and one that cannot give audio is refused rather than waited on.
TEST_F (RenderTool, TakesADashAsTheStandardInput)
{
    const auto audio = noise (1, 4800, 22);
    const auto in = write ("in.wav", audio, 48000.0, 16);
    const auto out = folder.getChildFile ("out.wav");
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());

    struct Case
    {
        const char* what;
        std::string standardInput;
        std::vector<int> closed;
        juce::String output;
        juce::String refusal; // empty where it renders
        int access = O_RDONLY;
    } cases[] = {
        {"a redirected file", in.getFullPathName().toStdString(), {}, out.getFullPathName(), ""},
        {"the output redirected in",
         in.getFullPathName().toStdString(),
         {},
         in.getFullPathName(),
         "output file '" + in.getFullPathName() + "' is the input file; choose another name"},
        {"closed", "", {0}, out.getFullPathName(), "input '-' is the standard input, which is closed"},
        // It was read by its name, which opens the file anew, for reading.
        {"a file open only for writing",
         in.getFullPathName().toStdString(),
         {},
         out.getFullPathName(),
         "input '-' is the standard input, which is open only for writing",
         O_WRONLY},
        {"an empty file",
         empty.getFullPathName().toStdString(),
         {},
         out.getFullPathName(),
         "input '-' is the standard input, which is empty"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        out.deleteFile();
        Launch launch;
        launch.standardInput = c.standardInput;
        launch.standardInputAccess = c.access;
        launch.closedDescriptors = c.closed;
        juce::String printed;
        const int status = render ({"--set", "bypass=1", "-", c.output}, &printed, {}, launch);
        if (c.refusal.isEmpty())
        {
            EXPECT_EQ (status, 0) << printed;
            EXPECT_EQ (printed, "");
            const auto output = read (out);
            EXPECT_EQ (output.getNumSamples(), audio.getNumSamples());
            EXPECT_LT (maxDifference (audio, output), 1e-4f);
        }
        else
        {
            EXPECT_EQ (status, 2);
            EXPECT_EQ (printed, "quellar2-render: " + c.refusal + "\n");
            EXPECT_FALSE (out.exists());
            EXPECT_LT (maxDifference (audio, read (in)), 1e-4f);
        }
    }
}

// A terminal as the standard input is refused at once under any of its names: nobody types audio, and the
// tool would only wait. Skipped where no terminal of the test's own can be mounted.
TEST_F (RenderTool, RefusesATerminalAsTheStandardInput)
{
    const ScratchTerminal terminal (folder.getChildFile ("pts"));
    if (terminal.path.empty())
        GTEST_SKIP() << "no pseudo-terminal file system may be mounted here";
    const auto out = folder.getChildFile ("out.wav");
    for (const juce::String input : {"-", "/dev/stdin", "/proc/self/fd/0"})
    {
        Launch launch;
        launch.standardInput = terminal.path;
        juce::String printed;
        EXPECT_EQ (render ({"--set", "bypass=1", input, out.getFullPathName()}, &printed, {}, launch), 2);
        EXPECT_EQ (printed,
                   "quellar2-render: input '" + input +
                       "' is the standard input, which is a terminal; pipe or redirect audio into it\n");
        EXPECT_FALSE (out.exists());
    }
}

// "--" ends the options, so that a file whose name starts with "-" can be named.
TEST_F (RenderTool, TakesEveryArgumentAfterADoubleDashAsAFileName)
{
    write ("-in.wav", noise (1, 4800, 4), 48000.0, 16);
    Launch inFolder;
    inFolder.workingFolder = folder.getFullPathName().toStdString();
    juce::String printed;
    EXPECT_EQ (render ({"--set", "bypass=1", "--", "-in.wav", "-out.wav"}, &printed, {}, inFolder), 0)
        << printed;
    EXPECT_TRUE (folder.getChildFile ("-out.wav").existsAsFile());
    // After it, an option is a file name too.
    EXPECT_EQ (render ({"--", "-in.wav", "--block", "x.wav"}, &printed, {}, inFolder), 2);
    EXPECT_TRUE (printed.contains ("expected INPUT and OUTPUT")) << printed;
}

// Samples beyond full scale: a .wav output (32-bit float) keeps them, a 24-bit .aiff or .flac clips them and
// says how many (it once said nothing). Every .wav output has a format chunk that says how long its extension
// is (sox once warned "wave header missing extended part of fmt chunk" on each).
TEST_F (RenderTool, SaysHowManySamplesClipAndWritesAWholeFormatChunk)
{
    auto input = noise (2, 4800, 12);
    for (int s = 0; s < 150; ++s)
        input.setSample (s % 2, 100 + 7 * s, s % 3 == 0 ? -1.5f : 1.25f);
    const auto in = write ("loud.wav", input, 48000.0, 32);
    for (const auto* name : {"out.wav", "out.aiff", "out.flac"})
    {
        const auto out = folder.getChildFile (name);
        juce::String printed;
        ASSERT_EQ (render ({"--set", "bypass=1", in.getFullPathName(), out.getFullPathName()}, &printed), 0)
            << printed;
        const auto output = read (out);
        ASSERT_EQ (output.getNumSamples(), 4800) << name;
        if (juce::String (name).endsWith (".wav"))
        {
            EXPECT_EQ (printed.trim(), "") << name;
            EXPECT_LT (maxDifference (input, output), 1e-6f) << name;

            juce::MemoryBlock bytes;
            ASSERT_TRUE (out.loadFileAsData (bytes));
            const auto text = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize());
            const auto fmt = text.find ("fmt ");
            ASSERT_NE (fmt, std::string_view::npos);
            const auto number = [&] (size_t at, int count)
            {
                juce::uint64 value = 0;
                for (int i = count - 1; i >= 0; --i)
                    value = (value << 8) | juce::uint8 (text[at + size_t (i)]);
                return value;
            };
            const auto size = number (fmt + 4, 4);
            ASSERT_GE (size, 18u);
            EXPECT_EQ (number (fmt + 24, 2), size - 18) << "the extension's size";
        }
        else
            EXPECT_TRUE (
                printed.trim().endsWith ("150 of 9600 samples of output file '" + out.getFullPathName() +
                                         "' lay beyond full scale and were clipped to it in its 24-bit "
                                         "integers; a .wav output (32-bit float) keeps them"))
                << name << ": " << printed;
    }
}

// A rate far from audio rates (most likely a damaged header) is rendered, with a word about it.
TEST_F (RenderTool, SaysSoWhenTheRateIsFarFromAudioRates)
{
    for (const double rate : {1.0, 2.0e6})
    {
        const auto file = write ("odd" + juce::String (rate) + ".wav", noise (1, 4800, 10), rate, 32);
        ASSERT_TRUE (file.existsAsFile()) << rate;
        juce::String printed;
        const auto out = folder.getChildFile ("out.wav");
        EXPECT_EQ (render ({"--set", "bypass=1", file.getFullPathName(), out.getFullPathName()}, &printed), 0)
            << printed;
        EXPECT_TRUE (printed.contains ("sample rate of " + juce::String (juce::roundToInt (rate)) + " Hz"))
            << printed;
        EXPECT_TRUE (out.existsAsFile());
    }
}

// A signal that ends the process (Ctrl-C's SIGINT, SIGTERM, SIGHUP, SIGQUIT, a closed pipe's SIGPIPE, a
// timer's SIGALRM, SIGUSR1 and the rest) in the middle of a render ends the tool as the signal does, and
// leaves no temporary or partial file behind.
TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileBehind)
{
    // Two minutes of audio: a render long enough to be caught in the middle.
    const auto input = write ("long.wav", noise (1, 48000 * 120, 11), 48000.0, 16);
    // Sends the signal once, as soon as a file other than the input has something in it.
    const auto sendOnceWriting = [&] (int signalNumber, bool& sent, const juce::File& source)
    {
        return [&, signalNumber] (pid_t pid)
        {
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
                if (!sent && f != source && f.getSize() > 0)
                    sent = ::kill (pid, signalNumber) == 0;
        };
    };
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                   SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGPWR})
    {
        bool sent = false;
        juce::String printed;
        EXPECT_EQ (render ({input.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName()},
                           &printed, sendOnceWriting (signalNumber, sent, input)),
                   128 + signalNumber)
            << strsignal (signalNumber) << ": " << printed;
        EXPECT_TRUE (sent) << strsignal (signalNumber);
        const auto left = folder.findChildFiles (juce::File::findFiles, false);
        ASSERT_EQ (left.size(), 1) << strsignal (signalNumber) << ": " << left.getLast().getFullPathName();
        EXPECT_EQ (left[0], input);
    }

    // A signal that was ignored when the tool started (nohup's SIGHUP) stays ignored: the render goes on.
    ASSERT_TRUE (input.deleteFile());
    const auto shorter = write ("shorter.wav", noise (1, 48000 * 20, 16), 48000.0, 16);
    bool sent = false;
    Launch launch;
    launch.ignoredSignals = {SIGHUP};
    const auto out = folder.getChildFile ("out.wav");
    juce::String printed;
    EXPECT_EQ (render ({"--set", "bypass=1", shorter.getFullPathName(), out.getFullPathName()}, &printed,
                       sendOnceWriting (SIGHUP, sent, shorter), launch),
               0)
        << printed;
    EXPECT_TRUE (sent);
    EXPECT_EQ (read (out).getNumSamples(), 48000 * 20);
}

// A disk that fills up in the last few kilobytes of the output (a small file system of its own, or a file
// size limit where mounting is not allowed, with SIGXFSZ ignored or at its default) fails the render with
// status 2 and the cause, leaving no output and no temporary file, in every output format. A failed write
// of the last block once went unnoticed, and a cut-off file was reported as a success.
TEST_F (RenderTool, AFullDiskFailsTheRenderAndLeavesNoOutput)
{
    juce::StringArray notRun;
    const auto input = write ("in.wav", noise (1, 530000, 12), 48000.0, 16).getFullPathName();
    struct Way
    {
        const char* name;
        bool ownFileSystem, signalIgnored;
    };
    const Way ways[] = {{"a full file system", true, true},
                        {"a file size limit", false, true},
                        {"a file size limit with SIGXFSZ at its default", false, false}};
    for (const char* extension : {".wav", ".aiff", ".flac"})
    {
        // The room left: the whole output's size, less its last page or so.
        const auto whole = folder.getChildFile (juce::String ("whole") + extension);
        ASSERT_EQ (render ({"--set", "bypass=1", input, whole.getFullPathName()}), 0) << extension;
        const juce::int64 room = (whole.getSize() - 1) / 4096 * 4096;

        for (const auto& way : ways)
        {
            const auto where = juce::String (extension) + ", " + way.name;
            std::optional<ScratchDisk> disk;
            Launch launch;
            auto target = folder.getChildFile ("limited");
            if (way.ownFileSystem)
            {
                disk.emplace (folder.getChildFile ("disk"), room);
                if (!disk->mounted)
                {
                    notRun.add (where +
                                " (no file system of its own: " + juce::String (std::strerror (errno)) + ")");
                    continue;
                }
                target = disk->folder;
            }
            else
            {
                ASSERT_TRUE (target.createDirectory());
                launch.fileSizeLimit = rlim_t (room);
                launch.fileSizeSignalIgnored = way.signalIgnored;
            }

            const auto out = target.getChildFile (juce::String ("out") + extension);
            juce::String printed;
            EXPECT_EQ (render ({"--set", "bypass=1", input, out.getFullPathName()}, &printed, {}, launch), 2)
                << where << ": " << printed;
            EXPECT_TRUE (
                printed.contains ("cannot write output file '" + out.getFullPathName() + "' (" +
                                  (way.ownFileSystem ? "No space left on device" : "File too large")))
                << where << ": " << printed;
            EXPECT_EQ (namesIn (target), juce::StringArray()) << where;
            if (!way.ownFileSystem)
                target.deleteRecursively();
        }
    }
    reportWhatDidNotRun (notRun);
}

// Saving the state on a full disk fails with status 2 and keeps the old state file as it was (and writes
// no output), where an empty state file once replaced it.
TEST_F (RenderTool, SavingTheStateOnAFullDiskKeepsTheOldState)
{
    juce::StringArray notRun;
    // The output (100 samples) takes far less room than the state.
    const auto input = write ("in.wav", noise (1, 100, 13), 48000.0, 16).getFullPathName();
    const juce::int64 limit = 700;
    for (const bool ownFileSystem : {true, false})
    {
        std::optional<ScratchDisk> disk;
        auto target = folder.getChildFile ("limited");
        if (ownFileSystem)
        {
            disk.emplace (folder.getChildFile ("disk"), 64 * 1024);
            if (!disk->mounted)
            {
                notRun.add (juce::String ("a full file system (no file system of its own: ") +
                            juce::String (std::strerror (errno)) + ")");
                continue;
            }
            target = disk->folder;
        }
        else
            ASSERT_TRUE (target.createDirectory());

        const auto state = target.getChildFile ("state.bin");
        const auto first = folder.getChildFile ("first.wav");
        ASSERT_EQ (render ({"--set", "makeup=6", "--save-state", state.getFullPathName(), input,
                            first.getFullPathName()}),
                   0);
        juce::MemoryBlock good;
        ASSERT_TRUE (state.loadFileAsData (good));
        ASSERT_GT (juce::int64 (good.getSize()), limit);
        Launch launch;
        if (ownFileSystem)
            disk->fill();
        else
            launch.fileSizeLimit = rlim_t (limit);
        const auto names = namesIn (target);

        const auto out = folder.getChildFile ("out.wav");
        juce::String printed;
        EXPECT_EQ (render ({"--set", "makeup=3", "--save-state", state.getFullPathName(), input,
                            out.getFullPathName()},
                           &printed, {}, launch),
                   2)
            << printed;
        EXPECT_TRUE (printed.contains ("cannot write state file to save '" + state.getFullPathName() + "' (" +
                                       (ownFileSystem ? "No space left on device" : "File too large")))
            << printed;
        juce::MemoryBlock now;
        ASSERT_TRUE (state.loadFileAsData (now));
        EXPECT_EQ (now, good) << ownFileSystem;
        EXPECT_EQ (namesIn (target), names) << ownFileSystem;
        EXPECT_FALSE (out.exists()) << ownFileSystem;
        disk.reset();
        target.deleteRecursively();
    }
    reportWhatDidNotRun (notRun);
}

// Every output format reads back with the input's length, rate and channels, and the samples of the WAV
// render to within 24-bit resolution (the AIFF and FLAC writers once failed every render).
TEST_F (RenderTool, WritesEveryOutputFormat)
{
    struct Case
    {
        const char* extension;
        int channels;
        double rate;
    };
    const Case cases[] = {{".aif", 1, 16000.0},  {".aiff", 2, 44100.0}, {".aiff", 1, 48000.0},
                          {".flac", 1, 48000.0}, {".flac", 2, 22050.0}, {".flac", 2, 32000.0}};
    for (const auto& c : cases)
    {
        const auto where = juce::String (c.extension) + " " + juce::String (c.channels) + " channels at " +
                           juce::String (c.rate);
        const int length = int (c.rate / 2);
        const auto in = write ("in" + juce::String (&c - cases) + ".wav",
                               noise (c.channels, length, unsigned (c.rate)), c.rate, 32);
        const auto reference = folder.getChildFile ("reference.wav");
        const auto out = folder.getChildFile (juce::String ("out") + c.extension);
        juce::String printed;
        ASSERT_EQ (render ({in.getFullPathName(), reference.getFullPathName()}, &printed), 0) << printed;
        ASSERT_EQ (render ({in.getFullPathName(), out.getFullPathName()}, &printed), 0)
            << where << ": " << printed;

        double rate = 0.0;
        const auto expected = read (reference);
        const auto output = read (out, &rate);
        EXPECT_EQ (rate, c.rate) << where;
        ASSERT_EQ (output.getNumChannels(), c.channels) << where;
        ASSERT_EQ (output.getNumSamples(), length) << where;
        EXPECT_GT (output.getMagnitude (0, length), 0.01f) << where;
        EXPECT_LT (maxDifference (expected, output), 1e-6f) << where;
    }
}

// OUTPUT and --save-state may only be a regular file (also through a symbolic link, which stays a link to
// the file, now rewritten) or a new name. A named pipe, a device, a socket, a link to one of them or a link
// to nothing is refused with status 2 and left as it is; the tool once replaced them with a regular file.
TEST_F (RenderTool, WritesOnlyToARegularFileOrANewName)
{
    juce::StringArray notRun;
    const auto input = write ("in.wav", noise (1, 4800, 14), 48000.0, 16).getFullPathName();
    const auto node = [this] (const juce::String& name)
    { return folder.getChildFile (name).getFullPathName(); };
    struct Kind
    {
        const char* name;
        std::function<bool (const std::string&)> make;
        const char* mentions;
    };
    const auto socketAt = [] (const std::string& path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof (address.sun_path))
            return false;
        std::strcpy (address.sun_path, path.c_str());
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        if (fd >= 0)
            ::close (fd);
        return bound;
    };
    // A device node with /dev/null's numbers, made in the scratch folder (it needs root) and never opened.
    const auto deviceAt = [] (const std::string& path)
    { return ::mknod (path.c_str(), S_IFCHR | 0644, makedev (1, 3)) == 0; };
    const auto linkTo = [] (std::function<bool (const std::string&)> make)
    {
        return [make] (const std::string& path)
        { return make (path + "-target") && ::symlink ((path + "-target").c_str(), path.c_str()) == 0; };
    };
    const Kind kinds[] = {
        {"named pipe", [] (const std::string& path) { return ::mkfifo (path.c_str(), 0644) == 0; },
         "is a named pipe, not a regular file"},
        {"device", deviceAt, "is a device, not a regular file"},
        {"socket", socketAt, "is a socket, not a regular file"},
        {"link to a named pipe",
         linkTo ([] (const std::string& path) { return ::mkfifo (path.c_str(), 0644) == 0; }),
         "is a named pipe, not a regular file"},
        {"link to a device", linkTo (deviceAt), "is a device, not a regular file"},
        {"link to nothing", [] (const std::string& path) { return ::symlink ("nothing", path.c_str()) == 0; },
         "is a symbolic link to nothing"},
    };

    for (const auto& kind : kinds)
        for (const bool asState : {false, true})
        {
            const auto where =
                juce::String (kind.name) + (asState ? " as the state to save" : " as the output");
            const auto target = node ("target.wav");
            if (!kind.make (target.toStdString()))
            {
                notRun.add (where + " (cannot make it: " + juce::String (std::strerror (errno)) + ")");
                continue;
            }
            struct stat before = {}, beforeTarget = {};
            ASSERT_EQ (::lstat (target.toRawUTF8(), &before), 0);
            const bool linkedTarget = ::lstat ((target + "-target").toRawUTF8(), &beforeTarget) == 0;
            const auto names = namesIn (folder);

            juce::StringArray arguments{input, node ("out.wav")};
            if (asState)
                arguments = {"--save-state", target, input, node ("out.wav")};
            else
                arguments.set (1, target);
            juce::String printed;
            EXPECT_EQ (render (arguments, &printed), 2) << where << ": " << printed;
            EXPECT_TRUE (printed.contains (kind.mentions)) << where << ": " << printed;

            struct stat after = {}, afterTarget = {};
            ASSERT_EQ (::lstat (target.toRawUTF8(), &after), 0) << where;
            EXPECT_EQ (after.st_mode, before.st_mode) << where;
            EXPECT_EQ (after.st_ino, before.st_ino) << where;
            EXPECT_EQ (after.st_rdev, before.st_rdev) << where;
            if (linkedTarget)
            {
                ASSERT_EQ (::lstat ((target + "-target").toRawUTF8(), &afterTarget), 0) << where;
                EXPECT_EQ (afterTarget.st_mode, beforeTarget.st_mode) << where;
                EXPECT_EQ (afterTarget.st_ino, beforeTarget.st_ino) << where;
            }
            EXPECT_EQ (namesIn (folder), names) << where;
            ::unlink (target.toRawUTF8());
            ::unlink ((target + "-target").toRawUTF8());
        }

    // A link to a regular file stays a link, and the file it names gets the output (or the state).
    for (const bool asState : {false, true})
    {
        const auto file = folder.getChildFile ("file.wav");
        const auto link = node ("link.wav");
        ASSERT_TRUE (file.replaceWithText ("old"));
        ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), link.toRawUTF8()), 0);
        juce::StringArray arguments{input, link};
        if (asState)
            arguments = {"--save-state", link, input, node ("out.wav")};
        juce::String printed;
        EXPECT_EQ (render (arguments, &printed), 0) << printed;
        EXPECT_TRUE (juce::File (link).isSymbolicLink()) << asState;
        EXPECT_EQ (juce::File (link).getLinkedTarget(), file) << asState;
        EXPECT_GT (file.getSize(), 100) << asState;
        if (!asState)
        {
            EXPECT_EQ (read (file).getNumSamples(), 4800);
        }
        ::unlink (link.toRawUTF8());
        file.deleteFile();
    }
    reportWhatDidNotRun (notRun);
}

// OUTPUT and the state to save are replaced together or not at all. The tool is held just as it moves the
// new state into place, and then OUTPUT turns into a named pipe: the render fails (status 2, naming the
// pipe) and the state stays the very file it was (contents, permissions, the same file behind a link), or
// stays absent; the state file was once rewritten all the same. A signal that arrives there waits until
// both files are in place (once only the state was).
TEST_F (RenderTool, ReplacesTheOutputAndTheStateTogetherOrNeither)
{
    if (!childrenCanBeTraced())
        GTEST_SKIP() << "processes cannot be traced here";
    const auto input = write ("in.wav", noise (1, 4800, 17), 48000.0, 16).getFullPathName();
    const auto out = folder.getChildFile ("out.wav");
    const auto state = folder.getChildFile ("state.bin");
    const auto stateFile = folder.getChildFile ("state-file.bin");
    enum class StateIs
    {
        aFile,
        aNewName,
        aLinkToAFile
    };
    struct Case
    {
        const char* name;
        StateIs stateIs;
        bool signal; // SIGTERM instead of the pipe
    };
    const Case cases[] = {{"existing state, output becomes a pipe", StateIs::aFile, false},
                          {"new state, output becomes a pipe", StateIs::aNewName, false},
                          {"state through a link, output becomes a pipe", StateIs::aLinkToAFile, false},
                          {"existing state, SIGTERM", StateIs::aFile, true},
                          {"new state, SIGTERM", StateIs::aNewName, true}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE (out.replaceWithText ("old output"));
        juce::MemoryBlock oldState;
        const auto& stateTarget = c.stateIs == StateIs::aLinkToAFile ? stateFile : state;
        if (c.stateIs != StateIs::aNewName)
        {
            ASSERT_EQ (render ({"--set", "makeup=6", "--save-state", stateTarget.getFullPathName(), input,
                                folder.getChildFile ("first.wav").getFullPathName()}),
                       0);
            ASSERT_TRUE (folder.getChildFile ("first.wav").deleteFile());
            ASSERT_EQ (::chmod (stateTarget.getFullPathName().toRawUTF8(), 0640), 0);
            ASSERT_TRUE (stateTarget.loadFileAsData (oldState));
        }
        if (c.stateIs == StateIs::aLinkToAFile)
        {
            ASSERT_EQ (
                ::symlink (stateFile.getFullPathName().toRawUTF8(), state.getFullPathName().toRawUTF8()), 0);
        }
        struct stat before = {};
        const bool stateExisted = ::stat (state.getFullPathName().toRawUTF8(), &before) == 0;
        const auto names = namesIn (folder);

        Launch launch;
        bool held = false;
        const auto stateTargetPath = stateTarget.getFullPathName().toStdString();
        launch.beforeMoveTo = [&] (pid_t pid, const std::string& to)
        {
            if (to != stateTargetPath)
                return false;
            held = true;
            if (c.signal)
                ::kill (pid, SIGTERM);
            else
            {
                ::unlink (out.getFullPathName().toRawUTF8());
                ::mkfifo (out.getFullPathName().toRawUTF8(), 0644);
            }
            return true;
        };
        juce::String printed;
        const int status = render (
            {"--set", "makeup=3", "--save-state", state.getFullPathName(), input, out.getFullPathName()},
            &printed, {}, launch);
        ASSERT_TRUE (held) << c.name << ": " << printed;

        if (c.signal)
        {
            // Both replaced.
            EXPECT_EQ (status, 128 + SIGTERM) << c.name << ": " << printed;
            EXPECT_EQ (read (out).getNumSamples(), 4800) << c.name;
            juce::MemoryBlock now;
            ASSERT_TRUE (state.loadFileAsData (now)) << c.name;
            QuellarAudioProcessor p;
            p.setStateInformation (now.getData(), int (now.getSize()));
            EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 3.0f) << c.name;
            auto expected = names;
            expected.addIfNotAlreadyThere (state.getFileName());
            expected.sort (false);
            EXPECT_EQ (namesIn (folder).joinIntoString (" "), expected.joinIntoString (" ")) << c.name;
        }
        else
        {
            // Neither replaced.
            EXPECT_EQ (status, 2) << c.name << ": " << printed;
            EXPECT_TRUE (printed.contains ("output file '" + out.getFullPathName() +
                                           "' is a named pipe, not a regular file"))
                << c.name << ": " << printed;
            struct stat after = {};
            EXPECT_EQ (::stat (state.getFullPathName().toRawUTF8(), &after) == 0, stateExisted) << c.name;
            if (stateExisted)
            {
                EXPECT_EQ (after.st_ino, before.st_ino) << c.name;
                EXPECT_EQ (after.st_mode, before.st_mode) << c.name;
                EXPECT_EQ (after.st_nlink, before.st_nlink) << c.name;
                juce::MemoryBlock now;
                ASSERT_TRUE (state.loadFileAsData (now)) << c.name;
                EXPECT_EQ (now, oldState) << c.name;
            }
            EXPECT_EQ (state.isSymbolicLink(), c.stateIs == StateIs::aLinkToAFile) << c.name;
            struct stat pipe = {};
            ASSERT_EQ (::lstat (out.getFullPathName().toRawUTF8(), &pipe), 0) << c.name;
            EXPECT_TRUE (S_ISFIFO (pipe.st_mode)) << c.name;
            EXPECT_EQ (namesIn (folder).joinIntoString (" "), names.joinIntoString (" ")) << c.name;
        }
        ::unlink (out.getFullPathName().toRawUTF8());
        ::unlink (state.getFullPathName().toRawUTF8());
        ::unlink (stateFile.getFullPathName().toRawUTF8());
    }
}

// A file that is rewritten keeps its permissions (0600 once became 0644) and, where that is allowed (as
// root), its owner; a new one gets 0666 less the umask, as any new file does.
TEST_F (RenderTool, KeepsTheOldFilesPermissions)
{
    juce::StringArray notRun;
    const auto input = write ("in.wav", noise (1, 4800, 15), 48000.0, 16).getFullPathName();
    struct Case
    {
        bool asState;
        int oldMode; // -1: a new file
        mode_t umask;
        mode_t expected;
        bool otherOwner = false;
    };
    const Case cases[] = {{false, 0600, 022, 0600}, {false, 0640, 022, 0640},       {true, 0600, 022, 0600},
                          {true, 0660, 022, 0660},  {false, 0640, 022, 0640, true}, {false, -1, 002, 0664},
                          {true, -1, 077, 0600}};
    // Someone else: a user and group that the test process is not.
    const uid_t otherUser = ::geteuid() + 4321;
    const gid_t otherGroup = ::getegid() + 4321;
    for (const auto& c : cases)
    {
        std::ostringstream where;
        where << (c.asState ? "state " : "output ") << std::oct;
        if (c.oldMode >= 0)
            where << c.oldMode;
        else
            where << "new";
        where << (c.otherOwner ? " of someone else" : "") << ", umask " << c.umask;
        const auto file = folder.getChildFile (c.asState ? "state.bin" : "out.wav");
        const auto fullPath = file.getFullPathName();
        const char* path = fullPath.toRawUTF8();
        if (c.oldMode >= 0)
        {
            ASSERT_TRUE (file.replaceWithText ("old"));
            ASSERT_EQ (::chmod (path, mode_t (c.oldMode)), 0);
        }
        if (c.otherOwner && ::chown (path, otherUser, otherGroup) != 0)
        {
            notRun.add (juce::String (where.str()) + " (cannot give a file to someone else: " +
                        juce::String (std::strerror (errno)) + ")");
            file.deleteFile();
            continue;
        }
        juce::StringArray arguments{input, file.getFullPathName()};
        if (c.asState)
            arguments = {"--save-state", file.getFullPathName(), input,
                         folder.getChildFile ("o.wav").getFullPathName()};
        Launch launch;
        launch.umask = c.umask;
        juce::String printed;
        ASSERT_EQ (render (arguments, &printed, {}, launch), 0) << where.str() << ": " << printed;
        struct stat now = {};
        ASSERT_EQ (::stat (path, &now), 0);
        EXPECT_EQ (now.st_mode & 07777, c.expected) << where.str();
        EXPECT_EQ (now.st_uid, c.otherOwner ? otherUser : ::geteuid()) << where.str();
        EXPECT_EQ (now.st_gid, c.otherOwner ? otherGroup : ::getegid()) << where.str();
        EXPECT_GT (file.getSize(), 100) << where.str();
        file.deleteFile();
    }
    reportWhatDidNotRun (notRun);
}

// Names up to the longest that a folder takes (255 bytes), new or replacing a file, are written: the hidden
// names beside them, 14 bytes longer, once failed with "File name too long". A name that ends in '/' names a
// folder and is refused (it was once written without the slash), as is one that is not UTF-8 (once "must
// end in .wav, .aif, .aiff or .flac").
TEST_F (RenderTool, TakesEveryFileNameAndRefusesFolderNames)
{
    const auto input = write ("in.wav", noise (1, 4800, 18), 48000.0, 16).getFullPathName();
    const auto other = folder.getChildFile ("o.wav").getFullPathName();
    // 242 bytes, the shortest that failed; 255 of two-byte characters, so that a hidden name cut short cuts
    // between characters.
    const juce::String names[] = {
        juce::String::repeatedString ("n", 238),
        "x" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 125)};
    for (const auto& stem : names)
        for (const bool asState : {false, true})
        {
            const auto name = stem + (asState ? ".bin" : ".wav");
            ASSERT_TRUE (name.getNumBytesAsUTF8() == 242 || name.getNumBytesAsUTF8() == 255);
            const auto file = folder.getChildFile (name);
            for (const char* what : {"new", "replaced"})
            {
                const auto where =
                    juce::String (what) + " " + juce::String (name.getNumBytesAsUTF8()) + " bytes";
                juce::StringArray arguments{input, file.getFullPathName()};
                if (asState)
                    arguments = {"--save-state", file.getFullPathName(), input, other};
                juce::String printed;
                EXPECT_EQ (render (arguments, &printed), 0) << where << ": " << printed;
                EXPECT_GT (file.getSize(), 100) << where;
                juce::StringArray expected{"in.wav", name};
                if (asState)
                    expected.add ("o.wav");
                expected.sort (false);
                EXPECT_EQ (namesIn (folder), expected) << where;
            }
            ASSERT_TRUE (file.deleteFile());
            juce::File (other).deleteFile();
        }

    const auto names2 = namesIn (folder);
    const auto refused = [&] (const std::vector<std::string>& arguments, const juce::String& mentions)
    {
        juce::String printed;
        EXPECT_EQ (renderBytes (arguments, &printed), 2) << arguments.back() << ": " << printed;
        EXPECT_TRUE (printed.contains (mentions)) << printed;
        EXPECT_EQ (printed.trim().indexOfChar ('\n'), -1) << printed;
        EXPECT_EQ (namesIn (folder), names2) << printed;
    };
    const auto newName = folder.getChildFile ("new2.wav").getFullPathName().toStdString();
    for (const auto& ending : {std::string ("/"), std::string ("/.")})
    {
        const auto mentions =
            "ends in '" + ending.substr (ending.size() - 1) + "', so it can name only a folder, not a file";
        refused ({input.toStdString(), newName + ending},
                 "output file '" + newName + ending + "' " + mentions);
        refused ({"--save-state", newName + ending, input.toStdString(), other.toStdString()},
                 "state file to save '" + newName + ending + "' " + mentions);
    }
    // An empty argument names no file (it was taken as no state, or as the folder it is in).
    refused ({input.toStdString(), ""}, "OUTPUT is an empty argument, which names no file");
    refused ({"", other.toStdString()}, "INPUT is an empty argument, which names no file");
    refused ({"--state", "", input.toStdString(), other.toStdString()},
             "option --state needs a file name, not an empty argument");
    refused ({"--save-state", "", input.toStdString(), other.toStdString()},
             "option --save-state needs a file name, not an empty argument");
    // "café.wav" in Latin-1, and a name with an overlong encoding of '/'.
    refused ({input.toStdString(), folder.getFullPathName().toStdString() + "/caf\xe9.wav"},
             "/caf\\xe9.wav' is not UTF-8 text");
    refused ({input.toStdString(), folder.getFullPathName().toStdString() + "/a\xc0\xaf"
                                                                            "b.wav"},
             "/a\\xc0\\xafb.wav' is not UTF-8 text");
}

// Where the kernel refuses a second name for the old file (protected_hardlinks: a file of another owner in
// a shared folder), the new file and the old one swap names at once, so that the output is never missing:
// it once went missing between two renames, and a SIGKILL there lost it.
TEST_F (RenderTool, TheOutputIsNeverMissingWhereTheOldFileGetsNoSecondName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the tool runs as another user only for root";
    if (!childrenCanBeTraced())
        GTEST_SKIP() << "processes cannot be traced here";
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    // The user runs a copy of the tool beside the shared folder: the build may lie in a private folder.
    const auto shared = folder.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
    const auto copy = folder.getChildFile ("quellar2-render");
    ASSERT_TRUE (tool().copyFileTo (copy));
    ASSERT_EQ (::chmod (copy.getFullPathName().toRawUTF8(), 0755), 0);
    const auto input = shared.getChildFile ("in.wav");
    ASSERT_TRUE (write ("in.wav", noise (1, 4800, 19), 48000.0, 16).moveFileTo (input));
    const auto out = shared.getChildFile ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("old output"));
    ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), 0644), 0);
    const auto outPath = out.getFullPathName().toStdString();

    // Only where that user may run the copy (a scratch folder under a private one keeps it out) and the
    // kernel refuses that user the link does this test the way without one.
    const auto probe = shared.getChildFile ("probe").getFullPathName().toStdString();
    const auto toolPath = copy.getFullPathName().toStdString();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (::setgid (group) != 0 || ::setuid (user) != 0 || ::access (toolPath.c_str(), X_OK) != 0)
            ::_exit (2);
        ::_exit (::link (outPath.c_str(), probe.c_str()) != 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 2)
        GTEST_SKIP() << "another user cannot run " << toolPath << " here (a folder on its path is private)";
    if (WEXITSTATUS (status) != 0)
    {
        ::unlink (probe.c_str());
        GTEST_SKIP() << "the kernel allows the link here (fs.protected_hardlinks is off)";
    }

    Launch launch;
    launch.user = std::make_pair (user, group);
    launch.program = toolPath;
    bool moved = false, presentThen = false;
    launch.beforeMoveTo = [&] (pid_t, const std::string& to)
    {
        if (to != outPath)
            return false;
        struct stat there = {};
        moved = true;
        presentThen = ::lstat (outPath.c_str(), &there) == 0;
        return true;
    };
    juce::String printed;
    EXPECT_EQ (
        render ({"--set", "bypass=1", input.getFullPathName(), out.getFullPathName()}, &printed, {}, launch),
        0)
        << printed;
    ASSERT_TRUE (moved);
    EXPECT_TRUE (presentThen);
    EXPECT_EQ (read (out).getNumSamples(), 4800);
    EXPECT_EQ (namesIn (shared), juce::StringArray ({"in.wav", "out.wav"}));
}

// What --help and --list-parameters print has to arrive: a full disk under standard output is an error.
TEST_F (RenderTool, AFullStandardOutputIsAnError)
{
    Launch launch;
    launch.fileSizeLimit = 64;
    for (const char* option : {"--help", "--list-parameters"})
    {
        EXPECT_EQ (render ({option}, nullptr, {}, launch), 2) << option;
        juce::String printed;
        EXPECT_EQ (render ({option}, &printed), 0) << option;
        EXPECT_GT (printed.length(), 64) << option;
    }

    // A standard output that the caller closed is no place to print to either, even though JUCE opens a
    // socket of its own as it starts, which once took its number, and the text, and an exit status of 0.
    // With standard error closed as well, the tool still fails.
    for (const char* option : {"--help", "--list-parameters"})
        for (const auto& closed : {std::vector<int>{1}, std::vector<int>{0, 1}, std::vector<int>{1, 2}})
        {
            Launch closing;
            closing.closedDescriptors = closed;
            juce::String printed;
            EXPECT_EQ (render ({option}, &printed, {}, closing), 2) << option << " " << closed.size();
            if (closed.back() != 2)
            {
                EXPECT_EQ (printed.trim(), "quellar2-render: cannot write to standard output: it is closed");
            }
        }
}
