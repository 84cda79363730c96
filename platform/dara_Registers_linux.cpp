// What the thread capture needs to know of each processor: where the kernel puts the
// interrupted registers, their DWARF numbers for the unwinder, and what a call instruction
// looks like for the return-address scan.

#include "dara_ThreadCapture_linux.h"

#include <cstring>

#include <ucontext.h>

namespace dara::platform::capture
{
#if defined(__x86_64__)

void recordRegisters (const void* userContext, Registers& registers)
{
    const auto& machine = static_cast<const ucontext_t*> (userContext)->uc_mcontext;
    std::memcpy (registers.general, machine.gregs, sizeof registers.general);

    registers.hasFloatingPoint = machine.fpregs != nullptr;
    if (registers.hasFloatingPoint)
        std::memcpy (registers.fxsave, machine.fpregs, sizeof registers.fxsave);
}

std::uint64_t Registers::instructionPointer() const { return static_cast<std::uint64_t> (general[REG_RIP]); }
std::uint64_t Registers::stackPointer() const { return static_cast<std::uint64_t> (general[REG_RSP]); }

void Registers::toDwarf (std::uint64_t* values) const
{
    constexpr int order[dwarfRegisterCount] { REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                                              REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP };
    for (int i = 0; i < dwarfRegisterCount; ++i)
        values[i] = static_cast<std::uint64_t> (general[order[i]]);
}

namespace
{
    // The length of an x86-64 indirect call (opcode FF /2) from its opcode byte on, given
    // the ModRM byte and the SIB byte that may follow it.
    int indirectCallLength (unsigned char modRm, unsigned char sib)
    {
        const int mod = modRm >> 6, rm = modRm & 7;
        if (mod == 3)
            return 2;

        int length = rm == 4 ? 3 : 2;
        if (mod == 1)
            length += 1;
        else if (mod == 2 || (mod == 0 && (rm == 5 || (rm == 4 && (sib & 7) == 5))))
            length += 4;
        return length;
    }
} // namespace

// A direct call to executable code, or an indirect call of the length its encoding gives.
bool followsACall (std::uint64_t returnAddress)
{
    constexpr int window = 7; // the longest call form: FF /2 with SIB and a 32-bit offset
    unsigned char code[window] {};
    if (returnAddress < window || ! readOwnMemory (returnAddress - window, code, window))
        return false;

    if (code[window - 5] == 0xe8)
    {
        std::int32_t offset = 0;
        std::memcpy (&offset, code + window - 4, sizeof offset);
        return isExecutableAddress (returnAddress + static_cast<std::uint64_t> (static_cast<std::int64_t> (offset)));
    }

    for (int length = 2; length <= window; ++length)
    {
        const int at = window - length;
        const unsigned char modRm = code[at + 1];
        const unsigned char sib = at + 2 < window ? code[at + 2] : 0;

        if (code[at] == 0xff && ((modRm >> 3) & 7) == 2 && indirectCallLength (modRm, sib) == length)
            return true;
    }

    return false;
}

#elif defined(__aarch64__)

namespace
{
    // The records the kernel appends to the context: a header each, the last one zero.
    struct ContextRecord
    {
        std::uint32_t magic;
        std::uint32_t size;
    };

    constexpr std::uint32_t floatingPointRecordMagic = 0x46508001; // FPSIMD_MAGIC

    struct FloatingPointRecord
    {
        ContextRecord header;
        std::uint32_t fpsr, fpcr;
        std::uint64_t v[32][2];
    };

    // Walks the records in place: no allocation, so it may run in the signal handler.
    const unsigned char* floatingPointRecordIn (const unsigned char* records, std::size_t size)
    {
        for (std::size_t at = 0; at + sizeof (ContextRecord) <= size;)
        {
            ContextRecord record {};
            std::memcpy (&record, records + at, sizeof record);
            if (record.magic == 0 || record.size < sizeof record || record.size > size - at)
                return nullptr;
            if (record.magic == floatingPointRecordMagic && record.size >= sizeof (FloatingPointRecord))
                return records + at;
            at += record.size;
        }

        return nullptr;
    }
} // namespace

void recordRegisters (const void* userContext, Registers& registers)
{
    const auto& machine = static_cast<const ucontext_t*> (userContext)->uc_mcontext;
    std::memcpy (registers.x, machine.regs, sizeof registers.x);
    registers.sp = machine.sp;
    registers.pc = machine.pc;
    registers.pstate = machine.pstate;

    const auto* found = floatingPointRecordIn (machine.__reserved, sizeof machine.__reserved);
    registers.hasFloatingPoint = found != nullptr;
    if (found != nullptr)
    {
        FloatingPointRecord record;
        std::memcpy (&record, found, sizeof record);
        registers.fpsr = record.fpsr;
        registers.fpcr = record.fpcr;
        std::memcpy (registers.v, record.v, sizeof registers.v);
    }
}

std::uint64_t Registers::instructionPointer() const { return pc; }
std::uint64_t Registers::stackPointer() const { return sp; }

void Registers::toDwarf (std::uint64_t* values) const
{
    std::memcpy (values, x, sizeof x);
    values[dwarfStackPointer] = sp;
}

// BL to executable code, or BLR and its forms with pointer authentication.
bool followsACall (std::uint64_t returnAddress)
{
    std::uint32_t instruction = 0;
    if (returnAddress < 4 || (returnAddress & 3) != 0 || ! readOwnMemory (returnAddress - 4, &instruction, 4))
        return false;

    if ((instruction & 0xfc000000u) == 0x94000000u)
    {
        const auto offset = static_cast<std::int64_t> (static_cast<std::int32_t> (instruction << 6) >> 6) * 4;
        return isExecutableAddress (returnAddress - 4 + static_cast<std::uint64_t> (offset));
    }

    return (instruction & 0xfffffc1fu) == 0xd63f0000u   // BLR
        || (instruction & 0xfffff800u) == 0xd63f0800u   // BLRAAZ, BLRABZ
        || (instruction & 0xfffff800u) == 0xd73f0800u;  // BLRAA, BLRAB
}

#endif
} // namespace dara::platform::capture
