#pragma once
// `setup arh`: builds, lists and unpacks archives and packed files.
// argv[0] is "arh". Returns 0, 1 for a reported failure, 2 for a usage error.
int archive_cli_main(int argc, char** argv);
