/*
 * Finds this process's threads under /proc/self/task and moves those whose name starts with the
 * wanted text to the lowest real-time FIFO priority.
 */
#include "platform/threadpriority.h"

#include <dirent.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sonavix {

void raiseclientthreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* t = readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + t->d_name;
    char name[32] = {};
    if (FILE* f = std::fopen((dir + "/comm").c_str(), "re"); f != nullptr) {
      if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
      std::fclose(f);
    }
    if (std::strncmp(name, "threaded-ml", 11) != 0) continue;
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // A refusal goes unchecked and leaves the thread's scheduling as it was; with reset-on-fork,
    // whatever the thread spawns starts back under normal scheduling.
    sched_setscheduler(static_cast<pid_t>(std::atol(t->d_name)), SCHED_FIFO | SCHED_RESET_ON_FORK,
                       &p);
  }
  closedir(tasks);
}

}  // namespace sonavix
