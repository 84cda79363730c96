#include "render_FileSystem.h"

#include <windows.h>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::String systemReason (DWORD error)
    {
        wchar_t text[512] = {};
        FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 511, nullptr);
        return juce::String (text).trim();
    }

    juce::String withoutTrailingSeparators (juce::String path)
    {
        while (path.length() > 3 && (path.endsWithChar ('\\') || path.endsWithChar ('/')))
            path = path.dropLastCharacters (1);
        return path;
    }

    int lastSeparator (const juce::String& path)
    {
        return juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    }

    /** The file's identity, reached through links; false when it cannot be opened at all. */
    bool identityOf (const juce::String& path, FileKey& key)
    {
        // Backup semantics open folders too; no access right is asked for, only the identity.
        const auto handle = CreateFileW (path.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info {};
        const bool known = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        if (! known)
            return false;
        key.device = info.dwVolumeSerialNumber;
        key.node = ((std::uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow;
        key.valid = true;
        return true;
    }
}

FileKey keyOf (const juce::String& path)
{
    auto existing = withoutTrailingSeparators (path);
    juce::StringArray missing;
    for (;;)
    {
        FileKey key;
        if (identityOf (existing, key))
        {
            // Windows' file systems ignore the case of names.
            key.missingPart = missing.joinIntoString ("/").toLowerCase();
            return key;
        }
        const auto separator = lastSeparator (existing);
        if (separator <= 0 || existing.length() <= 3)
            return {};
        missing.insert (0, existing.substring (separator + 1));
        existing = withoutTrailingSeparators (existing.substring (0, separator + (separator == 2 ? 1 : 0)));
    }
}

FileKind kindOf (const juce::String& path)
{
    const auto attributes = GetFileAttributesW (path.toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::missing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::folder;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::other : FileKind::regular;
}

juce::String writeTarget (const juce::String& path)
{
    return path;
}

int longestNameIn (const juce::String&)
{
    return MAX_PATH - 5;
}

FolderListing listFolder (const juce::String& folder)
{
    FolderListing listing;
    const auto prefix = withoutTrailingSeparators (folder) + "\\";
    WIN32_FIND_DATAW found {};
    const auto search = FindFirstFileW ((prefix + "*").toWideCharPointer(), &found);
    if (search == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            listing.error = systemReason (error);
        return listing;
    }
    do
    {
        const juce::String name (found.cFileName);
        if (name == "." || name == "..")
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? listing.linkedFolders : listing.folders).add (prefix + name);
        else
            listing.files.add (prefix + name);
    } while (FindNextFileW (search, &found) != 0);
    const auto error = GetLastError();
    FindClose (search);
    if (error != ERROR_NO_MORE_FILES)
        listing.error = systemReason (error);
    return listing;
}

juce::String createNewFile (const juce::String& path)
{
    const auto handle = CreateFileW (path.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return systemReason (GetLastError());
    CloseHandle (handle);
    return {};
}

juce::String replaceWithFinishedFile (const juce::String& temporary, const juce::String& target)
{
    // ReplaceFile keeps the replaced file's attributes and access control list.
    if (kindOf (target) == FileKind::regular
        && ReplaceFileW (target.toWideCharPointer(), temporary.toWideCharPointer(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0)
        return {};
    if (MoveFileExW (temporary.toWideCharPointer(), target.toWideCharPointer(), MOVEFILE_REPLACE_EXISTING) != 0)
        return {};
    return systemReason (GetLastError());
}

} // namespace dara::plugins::zodaziz::render
