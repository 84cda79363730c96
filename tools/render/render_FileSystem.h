#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace dara::plugins::zodaziz::render
{

/** The renderer's questions to the file system that names alone cannot answer: which file a
    path really is, what kind of thing it is, what a folder holds, and how a finished file
    takes another's place. One implementation per platform. Paths are absolute. */

/** Where a path leads: the identity of the nearest part of it that exists (device and inode,
    or volume and file index on Windows), reached through every link, and the names below it
    that do not exist yet. Two paths lead to the same place exactly when their keys are equal,
    however they are spelled. */
struct FileKey
{
    std::uint64_t device = 0, node = 0;
    juce::String missingPart; // "" when the whole path exists; names joined by '/'
    bool valid = false;       // false when not even the path's root could be looked at

    bool operator== (const FileKey& other) const
    {
        return valid && other.valid && device == other.device && node == other.node && missingPart == other.missingPart;
    }
    bool operator!= (const FileKey& other) const { return ! operator== (other); }
};

FileKey keyOf (const juce::String& path);

/** The folder relative paths are taken from. Where its own path is too long for the system
    to open anything below it (a working folder deeper than PATH_MAX), it is reached through
    a short name for the same folder (/proc/self/cwd on Linux), so relative paths still work. */
juce::File workingFolder();

/** What is at a path, links followed. */
enum class FileKind { missing, regular, folder, other };
FileKind kindOf (const juce::String& path);

/** The path of the file that writing to `path` would change: links are followed to the file
    they name, so a render through a link replaces the linked file, not the link. */
juce::String writeTarget (const juce::String& path);

/** The longest file name the folder's file system accepts, in UTF-8 bytes (UTF-16 units on
    Windows). */
int longestNameIn (const juce::String& folder);

/** A folder's entries. Names that cannot be turned into text (not UTF-8 on Linux) are listed
    apart, as they cannot be opened under any name the program could print. */
struct FolderListing
{
    juce::StringArray files, folders; // full paths
    juce::StringArray linkedFolders;  // folders reached through a link, full paths
    juce::StringArray unnamed;        // the names' bytes shown with escapes, for messages
    struct BrokenLink
    {
        juce::String path, why;
    };
    std::vector<BrokenLink> brokenLinks; // links that lead nowhere or round in a loop
    juce::String error;               // the folder could not be read: why, in a few words
};

FolderListing listFolder (const juce::String& folder);

#if ! JUCE_WINDOWS
/** A name's bytes as text, escaping those that are not printable ASCII, for messages about
    names that are not UTF-8. */
juce::String escapedName (const char* name);
#endif

/** A file's identity with its size and time of last change, to tell whether it is still the
    same file, unchanged, later on. */
struct FileStamp
{
    std::uint64_t device = 0, node = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    bool valid = false;

    bool operator== (const FileStamp& other) const
    {
        return valid && other.valid && device == other.device && node == other.node && size == other.size && modifiedNs == other.modifiedNs;
    }
    bool operator!= (const FileStamp& other) const { return ! operator== (other); }
};

FileStamp stampOf (const juce::String& path);

/** Why an existing file must not be replaced by a render, in a few words ("it is
    write-protected", "it has 2 names (hard links); replacing it would split them"), or empty
    when it may be (also when nothing is there). */
juce::String whyNotReplaceable (const juce::String& target);

/** A new file written beside the file it will replace, through its own descriptor: created
    exclusively, readable by its owner alone from the first byte, then given the target's
    owner, group, access rights, ACL and extended attributes (when the target exists; the
    user's default rights otherwise) before anything is written. Every write is whole or
    fails; the first failure is kept, with the system's reason in words. */
class NewFile
{
public:
    ~NewFile();

    /** Null with `error` set when the file cannot be made or given the target's attributes. */
    static std::unique_ptr<NewFile> create (const juce::String& path, const juce::String& target, juce::String& error);

    bool write (const void* data, size_t bytes);
    bool seek (std::int64_t position);
    /** Everything on the disk and the file closed; false when the system refused. */
    bool syncAndClose();

    /** Why the first write, seek, sync or close failed ("the disk is full"); empty if none did. */
    const juce::String& failure() const { return firstFailure; }

private:
    NewFile() = default;
    bool fail (const juce::String& reason);

    std::intptr_t handle = -1;
    juce::String firstFailure;

    JUCE_DECLARE_NON_COPYABLE (NewFile)
};

/** Moves the finished file `temporary` into `target`'s place and makes the move durable (the
    folder is synced). Empty on success, otherwise the system's reason. */
juce::String replaceWithFinishedFile (const juce::String& temporary, const juce::String& target);

} // namespace dara::plugins::zodaziz::render
