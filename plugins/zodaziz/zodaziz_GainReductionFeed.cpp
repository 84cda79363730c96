/*
 * Lets the audio thread record a gain change, keeping the deepest value in both stored readings.
 */
#include "zodaziz_GainReductionFeed.h"

#include "zodaziz_OneWayAtomic.h"

namespace dara::plugins::zodaziz
{

void GainReductionFeed::lowerTo (float gainDb) noexcept
{
    dara::plugins::zodaziz::lowerTo (grDb, gainDb);
    dara::plugins::zodaziz::lowerTo (maxGrDb, gainDb);
}

} // namespace dara::plugins::zodaziz
