#pragma once
// The program's version, as the header line, --version and the backup file's name use it.
#define VAREK_SETUP_VERSION "3.21.00"
