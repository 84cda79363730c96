// End-to-end tests of where the renderer writes: files compared as files however their paths
// are spelled, only regular files replaced, access rights kept, folder walks that end and say
// what they left out, and interrupts that leave nothing behind.
#include "RenderCliFixture.h"

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <fcntl.h>
 #include <sys/types.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace render_test;

namespace
{
    /** Only regular files are read: opening a pipe would wait for a writer. */
    bool isRegularFile (const juce::File& f)
    {
       #if JUCE_WINDOWS
        return f.existsAsFile();
       #else
        struct stat info {};
        return stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }

    /** Every file and folder below `root` with the bytes of each file, to tell whether a run
        changed anything at all. */
    juce::String snapshotOf (const juce::File& root)
    {
        juce::StringArray entries;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*"))
        {
            auto entry = f.getRelativePathFrom (root).replaceCharacter ('\\', '/');
            if (isRegularFile (f))
            {
                juce::MemoryBlock bytes;
                f.loadFileAsData (bytes);
                entry << " " << juce::String::toHexString ((juce::int64) bytes.getSize()) << " " << juce::String (bytes.toBase64Encoding().hashCode64());
            }
            entries.add (entry);
        }
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, ".*"))
            entries.add ("hidden " + f.getRelativePathFrom (root));
        entries.sort (false);
        return entries.joinIntoString ("\n");
    }

    class RenderPaths : public RenderCli
    {
    protected:
        struct Refusal
        {
            juce::StringArray arguments;
            juce::String message;
        };

        /** Each case is refused with exit code 2 in one line before anything is written. */
        void expectRefusals (std::initializer_list<Refusal> refusals)
        {
            for (const auto& r : refusals)
            {
                SCOPED_TRACE (r.arguments.joinIntoString (" "));
                const auto before = snapshotOf (folder);
                const auto run = runRenderer (r.arguments);
                EXPECT_EQ (run.exitCode, 2) << run.output;
                EXPECT_TRUE (run.output.startsWith ("zodaziz-render: ")) << run.output;
                EXPECT_TRUE (run.output.contains (r.message)) << run.output;
                EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
                EXPECT_EQ (snapshotOf (folder), before);
            }
        }

        juce::String path (const juce::String& relative) const { return file (relative).getFullPathName(); }
    };
}

TEST_F (RenderPaths, ReportAndOutputsGoOnlyWhereNothingIsLost)
{
    writeWav (file ("in/a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    ASSERT_TRUE (file ("blocked/a.wav").createDirectory());

    expectRefusals ({
        { { "@in", "--out-dir", "@out", "--report", "@nowhere/report.csv" }, "report.csv\": the folder " },
        { { "@in", "--out-dir", "@out", "--report", "@out" }, "--report \"" + path ("out") + "\" is the output folder" },
        { { "@in", "--out-dir", "@blocked" }, "the output \"" + path ("blocked/a.wav") + "\" is a folder" },
        // The report may go into the output folder the batch makes, not into one below it.
        { { "@in", "--out-dir", "@out", "--report", "@out/deeper/report.csv" }, "report.csv\": the folder " },
    });

    const auto run = runRenderer ({ "@in", "--out-dir", "@out", "--report", "@out/report.csv" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (file ("out/report.csv").loadFileAsString().startsWith ("file,output,"));
}

#if ! JUCE_WINDOWS
TEST_F (RenderPaths, FilesAreComparedAsFilesNotBySpelling)
{
    writeWav (file ("in/a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    writeWav (file ("in/b.wav"), sibilantPhrase (1, 44100.0, 0.1));
    ASSERT_EQ (symlink ("in", path ("in-link").toRawUTF8()), 0);
    ASSERT_EQ (symlink (".", path ("here").toRawUTF8()), 0);
    ASSERT_TRUE (file ("done").createDirectory());
    ASSERT_EQ (symlink ("done", path ("done-link").toRawUTF8()), 0);

    expectRefusals ({
        { { "@in", "--out-dir", "@in-link" }, "would replace an input" },
        { { "@in", "--out-dir", "@here/in" }, "would replace an input" },
        { { "@in/a.wav", "@here/in/a.wav", "--out-dir", "@done" }, "would both be written to" },
        { { "@in", "--out-dir", "@done", "--report", "@in-link/a.wav" }, "would replace an input or an output" },
        { { "@in", "--out-dir", "@done", "--report", "@done-link/b.wav" }, "would replace an input or an output" },
        { { "@in", "--out-dir", "@done", "--report", "@here/done" }, "is the output folder" },
    });
}

TEST_F (RenderPaths, OnlyRegularFilesAreReplacedAndAccessRightsStay)
{
    writeWav (file ("in.wav"), sibilantPhrase (1, 44100.0, 0.1), 44100.0, 16);
    ASSERT_EQ (mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    writeWav (file ("batch/a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    ASSERT_TRUE (file ("out").createDirectory());
    ASSERT_EQ (mkfifo (path ("out/a.wav").toRawUTF8(), 0644), 0);

    expectRefusals ({
        { { "@in.wav", "/dev/null" }, "OUT \"/dev/null\" is not a regular file" },
        { { "@in.wav", "@pipe.wav" }, "is not a regular file (a device, pipe or socket); only files are written" },
        { { "@batch", "--out-dir", "@out" }, "a.wav\" is not a regular file" },
        { { "@batch", "--out-dir", "@elsewhere", "--report", "@pipe.wav" }, "is not a regular file" },
    });
    // Read from, a pipe would keep the renderer waiting for a writer: it is refused unopened.
    const auto fromPipe = runRenderer ({ "@pipe.wav", "@from-pipe.wav" });
    EXPECT_EQ (fromPipe.exitCode, 1) << fromPipe.output;
    EXPECT_TRUE (fromPipe.output.contains ("pipe.wav\": it is not a regular file (a device, pipe or socket)")) << fromPipe.output;
    EXPECT_FALSE (file ("from-pipe.wav").exists());

    // A device behind a name the renderer writes stays a device.
    ASSERT_EQ (symlink ("/dev/null", path ("null.wav").toRawUTF8()), 0);
    const auto toNull = runRenderer ({ "@in.wav", "@null.wav" });
    EXPECT_EQ (toNull.exitCode, 2) << toNull.output;
    struct stat null {};
    ASSERT_EQ (stat ("/dev/null", &null), 0);
    EXPECT_TRUE (S_ISCHR (null.st_mode));

    // Rendering in place keeps the access rights, and through a link the linked file is
    // rendered while the link stays a link.
    for (const auto mode : { 0600, 0640, 0604 })
    {
        ASSERT_EQ (chmod (path ("in.wav").toRawUTF8(), (mode_t) mode), 0);
        ASSERT_EQ (runRenderer ({ "@in.wav", "@in.wav" }).exitCode, 0);
        struct stat info {};
        ASSERT_EQ (stat (path ("in.wav").toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, (mode_t) mode);
    }
    ASSERT_EQ (symlink ("in.wav", path ("alias.wav").toRawUTF8()), 0);
    ASSERT_EQ (runRenderer ({ "@in.wav", "@alias.wav", "--range", "3" }).exitCode, 0);
    struct stat link {};
    ASSERT_EQ (lstat (path ("alias.wav").toRawUTF8(), &link), 0);
    EXPECT_TRUE (S_ISLNK (link.st_mode));
    EXPECT_EQ (read (file ("in.wav")).samples.getNumSamples(), 4410);

    // Whoever renders another user's file in place (root may) leaves it that user's.
    if (geteuid() == 0)
    {
        ASSERT_EQ (chown (path ("in.wav").toRawUTF8(), 65534, 65534), 0);
        ASSERT_EQ (runRenderer ({ "@in.wav", "@in.wav" }).exitCode, 0);
        struct stat info {};
        ASSERT_EQ (stat (path ("in.wav").toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_uid, 65534u);
        EXPECT_EQ (info.st_gid, 65534u);
    }
}

TEST_F (RenderPaths, RecursiveWalkEndsOnLinkLoopsAndTakesEachFolderOnce)
{
    writeWav (file ("tree/a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    writeWav (file ("tree/sub/b.wav"), sibilantPhrase (1, 44100.0, 0.1));
    writeWav (file ("tree/sub/deeper/c.wav"), sibilantPhrase (1, 44100.0, 0.1));
    writeWav (file ("elsewhere/d.wav"), sibilantPhrase (1, 44100.0, 0.1));
    // Links back up, across, and one out of the tree: only the last adds files.
    for (const auto& [target, name] : { std::pair { "..", "tree/sub/up" }, std::pair { "../..", "tree/sub/deeper/top" },
                                        std::pair { ".", "tree/self" }, std::pair { "sub/deeper", "tree/a-shortcut" },
                                        std::pair { "../elsewhere", "tree/linked" } })
        ASSERT_EQ (symlink (target, path (name).toRawUTF8()), 0) << name;

    const auto run = runRenderer ({ "@tree", "--out-dir", "@out", "--recursive" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::StringArray written;
    for (const auto& f : file ("out").findChildFiles (juce::File::findFiles, true, "*"))
        written.add (f.getRelativePathFrom (file ("out")));
    written.sort (false);
    EXPECT_EQ (written.joinIntoString (" "), "a.wav linked/d.wav sub/b.wav sub/deeper/c.wav");
}

TEST_F (RenderPaths, WhatAFolderWalkCannotTakeIsNamedAndFails)
{
    writeWav (file ("tree/a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    writeWav (file ("tree/locked/b.wav"), sibilantPhrase (1, 44100.0, 0.1));
    const auto badName = path ("tree") + "/bad\xff.wav";
    const int fd = open (badName.toRawUTF8(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE (fd, 0);
    close (fd);
    ASSERT_EQ (mkfifo (path ("tree/pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_EQ (chmod (path ("tree/locked").toRawUTF8(), 0), 0);
    ASSERT_TRUE (file ("out").createDirectory());
    // Root reads any folder: the renderer then runs as nobody, who may write only the output.
    ASSERT_EQ (chmod (path ("out").toRawUTF8(), 0777), 0);

    const auto asNobody = geteuid() == 0 ? juce::StringArray { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" }
                                         : juce::StringArray();
    const auto run = runRenderer ({ "@tree", "--out-dir", "@out", "--recursive" }, asNobody);

    chmod (path ("tree/locked").toRawUTF8(), 0755);
    unlink (badName.toRawUTF8());
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("cannot read the folder \"" + path ("tree/locked") + "\": Permission denied")) << run.output;
    EXPECT_TRUE (run.output.contains ("its name \"bad\\xff.wav\" is not valid UTF-8")) << run.output;
    EXPECT_TRUE (run.output.contains ("pipe.wav\": it is not a regular file")) << run.output;
    EXPECT_TRUE (run.output.contains ("total: 1 of 4 files de-essed, 3 failed;")) << run.output;
    EXPECT_TRUE (file ("out/a.wav").existsAsFile());
}

TEST_F (RenderPaths, NamesAsLongAsTheSystemTakesStillGetATemporaryFile)
{
    const auto name = juce::String::repeatedString ("s", 250) + ".wav";
    writeWav (file (name), sibilantPhrase (1, 44100.0, 0.1));
    const auto run = runRenderer ({ "@" + name, "@" + name });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// Each signal that ends a run from outside, sent while the one-file form writes: the temporary
// file goes, OUT keeps what it held, and the exit code names the signal.
TEST_F (RenderPaths, InterruptedRenderLeavesOutAsItWas)
{
    // Rendered one sample at a time this takes seconds, long after the signal is sent.
    writeWav (file ("long.wav"), sibilantPhrase (2, 44100.0, 30.0), 44100.0, 16);
    juce::MemoryBlock input;
    ASSERT_TRUE (file ("long.wav").loadFileAsData (input));

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        file ("out.wav").replaceWithText ("the previous render");
        const auto child = startRenderer ({ path ("long.wav"), path ("out.wav"), "--block", "1" });
        ASSERT_NE (child, 0);

        const auto temporaryFileMade = [this] { return folder.getNumberOfChildFiles (juce::File::findFiles, ".*") > 0; };
        EXPECT_EQ (interruptWhen (child, signalNumber, temporaryFileMade), 128 + signalNumber);
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
        juce::MemoryBlock after;
        ASSERT_TRUE (file ("long.wav").loadFileAsData (after));
        EXPECT_TRUE (after == input);
    }
}
#endif
