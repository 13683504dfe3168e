// Running part of a test in a child made by fork(), for what a test must
// see from a process of its own: reseeding, the standard line reader and
// writer.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace quobble {

// Runs `body` in a child made by fork() and returns its exit status, or -1
// where the child did not exit.
template <class Body>
int exit_status_in_child(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quobble
