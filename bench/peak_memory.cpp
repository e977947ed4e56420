// fq-bench-peak [-c] COMMAND [ARG...]
// Runs COMMAND and reports on standard error the peak resident memory of the command itself and, apart from
// it, of the largest of its descendants (the archiver children), in KiB, with the name of that descendant.
// The peaks are the kernel's high-water marks (VmHWM), read every few milliseconds while the processes live;
// the total line is wait4's ru_maxrss, which is exact but takes the largest of the whole tree.
// With -c, also one line per child: its first argument, when it was first and last seen (so roughly how long it
// ran, to the polling interval) and its peak. Exits with the command's exit status.
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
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

// The first argument after the program's name, such as an archiver's command letter.
std::string firstArgument(pid_t pid)
{
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string program, argument;
    std::getline(cmdline, program, '\0');
    std::getline(cmdline, argument, '\0');
    return argument;
}

struct Peak
{
    long kib = 0;
    std::string name;
};

struct Child
{
    std::string name;
    std::string argument;
    double first = 0;
    double last = 0;
    long kib = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    const bool listChildren = argc > 1 && std::strcmp(argv[1], "-c") == 0;
    if (listChildren) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: fq-bench-peak [-c] COMMAND [ARG...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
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
    std::map<pid_t, Child> seen;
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
            Child& c = seen[d];
            if (c.name.empty())
                c = {name, {}, now(), 0, 0};
            // Empty once the child has ended and waits to be reaped.
            if (c.argument.empty())
                c.argument = firstArgument(d);
            c.last = now();
            c.kib = std::max(c.kib, kib);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (listChildren) {
        std::vector<Child> children;
        for (const auto& [id, c] : seen)
            children.push_back(c);
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.first < b.first; });
        for (const Child& c : children)
            std::fprintf(stderr, "child %s %s: %.2f s to %.2f s (%.2f s), peak %ld KiB\n", c.name.c_str(),
                         c.argument.c_str(), c.first, c.last, c.last - c.first, c.kib);
        std::fprintf(stderr, "command ended at %.2f s\n", now());
    }
    std::fprintf(stderr,
                 "peak-kib command %ld\npeak-kib child %ld %s\npeak-kib children-seen %zu\npeak-kib total %ld\n", self,
                 child.kib, child.name.empty() ? "-" : child.name.c_str(), seen.size(), usage.ru_maxrss);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
