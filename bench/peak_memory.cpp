// fq-bench-peak COMMAND [ARG...]
// Runs COMMAND and reports on standard error the peak resident memory of the command itself and, apart from
// it, of the largest of its descendants (the archiver children), in KiB, with the name of that descendant.
// The peaks are the kernel's high-water marks (VmHWM), read every few milliseconds while the processes live;
// the total line is wait4's ru_maxrss, which is exact but takes the largest of the whole tree.
// Exits with the command's exit status.
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long highWaterKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

std::string commandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Children of every thread: a Qt program may start its children from any of them.
void addChildren(pid_t pid, std::vector<pid_t>& out)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream children(tasks + '/' + e->d_name + "/children");
        pid_t child = 0;
        while (children >> child) {
            out.push_back(child);
            addChildren(child, out);
        }
    }
    closedir(dir);
}

struct Peak
{
    long kib = 0;
    std::string name;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fq-bench-peak COMMAND [ARG...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fq-bench-peak: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror("fq-bench-peak: exec");
        _exit(127);
    }

    long self = 0;
    Peak child;
    std::string selfName;
    std::map<pid_t, long> seen;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            std::perror("fq-bench-peak: wait4");
            return 2;
        }
        self = std::max(self, highWaterKib(pid));
        if (const std::string name = commandName(pid); !name.empty())
            selfName = name;
        std::vector<pid_t> descendants;
        addChildren(pid, descendants);
        for (const pid_t d : descendants) {
            // A child that has not yet run its program still counts the parent's pages.
            const std::string name = commandName(d);
            if (name.empty() || name == selfName)
                continue;
            const long kib = highWaterKib(d);
            if (kib > child.kib)
                child = {kib, name};
            seen[d] = std::max(seen[d], kib);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fprintf(stderr,
                 "peak-kib command %ld\npeak-kib child %ld %s\npeak-kib children-seen %zu\npeak-kib total %ld\n", self,
                 child.kib, child.name.empty() ? "-" : child.name.c_str(), seen.size(), usage.ru_maxrss);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
