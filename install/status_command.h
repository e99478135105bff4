#pragma once
// `setup status [--json] [--index N]`: what detection finds on each disk.
namespace install {
int status_command(int argc, char** argv);
}
