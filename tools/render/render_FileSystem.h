#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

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
    juce::String error;               // the folder could not be read: why, in a few words
};

FolderListing listFolder (const juce::String& folder);

/** Creates `path` as a new, empty regular file, failing if anything is there; empty on
    success, otherwise the system's reason. */
juce::String createNewFile (const juce::String& path);

/** Moves the finished file `temporary` into `target`'s place. An existing target's access
    rights (and its owner and group, as far as the user may set them) go to the new file
    first. Empty on success, otherwise the system's reason. */
juce::String replaceWithFinishedFile (const juce::String& temporary, const juce::String& target);

} // namespace dara::plugins::zodaziz::render
