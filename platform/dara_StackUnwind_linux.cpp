#include "dara_StackUnwind_linux.h"
#include "dara_Libdw_linux.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace dara::platform::unwind
{
#if DARA_CAPTURES_THREADS
namespace
{
    static_assert (sizeof (Dwarf_Word) == sizeof (std::uint64_t));

    // The walk under way: the session holds one process state, whose callbacks find the
    // captured thread here. Touched with the session's lock held only.
    struct Walk
    {
        libdw::Session& session;
        long threadId;
        const capture::Registers& registers;
        const capture::StackMemory& memory;
        Frame* frames;
        int capacity;
        int count = 0;
        bool unwindTableMissing = false;
        std::uint64_t stackPointerOfLastFrame = 0;
    };

    Walk* currentWalk = nullptr;

    // Only the captured thread is ever asked for, through getThread.
    pid_t nextThread (Dwfl*, void*, void** threadArgument)
    {
        if (*threadArgument != nullptr || currentWalk == nullptr)
            return 0;

        *threadArgument = currentWalk;
        return static_cast<pid_t> (currentWalk->threadId);
    }

    bool getThread (Dwfl*, pid_t threadId, void*, void** threadArgument)
    {
        *threadArgument = currentWalk;
        return currentWalk != nullptr && currentWalk->threadId == threadId;
    }

    // The stack as it was when the thread was captured; anything else as it is now.
    bool readMemory (Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void*)
    {
        const auto& memory = currentWalk->memory;
        if (memory.holds (address, sizeof *result))
        {
            std::memcpy (result, memory.bytes + (address - memory.start), sizeof *result);
            return true;
        }

        return capture::readOwnMemory (address, result, sizeof *result);
    }

    bool setInitialRegisters (Dwfl_Thread* thread, void* threadArgument)
    {
        const auto& walk = *static_cast<Walk*> (threadArgument);
        Dwarf_Word values[capture::Registers::dwarfRegisterCount];
        walk.registers.toDwarf (values);

        if (! walk.session.call.stateRegisters (thread, 0, capture::Registers::dwarfRegisterCount, values))
            return false;

        walk.session.call.stateRegisterPc (thread, walk.registers.instructionPointer());
        return true;
    }

    const Dwfl_Thread_Callbacks threadCallbacks { nextThread, getThread, readMemory, setInitialRegisters, nullptr, nullptr };

    enum class Attachment
    {
        untried,
        attached,
        failed
    };

    Attachment attachment = Attachment::untried;

    // The session's process state is made once and serves every walk.
    libdw::Session* unwindingSession()
    {
        auto* session = libdw::Session::opened();
        if (session == nullptr || ! session->canUnwind)
            return nullptr;

        if (attachment == Attachment::untried)
            attachment = session->call.attachState (session->dwfl, nullptr, getpid(), &threadCallbacks, nullptr)
                           ? Attachment::attached : Attachment::failed;

        return attachment == Attachment::attached ? session : nullptr;
    }

    // Whether the module holding `address` has an unwind table entry for it: the unwinder
    // is trusted only for frames it can read a rule for. The module list is not read again
    // in the middle of a walk.
    bool hasUnwindTable (libdw::Session& session, Dwarf_Addr address)
    {
        Dwfl_Module* module = session.call.addrModule (session.dwfl, address);
        if (module == nullptr)
            return false;

        for (auto tableOf : { session.call.moduleEhCfi, session.call.moduleDwarfCfi })
        {
            Dwarf_Addr bias = 0;
            Dwarf_CFI* table = tableOf (module, &bias);
            Dwarf_Frame* rule = nullptr;

            if (table != nullptr && session.call.cfiAddrFrame (table, address - bias, &rule) == 0)
            {
                std::free (rule);
                return true;
            }
        }

        return false;
    }

    int onFrame (Dwfl_Frame* state, void* argument)
    {
        auto& walk = *static_cast<Walk*> (argument);

        Dwarf_Addr address = 0;
        bool isActivation = false;
        if (! walk.session.call.framePc (state, &address, &isActivation))
            return DWARF_CB_ABORT;

        walk.frames[walk.count++] = { address, ! isActivation, false };
        if (walk.count == walk.capacity)
            return DWARF_CB_ABORT;

        // The caller of a frame without a rule is left to the scan, from where this frame's
        // stack begins.
        if (hasUnwindTable (walk.session, isActivation ? address : address - 1))
            return DWARF_CB_OK;

        Dwarf_Word stackPointer = 0;
        walk.unwindTableMissing = true;
        walk.stackPointerOfLastFrame =
            walk.session.call.frameRegister (state, capture::Registers::dwarfStackPointer, &stackPointer) == 0 ? stackPointer : 0;
        return DWARF_CB_ABORT;
    }

    // Adds the return addresses found above `stackPointer`, marked as scanned.
    int appendScan (const capture::StackMemory& memory, std::uint64_t stackPointer, Frame* frames, int count, int capacity)
    {
        std::uint64_t addresses[256];
        const int found = capture::scanForReturnAddresses (memory, stackPointer, addresses, std::min (capacity - count, 256));

        for (int i = 0; i < found; ++i)
            frames[count++] = { addresses[i], true, true };

        return count;
    }

    int unwind (libdw::Session& session, long threadId, const capture::Registers& registers,
                const capture::StackMemory& memory, Frame* frames, int capacity)
    {
        session.moduleAt (registers.instructionPointer()); // a module loaded since the last walk
        Walk walk { session, threadId, registers, memory, frames, capacity };
        currentWalk = &walk;
        session.call.getThreadFrames (session.dwfl, static_cast<pid_t> (threadId), onFrame, &walk);
        currentWalk = nullptr;

        if (walk.count == 0)
            return scan (registers, memory, frames, capacity);

        if (walk.unwindTableMissing && walk.stackPointerOfLastFrame != 0)
            return appendScan (memory, walk.stackPointerOfLastFrame, frames, walk.count, capacity);

        return walk.count;
    }
} // namespace

bool canUnwind()
{
    const auto hold = libdw::Session::lock();
    return unwindingSession() != nullptr;
}

int walk (long threadId, const capture::Registers& registers, const capture::StackMemory& memory, Frame* frames, int capacity)
{
    if (capacity <= 0)
        return 0;

    {
        const auto hold = libdw::Session::lock();
        if (auto* session = unwindingSession())
            return unwind (*session, threadId, registers, memory, frames, capacity);
    }

    return scan (registers, memory, frames, capacity);
}

int scan (const capture::Registers& registers, const capture::StackMemory& memory, Frame* frames, int capacity)
{
    if (capacity <= 0)
        return 0;

    frames[0] = { registers.instructionPointer(), false, false };
    return appendScan (memory, registers.stackPointer(), frames, 1, capacity);
}

#else

bool canUnwind() { return false; }

#endif
} // namespace dara::platform::unwind
