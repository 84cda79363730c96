/*
 * Lets standard input and standard output stand in for IN and OUT by staging both as files in a
 * scratch folder made for each PipeEnds object. refusal is checked first, to turn away an end that
 * is a terminal. takeStandardInput copies all of standard input into input(); the render writes
 * output() like any destination, and giveStandardOutput then copies that file to standard output.
 * The destructor deletes the folder with everything in it.
 */
#include "render_Pipes.h"

#include "render_FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace dara::plugins::zodaziz::render
{

namespace
{
    bool isTerminal (std::FILE* stream)
    {
       #if JUCE_WINDOWS
        return _isatty (_fileno (stream)) != 0;
       #else
        return isatty (fileno (stream)) != 0;
       #endif
    }

    /** Bytes as they are: no line-end translation on Windows. */
    void takeAsBytes (std::FILE* stream)
    {
       #if JUCE_WINDOWS
        // Windows C streams start in text mode, which would rewrite line-end bytes inside audio;
        // binary mode passes them unchanged.
        _setmode (_fileno (stream), _O_BINARY);
       #else
        juce::ignoreUnused (stream);
       #endif
    }

    /** A folder only this user may enter, for what passes through the pipes. */
    juce::File makePrivateFolder()
    {
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
       #if JUCE_WINDOWS
        // A name not yet in use under the temporary folder. Both branches return an empty File on
        // failure, which takeStandardInput reports.
        auto folder = temporary.getNonexistentChildFile ("zodaziz-render-pipe", {}, false);
        return folder.createDirectory() ? folder : juce::File();
       #else
        // mkdtemp replaces the XXXXXX in the buffer in place and creates the folder for its owner
        // only, so the path is read back from that buffer.
        auto pattern = temporary.getChildFile ("zodaziz-render-pipe.XXXXXX").getFullPathName().toStdString();
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String::fromUTF8 (pattern.c_str())) : juce::File();
       #endif
    }

    constexpr size_t copyBlockSize = 1 << 16;
}

PipeEnds::PipeEnds() : folder (makePrivateFolder()) {}

PipeEnds::~PipeEnds()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

juce::String PipeEnds::refusal (bool input, bool output)
{
    if (input && isTerminal (stdin))
        return "IN is \"-\" but standard input is a terminal: pipe a WAV stream in (ffmpeg -i FILE -f wav - | zodaziz-render - OUT)";
    if (output && isTerminal (stdout))
        return "OUT is \"-\" but standard output is a terminal: pipe it on (zodaziz-render IN - | ffmpeg -f wav -i - FILE)";
    return {};
}

juce::String PipeEnds::takeStandardInput()
{
    if (folder == juce::File())
        return "cannot keep standard input: no private scratch folder could be made";
    takeAsBytes (stdin);
    juce::String reason;
    // Its own attributes are the ones it gets: private to the user, in a private folder.
    auto file = NewFile::create (input().getFullPathName(), input().getFullPathName(), reason);
    if (file == nullptr)
        return "cannot keep standard input: " + reason;

    std::vector<char> block (copyBlockSize);
    for (;;)
    {
        // A short read means end of input or an error, and ferror after the loop tells which. A
        // full final block loops once more and then reads zero.
        const auto count = std::fread (block.data(), 1, block.size(), stdin);
        if (count > 0 && ! file->write (block.data(), count))
            return "cannot keep standard input: " + file->failure();
        if (count < block.size())
            break;
    }
    if (std::ferror (stdin))
        return "cannot read standard input: " + juce::String (std::strerror (errno));
    return file->syncAndClose() ? juce::String() : "cannot keep standard input: " + file->failure();
}

juce::String PipeEnds::giveStandardOutput() const
{
    takeAsBytes (stdout);
    std::unique_ptr<juce::FileInputStream> in (output().createInputStream());
    if (in == nullptr)
        return "cannot hand the result to standard output: it cannot be read back";
    std::vector<char> block (copyBlockSize);
    for (;;)
    {
        const auto count = in->read (block.data(), (int) block.size());
        if (count <= 0)
            break;
        // EPIPE means the reading process closed its end.
        if (std::fwrite (block.data(), 1, (size_t) count, stdout) != (size_t) count)
            return errno == EPIPE ? juce::String ("standard output was closed before the whole result was written")
                                  : "cannot write to standard output: " + juce::String (std::strerror (errno));
    }
    // Data can still sit in stdout's buffer, so the flush is checked as well and reported the same
    // way.
    if (std::fflush (stdout) != 0)
        return errno == EPIPE ? juce::String ("standard output was closed before the whole result was written")
                              : "cannot write to standard output: " + juce::String (std::strerror (errno));
    return {};
}

} // namespace dara::plugins::zodaziz::render
