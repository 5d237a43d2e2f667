#pragma once

// Huge pages for the main program's heap.
//
// A large project is hundreds of megabytes of small heap blocks (about 34 KB a clip); with 4 KiB
// pages each page costs a fault on first touch, a third of the load of a 10,000-clip project on a
// virtual machine. glibc backs its heap with transparent huge pages when its tunable
// "glibc.malloc.hugetlb=1" is set, but reads tunables only when a process starts: so the program
// starts itself once more with it set (same process id, same arguments), and that start puts the
// environment back as it was given, so that programs it starts later see the caller's environment.
//
// Call first thing in main, before any thread or file is opened. Nothing happens when the kernel
// never makes transparent huge pages, when the caller's GLIBC_TUNABLES already says how the heap
// uses them, under the address sanitizer (its own allocator serves the heap), or when the new
// start fails (the program then goes on as it is).
void StartWithHugeHeapPages(char** argv);

// The "enabled" setting of transparent huge pages read from `path` (the kernel's file by default)
// allows them for a heap that asks for them ("always" or "madvise" chosen).
bool HugeHeapPagesAllowed(const char* path = "/sys/kernel/mm/transparent_hugepage/enabled");
