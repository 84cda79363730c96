#pragma once

// A thread parked at a known place in our own code, for the Linux stack listings and dumps
// to be held against. Its stack, innermost first, holds exactly
//
//     (the C library's sleep)  parkedChainInner  parkedChainMiddle  parkedChainOuter
//     parkedChainEntry  (the C library's thread start)
//
// and around that chain the two traps a return-address scan falls into:
//   - parkedChainOuter calls parkedChainHop, which goes on to parkedChainMiddle by a tail
//     call: parkedChainHop has no frame, and parkedChainMiddle returns straight to
//     parkedChainOuter;
//   - just before calling parkedChainInner, parkedChainMiddle called a recursion that
//     returned, and parkedChainInner's frame, reserved but never written, still holds the
//     recursion's return addresses into parkedChainLeaveStaleReturns;
// and one for the naming: parkedChainOuter never returns, so parkedChainEntry's call to it
// is its last instruction and the return address lies past its end.
//
// The functions lie outside any namespace and are exported (the test program is linked
// with its symbols exported), so that every reader names them the same way.

#include <atomic>
#include <string>
#include <vector>

#include <pthread.h>

struct ParkedChain
{
    std::atomic<bool> release { false };
    std::atomic<unsigned long> threadId { 0 }; // set once the thread is parked
};

void* parkedChainEntry (void* chain);

// Parks in parkedChainInner behind hand-written code that has no unwind table (below it:
// parkedBehindCodeWithoutUnwindTable, then the entry).
void* parkedBehindCodeWithoutUnwindTableEntry (void* chain);

namespace dara::test
{
// The parked thread, started by `entry` with the chain, released and joined when destroyed.
class ParkedChainThread
{
public:
    explicit ParkedChainThread (void* (*entry) (void*) = parkedChainEntry);
    ~ParkedChainThread();

    unsigned long threadId() const { return chain.threadId; }

private:
    ParkedChain chain;
    pthread_t thread {};
    bool started = false;
};

// The names of the chain's frames as they must be listed, innermost first.
const std::vector<std::string>& parkedChainFunctions();

// "f" for a listed "f(int, char const*)": the function's name without its parameters.
std::string functionNameOf (const std::string& symbol);
} // namespace dara::test
