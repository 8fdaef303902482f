#pragma once

// A write to a pipe or socket whose reader has gone must fail with EPIPE,
// not end the program. The program writes to its helpers' pipes, and the
// JACK client library writes its requests to the server's socket with plain
// write(): a server that ends (killed, restarted by the user) between two
// requests would otherwise end the program with SIGPIPE in the middle of a
// set.
//
// Only the default disposition is changed: a program started with SIGPIPE
// ignored, or one that installed a handler of its own, keeps it. Children we
// start get the default back before exec.
class BrokenPipes
{
public:
    // Any thread, any number of times.
    static void ignoreForThisProcess();
};
