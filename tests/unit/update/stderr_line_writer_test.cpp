/*
 * Checks that StderrLineWriter::write_line survives three bad states of descriptor 2 without
 * failing or blocking: a pipe whose reader is closed, a pipe filled to capacity, and a closed
 * descriptor. Afterwards it must still deliver a newline-terminated line once descriptor 2 is a
 * readable pipe. The real stderr is saved first and restored before the final read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "update/system.h"

namespace quorvel::update {
namespace {

// Standard error closed, or a pipe nobody reads: the line is dropped, the process lives on, nothing blocks.
TEST(StderrLineWriter, NeverFailsNorBlocks) {
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    // The writer is built before any redirection, yet the last line lands in open_pipe, so it
    // writes to whatever descriptor 2 is at each call.
    StderrLineWriter writer;

    int reader_gone[2];
    ASSERT_EQ(::pipe(reader_gone), 0);
    ::close(reader_gone[0]);
    ::dup2(reader_gone[1], STDERR_FILENO);
    writer.write_line("update failed: nobody listens");  // would raise SIGPIPE

    int full[2];
    ASSERT_EQ(::pipe(full), 0);
    ::fcntl(full[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    // Non-blocking writes stop once the pipe buffer is full. Blocking mode is then restored, so a
    // plain write to it would hang.
    while (::write(full[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(full[1], F_SETFL, 0);
    ::dup2(full[1], STDERR_FILENO);
    writer.write_line("update failed: pipe is full");  // would block

    int open_pipe[2];
    // The pipe is made before descriptor 2 is closed, so neither of its ends can reuse number 2.
    ASSERT_EQ(::pipe(open_pipe), 0);
    ::close(STDERR_FILENO);
    writer.write_line("update failed: closed");

    ::dup2(open_pipe[1], STDERR_FILENO);
    writer.write_line("update check failed: shown");
    ::dup2(saved, STDERR_FILENO);
    char received[64] = {};
    // A single read of at most 64 bytes: the expected line must fit.
    const ssize_t length = ::read(open_pipe[0], received, sizeof received);
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
              "update check failed: shown\n");
    for (int fd : {saved, reader_gone[1], full[0], full[1], open_pipe[0], open_pipe[1]}) ::close(fd);
}

}  // namespace
}  // namespace quorvel::update
