// The request to stop a process from outside: Ctrl-C, a termination request,
// a closed terminal, or a reader that closed the pipe the process writes to.
#pragma once

// From now on, such a request runs cleanup and then ends the process the way
// the request would have without it. cleanup runs inside a signal handler
// (or, on systems without signals, on a thread of the system's), while the
// main thread is stopped anywhere: it may only read atomics and call
// plat_file_remove and plat_dir_remove. Also makes a write past the
// process's file-size limit fail as a write error instead of ending the
// process. One cleanup function at a time; later calls replace it.
void plat_on_stop(void (*cleanup)());
