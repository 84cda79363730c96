#include "render_FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dara::plugins::zodaziz::render
{

namespace
{
    std::string bytes (const juce::String& path) { return path.toStdString(); }

    juce::String systemReason (int error) { return juce::String::fromUTF8 (std::strerror (error)); }

    /** The path with every link resolved, or empty when it does not exist. */
    std::string realPath (const std::string& path)
    {
        std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.c_str(), nullptr), &std::free);
        return resolved != nullptr ? std::string (resolved.get()) : std::string();
    }

    std::string parentOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos || slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

    std::string nameOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    std::string withoutTrailingSlashes (std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    struct FolderCloser
    {
        void operator() (DIR* dir) const { ::closedir (dir); }
    };

    /** Shows a name's bytes, escaping those that are not printable ASCII. */
    juce::String escapedName (const char* name)
    {
        juce::String shown;
        for (auto* c = reinterpret_cast<const unsigned char*> (name); *c != 0; ++c)
            shown << (*c >= 0x20 && *c < 0x7f ? juce::String::charToString ((juce::juce_wchar) *c)
                                                 : "\\x" + juce::String::toHexString ((int) *c).paddedLeft ('0', 2));
        return shown;
    }
}

FileKey keyOf (const juce::String& path)
{
    auto existing = withoutTrailingSlashes (bytes (path));
    juce::StringArray missing;
    for (;;)
    {
        struct stat info {};
        if (::stat (existing.c_str(), &info) == 0)
        {
            FileKey key;
            key.device = (std::uint64_t) info.st_dev;
            key.node = (std::uint64_t) info.st_ino;
            key.missingPart = missing.joinIntoString ("/");
            key.valid = true;
            return key;
        }
        if (existing == "/" || existing.empty())
            return {};
        missing.insert (0, juce::String::fromUTF8 (nameOf (existing).c_str()));
        existing = parentOf (existing);
    }
}

FileKind kindOf (const juce::String& path)
{
    struct stat info {};
    if (::stat (bytes (path).c_str(), &info) != 0)
        return FileKind::missing;
    if (S_ISREG (info.st_mode))
        return FileKind::regular;
    return S_ISDIR (info.st_mode) ? FileKind::folder : FileKind::other;
}

juce::String writeTarget (const juce::String& path)
{
    const auto whole = realPath (bytes (path));
    if (! whole.empty())
        return juce::String::fromUTF8 (whole.c_str());

    // A link that names a file not there yet: writing through it creates that file.
    char linked[PATH_MAX];
    const auto length = ::readlink (bytes (path).c_str(), linked, sizeof (linked) - 1);
    if (length > 0)
    {
        const std::string target (linked, (size_t) length);
        const auto absolute = target.front() == '/' ? target : parentOf (bytes (path)) + "/" + target;
        if (absolute != bytes (path))
            return writeTarget (juce::String::fromUTF8 (absolute.c_str()));
    }

    const auto folder = realPath (parentOf (bytes (path)));
    if (folder.empty())
        return path;
    return juce::String::fromUTF8 ((folder == "/" ? folder : folder + "/").c_str()) + juce::String::fromUTF8 (nameOf (bytes (path)).c_str());
}

int longestNameIn (const juce::String& folder)
{
    const auto limit = ::pathconf (bytes (folder).c_str(), _PC_NAME_MAX);
    return limit > 0 ? (int) juce::jmin (limit, 4096L) : NAME_MAX;
}

FolderListing listFolder (const juce::String& folder)
{
    FolderListing listing;
    std::unique_ptr<DIR, FolderCloser> dir (::opendir (bytes (folder).c_str()));
    if (dir == nullptr)
    {
        listing.error = systemReason (errno);
        return listing;
    }

    const auto prefix = bytes (folder) + (bytes (folder).back() == '/' ? "" : "/");
    errno = 0;
    while (const auto* entry = ::readdir (dir.get()))
    {
        const char* name = entry->d_name;
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;
        if (! juce::CharPointer_UTF8::isValidString (name, (int) std::strlen (name)))
        {
            listing.unnamed.add (escapedName (name));
            continue;
        }
        const auto full = juce::String::fromUTF8 ((prefix + name).c_str());
        struct stat own {};
        const bool isLink = ::lstat ((prefix + name).c_str(), &own) == 0 && S_ISLNK (own.st_mode);
        if (kindOf (full) == FileKind::folder)
            (isLink ? listing.linkedFolders : listing.folders).add (full);
        else
            listing.files.add (full); // dangling links and other odd entries too: they fail by name
    }
    if (errno != 0)
        listing.error = systemReason (errno);
    return listing;
}

juce::String createNewFile (const juce::String& path)
{
    // Access rights as any new file of the user's gets them (the umask applies).
    const int fd = ::open (bytes (path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return systemReason (errno);
    ::close (fd);
    return {};
}

juce::String replaceWithFinishedFile (const juce::String& temporary, const juce::String& target)
{
    const auto from = bytes (temporary), to = bytes (target);
    struct stat existing {};
    if (::stat (to.c_str(), &existing) == 0)
    {
        // Owner first: changing it may clear the set-id bits, which chmod then puts back.
        // Only root may give a file away; a group the user belongs to is kept either way.
        if (::chown (from.c_str(), existing.st_uid, existing.st_gid) != 0 && ::chown (from.c_str(), (uid_t) -1, existing.st_gid) != 0)
        {
            // Neither is the user's to give: the new file stays the user's own, as any file
            // the user writes.
        }
        if (::chmod (from.c_str(), existing.st_mode & 07777) != 0)
            return systemReason (errno);
    }
    if (::rename (from.c_str(), to.c_str()) != 0)
        return systemReason (errno);
    return {};
}

} // namespace dara::plugins::zodaziz::render
