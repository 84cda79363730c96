#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace dara::core
{

/** What the editors of one processor keep for as long as the processor lives, so that closing
    and reopening the editor does not build it again (the GUI toolkit keeps its typefaces and
    blurred shadows here). The processor holds the objects without knowing what they are: the
    editor names the type, and there is one object a type. Message thread only. */
class EditorResources
{
public:
    EditorResources() = default;
    /** The objects go in the reverse order of their making, as members would. */
    ~EditorResources()
    {
        while (! held.empty())
            held.pop_back();
    }

    /** The object of type T kept here, made with its default constructor the first time. */
    template <typename T>
    T& keep()
    {
        if (auto* object = find<T>())
            return *object;

        auto object = std::make_shared<T>();
        held.push_back ({ std::type_index (typeid (T)), object });
        return *object;
    }

    /** The object of type T, or nullptr while no editor has asked to keep one. */
    template <typename T>
    T* find() const noexcept
    {
        for (const auto& entry : held)
            if (entry.type == std::type_index (typeid (T)))
                return static_cast<T*> (entry.object.get());
        return nullptr;
    }

    EditorResources (const EditorResources&) = delete;
    EditorResources& operator= (const EditorResources&) = delete;

private:
    struct Entry
    {
        std::type_index type;
        std::shared_ptr<void> object;
    };
    std::vector<Entry> held;
};

} // namespace dara::core
