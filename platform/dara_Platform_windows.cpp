// Windows (x64) side of the platform seam: Win32 and the debugging help library.

#include "dara_Platform.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <dbghelp.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <filesystem>

namespace dara::platform
{
struct ThreadSnapshot
{
    CONTEXT context;
};

namespace
{
    std::string narrowUtf8 (const wchar_t* wide)
    {
        const int size = WideCharToMultiByte (CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (size <= 1)
            return {};

        std::string result (static_cast<std::size_t> (size), '\0');
        WideCharToMultiByte (CP_UTF8, 0, wide, -1, result.data(), size, nullptr, nullptr);
        result.resize (static_cast<std::size_t> (size - 1));
        return result;
    }

    std::wstring wideFromUtf8 (const char* utf8)
    {
        const int size = MultiByteToWideChar (CP_UTF8, 0, utf8, -1, nullptr, 0);
        if (size <= 1)
            return {};

        std::wstring result (static_cast<std::size_t> (size), L'\0');
        MultiByteToWideChar (CP_UTF8, 0, utf8, -1, result.data(), size);
        result.resize (static_cast<std::size_t> (size - 1));
        return result;
    }
} // namespace

std::string systemApplicationDataFolder()
{
    // CSIDL_APPDATA is the roaming profile folder; it is only looked up here, never created.
    wchar_t folder[MAX_PATH] {};
    return SHGetSpecialFolderPathW (nullptr, folder, CSIDL_APPDATA, FALSE) ? narrowUtf8 (folder) : std::string();
}

char pathSeparator() { return '\\'; }

bool createFolders (const std::string& path)
{
    std::error_code error;
    const auto folder = std::filesystem::u8path (path);
    std::filesystem::create_directories (folder, error);
    return std::filesystem::is_directory (folder, error);
}

std::FILE* openFile (const char* path, const char* mode)
{
    std::FILE* file = nullptr;
    return _wfopen_s (&file, wideFromUtf8 (path).c_str(), wideFromUtf8 (mode).c_str()) == 0 ? file : nullptr;
}

void pinThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                        reinterpret_cast<LPCWSTR> (&pinThisModule), &module);
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

unsigned long currentThreadId() { return GetCurrentThreadId(); }

bool hasThreadEnded (unsigned long threadId)
{
    // A thread that has ended and whose last handle is closed can no longer be opened.
    const HANDLE thread = OpenThread (SYNCHRONIZE, FALSE, threadId);
    if (thread == nullptr)
        return true;

    const bool ended = WaitForSingleObject (thread, 0) == WAIT_OBJECT_0;
    CloseHandle (thread);
    return ended;
}

LocalTime localTimeNow()
{
    SYSTEMTIME now {};
    GetLocalTime (&now);
    return { now.wHour, now.wMinute, now.wSecond, now.wMilliseconds };
}

std::uint64_t tickCountMs() { return GetTickCount64(); }

//==============================================================================
// The Event type is never defined: an Event* is the Win32 event handle itself.

Event* createManualResetEvent()
{
    return static_cast<Event*> (CreateEventA (nullptr, TRUE, FALSE, nullptr));
}

void setEvent (Event* event) { SetEvent (static_cast<HANDLE> (event)); }

void resetEvent (Event* event) { ResetEvent (static_cast<HANDLE> (event)); }

WaitResult waitForEvent (Event* event, unsigned int timeoutMs)
{
    switch (WaitForSingleObject (static_cast<HANDLE> (event), timeoutMs))
    {
        case WAIT_OBJECT_0: return WaitResult::signalled;
        case WAIT_TIMEOUT:  return WaitResult::timedOut;
        default:            return WaitResult::failed;
    }
}

//==============================================================================
namespace
{
    constexpr DWORD symbolOptions = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES;
    constexpr DWORD threadAccess = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION;
    constexpr DWORD moduleFromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                      | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    constexpr DWORD fileNameCapacity = 260;
    constexpr DWORD minidumpWithThreadInfo = 0x1000;

    static_assert (symbolOptions == 0x16 && threadAccess == 0x4A && CONTEXT_FULL == 0x10000B);

    HMODULE moduleContaining (DWORD64 address)
    {
        HMODULE module = nullptr;
        return GetModuleHandleExA (moduleFromAddress, reinterpret_cast<LPCSTR> (address), &module)
                 ? module : nullptr;
    }

    // The symbol handler only knows the modules that were loaded when it was initialised
    // (Wine does not pick up later ones by itself): a module loaded since, such as a
    // plug-in a host opened later, is registered on first sight, so that both unwinding
    // and names work for it.
    DWORD64 CALLBACK moduleBaseOf (HANDLE process, DWORD64 address)
    {
        if (const DWORD64 base = SymGetModuleBase64 (process, address))
            return base;

        const HMODULE module = moduleContaining (address);
        char path[fileNameCapacity] {};

        if (module == nullptr || GetModuleFileNameA (module, path, fileNameCapacity) == 0)
            return 0;

        SymLoadModuleEx (process, nullptr, path, nullptr, reinterpret_cast<DWORD64> (module), 0, nullptr, 0);
        return SymGetModuleBase64 (process, address);
    }

    const char* fileNameOf (const char* path)
    {
        const char* name = path;
        for (const char* c = path; *c != '\0'; ++c)
            if (*c == '\\' || *c == '/')
                name = c + 1;
        return name;
    }

    // Opens, stops and reads one thread. The thread is suspended only for the context
    // read; nothing is allocated and no lock is taken meanwhile.
    void captureAndVisit (DWORD threadId, ThreadVisitor visit, void* user)
    {
        const HANDLE thread = OpenThread (threadAccess, FALSE, threadId);
        if (thread == nullptr)
            return;

        ThreadSnapshot snapshot {};
        snapshot.context.ContextFlags = CONTEXT_FULL;

        if (SuspendThread (thread) != static_cast<DWORD> (-1))
        {
            const bool captured = GetThreadContext (thread, &snapshot.context) != 0;
            ResumeThread (thread);

            if (captured)
            {
                CapturedThread capture;
                capture.threadId = threadId;
                capture.nativeHandle = thread;
                capture.snapshot = &snapshot;
                visit (user, capture);
            }
        }

        CloseHandle (thread);
    }
} // namespace

namespace
{
    // The folder of the file this code is linked into: the plug-in's DLL inside its bundle,
    // or a program.
    std::wstring folderOfThisModule()
    {
        HMODULE module = nullptr;
        if (! GetModuleHandleExW (moduleFromAddress, reinterpret_cast<LPCWSTR> (&folderOfThisModule), &module))
            return {};

        std::wstring path (fileNameCapacity, L'\0');
        for (;;)
        {
            const DWORD length = GetModuleFileNameW (module, path.data(), static_cast<DWORD> (path.size()));
            if (length == 0)
                return {};
            if (length < path.size())
            {
                path.resize (length);
                break;
            }
            path.resize (path.size() * 2); // cut short: try again with more room
        }

        const auto lastSeparator = path.find_last_of (L"\\/");
        return lastSeparator == std::wstring::npos ? std::wstring() : path.substr (0, lastSeparator);
    }

    std::wstring environmentVariable (const wchar_t* name)
    {
        const DWORD size = GetEnvironmentVariableW (name, nullptr, 0);
        if (size == 0)
            return {};

        std::wstring value (size, L'\0');
        value.resize (GetEnvironmentVariableW (name, value.data(), size));
        return value;
    }

    // The PDB of a module travels next to it: the path recorded in the module at link time
    // leads nowhere on a user's machine. The module's own folder comes first, then what the
    // symbol handler searches by default (besides the working folder, which means nothing
    // inside a host).
    std::wstring symbolSearchPath()
    {
        std::wstring searchPath = folderOfThisModule();
        for (const wchar_t* variable : { L"_NT_SYMBOL_PATH", L"_NT_ALTERNATE_SYMBOL_PATH" })
            if (const auto value = environmentVariable (variable); ! value.empty())
                searchPath += (searchPath.empty() ? L"" : L";") + value;
        return searchPath;
    }
} // namespace

bool canCaptureThreads() { return true; }

// StackWalk64 follows the modules' unwind data (.pdata).
bool canUnwindStacks() { return true; }

void initialiseSymbols()
{
    SymSetOptions (symbolOptions);
    const auto searchPath = symbolSearchPath();
    SymInitializeW (GetCurrentProcess(), searchPath.empty() ? nullptr : searchPath.c_str(), TRUE);
}

bool forEachOtherThread (ThreadVisitor visit, void* user)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;

    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();

    THREADENTRY32 entry {};
    entry.dwSize = sizeof entry;

    for (BOOL more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
            captureAndVisit (entry.th32ThreadID, visit, user);

    CloseHandle (snapshot);
    return true;
}

void walkStack (const CapturedThread& thread, int maxFrames, FrameVisitor visit, void* user)
{
    const HANDLE process = GetCurrentProcess();
    CONTEXT context = thread.snapshot->context; // the walk changes it

    STACKFRAME64 walk {};
    walk.AddrPC = { context.Rip, 0, AddrModeFlat };
    walk.AddrFrame = { context.Rbp, 0, AddrModeFlat };
    walk.AddrStack = { context.Rsp, 0, AddrModeFlat };

    alignas (SYMBOL_INFO) char symbolStorage[sizeof (SYMBOL_INFO) + 255] {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*> (symbolStorage);

    for (int i = 0; i < maxFrames; ++i)
    {
        if (! StackWalk64 (IMAGE_FILE_MACHINE_AMD64, process, static_cast<HANDLE> (thread.nativeHandle),
                           &walk, &context, nullptr, SymFunctionTableAccess64, moduleBaseOf, nullptr)
            || walk.AddrPC.Offset == 0)
            return;

        StackFrame frame;
        frame.programCounter = walk.AddrPC.Offset;

        char modulePath[fileNameCapacity] {};
        if (const HMODULE module = moduleContaining (frame.programCounter);
            module != nullptr && GetModuleFileNameA (module, modulePath, fileNameCapacity) != 0)
            frame.moduleName = fileNameOf (modulePath);

        symbol->SizeOfStruct = sizeof (SYMBOL_INFO);
        symbol->MaxNameLen = 255;
        DWORD64 displacement = 0;

        if (SymFromAddr (process, frame.programCounter, &displacement, symbol))
        {
            frame.symbolName = symbol->Name;
            frame.displacement = displacement;
        }

        visit (user, frame);
    }
}

bool writeProcessDump (const char* path)
{
    using MiniDumpWriter = BOOL (WINAPI*) (HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                           PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION,
                                           PMINIDUMP_CALLBACK_INFORMATION);

    // Looked up at run time and never freed: the library stays for later reports.
    const HMODULE library = LoadLibraryA ("dbghelp.dll");
    if (library == nullptr)
        return false;

    const auto writer = reinterpret_cast<MiniDumpWriter> (
        reinterpret_cast<void*> (GetProcAddress (library, "MiniDumpWriteDump")));
    if (writer == nullptr)
        return false;

    const HANDLE file = CreateFileW (wideFromUtf8 (path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;

    writer (GetCurrentProcess(), GetCurrentProcessId(), file,
            static_cast<MINIDUMP_TYPE> (minidumpWithThreadInfo), nullptr, nullptr, nullptr);
    CloseHandle (file);
    return true;
}

// Threads are suspended and resumed from the watchdog itself: nothing stays behind.
bool releaseThreadCapture() { return true; }
} // namespace dara::platform
