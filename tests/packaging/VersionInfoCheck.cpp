// Reads a file's version information back through the functions Explorer, hosts and
// installers use, and compares it with what the build defines:
//   dara_version_info_check FILE KEY=VALUE...
// "FixedVersion=a.b.c.d" compares the fixed part (file and product version); every other key
// names a string of the U.S. English UTF-16 table (040904B0). Every difference is printed;
// the exit code is 1 when there is one, 2 when the file has no version information at all.

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    std::wstring wide (const std::string& utf8)
    {
        std::wstring result (utf8.size(), L'\0');
        result.resize (static_cast<std::size_t> (MultiByteToWideChar (CP_UTF8, 0, utf8.data(), static_cast<int> (utf8.size()),
                                                                      result.data(), static_cast<int> (result.size()))));
        return result;
    }

    std::string narrow (const wchar_t* text)
    {
        const int size = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string result (static_cast<std::size_t> (std::max (size, 1)), '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
        result.resize (result.size() - 1);
        return result;
    }

    // Under Wine the build hands over Unix paths; their root is drive Z.
    std::wstring windowsPath (std::string path)
    {
        if (! path.empty() && path.front() == '/')
        {
            for (auto& c : path)
                c = c == '/' ? '\\' : c;
            path = "Z:" + path;
        }
        return wide (path);
    }

    std::string fixedVersion (const std::vector<char>& info)
    {
        void* data = nullptr;
        UINT size = 0;
        if (! VerQueryValueW (info.data(), L"\\", &data, &size) || size < sizeof (VS_FIXEDFILEINFO))
            return "(none)";

        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*> (data);
        if (fixed->dwFileVersionMS != fixed->dwProductVersionMS || fixed->dwFileVersionLS != fixed->dwProductVersionLS)
            return "(file and product versions differ)";

        return std::to_string (HIWORD (fixed->dwFileVersionMS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionMS)) + "."
             + std::to_string (HIWORD (fixed->dwFileVersionLS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionLS));
    }

    std::string stringValue (const std::vector<char>& info, const std::string& key)
    {
        void* data = nullptr;
        UINT length = 0;
        const auto query = L"\\StringFileInfo\\040904B0\\" + wide (key);
        if (! VerQueryValueW (info.data(), query.c_str(), &data, &length) || length == 0)
            return "(none)";
        return narrow (static_cast<const wchar_t*> (data));
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: dara_version_info_check FILE KEY=VALUE...\n");
        return 2;
    }

    const auto file = windowsPath (argv[1]);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW (file.c_str(), &handle);
    std::vector<char> info (size);
    if (size == 0 || ! GetFileVersionInfoW (file.c_str(), 0, size, info.data()))
    {
        std::printf ("%s: no version information\n", argv[1]);
        return 2;
    }

    int differences = 0;
    for (int i = 2; i < argc; ++i)
    {
        const std::string expectation = argv[i];
        const auto equals = expectation.find ('=');
        const auto key = expectation.substr (0, equals);
        const auto expected = equals == std::string::npos ? std::string() : expectation.substr (equals + 1);
        const auto found = key == "FixedVersion" ? fixedVersion (info) : stringValue (info, key);

        std::printf ("%-18s %s%s\n", key.c_str(), found.c_str(), found == expected ? "" : ("   <- expected " + expected).c_str());
        differences += found == expected ? 0 : 1;
    }
    return differences == 0 ? 0 : 1;
}
