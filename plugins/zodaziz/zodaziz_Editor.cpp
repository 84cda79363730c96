#include "zodaziz_Editor.h"

#include "zodaziz_Processor.h"

namespace dara::plugins::zodaziz
{
Editor::Editor (Processor& processor) : gui::EditorShell (processor, juce::Colour (accentColour))
{
}
} // namespace dara::plugins::zodaziz
