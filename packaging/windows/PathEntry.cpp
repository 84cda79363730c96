// Adds a folder to, or removes it from, the PATH that new programs get, for the installer and
// the uninstaller, which cannot do it themselves: their strings end at 1024 characters and a
// longer PATH (common on developers' machines) would be cut when written back.
//
//   path-entry add|remove|has machine|user FOLDER
//
// machine: HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment, for all users;
// user: HKCU\Environment, for this user. The value is read and written whole, whatever its
// length; its type (REG_EXPAND_SZ or REG_SZ) and every other entry stay exactly as they were,
// empty entries and a trailing ';' included. An entry names FOLDER when it does after its
// %variables% are expanded, in any letter case, with or without a final '\' or quotes.
// add appends FOLDER unless an entry names it; remove takes out every entry that names it,
// each with the ';' before it, so that remove after add leaves PATH as it was, byte for byte.
// After a change, running programs are told that the environment changed.
//
// Exit codes: 0 done (or, for has, the folder is there), 1 has: the folder is not there,
// 2 wrong arguments, 3 the registry could not be read or written (the reason on stderr).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
enum ExitCode
{
    done = 0,
    absent = 1,
    wrongArguments = 2,
    registryFailed = 3
};

struct Scope
{
    HKEY root;
    const wchar_t* key;
    REGSAM view;
};

const Scope machineScope { HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                           KEY_WOW64_64KEY };
const Scope userScope { HKEY_CURRENT_USER, L"Environment", 0 };

struct PathValue
{
    std::wstring text;
    DWORD type = REG_EXPAND_SZ; // what a PATH made here is, as Windows makes its own
};

std::wstring systemMessage (LONG code)
{
    wchar_t* buffer = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, (DWORD) code, 0, (wchar_t*) &buffer, 0, nullptr);
    std::wstring message = length > 0 ? std::wstring (buffer, length) : L"error " + std::to_wstring (code);
    LocalFree (buffer);
    while (! message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return message;
}

int fail (const wchar_t* what, LONG code)
{
    fwprintf (stderr, L"path-entry: %ls: %ls\n", what, systemMessage (code).c_str());
    return registryFailed;
}

// Reads the PATH value; a key without one gives an empty PATH of the default type.
LONG readPath (HKEY key, PathValue& path)
{
    for (;;)
    {
        DWORD type = 0, bytes = 0;
        auto status = RegQueryValueExW (key, L"Path", nullptr, &type, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND)
            return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS)
            return status;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return ERROR_INVALID_DATA;

        std::vector<wchar_t> buffer (bytes / sizeof (wchar_t) + 1, L'\0');
        status = RegQueryValueExW (key, L"Path", nullptr, &type, (BYTE*) buffer.data(), &bytes);
        if (status == ERROR_MORE_DATA)
            continue; // grown since the size was asked for
        if (status != ERROR_SUCCESS)
            return status;

        path.type = type;
        path.text.assign (buffer.data(), bytes / sizeof (wchar_t));
        while (! path.text.empty() && path.text.back() == L'\0')
            path.text.pop_back();
        return ERROR_SUCCESS;
    }
}

// A PATH left empty goes, as it was before a first add made it.
LONG writePath (HKEY key, const PathValue& path)
{
    if (path.text.empty())
        return RegDeleteValueW (key, L"Path");
    return RegSetValueExW (key, L"Path", 0, path.type, (const BYTE*) path.text.c_str(),
                           (DWORD) ((path.text.size() + 1) * sizeof (wchar_t)));
}

std::vector<std::wstring> splitEntries (const std::wstring& text)
{
    std::vector<std::wstring> entries;
    size_t start = 0;
    for (;;)
    {
        const auto end = text.find (L';', start);
        entries.push_back (text.substr (start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return entries;
        start = end + 1;
    }
}

std::wstring joinEntries (const std::vector<std::wstring>& entries)
{
    std::wstring text;
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i == 0 ? L"" : L";") + entries[i];
    return text;
}

// An entry as a folder to compare: %variables% expanded, quotes and final separators gone.
std::wstring comparable (const std::wstring& entry)
{
    std::wstring folder = entry;
    if (const auto needed = ExpandEnvironmentStringsW (entry.c_str(), nullptr, 0); needed > 0)
    {
        std::vector<wchar_t> expanded (needed);
        if (ExpandEnvironmentStringsW (entry.c_str(), expanded.data(), needed) == needed)
            folder = expanded.data();
    }
    std::wstring cleaned;
    for (const auto c : folder)
        if (c != L'"')
            cleaned += c;
    while (cleaned.size() > 1 && (cleaned.back() == L'\\' || cleaned.back() == L'/'))
        cleaned.pop_back();
    return cleaned;
}

bool namesFolder (const std::wstring& entry, const std::wstring& folder)
{
    const auto a = comparable (entry), b = comparable (folder);
    return ! a.empty() && CompareStringOrdinal (a.c_str(), (int) a.size(), b.c_str(), (int) b.size(), TRUE) == CSTR_EQUAL;
}

bool holds (const std::vector<std::wstring>& entries, const std::wstring& folder)
{
    for (const auto& entry : entries)
        if (namesFolder (entry, folder))
            return true;
    return false;
}

// Appends FOLDER so that taking its entry out again gives TEXT back exactly: after a final ';'
// the new entry ends with one too.
std::wstring withFolderAdded (const std::wstring& text, const std::wstring& folder)
{
    if (text.empty())
        return folder;
    return text.back() == L';' ? text + folder + L";" : text + L";" + folder;
}

std::vector<std::wstring> withoutFolder (const std::vector<std::wstring>& entries, const std::wstring& folder)
{
    std::vector<std::wstring> kept;
    for (const auto& entry : entries)
        if (! namesFolder (entry, folder))
            kept.push_back (entry);
    return kept;
}

// Running programs that care (Explorer, so the next program it starts) read the new PATH.
void announceChange()
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW (HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM) L"Environment", SMTO_ABORTIFHUNG, 5000,
                         &ignored);
}

int run (const std::wstring& action, const Scope& scope, const std::wstring& folder)
{
    const REGSAM access = KEY_QUERY_VALUE | (action == L"has" ? 0 : KEY_SET_VALUE) | scope.view;
    HKEY key = nullptr;
    auto status = action == L"has" ? RegOpenKeyExW (scope.root, scope.key, 0, access, &key)
                                   : RegCreateKeyExW (scope.root, scope.key, 0, nullptr, 0, access, nullptr, &key, nullptr);
    if (status == ERROR_FILE_NOT_FOUND && action == L"has")
        return absent;
    if (status != ERROR_SUCCESS)
        return fail (L"cannot open the environment's registry key", status);

    PathValue path;
    status = readPath (key, path);
    const auto entries = splitEntries (path.text);
    int result = done;
    if (status != ERROR_SUCCESS)
        result = fail (L"cannot read PATH", status);
    else if (action == L"has")
        result = holds (entries, folder) ? done : absent;
    else if (action == L"add" ? ! holds (entries, folder) : holds (entries, folder))
    {
        path.text = action == L"add" ? withFolderAdded (path.text, folder) : joinEntries (withoutFolder (entries, folder));
        status = writePath (key, path);
        if (status != ERROR_SUCCESS)
            result = fail (L"cannot write PATH", status);
        else
            announceChange();
    }
    RegCloseKey (key);
    return result;
}
} // namespace

int wmain (int argc, wchar_t** argv)
{
    const std::wstring action = argc == 4 ? argv[1] : L"", scope = argc == 4 ? argv[2] : L"";
    const std::wstring folder = argc == 4 ? argv[3] : L"";
    const bool known = (action == L"add" || action == L"remove" || action == L"has")
                       && (scope == L"machine" || scope == L"user") && ! comparable (folder).empty()
                       && folder.find (L';') == std::wstring::npos;
    if (! known)
    {
        fwprintf (stderr, L"usage: path-entry add|remove|has machine|user FOLDER (a folder without ';')\n");
        return wrongArguments;
    }
    return run (action, scope == L"machine" ? machineScope : userScope, folder);
}
