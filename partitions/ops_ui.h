#pragma once
// The formatter's and the move's entries in the partition editor's operations menu
// ("Prtn.format" for the formattable types, "Prtn.move" for every partition with a type),
// and the progress dialog as the runner of long operations. Toolkit-free.
namespace partitions {
// Registers both; registering again changes nothing.
void register_long_operations();
}  // namespace partitions
