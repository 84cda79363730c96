// JUCE compiled by clang for Windows takes the C runtime to be Microsoft's universal one and
// asks it for _get_tzname (juce::Time::getTimeZone). mingw-w64 links the older msvcrt.dll,
// which has the time-zone names only as the _tzname array: this answers the call from there.
// The call is compiled as an import, so the import's pointer is what is defined here.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

namespace
{
    errno_t __cdecl timeZoneName (std::size_t* length, char* buffer, std::size_t size, int index)
    {
        if (length == nullptr || index < 0 || index > 1 || (buffer == nullptr) != (size == 0))
            return EINVAL;

        const char* name = _tzname[index];
        *length = std::strlen (name) + 1;

        if (buffer == nullptr)
            return 0;
        if (*length > size)
            return ERANGE;

        std::memcpy (buffer, name, *length);
        return 0;
    }
} // namespace

extern "C" decltype (&timeZoneName) __imp__get_tzname = &timeZoneName;
