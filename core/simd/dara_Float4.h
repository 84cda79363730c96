#pragma once

// Four floats side by side, with SSE2's results on every processor. This folder is the one
// place that names vector instructions: SIMDe compiles them to SSE2 itself on x86-64 and to
// NEON (or plain code) elsewhere, keeping x86's answers where they differ from the target's
// own instructions (min and max with a NaN, float-to-int conversion out of range). Build
// with -ffp-contract=off so that no target fuses a multiply and an add the others do not.

#include <simde/x86/sse2.h>

namespace dara::simd
{

// Every operation is inlined outright, not left to the inliner's judgement: a call that GCC
// inlines late costs the loops around it a register or two, as moves on every step.
struct Float4
{
    simde__m128 v;

    [[gnu::always_inline]] static Float4 load (const float* source) noexcept { return { simde_mm_loadu_ps (source) }; }
    [[gnu::always_inline]] static Float4 fill (float x) noexcept { return { simde_mm_set1_ps (x) }; }
    [[gnu::always_inline]] static Float4 zero() noexcept { return { simde_mm_setzero_ps() }; }
    [[gnu::always_inline]] static Float4 of (float a, float b, float c, float d) noexcept { return { simde_mm_setr_ps (a, b, c, d) }; }
    /** x in lane 0, zeros elsewhere. */
    [[gnu::always_inline]] static Float4 first (float x) noexcept { return { simde_mm_set_ss (x) }; }
    /** A mask with all bits set in the lanes given as true. */
    [[gnu::always_inline]] static Float4 lanes (bool a, bool b, bool c, bool d) noexcept
    {
        return { simde_mm_castsi128_ps (simde_mm_setr_epi32 (-(int) a, -(int) b, -(int) c, -(int) d)) };
    }

    [[gnu::always_inline]] void store (float* destination) const noexcept { simde_mm_storeu_ps (destination, v); }
    [[gnu::always_inline]] void storeFirst (float* destination) const noexcept { simde_mm_store_ss (destination, v); }
    /** Lanes 2 and 3 to destination[0] and destination[1]. */
    [[gnu::always_inline]] void storeHighPair (float* destination) const noexcept
    {
        simde_mm_storeh_pi (reinterpret_cast<simde__m64*> (destination), v);
    }
    [[gnu::always_inline]] float firstLane() const noexcept { return simde_mm_cvtss_f32 (v); }
    /** One bit per lane, lane 0 lowest: the lane's sign bit (set for a true mask lane). */
    [[gnu::always_inline]] int signBits() const noexcept { return simde_mm_movemask_ps (v); }
    [[gnu::always_inline]] bool allSet() const noexcept { return signBits() == 0xf; }
};

[[gnu::always_inline]] inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { simde_mm_add_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 operator- (Float4 a, Float4 b) noexcept { return { simde_mm_sub_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 operator* (Float4 a, Float4 b) noexcept { return { simde_mm_mul_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { simde_mm_div_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 operator& (Float4 a, Float4 b) noexcept { return { simde_mm_and_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 operator| (Float4 a, Float4 b) noexcept { return { simde_mm_or_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 operator^ (Float4 a, Float4 b) noexcept { return { simde_mm_xor_ps (a.v, b.v) }; }

/** Lane 0 of a op b; lanes 1 to 3 are a's. */
[[gnu::always_inline]] inline Float4 addFirst (Float4 a, Float4 b) noexcept { return { simde_mm_add_ss (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 subtractFirst (Float4 a, Float4 b) noexcept { return { simde_mm_sub_ss (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 multiplyFirst (Float4 a, Float4 b) noexcept { return { simde_mm_mul_ss (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 firstLessThan (Float4 a, Float4 b) noexcept { return { simde_mm_cmplt_ss (a.v, b.v) }; }

// Comparisons give a mask: all bits set where true. A NaN compares false, except in
// notGreaterThan, where it compares true.
[[gnu::always_inline]] inline Float4 lessThan (Float4 a, Float4 b) noexcept { return { simde_mm_cmplt_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 lessOrEqual (Float4 a, Float4 b) noexcept { return { simde_mm_cmple_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 greaterThan (Float4 a, Float4 b) noexcept { return { simde_mm_cmpgt_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 greaterOrEqual (Float4 a, Float4 b) noexcept { return { simde_mm_cmpge_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 notGreaterThan (Float4 a, Float4 b) noexcept { return { simde_mm_cmpngt_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 equal (Float4 a, Float4 b) noexcept { return { simde_mm_cmpeq_ps (a.v, b.v) }; }

/** Lane by lane: whereSet where mask is set, elsewhere where it is clear. */
[[gnu::always_inline]] inline Float4 select (Float4 mask, Float4 whereSet, Float4 elsewhere) noexcept
{
    return { simde_mm_or_ps (simde_mm_and_ps (mask.v, whereSet.v), simde_mm_andnot_ps (mask.v, elsewhere.v)) };
}

/** a where a < b, else b: b when either is a NaN. */
[[gnu::always_inline]] inline Float4 min (Float4 a, Float4 b) noexcept { return { simde_mm_min_ps (a.v, b.v) }; }
/** a where a > b, else b: b when either is a NaN. */
[[gnu::always_inline]] inline Float4 max (Float4 a, Float4 b) noexcept { return { simde_mm_max_ps (a.v, b.v) }; }
[[gnu::always_inline]] inline Float4 sqrt (Float4 a) noexcept { return { simde_mm_sqrt_ps (a.v) }; }

/** Lane k of a in every lane. */
template <int k>
[[gnu::always_inline]] inline Float4 spread (Float4 a) noexcept
{
    return { simde_mm_shuffle_ps (a.v, a.v, SIMDE_MM_SHUFFLE (k, k, k, k)) };
}

/** [a2, a3, a2, a3]. */
[[gnu::always_inline]] inline Float4 highPair (Float4 a) noexcept { return { simde_mm_movehl_ps (a.v, a.v) }; }
/** [a0, a1, b0, b1]. */
[[gnu::always_inline]] inline Float4 lowPairs (Float4 a, Float4 b) noexcept { return { simde_mm_movelh_ps (a.v, b.v) }; }
/** [a0, a2, b0, b2]. */
[[gnu::always_inline]] inline Float4 evenLanes (Float4 a, Float4 b) noexcept { return { simde_mm_shuffle_ps (a.v, b.v, SIMDE_MM_SHUFFLE (2, 0, 2, 0)) }; }
/** [a1, a3, b1, b3]. */
[[gnu::always_inline]] inline Float4 oddLanes (Float4 a, Float4 b) noexcept { return { simde_mm_shuffle_ps (a.v, b.v, SIMDE_MM_SHUFFLE (3, 1, 3, 1)) }; }
/** [a0, b0, a1, b1]. */
[[gnu::always_inline]] inline Float4 interleaveLow (Float4 a, Float4 b) noexcept { return { simde_mm_unpacklo_ps (a.v, b.v) }; }
/** [a2, b2, a3, b3]. */
[[gnu::always_inline]] inline Float4 interleaveHigh (Float4 a, Float4 b) noexcept { return { simde_mm_unpackhi_ps (a.v, b.v) }; }

/** Rows become columns: row k's lane j moves to row j's lane k. */
[[gnu::always_inline]] inline void transpose (Float4& row0, Float4& row1, Float4& row2, Float4& row3) noexcept
{
    SIMDE_MM_TRANSPOSE4_PS (row0.v, row1.v, row2.v, row3.v);
}

} // namespace dara::simd
