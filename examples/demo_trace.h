/*
 * demo_trace.h - how a host keeps the library's trace lines apart from its own output.
 *
 * The library writes its trace lines to standard output, descriptor 1, one write per line.
 * A host that wants them elsewhere points descriptor 1 there and writes its own output
 * through a copy of the old descriptor. DemoOutput does that when the environment variable
 * KESTRION_DEMO_TRACE names a file, and returns the stream for the demo's own lines (plain
 * standard output when the variable is not set, or the file cannot be opened).
 */
#ifndef KESTRION_DEMO_TRACE_H
#define KESTRION_DEMO_TRACE_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static FILE* DemoOutput(void)
{
    const char* path = getenv("KESTRION_DEMO_TRACE");
    FILE* own = NULL;
    int trace;
    int copy;

    /* One line at a time, so that the demo's lines and the library's keep their order. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (path == NULL || path[0] == '\0')
        return stdout;
    trace = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (trace < 0) {
        fprintf(stderr, "demo: cannot open %s; the library's lines stay on standard output\n", path);
        return stdout;
    }
    fflush(stdout);
    copy = dup(STDOUT_FILENO);
    if (copy >= 0)
        own = fdopen(copy, "w");
    if (own == NULL || dup2(trace, STDOUT_FILENO) < 0) {
        if (own != NULL)
            fclose(own);
        else if (copy >= 0)
            close(copy);
        close(trace);
        fprintf(stderr, "demo: the library's lines stay on standard output\n");
        return stdout;
    }
    close(trace);
    setvbuf(own, NULL, _IOLBF, 0);
    return own;
}

#endif /* KESTRION_DEMO_TRACE_H */
