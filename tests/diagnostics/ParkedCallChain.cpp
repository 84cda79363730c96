#include "ParkedCallChain.h"
#include "DiagnosticsTestSupport.h"

#include <ctime>

// noipa keeps each function a function of its own, under its own name: never inlined,
// cloned or merged. The empty asm statements after calls keep those calls from becoming
// tail calls; parkedChainHop's call is meant to be one (check with objdump -d when the
// compiler changes: it must end in a jump to parkedChainMiddle).

__attribute__ ((noipa)) void parkedChainLeaveStaleReturns (int depth)
{
    if (depth > 0)
        parkedChainLeaveStaleReturns (depth - 1);
    asm volatile ("" ::: "memory");
}

__attribute__ ((noipa)) void parkedChainInner (ParkedChain& chain)
{
    // Reserved and never written: what the recursion left here stays.
    volatile unsigned char deadStack[1024];
    asm volatile ("" : : "r" (deadStack) : "memory");

    chain.threadId = dara::platform::currentThreadId();
    while (! chain.release)
    {
        const timespec pause { 0, 5000000 };
        nanosleep (&pause, nullptr);
    }
    asm volatile ("" ::: "memory");
}

__attribute__ ((noipa)) void parkedChainMiddle (ParkedChain& chain)
{
    parkedChainLeaveStaleReturns (16);
    parkedChainInner (chain);
    asm volatile ("" ::: "memory");
}

__attribute__ ((noipa)) void parkedChainHop (ParkedChain& chain)
{
    parkedChainMiddle (chain);
}

[[noreturn]] __attribute__ ((noipa)) void parkedChainOuter (ParkedChain& chain)
{
    parkedChainHop (chain);
    pthread_exit (nullptr);
}

__attribute__ ((noipa)) void* parkedChainEntry (void* chain)
{
    parkedChainOuter (*static_cast<ParkedChain*> (chain));
}

//==============================================================================
// Calls park (chain) from code without any unwind table: no .cfi directives, so neither
// .eh_frame nor .debug_frame covers it.
extern "C" void parkedWithoutUnwindTable (void (*park) (ParkedChain&), ParkedChain* chain);

#if defined(__x86_64__)
asm (R"(
    .text
    .globl parkedWithoutUnwindTable
    .type parkedWithoutUnwindTable, @function
parkedWithoutUnwindTable:
    push %rbx
    mov %rdi, %rax
    mov %rsi, %rdi
    call *%rax
    pop %rbx
    ret
    .size parkedWithoutUnwindTable, .-parkedWithoutUnwindTable
)");
#elif defined(__aarch64__)
asm (R"(
    .text
    .globl parkedWithoutUnwindTable
    .type parkedWithoutUnwindTable, %function
parkedWithoutUnwindTable:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mov x16, x0
    mov x0, x1
    blr x16
    ldp x29, x30, [sp], #16
    ret
    .size parkedWithoutUnwindTable, .-parkedWithoutUnwindTable
)");
#endif

__attribute__ ((noipa)) void parkedBehindCodeWithoutUnwindTable (ParkedChain& chain)
{
    parkedWithoutUnwindTable (parkedChainInner, &chain);
    asm volatile ("" ::: "memory");
}

__attribute__ ((noipa)) void* parkedBehindCodeWithoutUnwindTableEntry (void* chain)
{
    parkedBehindCodeWithoutUnwindTable (*static_cast<ParkedChain*> (chain));
    asm volatile ("" ::: "memory");
    return nullptr;
}

//==============================================================================
namespace dara::test
{
ParkedChainThread::ParkedChainThread (void* (*entry) (void*))
{
    started = pthread_create (&thread, nullptr, entry, &chain) == 0;
    if (started)
        waitUntil ([this] { return chain.threadId != 0; }, std::chrono::seconds (10));
}

ParkedChainThread::~ParkedChainThread()
{
    chain.release = true;
    if (started)
        pthread_join (thread, nullptr);
}

const std::vector<std::string>& parkedChainFunctions()
{
    static const std::vector<std::string> functions { "parkedChainInner", "parkedChainMiddle", "parkedChainOuter", "parkedChainEntry" };
    return functions;
}

std::string functionNameOf (const std::string& symbol)
{
    return symbol.substr (0, symbol.find ('('));
}
} // namespace dara::test
