// fq-test-child exit N | sleep MS [N] | stdin | args ... | cwd | env NAME | family MS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 100;
    const std::string mode = argv[1];
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return argc > 3 ? std::atoi(argv[3]) : 0;
    }
    if (mode == "family" && argc > 2) {
        // Like a tool that starts helpers of its own: prints its pid and its child's, then both sleep.
        const pid_t child = ::fork();
        if (child == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
            ::_exit(0);
        }
        std::printf("%d %d\n", int(::getpid()), int(child));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "stdin") {
        // Like an archiver asking for a password: waits for a line; end of input makes it give up.
        std::string line;
        if (!std::getline(std::cin, line))
            return 7;
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "cwd") {
        char buffer[4096];
        if (!::getcwd(buffer, sizeof buffer))
            return 101;
        std::printf("%s\n", buffer);
        return 0;
    }
    if (mode == "env" && argc > 2) {
        const char* value = std::getenv(argv[2]);
        if (!value)
            return 102;
        std::printf("%s\n", value);
        return 0;
    }
    return 100;
}
