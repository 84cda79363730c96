#include "dara_StateChunk.h"

#include "dara_NumberText.h"
#include "dara_Utf8.h"

#include <cmath>
#include <cstring>
#include <set>

namespace dara::core
{

namespace
{
    /** JUCE's binary value-tree reader believes the counts a chunk declares: it reserves room
        for as many children as claimed, allocates a binary property of the claimed size, keeps
        looping over a claimed property or array count after the data has run out, recurses as
        deep as the chunk nests, negates a count of -2^31, and compares the values of a name given
        twice. This walks a chunk the way that
        reader does and passes it only when every count fits in the bytes that are left and the
        nesting stays shallow, so that a small damaged chunk can never make the reader allocate
        gigabytes, spin or run out of stack. Our own chunks nest one level deep. */
    class ChunkShape
    {
    public:
        ChunkShape (const void* data, size_t size) : in (data, size, false) {}

        /** Every count fits, the tree ends where the data ends, and no read ran past it. */
        bool isSafeAndComplete()
        {
            return readTree (0) == Tree::read && ! ranOut && in.getNumBytesRemaining() == 0;
        }

    private:
        enum class Tree { absent, read, unsafe };
        enum Marker { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4, stringMarker = 5,
                      int64Marker = 6, arrayMarker = 7, binaryMarker = 8 };
        static constexpr int maxDepth = 16;

        juce::MemoryInputStream in;
        bool damaged = false;
        bool ranOut = false;

        /** Whether `numBytes` more are there; the reader would read zeros past the end. */
        bool has (juce::int64 numBytes)
        {
            ranOut = ranOut || in.getNumBytesRemaining() < numBytes;
            return ! ranOut;
        }

        const juce::uint8* here()
        {
            return static_cast<const juce::uint8*> (in.getData()) + in.getPosition();
        }

        /** A name as the reader takes it: up to a terminating zero, which must be there. A
            name that is not well-formed UTF-8 would not come back the same once written
            again, so it marks the chunk damaged. */
        juce::String readName()
        {
            const auto* end = static_cast<const juce::uint8*> (std::memchr (here(), 0, static_cast<size_t> (in.getNumBytesRemaining())));
            if (end == nullptr)
            {
                ranOut = true;
                return {};
            }
            damaged = damaged || ! isWellFormedUtf8 (here(), static_cast<size_t> (end - here()));
            return in.readString();
        }

        /** Text as the reader takes it: the bytes of a string value, as UTF-8. */
        bool skipText (int numBytes)
        {
            if (! has (numBytes))
                return false;

            // The writer ends a string value with a zero, which the reader drops.
            const auto length = numBytes > 0 && here()[numBytes - 1] == 0 ? numBytes - 1 : numBytes;
            return isWellFormedUtf8 (here(), static_cast<size_t> (length)) && skip (numBytes);
        }

        Tree readTree (int depth)
        {
            if (depth > maxDepth)
                return Tree::unsafe;
            if (readName().isEmpty())
                return Tree::absent;

            const int numProperties = readCount();
            if (damaged || numProperties < 0)
                return damaged ? Tree::unsafe : Tree::read;

            return readProperties (numProperties, depth) && readChildren (depth) ? Tree::read : Tree::unsafe;
        }

        /** A name given twice makes the reader compare the two values, and comparing them can
            pass a null pointer to memcmp or turn a NaN into an int. A tree never holds a name
            twice, so neither does a chunk written from one. */
        bool readProperties (int numProperties, int depth)
        {
            std::set<juce::String> names;

            for (int i = 0; i < numProperties; ++i)
            {
                const auto name = readName();
                if (name.isNotEmpty() && (! names.insert (name).second || ! readValue (depth)))
                    return false;
            }
            return true;
        }

        bool readChildren (int depth)
        {
            const int numChildren = readCount();
            if (damaged || numChildren < 0)
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                const auto child = readTree (depth + 1);
                if (child != Tree::read)
                    return child != Tree::unsafe;
            }
            return true;
        }

        bool readValue (int depth)
        {
            const int numBytes = readCount();
            if (damaged)
                return false;
            if (numBytes <= 0)
                return true;

            // As the reader does: fixed-size values take their own size, whatever the count says.
            if (! has (1))
                return false;

            switch (in.readByte())
            {
                case trueMarker:
                case falseMarker:  return true;
                case intMarker:    return skip (4);
                case int64Marker:  return skip (8);
                case doubleMarker: return skip (8);
                case binaryMarker: return isBinaryWithin (numBytes - 1);
                case arrayMarker:  return readArray (depth + 1);
                case stringMarker: return skipText (numBytes - 1);
                default:           return skip (numBytes - 1);
            }
        }

        bool readArray (int depth)
        {
            if (depth > maxDepth)
                return false;

            const int numElements = readCount();
            if (damaged)
                return false;

            for (int i = 0; i < numElements; ++i)
                if (! readValue (depth))
                    return false;
            return true;
        }

        /** An empty binary value has no data: JUCE passes its null pointer to memcmp whenever
            it is compared. Our chunks hold no binary values, so a chunk with one is not ours. */
        bool isBinaryWithin (int size)
        {
            return size > 0 && size <= in.getNumBytesRemaining() && skip (size);
        }

        bool skip (int numBytes)
        {
            if (! has (numBytes))
                return false;

            in.skipNextBytes (numBytes);
            return true;
        }

        /** A compressed int as the reader decodes it. Marks the chunk damaged when the count
            could not be real: larger than what is left of the chunk, or the one value whose
            negation overflows. */
        int readCount()
        {
            if (! has (1))
                return 0;

            const auto sizeByte = static_cast<juce::uint8> (in.readByte());
            const int numBytes = sizeByte & 0x7f;
            if (numBytes == 0 || numBytes > 4)
                return 0;

            juce::uint8 bytes[4] = {};
            if (! has (numBytes) || in.read (bytes, numBytes) != numBytes)
                return 0;

            const auto magnitude = juce::ByteOrder::littleEndianInt (bytes);
            const bool negative = (sizeByte & 0x80) != 0;
            if (negative)
            {
                damaged = damaged || magnitude >= 0x80000000u;
                return damaged ? 0 : -static_cast<int> (magnitude);
            }

            damaged = damaged || magnitude > static_cast<juce::uint64> (in.getNumBytesRemaining());
            return damaged ? 0 : static_cast<int> (magnitude);
        }
    };
} // namespace

juce::ValueTree StateChunk::read (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0 || ! ChunkShape (data, sizeInBytes).isSafeAndComplete())
        return {};

    return juce::ValueTree::readFromData (data, sizeInBytes);
}

void StateChunk::keepOnlyFiniteNumbers (juce::ValueTree& state)
{
    // A damaged chunk may carry "nan" or "inf" as text, a number beyond float's range that
    // would turn into infinity as a float, or text that JUCE's number reader cannot take
    // safely; such a value must never reach the audio thread or the editor. Numbers are read
    // here, once and safely, and stored as numbers; without its value a parameter falls back
    // to its default, the scale to 1.
    static const juce::Identifier valueProperty { "value" };

    auto keepIfFinite = [] (juce::ValueTree& tree, const juce::Identifier& property)
    {
        if (! tree.hasProperty (property))
            return;

        const auto number = NumberText::read (tree[property]);
        if (std::isfinite (NumberText::toFloat (number)))
            tree.setProperty (property, number, nullptr);
        else
            tree.removeProperty (property, nullptr);
    };

    for (auto child : state)
        keepIfFinite (child, valueProperty);

    keepIfFinite (state, juce::Identifier { "editorScale" });
}

} // namespace dara::core
