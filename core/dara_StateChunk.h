#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace dara::core
{

/** Reading the state chunk a host hands back: JUCE's binary value-tree form, checked before
    JUCE's reader sees it and cleaned after. */
namespace StateChunk
{
    /** The tree the chunk holds, or an invalid tree when the chunk is damaged: a count that
        does not fit in the bytes left, nesting deeper than any chunk of ours, a property given
        twice, data that ends inside the tree or goes on after it. A chunk JUCE reads completely
        is accepted whichever encoder wrote it; it need not come out byte for byte the same
        when written again. */
    juce::ValueTree read (const void* data, size_t sizeInBytes);

    /** Stores every parameter value and the editor scale as a finite number, removing what
        cannot be read as one, so the parameter falls back to its default and the scale to 1. */
    void keepOnlyFiniteNumbers (juce::ValueTree& state);
} // namespace StateChunk

} // namespace dara::core
