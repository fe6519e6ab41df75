#pragma once
// The per-system pieces the test support needs: starting a program with its
// output on a pipe or in files, asking it to stop, waiting for it, a free
// loopback port, and environment changes. process_posix.cpp and
// process_win.cpp implement them.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kx::testing {

struct ChildSpec {
    std::string exe;                         // UTF-8
    std::vector<std::string> args;           // without the program itself
    std::map<std::string, std::string> env;  // added to (or replacing in) the current environment
    std::filesystem::path cwd;               // empty: this process's folder
    // Files for standard output and standard error. An empty `out` puts
    // standard output on a pipe (read_line); an empty `err` keeps ours.
    std::filesystem::path out, err;
};

// A started program, ended by force when the object goes away.
class Child {
public:
    explicit Child(const ChildSpec& spec);  // throws std::runtime_error
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads the output pipe until `needle` shows up (true), the pipe closes
    // or the time runs out (false). What was read is appended to `buf`.
    bool read_until(std::string& buf, const std::string& needle, std::chrono::milliseconds limit);
    void close_output();

    // The exit status once the program has ended (-1 when a signal ended it,
    // see signal()); nullopt while it runs.
    std::optional<int> poll();
    // Waits up to `limit`; ends it by force after that (status -1).
    int wait(std::chrono::milliseconds limit);
    int signal() const;

    // Ctrl+C (SIGINT), a polite stop (SIGTERM; ends it on Windows) and an
    // end by force.
    void interrupt();
    void terminate();
    void kill();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on which nothing listens right now (bound once, then released).
int unused_port();

// Sets (or removes, with nullopt) a variable of this process's environment.
void set_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace kx::testing
