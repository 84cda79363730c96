/*
 * Answers the renderer's file system questions on Windows. Identities come from opening a handle
 * with backup semantics and reading the volume serial number and file index. keyOf climbs the path
 * until some part of it opens. NewFile writes through a handle no other opener may share, and
 * keeps only the first failure. replaceWithFinishedFile puts a finished file in place with
 * ReplaceFileW where the target is an existing regular file, and with MoveFileExW otherwise.
 * writeTarget and workingFolder return their input and the current folder unchanged.
 */
#include "render_FileSystem.h"

#include <windows.h>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::String systemReason (DWORD error)
    {
        // FormatMessageW is given 511 of the 512 characters, so the text always stays terminated;
        // if no message is found it stays empty and an empty reason is returned.
        wchar_t text[512] = {};
        FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 511, nullptr);
        // Trimming removes the line break that system messages end with.
        return juce::String (text).trim();
    }

    juce::String withoutTrailingSeparators (juce::String path)
    {
        // The length limit keeps a drive root such as "C:\" whole: "C:\music\\" becomes
        // "C:\music", while "C:\" stays as it is.
        while (path.length() > 3 && (path.endsWithChar ('\\') || path.endsWithChar ('/')))
            path = path.dropLastCharacters (1);
        return path;
    }

    int lastSeparator (const juce::String& path)
    {
        // Either kind of separator counts; the result is -1 when the path has none.
        return juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    }

    /** The file's identity, reached through links; false when it cannot be opened at all. */
    bool identityOf (const juce::String& path, FileKey& key)
    {
        // Backup semantics open folders too; no access right is asked for, only the identity.
        const auto handle = CreateFileW (path.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // A path that cannot be opened counts as missing, and keyOf then tries its parent.
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info {};
        const bool known = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        if (! known)
            return false;
        key.device = info.dwVolumeSerialNumber;
        // The two halves of the file index are joined into one 64-bit node, the same way stampOf
        // does it.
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
        // Example: for "C:\out\new\a.wav" where only "C:\out" exists, the loop drops "a.wav", then
        // "new", and the key is C:\out's identity with missingPart "new/a.wav".
        if (identityOf (existing, key))
        {
            // Windows' file systems ignore the case of names.
            key.missingPart = missing.joinIntoString ("/").toLowerCase();
            return key;
        }
        const auto separator = lastSeparator (existing);
        // The loop stops without a key at a path that has no separator, or at a bare root.
        if (separator <= 0 || existing.length() <= 3)
            return {};
        missing.insert (0, existing.substring (separator + 1));
        // When the separator follows the drive letter ("C:\x"), it is kept, so the parent is the
        // root "C:\" and not "C:", which names the drive's current folder.
        existing = withoutTrailingSeparators (existing.substring (0, separator + (separator == 2 ? 1 : 0)));
    }
}

juce::File workingFolder()
{
    return juce::File::getCurrentWorkingDirectory();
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
    // Every folder gets the same limit; the folder argument is not looked at.
    return MAX_PATH - 5;
}

FolderListing listFolder (const juce::String& folder)
{
    FolderListing listing;
    const auto prefix = withoutTrailingSeparators (folder) + "\\";
    WIN32_FIND_DATAW found {};
    // The "*" pattern matches every entry of the folder.
    const auto search = FindFirstFileW ((prefix + "*").toWideCharPointer(), &found);
    if (search == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        // A folder with nothing to list gives an empty listing without an error.
        if (error != ERROR_FILE_NOT_FOUND)
            listing.error = systemReason (error);
        return listing;
    }
    do
    {
        const juce::String name (found.cFileName);
        if (name == "." || name == "..")
            continue;
        // Folders that are reparse points go to linkedFolders; this version never fills unnamed or
        // brokenLinks.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? listing.linkedFolders : listing.folders).add (prefix + name);
        else
            listing.files.add (prefix + name);
    } while (FindNextFileW (search, &found) != 0);
    // The error is read before FindClose so that closing the search cannot overwrite it.
    // ERROR_NO_MORE_FILES marks the normal end of the listing.
    const auto error = GetLastError();
    FindClose (search);
    if (error != ERROR_NO_MORE_FILES)
        listing.error = systemReason (error);
    return listing;
}

namespace
{
    bool informationOf (const juce::String& path, BY_HANDLE_FILE_INFORMATION& info)
    {
        const auto handle = CreateFileW (path.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const bool known = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        return known;
    }

    juce::String writeFailureReason (DWORD error)
    {
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
            return "the disk is full";
        return systemReason (error);
    }

    HANDLE asHandle (std::intptr_t value) { return reinterpret_cast<HANDLE> (value); }
}

FileStamp stampOf (const juce::String& path)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (! informationOf (path, info))
        return {};
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.node = ((std::uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow;
    stamp.size = (std::int64_t) (((std::uint64_t) info.nFileSizeHigh << 32) | info.nFileSizeLow);
    // FILETIME counts 100-nanosecond steps, so multiplying by 100 gives nanoseconds. The value is
    // only compared for equality.
    stamp.modifiedNs = (std::int64_t) ((((std::uint64_t) info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
    stamp.valid = true;
    return stamp;
}

juce::String whyNotReplaceable (const juce::String& target)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (! informationOf (target, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    // Only the read-only attribute is checked; the access control list is not consulted.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return "it is write-protected";
    if (info.nNumberOfLinks > 1)
        return "it has " + juce::String ((int) info.nNumberOfLinks) + " names (hard links); replacing it would split them";
    return {};
}

NewFile::~NewFile()
{
    if (handle != -1)
        CloseHandle (asHandle (handle));
}

std::unique_ptr<NewFile> NewFile::create (const juce::String& path, const juce::String&, juce::String& error)
{
    // The file is private to the process until it replaces the target: ReplaceFile then gives it
    // the target's attributes and access control list.
    const auto created = CreateFileW (path.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
    {
        error = systemReason (GetLastError());
        return nullptr;
    }
    std::unique_ptr<NewFile> file (new NewFile());
    file->handle = reinterpret_cast<std::intptr_t> (created);
    return file;
}

bool NewFile::fail (const juce::String& reason)
{
    if (firstFailure.isEmpty())
        firstFailure = reason;
    return false;
}

bool NewFile::write (const void* data, size_t count)
{
    if (handle == -1 || firstFailure.isNotEmpty())
        return false;
    auto* from = static_cast<const char*> (data);
    while (count > 0)
    {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so large buffers go in pieces of at most 1 GiB: 3 GiB
        // takes three calls.
        const auto chunk = (DWORD) juce::jmin (count, (size_t) (1u << 30));
        if (WriteFile (asHandle (handle), from, chunk, &written, nullptr) == 0)
            return fail (writeFailureReason (GetLastError()));
        // A call that writes nothing is reported as a full disk, which also prevents an endless
        // loop.
        if (written == 0)
            return fail (writeFailureReason (ERROR_DISK_FULL));
        from += written;
        count -= written;
    }
    return true;
}

bool NewFile::seek (std::int64_t position)
{
    if (handle == -1 || firstFailure.isNotEmpty())
        return false;
    LARGE_INTEGER to {};
    to.QuadPart = position;
    return SetFilePointerEx (asHandle (handle), to, nullptr, FILE_BEGIN) != 0 || fail (systemReason (GetLastError()));
}

bool NewFile::syncAndClose()
{
    if (handle == -1)
        return false;
    const auto h = asHandle (handle);
    // The handle is cleared before flushing, so the destructor never closes it a second time, even
    // when the flush or close fails.
    handle = -1;
    const bool synced = FlushFileBuffers (h) != 0 || fail (writeFailureReason (GetLastError()));
    const bool closed = CloseHandle (h) != 0 || fail (systemReason (GetLastError()));
    // The result is true only when no earlier write or seek had failed either.
    return synced && closed && firstFailure.isEmpty();
}

juce::String replaceWithFinishedFile (const juce::String& temporary, const juce::String& target)
{
    // ReplaceFile keeps the replaced file's attributes and access control list.
    if (kindOf (target) == FileKind::regular
        && ReplaceFileW (target.toWideCharPointer(), temporary.toWideCharPointer(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0)
        return {};
    // This is reached when the target is missing or not a regular file, or when ReplaceFileW
    // refused. It replaces any existing target, and write-through makes it return only once the
    // move is on disk.
    if (MoveFileExW (temporary.toWideCharPointer(), target.toWideCharPointer(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return {};
    // Only MoveFileExW's error is reported; any reason ReplaceFileW gave is dropped.
    return systemReason (GetLastError());
}

} // namespace dara::plugins::zodaziz::render
