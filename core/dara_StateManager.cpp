#include "dara_StateManager.h"

#include "dara_NumberText.h"

#include <cmath>
#include <cstring>
#include <limits>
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

        bool isSafeToRead() { return readTree (0) != Tree::unsafe; }

    private:
        enum class Tree { absent, read, unsafe };
        enum Marker { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4, stringMarker = 5,
                      int64Marker = 6, arrayMarker = 7, binaryMarker = 8 };
        static constexpr int maxDepth = 16;

        juce::MemoryInputStream in;
        bool damaged = false;

        Tree readTree (int depth)
        {
            if (depth > maxDepth)
                return Tree::unsafe;
            if (in.readString().isEmpty())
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
                const auto name = in.readString();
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
            switch (in.readByte())
            {
                case trueMarker:
                case falseMarker:  return true;
                case intMarker:    in.readInt();    return true;
                case int64Marker:  in.readInt64();  return true;
                case doubleMarker: in.readDouble(); return true;
                case binaryMarker: return isBinaryWithin (numBytes - 1);
                case arrayMarker:  return readArray (depth + 1);
                case stringMarker:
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
            in.skipNextBytes (numBytes);
            return true;
        }

        /** A compressed int as the reader decodes it. Marks the chunk damaged when the count
            could not be real: larger than what is left of the chunk, or the one value whose
            negation overflows. */
        int readCount()
        {
            const auto sizeByte = static_cast<juce::uint8> (in.readByte());
            const int numBytes = sizeByte & 0x7f;
            if (numBytes == 0 || numBytes > 4)
                return 0;

            juce::uint8 bytes[4] = {};
            if (in.read (bytes, numBytes) != numBytes)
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

StateManager::StateManager (int version, juce::AudioProcessor& processor, ParameterList parameters)
    : stateVersion (version),
      tree (processor, &undoManager, treeType, makeLayout (std::move (parameters)))
{
}

StateManager::~StateManager() = default;

juce::AudioProcessorValueTreeState::ParameterLayout StateManager::makeLayout (ParameterList parameters)
{
    return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
}

juce::RangedAudioParameter* StateManager::getParameter (const juce::String& id)
{
    if (auto* parameter = tree.getParameter (id))
        return parameter;

    if (fallbackParameter == nullptr)
        fallbackParameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "__missing__", 1 },
                                                                         "Missing",
                                                                         juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                         0.0f);
    return fallbackParameter.get();
}

void StateManager::beginUndoTransaction()
{
    const juce::ScopedLock lock (historyLock);
    undoManager.beginNewTransaction();
}

bool StateManager::undo()
{
    const juce::ScopedLock lock (historyLock);
    return undoManager.undo();
}

bool StateManager::redo()
{
    const juce::ScopedLock lock (historyLock);
    return undoManager.redo();
}

bool StateManager::canUndo() const
{
    const juce::ScopedLock lock (historyLock);
    return undoManager.canUndo();
}

bool StateManager::canRedo() const
{
    const juce::ScopedLock lock (historyLock);
    return undoManager.canRedo();
}

void StateManager::storeSnapshot (int slot)
{
    snapshots[clampSlot (slot)] = tree.copyState();
}

juce::ValueTree& StateManager::getSnapshot (int slot)
{
    return snapshots[clampSlot (slot)];
}

void StateManager::writeState (juce::MemoryBlock& destination)
{
    // Copying the tree first records the latest parameter moves in the undo history.
    auto copy = [this]
    {
        const juce::ScopedLock lock (historyLock);
        return tree.copyState();
    }();
    copy.setProperty (stateVersionProperty, stateVersion, nullptr);
    copy.setProperty (editorScaleProperty, static_cast<double> (editorScale.load()), nullptr);

    juce::MemoryOutputStream stream (destination, false);
    copy.writeToStream (stream);
}

void StateManager::readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (! ChunkShape (data, static_cast<size_t> (sizeInBytes)).isSafeToRead())
        return;

    auto state = juce::ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
    if (! state.isValid() || ! state.hasType (treeType) || ! isWholeChunk (state, data, sizeInBytes))
        return;

    const int storedVersion = state.hasProperty (stateVersionProperty)
                                ? NumberText::readWhole (state[stateVersionProperty], 1) : 1;
    if (storedVersion < stateVersion)
        migrateState (state, storedVersion);

    keepOnlyFiniteNumbers (state);
    editorScale.store (static_cast<float> (static_cast<double> (state.getProperty (editorScaleProperty, 1.0))));
    const juce::ScopedLock lock (historyLock); // replacing the tree clears the undo history
    tree.replaceState (state);
}

bool StateManager::isWholeChunk (const juce::ValueTree& parsed, const void* data, int sizeInBytes)
{
    // The reader stops quietly at the end of a cut-off chunk and returns what it had so far.
    // A complete chunk reads back to exactly the bytes it was read from.
    juce::MemoryOutputStream written;
    parsed.writeToStream (written);
    return written.getDataSize() == static_cast<size_t> (sizeInBytes)
        && std::memcmp (written.getData(), data, written.getDataSize()) == 0;
}

void StateManager::keepOnlyFiniteNumbers (juce::ValueTree& state)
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

    keepIfFinite (state, editorScaleProperty);
}

void StateManager::migrateState (juce::ValueTree&, int)
{
}

} // namespace dara::core
