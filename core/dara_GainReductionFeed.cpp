/*
 * Lowers the momentary and the held reduction to the same value, each only downward.
 */
#include "dara_GainReductionFeed.h"

#include "dara_OneWayAtomic.h"

namespace dara::core
{

void GainReductionFeed::lowerTo (float gainDb) noexcept
{
    dara::core::lowerTo (grDb, gainDb);
    dara::core::lowerTo (maxGrDb, gainDb);
}

} // namespace dara::core
