// What the renderer proves before it replaces anything: a file that did not reach the disk
// whole, damaged input, an input that changed while it was read, clipping nobody asked for and
// an OUT that must not be replaced all fail the render, with OUT and its folder as they were.
#include "RenderCliFixture.h"

#include <render_Renderer.h>

#if ! JUCE_WINDOWS
 #include <sys/mount.h>
 #include <sys/stat.h>
 #include <sys/statvfs.h>
 #include <sys/xattr.h>
 #include <unistd.h>
#endif

using namespace render_test;
namespace render = dara::plugins::zodaziz::render;

namespace
{
    /** Every entry of a folder, hidden ones too, with each file's bytes. */
    juce::StringArray contentsOf (const juce::File& root)
    {
        // Each entry is a relative path with a hash of the file's bytes, so comparing two lists
        // catches an added, removed or rewritten entry anywhere below the root.
        juce::StringArray entries;
        // The search is recursive, and without the ignore-hidden flag hidden entries are listed
        // too, which catches dot-named temporary files.
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        {
            // A fresh block per entry: for a folder the load fails and the block stays empty, so a
            // folder's entry carries only its path.
            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            entries.add (f.getRelativePathFrom (root) + " " + juce::String (bytes.toBase64Encoding().hashCode64()));
        }
        // Sorted, case-sensitively, so that the order the file system lists entries in cannot make
        // two equal folders compare unequal.
        entries.sort (false);
        return entries;
    }

    /** A 16-bit mono file with a loud low tone: one second of sound, then `silentSeconds` of
        digital silence. */
    juce::AudioBuffer<float> toneThenSilence (double silentSeconds)
    {
        // One second of tone plus the silence, e.g. 2.0 gives 132300 samples, of which the first
        // 44100 keep the tone.
        auto b = tone (1, 220.0, 44100.0, (int) (44100.0 * (1.0 + silentSeconds)));
        // Zeroes everything from the second second on, so the tail is exact digital silence, not a
        // quiet tone.
        b.clear (44100, b.getNumSamples() - 44100);
        return b;
    }

    class RenderProof : public RenderCli
    {
    protected:
        /** A failed run: its exit code, one line naming the cause, and a folder as before. */
        Outcome expectFailure (const juce::StringArray& arguments, int exitCode, const juce::String& cause, const juce::File& root)
        {
            // Every expectation below then names the arguments that produced it.
            SCOPED_TRACE (arguments.joinIntoString (" "));
            // The snapshot is taken before the run, so a failed render that leaves a temporary
            // file, a half-written OUT or a changed input shows up as a difference at the end.
            const auto before = contentsOf (root);
            const auto run = runRenderer (arguments);
            EXPECT_EQ (run.exitCode, exitCode) << run.output;
            EXPECT_TRUE (run.output.contains (cause)) << run.output;
            EXPECT_EQ (contentsOf (root), before);
            return run;
        }

        // Options for calling renderFile directly, with both paths resolved inside the test's
        // folder.
        render::Options optionsFor (const juce::String& in, const juce::String& out) const
        {
            render::Options options;
            options.inputPath = file (in).getFullPathName();
            options.outputPath = file (out).getFullPathName();
            return options;
        }
    };
}

#if ! JUCE_WINDOWS
namespace
{
    /** A small file system of the test's own, so that the disk can run full. */
    class SmallDisk
    {
    public:
        explicit SmallDisk (const juce::File& where) : folder (where)
        {
            folder.createDirectory();
            // A 2 MiB tmpfs mounted over the folder; mounting needs privileges, and when it fails
            // the test is skipped.
            mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=2m") == 0;
        }

        ~SmallDisk()
        {
            // Unmounting drops everything written on the small disk, so nothing of it stays in the
            // test folder.
            if (mounted)
                ::umount (folder.getFullPathName().toRawUTF8());
        }

        bool isMounted() const { return mounted; }

        /** Fills the disk until `free` bytes are left, give or take a page. */
        void leaveFree (juce::int64 free) const
        {
            const auto filler = folder.getChildFile ("filler");
            // The previous filler is removed first, so the free space measured below includes the
            // space it held.
            filler.deleteFile();
            struct statvfs info {};
            ::statvfs (folder.getFullPathName().toRawUTF8(), &info);
            // The space an unprivileged writer may still use: free blocks times fragment size.
            const auto available = (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
            // A zeroed filler of the difference, never negative: with 2000000 bytes available and
            // `free` 8192 the filler is 1991808 bytes.
            juce::MemoryBlock bytes ((size_t) juce::jmax ((juce::int64) 0, available - free), true);
            filler.replaceWithData (bytes.getData(), bytes.getSize());
        }

    private:
        juce::File folder;
        bool mounted = false;
    };
}

TEST_F (RenderProof, AFullDiskFailsTheRenderAndLeavesEverythingAsItWas)
{
    SmallDisk disk (file ("disk"));
    if (! disk.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs root): " << std::strerror (errno);

    writeWav (file ("disk/take.wav"), sibilantPhrase (1, 44100.0, 4.0), 44100.0, 16);
    writeWav (file ("disk/batch/take.wav"), sibilantPhrase (1, 44100.0, 4.0), 44100.0, 16);
    // The free space of most cases is set from this size: 3000 bytes less than the input takes.
    const auto outputBytes = file ("disk/take.wav").getSize();
    // Lies outside the small disk, so in the report case the rendered files fit and only the
    // report meets the full disk.
    ASSERT_TRUE (file ("elsewhere").createDirectory());
    ASSERT_TRUE (file ("disk/batch-out").createDirectory());

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::int64 free;
        const char* message;
    };
    // The FLAC case leaves a fixed 8192 bytes rather than a size taken from the input; the report
    // case leaves nothing.
    const Case cases[] = {
        { "in place", { "@disk/take.wav", "@disk/take.wav" }, outputBytes - 3000, "the disk is full" },
        { "new name", { "@disk/take.wav", "@disk/new.wav" }, outputBytes - 3000, "the disk is full" },
        { "new name, FLAC", { "@disk/take.wav", "@disk/new.flac" }, 8192, "the disk is full" },
        { "new name, AIFF", { "@disk/take.wav", "@disk/new.aiff" }, outputBytes - 3000, "the disk is full" },
        { "batch", { "@disk/batch", "--out-dir", "@disk/batch-out" }, outputBytes - 3000, "the disk is full" },
        { "report", { "@disk/batch", "--out-dir", "@elsewhere", "--report", "@disk/report.csv" }, 0, "cannot write the report" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The disk is refilled before each case, since a failed case may have freed or used space.
        disk.leaveFree (c.free);
        // The whole small disk, filler included, must be unchanged after the failure.
        expectFailure (c.arguments, 1, c.message, file ("disk"));
    }
}
#endif

#if JUCE_USE_FLAC
TEST_F (RenderProof, ADamagedFlacFrameFailsTheFileAtItsTime)
{
    write (file ("source.flac"), juce::FlacAudioFormat(), sibilantPhrase (1, 44100.0, 3.0), 44100.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("source.flac").loadFileAsData (bytes));
    // Half way in, well inside a frame's coded samples.
    for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 16; ++i)
        bytes[i] = (char) (bytes[i] ^ 0x5a);
    // The damaged copy is written before the source is deleted, so only the damaged file is there
    // when the folder is snapshotted.
    file ("damaged.flac").replaceWithData (bytes.getData(), bytes.getSize());
    file ("source.flac").deleteFile();

    // Exit 1 and an unchanged folder: no out.wav is left behind.
    const auto run = expectFailure ({ "@damaged.flac", "@out.wav" }, 1, "is damaged", folder);
    // The error gives the damaged frame's time in minutes and seconds; the damage sits near the
    // middle of a three-second file.
    EXPECT_TRUE (run.output.contains ("FLAC frame at 0:01.")) << run.output;
}
#endif

TEST_F (RenderProof, AnInputThatChangedDuringTheRenderLeavesOutAsItWas)
{
    struct Case
    {
        const char* name;
        // Called by renderFile through its last argument while the render is under way; the
        // unchanged case does nothing there.
        std::function<void (const juce::File&)> change;
        bool fails;
    };
    const Case cases[] = {
        { "unchanged", [] (const juce::File&) {}, false },
        { "grown", [] (const juce::File& in) { in.appendData ("more", 4); }, true },
        { "replaced", [] (const juce::File& in)
          {
              // Copy and move leave the same bytes under the same name but make it another file,
              // so the render must notice a replacement, not only new content.
              const auto newer = in.getSiblingFile ("newer.wav");
              in.copyFileTo (newer);
              newer.moveFileTo (in);
          }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written again for each case, since the grown and replaced cases alter it.
        writeWav (file ("take.wav"), sibilantPhrase (1, 44100.0, 0.5), 44100.0, 16);
        // OUT exists beforehand so that a failed render can be shown to leave it untouched.
        file ("out.wav").replaceWithText ("the previous take");

        const auto result = render::renderFile (optionsFor ("take.wav", "out.wav"), {}, nullptr,
                                                [&] { c.change (file ("take.wav")); });
        EXPECT_EQ (result.ok, ! c.fails) << result.error;
        if (c.fails)
        {
            EXPECT_TRUE (result.error.contains ("changed while it was rendered (still being recorded?)")) << result.error;
            EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous take");
        }
        // Temporary files start with a dot, so none may remain whether the render succeeded or
        // failed.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "a temporary file is left";
    }
}

#if ! JUCE_WINDOWS
TEST_F (RenderProof, TheTemporaryFileHasOutsRightsAndAttributesFromItsFirstByte)
{
    writeWav (file ("take.wav"), sibilantPhrase (1, 44100.0, 0.5), 44100.0, 16);
    const auto out = file ("private.wav");
    out.replaceWithText ("the previous take");
    // OUT gets rights narrower than a usual default, so inheriting them can be seen on the
    // temporary file.
    ASSERT_EQ (chmod (out.getFullPathName().toRawUTF8(), 0600), 0);
    // Some file systems refuse user attributes; the attribute checks then are skipped.
    const bool xattrs = setxattr (out.getFullPathName().toRawUTF8(), "user.take", "7", 1, 0) == 0;

    mode_t seenMode = 0;
    juce::String seenAttribute;
    const auto result = render::renderFile (optionsFor ("take.wav", "private.wav"), {}, nullptr, [&]
    {
        // Runs while the render is under way: exactly one hidden .part file must exist then.
        const auto parts = folder.findChildFiles (juce::File::findFiles, false, ".*.part");
        ASSERT_EQ (parts.size(), 1);
        struct stat info {};
        ASSERT_EQ (stat (parts[0].getFullPathName().toRawUTF8(), &info), 0);
        // Only the permission bits, setuid, setgid and sticky included, are kept for the
        // comparison.
        seenMode = info.st_mode & 07777;
        char value[8] = {};
        // At most 7 bytes are read, so the zeroed array always ends in a terminator.
        if (getxattr (parts[0].getFullPathName().toRawUTF8(), "user.take", value, sizeof (value) - 1) > 0)
            seenAttribute = value;
    });
    ASSERT_TRUE (result.ok) << result.error;
    // The temporary file already had OUT's rights while it was being written, not only after the
    // rename.
    EXPECT_EQ (seenMode, (mode_t) 0600);
    struct stat info {};
    ASSERT_EQ (stat (out.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, (mode_t) 0600);
    if (xattrs)
    {
        EXPECT_EQ (seenAttribute, "7");
        char value[8] = {};
        // The one-byte attribute survived onto the file that replaced OUT.
        EXPECT_EQ (getxattr (out.getFullPathName().toRawUTF8(), "user.take", value, sizeof (value) - 1), 1);
    }
}

TEST_F (RenderProof, AnOutThatMustNotBeReplacedIsRefused)
{
    writeWav (file ("take.wav"), sibilantPhrase (1, 44100.0, 0.2), 44100.0, 16);
    file ("linked.wav").replaceWithText ("one file, two names");
    // A second name for the same file, which a rename over the first name would separate from it.
    ASSERT_EQ (link (file ("linked.wav").getFullPathName().toRawUTF8(), file ("other-name.wav").getFullPathName().toRawUTF8()), 0);
    expectFailure ({ "@take.wav", "@linked.wav" }, 2, "it has 2 names (hard links); replacing it would split them", folder);

    // A file the user may not write to: root may write anywhere, so the case runs as nobody
    // in a folder everyone may write to (where the rename alone would get past the file).
    file ("protected.wav").replaceWithText ("keep me");
    ASSERT_EQ (chmod (file ("protected.wav").getFullPathName().toRawUTF8(), 0444), 0);
    // A folder everyone may write to lets the rename succeed, so the refusal must come from
    // checking the file itself.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    // The input must stay readable to the unprivileged user the renderer may run as.
    ASSERT_EQ (chmod (file ("take.wav").getFullPathName().toRawUTF8(), 0644), 0);
    // As root, the renderer runs as user and group 65534 with no supplementary groups; otherwise
    // no prefix is needed.
    const auto asNobody = geteuid() == 0 ? juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" }
                                         : juce::StringArray();
    const auto before = contentsOf (folder);
    const auto run = runRenderer ({ "@take.wav", "@protected.wav" }, asNobody);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("protected.wav\": it is write-protected")) << run.output;
    EXPECT_EQ (contentsOf (folder), before);
}

TEST_F (RenderProof, ABrokenLinkInAFolderIsNamedAndTheRestRendered)
{
    writeWav (file ("in/good.wav"), sibilantPhrase (1, 44100.0, 0.2), 44100.0, 16);
    // A link whose target does not exist.
    ASSERT_EQ (symlink ("nowhere.wav", file ("in/gone.wav").getFullPathName().toRawUTF8()), 0);
    // A link that points at itself.
    ASSERT_EQ (symlink ("loop.wav", file ("in/loop.wav").getFullPathName().toRawUTF8()), 0);
    // Dangling too, but without an audio name, so it is skipped and never reported.
    ASSERT_EQ (symlink ("nowhere", file ("in/notes.txt").getFullPathName().toRawUTF8()), 0);

    const auto run = runRenderer ({ "@in", "--out-dir", "@out" });
    // Exit 1 marks the failed entries, while the good file is still rendered.
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (file ("out/good.wav").existsAsFile()) << run.output;
    EXPECT_TRUE (run.output.contains ("gone.wav\": it is a link to nothing")) << run.output;
    EXPECT_TRUE (run.output.contains ("loop.wav\": it is a link in a loop of links")) << run.output;
    EXPECT_FALSE (run.output.contains ("notes.txt")) << run.output;
}

TEST_F (RenderProof, AnOutNameThatIsNotUtf8IsRefusedForThatReason)
{
    writeWav (file ("take.wav"), sibilantPhrase (1, 44100.0, 0.2), 44100.0, 16);
    // The shell hands the renderer bytes that no text holds.
    const juce::StringArray latin1Name { "sh", "-c", "cd \"$(dirname \"$1\")\" && exec \"$0\" take.wav \"$(printf 'caf\\351.wav')\"" };
    const auto before = contentsOf (folder);
    // The shell goes to the folder of take.wav and execs the renderer with a relative OUT name
    // whose last byte is octal 351, which the message shows as \xe9.
    const auto run = runRenderer ({ "@take.wav" }, latin1Name);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("\"caf\\xe9.wav\" is not valid UTF-8")) << run.output;
    EXPECT_EQ (contentsOf (folder), before);
}

TEST_F (RenderProof, RelativePathsWorkInAWorkingFolderDeeperThanThePathLimit)
{
    writeWav (file ("take.wav"), sibilantPhrase (1, 44100.0, 0.2), 44100.0, 16);
    // 24 folders of 200 characters: 4.8 kB below the scratch folder, past PATH_MAX (4096).
    // (cd -P: the shell's own idea of the path would be too long for it.)
    const auto deep = "cd \"$1\" && for i in $(seq 24); do mkdir d200 && cd -P d200 || exit 9; done; "
                      "cp \"$1/take.wav\" in.wav && \"$0\" in.wav out.wav && \"$0\" out.wav out.wav --range 6 && ls -a; "
                      "status=$?; cd \"$1\" && rm -rf d200; exit $status"; // rm walks below the limit, the fixture could not
    // Each placeholder becomes a name of 200 letters d.
    const auto script = juce::String (deep).replace ("d200", juce::String::repeatedString ("d", 200));
    // The test's folder is passed as $1 and bash runs the script with the renderer as $0.
    const auto run = runRenderer ({ folder.getFullPathName() }, { "bash", "-c", script });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Only the two audio files remain after the in-place render, so no temporary file was left in
    // the deep folder.
    EXPECT_TRUE (run.output.trimEnd().endsWith ("\n.\n..\nin.wav\nout.wav")) << run.output;
}

TEST_F (RenderProof, AReportThatIsNoFileIsRefusedBeforeAnyWork)
{
    writeWav (file ("in/a.wav"), sibilantPhrase (1, 44100.0, 0.2), 44100.0, 16);
    // Refused with exit 2 and an unchanged folder: the check comes before any file is rendered.
    expectFailure ({ "@in", "--out-dir", "@out", "--report", "/dev/stdout" }, 2, "--report \"/dev/stdout\" is not a regular file", folder);
}
#endif

TEST_F (RenderProof, OversFailAnIntegerOutputUnlessClippingIsChosen)
{
    auto loud = tone (1, 220.0, 44100.0, 22050);
    // Gain 4 is +12 dB, lifting the tone past full scale.
    loud.applyGain (4.0f); // peaks at +6 dBFS, as a float field recording can
    writeWav (file ("loud.wav"), loud);

    struct Case
    {
        const char* out;
        juce::StringArray more;
        int exitCode;
        const char* message;
    };
    // Integer AIFF and FLAC fail on the overs; an explicit int24 WAV succeeds with a warning, and
    // a WAV without --format becomes 32-bit float.
    const Case cases[] = {
        { "out.aiff", {}, 1, "the render peaks at +6.0 dBFS" },
       #if JUCE_USE_FLAC
        { "out.flac", {}, 1, "write a 32-bit float WAV instead, or give --format int24 to accept clipping" },
       #endif
        { "out.wav", { "--format", "int24" }, 0, "samples beyond full scale" },
        { "out.wav", {}, 0, "32-bit float WAV" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        // Removed first, so its existence afterwards reflects this run alone.
        file (c.out).deleteFile();
        // Bypassed, so the de-esser cannot change the peak the case is about.
        juce::StringArray arguments { "@loud.wav", juce::String ("@") + c.out, "--bypass" };
        arguments.addArray (c.more);
        const auto run = runRenderer (arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // OUT exists exactly when the run succeeded.
        EXPECT_EQ (file (c.out).existsAsFile(), c.exitCode == 0);
    }
    // Clipping chosen is counted: the tone spends most of its time beyond full scale.
    const auto chosen = runRenderer ({ "@loud.wav", "@out.wav", "--bypass", "--format", "int16" });
    // More than 10000 of the 22050 samples were clipped.
    EXPECT_GT (numberAfter (reportLine (chosen.output, "clipped"), ""), 10000.0) << chosen.output;
}

TEST_F (RenderProof, IntegerInputComesBackExactlyAndSilenceStaysSilent)
{
    // 32-bit integer words that no float holds exactly.
    juce::MemoryOutputStream words;
    for (int i = 0; i < 4410; ++i)
        words.writeInt ((int) (1000000007 * std::sin (i * 0.01)) | 1);
    const auto int32 = wavBytes ({ 1, 1, 44100, 32 }, words.getMemoryBlock());
    file ("int32.wav").replaceWithData (int32.getData(), int32.getSize());
    const auto bypassed = runRenderer ({ "@int32.wav", "@int32-out.wav", "--bypass" });
    ASSERT_EQ (bypassed.exitCode, 0) << bypassed.output;
    // Integer input is written back as integer, not widened to float.
    EXPECT_EQ (reportLine (bypassed.output, "written as"), "32-bit WAV");
    juce::MemoryBlock out;
    file ("int32-out.wav").loadFileAsData (out);
    ASSERT_GE (out.getSize(), words.getDataSize());
    // The sample data ends both files.
    EXPECT_EQ (std::memcmp (static_cast<const char*> (out.getData()) + out.getSize() - words.getDataSize(), words.getData(), words.getDataSize()), 0);

    // After the filters' tails have died away, digital silence in is digital silence out.
    writeWav (file ("pause.wav"), toneThenSilence (2.0), 44100.0, 16);
    // A low threshold and a deep range give the filters every chance to leave residue in the
    // silence.
    const auto run = runRenderer ({ "@pause.wav", "@pause-out.wav", "--range", "24", "--threshold", "-60" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = read (file ("pause-out.wav")).samples;
    // The render keeps the input's length of three seconds.
    ASSERT_EQ (rendered.getNumSamples(), 3 * 44100);
    // The final second, from sample 88200 on, must be exactly zero.
    EXPECT_EQ (rendered.getMagnitude (0, 2 * 44100, 44100), 0.0f);
}
