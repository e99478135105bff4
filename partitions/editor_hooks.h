#pragma once
// The partition editor's place in the menu, free of the toolkit's headers.
namespace partitions {
// Hooks the editor into the menu and the built-in operations into the registry.
void register_ui();
}  // namespace partitions
