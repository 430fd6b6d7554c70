/* Preloaded (LD_PRELOAD) into a program under test and so into every
 * process it starts: one of WebKit's web processes goes wrong before its own
 * code runs, before it has told WebKit its id. How is this build's choice
 * (TM_FAULT): it stops, as if `kill -STOP` had come the moment it appeared;
 * it ends, as the memory killer or a crash in its start would end it; or it
 * hangs, blocked but not stopped.
 *
 * The file named by the variable TM_FAULT_VARIABLE counts the web processes
 * that started, a byte each: the first ones go wrong, as many as the
 * variable of that name with "_TIMES" says (one without it). While the
 * file's folder does not exist, none does: a test arms the fault by making
 * the folder. Every other process goes on as usual. */

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#define TM_FAULT_STOP 1
#define TM_FAULT_END 2
#define TM_FAULT_HANG 3

#ifndef TM_FAULT
#define TM_FAULT TM_FAULT_STOP
#endif
#ifndef TM_FAULT_VARIABLE
#define TM_FAULT_VARIABLE "TM_TEST_STOP_WEB_PROCESS"
#endif

/* Whether this process is one of the first `times` to add its byte. */
static int among_first(const char* counter, long times) {
  const int fd = open(counter, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  /* With O_APPEND the write and the move to the file's new end are one
   * step: the offset after it is this process's place in the line. */
  const int added = write(fd, "x", 1) == 1;
  const off_t place = added ? lseek(fd, 0, SEEK_CUR) : 0;
  close(fd);
  return added && place >= 1 && place <= times;
}

__attribute__((constructor)) static void fault_in_web_process(void) {
  char name[16] = {0};
  if (prctl(PR_GET_NAME, name) != 0 || strcmp(name, "WebKitWebProces") != 0) return;
  const char* counter = getenv(TM_FAULT_VARIABLE);
  if (!counter) return;
  const char* times = getenv(TM_FAULT_VARIABLE "_TIMES");
  if (!among_first(counter, times ? strtol(times, NULL, 10) : 1)) return;
#if TM_FAULT == TM_FAULT_STOP
  raise(SIGSTOP);
#elif TM_FAULT == TM_FAULT_END
  raise(SIGKILL);
#else
  for (;;) pause();
#endif
}
