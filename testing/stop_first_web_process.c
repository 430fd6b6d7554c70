/* Preloaded (LD_PRELOAD) into a program under test and so into every
 * process it starts: the first of WebKit's web processes stops itself before
 * its own code runs, before it has told WebKit its id, as if `kill -STOP` had
 * come the moment it appeared. "First" is whoever makes the file named by
 * TM_TEST_STOP_WEB_PROCESS; every other process goes on as usual. */

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

__attribute__((constructor)) static void stop_first_web_process(void) {
  char name[16] = {0};
  if (prctl(PR_GET_NAME, name) != 0 || strcmp(name, "WebKitWebProces") != 0) return;
  const char* marker = getenv("TM_TEST_STOP_WEB_PROCESS");
  if (!marker) return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  close(fd);
  raise(SIGSTOP);
}
