#pragma once
// `setup ptable [--json] [--index N]`: the partition layout of a disk as the partition
// editor reads it, in display order.
namespace partitions {
int ptable_command(int argc, char** argv);
}
