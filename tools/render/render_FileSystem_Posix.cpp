#include "render_FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>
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
}

juce::String escapedName (const char* name)
{
    juce::String shown;
    for (auto* c = reinterpret_cast<const unsigned char*> (name); *c != 0; ++c)
        shown << (*c >= 0x20 && *c < 0x7f ? juce::String::charToString ((juce::juce_wchar) *c)
                                             : "\\x" + juce::String::toHexString ((int) *c).paddedLeft ('0', 2));
    return shown;
}

juce::File workingFolder()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto byName = juce::File ("/proc/self/cwd");
    // Room for a name below it, and the temporary file's longer one.
    if ((int) folder.getFullPathName().getNumBytesAsUTF8() + 2 * NAME_MAX < PATH_MAX || ! byName.isDirectory())
        return folder;
    return byName;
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
    for (;;)
    {
        errno = 0; // readdir tells the end from a failure by errno alone
        const auto* entry = ::readdir (dir.get());
        if (entry == nullptr)
        {
            if (errno != 0)
                listing.error = systemReason (errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;
        if (! juce::CharPointer_UTF8::isValidString (name, (int) std::strlen (name)))
        {
            listing.unnamed.add (escapedName (name));
            continue;
        }
        const auto full = juce::String::fromUTF8 ((prefix + name).c_str());
        struct stat own {}, reached {};
        const bool isLink = ::lstat ((prefix + name).c_str(), &own) == 0 && S_ISLNK (own.st_mode);
        if (isLink && ::stat ((prefix + name).c_str(), &reached) != 0)
            listing.brokenLinks.push_back ({ full, errno == ELOOP ? juce::String ("it is a link in a loop of links")
                                                                  : "it is a link to nothing (" + systemReason (errno) + ")" });
        else if (kindOf (full) == FileKind::folder)
            (isLink ? listing.linkedFolders : listing.folders).add (full);
        else
            listing.files.add (full);
    }
    return listing;
}

FileStamp stampOf (const juce::String& path)
{
    struct stat info {};
    if (::stat (bytes (path).c_str(), &info) != 0)
        return {};
    FileStamp stamp;
    stamp.device = (std::uint64_t) info.st_dev;
    stamp.node = (std::uint64_t) info.st_ino;
    stamp.size = (std::int64_t) info.st_size;
    stamp.modifiedNs = (std::int64_t) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    stamp.valid = true;
    return stamp;
}

juce::String whyNotReplaceable (const juce::String& target)
{
    struct stat info {};
    if (::stat (bytes (target).c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};
    // The rename would get past a file the user may not write to: ask as the file would.
    if (::faccessat (AT_FDCWD, bytes (target).c_str(), W_OK, AT_EACCESS) != 0)
        return "it is write-protected";
    if (info.st_nlink > 1)
        return "it has " + juce::String ((juce::int64) info.st_nlink) + " names (hard links); replacing it would split them";
    return {};
}

namespace
{
    juce::String writeFailureReason (int error)
    {
        if (error == ENOSPC)
            return "the disk is full";
        if (error == EDQUOT)
            return "the disk quota is used up";
        if (error == EFBIG)
            return "the file would be larger than the file system allows";
        return systemReason (error);
    }

    /** Extended attributes (POSIX ACLs among them, as system.posix_acl_access) of `source`,
        given to the open file `fd`. Only security labels the user may not set are left to the
        system. Empty on success, otherwise which attribute could not be given and why. */
    juce::String copyExtendedAttributes (const std::string& source, int fd)
    {
        const auto listSize = ::listxattr (source.c_str(), nullptr, 0);
        if (listSize <= 0)
            return {};
        std::vector<char> names ((size_t) listSize);
        const auto listed = ::listxattr (source.c_str(), names.data(), names.size());
        for (ssize_t at = 0; at < listed;)
        {
            const std::string name (names.data() + at);
            at += (ssize_t) name.size() + 1;
            const auto valueSize = ::getxattr (source.c_str(), name.c_str(), nullptr, 0);
            if (valueSize < 0)
                continue;
            std::vector<char> value ((size_t) valueSize);
            const auto read = ::getxattr (source.c_str(), name.c_str(), value.data(), value.size());
            if (read < 0)
                continue;
            if (::fsetxattr (fd, name.c_str(), value.data(), (size_t) read, 0) != 0 && name.rfind ("security.", 0) != 0)
                return "its extended attribute " + juce::String (name) + " (" + systemReason (errno) + ")";
        }
        return {};
    }

    /** The process's umask, read without changing it (umask() would change it for every
        thread for a moment, and the batch's workers make files and folders at the same time). */
    mode_t currentUmask()
    {
        static const mode_t mask = []
        {
            std::unique_ptr<FILE, decltype (&std::fclose)> status (std::fopen ("/proc/self/status", "r"), &std::fclose);
            char line[256];
            while (status != nullptr && std::fgets (line, sizeof (line), status.get()) != nullptr)
                if (std::strncmp (line, "Umask:", 6) == 0)
                    return (mode_t) std::strtoul (line + 6, nullptr, 8);
            return (mode_t) 022;
        }();
        return mask;
    }

    /** The target's owner, group, rights and attributes, through the new file's descriptor. */
    juce::String takeAttributesOf (const std::string& target, int fd)
    {
        struct stat existing {};
        if (::stat (target.c_str(), &existing) != 0)
        {
            // A new file: the rights any new file of the user's gets (the umask applies).
            const auto mask = currentUmask();
            return ::fchmod (fd, 0666 & ~mask) == 0 ? juce::String() : "its access rights (" + systemReason (errno) + ")";
        }
        // Owner first: changing it may clear the set-id bits, which chmod then puts back.
        // Only root may give a file away; a group the user belongs to is kept either way; where
        // neither is the user's to give, the new file stays the user's own, as any file the user writes.
        if (::fchown (fd, existing.st_uid, existing.st_gid) != 0)
            (void) ::fchown (fd, (uid_t) -1, existing.st_gid);
        if (const auto attributes = copyExtendedAttributes (target, fd); attributes.isNotEmpty())
            return attributes;
        if (::fchmod (fd, existing.st_mode & 07777) != 0)
            return "its access rights (" + systemReason (errno) + ")";
        return {};
    }

    bool syncFolder (const std::string& folder)
    {
        const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::fsync (fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
        ::close (fd);
        return synced;
    }
}

NewFile::~NewFile()
{
    if (handle >= 0)
        ::close ((int) handle);
}

std::unique_ptr<NewFile> NewFile::create (const juce::String& path, const juce::String& target, juce::String& error)
{
    const int fd = ::open (bytes (path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        error = systemReason (errno);
        return nullptr;
    }
    std::unique_ptr<NewFile> file (new NewFile());
    file->handle = fd;
    if (const auto refused = takeAttributesOf (bytes (target), fd); refused.isNotEmpty())
    {
        error = "cannot give the new file " + refused;
        file.reset();
        ::unlink (bytes (path).c_str());
        return nullptr;
    }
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
    if (handle < 0 || firstFailure.isNotEmpty())
        return false;
    auto* from = static_cast<const char*> (data);
    while (count > 0)
    {
        const auto written = ::write ((int) handle, from, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail (writeFailureReason (errno));
        if (written == 0)
            return fail (writeFailureReason (ENOSPC));
        from += written;
        count -= (size_t) written; // a short write: the rest is tried again, and fails with its reason
    }
    return true;
}

bool NewFile::seek (std::int64_t position)
{
    if (handle < 0 || firstFailure.isNotEmpty())
        return false;
    return ::lseek ((int) handle, (off_t) position, SEEK_SET) == (off_t) position || fail (systemReason (errno));
}

bool NewFile::syncAndClose()
{
    if (handle < 0)
        return false;
    const int fd = (int) handle;
    handle = -1;
    const bool synced = ::fsync (fd) == 0 || fail (writeFailureReason (errno));
    const bool closed = ::close (fd) == 0 || fail (writeFailureReason (errno));
    return synced && closed && firstFailure.isEmpty();
}

juce::String replaceWithFinishedFile (const juce::String& temporary, const juce::String& target)
{
    if (::rename (bytes (temporary).c_str(), bytes (target).c_str()) != 0)
        return systemReason (errno);
    // The new file is in place either way: a folder that cannot be synced is no reason to
    // report the render as failed.
    syncFolder (parentOf (bytes (target)));
    return {};
}

} // namespace dara::plugins::zodaziz::render
