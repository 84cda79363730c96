// The Linux module links its C++ runtime statically (cmake/PluginModules.cmake). GCC 12's
// libstdc++, built against glibc 2.36, pulls in std::random_device's code along with its
// locale support, and that code calls arc4random, which glibc has only since 2.36: a module
// asking glibc for it would refuse to load on glibc 2.35. This definition, local to the module
// like every other symbol in it, answers those calls from the kernel's random source instead.
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" std::uint32_t arc4random() noexcept
{
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*> (&value);
    std::size_t filled = 0;

    while (filled < sizeof value)
    {
        const auto got = getrandom (bytes + filled, sizeof value - filled, 0);

        if (got > 0)
            filled += static_cast<std::size_t> (got);
        else if (errno != EINTR)
            std::abort();   // as glibc's own arc4random does when no random source answers
    }

    return value;
}
