#pragma once
// Services that each program provides to the sources it shares with the other
// (strings, environment files, archives, codecs): memory and plain files.
// setup implements them on Linux (platform/hostio.cpp), the 16-bit launcher on DOS
// (launcher/dos_sys.cpp). The shared sources include nothing else of platform/.
// Names are relative to the current directory; sizes and offsets stay 32 bits wide.
#include <stddef.h>
#include <stdint.h>

namespace sys {

void* alloc(size_t bytes);  // nullptr when no memory
void release(void* p);      // nullptr is fine

int open_read(const char* name);  // handle >= 0, or -1
int open_update(const char* name);  // read and write an existing file; handle or -1
int create(const char* name);     // new or truncated file for writing; handle or -1
int32_t read(int handle, void* buf, uint32_t n);         // bytes read, 0 at the end, -1 on error
int32_t write(int handle, const void* buf, uint32_t n);  // bytes written, -1 on error
int32_t seek(int handle, int32_t offset, int whence);    // new position, or -1 (whence as SEEK_*)
int flush(int handle);  // pushes written data to the medium; 0 or -1
int close(int handle);  // 0 or -1

int rename_over(const char* from, const char* to);  // replaces `to` in one step; 0 or -1
int remove(const char* name);                       // 0 or -1
int file_kind(const char* name);                    // 0 missing, 1 regular file, 2 anything else

// Calls `each` with the name of every entry of the directory ("." and ".." left out), in
// no particular order, until it returns nonzero. 0, or -1 when the directory cannot be read.
int list_directory(const char* directory, int (*each)(const char* name, void* context), void* context);

// A seed that differs between two runs in the same second: the time of day mixed with
// the process and the system's random source.
uint64_t random_seed();

// Local time as "Www Mmm dd hh:mm:ss yyyy" (24 characters) plus a NUL.
void local_time_text(char out[25]);

}  // namespace sys
