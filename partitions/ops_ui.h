#pragma once
// The formatter's and the move's entries in the partition editor's operations menu
// ("Prtn.format" for the formattable types, "Prtn.move" for every partition with a type),
// and the progress dialog as the runner of long operations. Toolkit-free.
class UserPort;
namespace install {
class Session;
}

namespace partitions {
struct PtnOperation;
// Their provider, for the editor's table.
extern const PtnOperation longOperations;
// At the start of the text interface: a move that a crash interrupted is offered to be
// finished, under the run lock beside the session's table of saved tracks.
void finish_interrupted_move(install::Session& session, UserPort& user);
}  // namespace partitions
