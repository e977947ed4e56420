#pragma once

// What the system still lets this process open and start: descriptors (RLIMIT_NOFILE) and tasks, that is
// processes and threads (RLIMIT_NPROC of the user, and the pids limit of the control group, such as a
// service's TasksMax). A run that starts many workers at once sizes itself by it instead of failing half way.
namespace ProcessLimits {

struct Need
{
    int descriptors = 0;
    int tasks = 0; // threads and processes
};

// How many units of perUnit fit in what is left, once reserve is kept back; at most wanted, never below 0.
// A limit that cannot be read, or does not apply, does not count.
int affordable(int wanted, Need perUnit, Need reserve);

} // namespace ProcessLimits
