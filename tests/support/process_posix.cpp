#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"

extern char** environ;

namespace kx::testing {

struct Child::Impl {
    pid_t pid = -1;
    int out = -1;  // read end of the output pipe
    std::optional<int> status;
    int signal = 0;

    void reap(int wstatus) {
        if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) {
            status = -1;
            signal = WTERMSIG(wstatus);
        }
    }
};

Child::Child(const ChildSpec& spec) : impl_(std::make_unique<Impl>()) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (spec.out.empty()) {
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addclose(&fa, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, spec.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!spec.err.empty())
        posix_spawn_file_actions_addopen(&fa, 2, spec.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd.c_str());

    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!spec.env.count(kv.substr(0, kv.find('=')))) env_store.push_back(kv);
    }
    for (const auto& [k, v] : spec.env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store{spec.exe};
    argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_store) argv.push_back(s.data());
    argv.push_back(nullptr);

    int rc = posix_spawn(&impl_->pid, spec.exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (fds[1] >= 0) ::close(fds[1]);
    impl_->out = fds[0];
    if (rc != 0) {
        close_output();
        impl_->pid = -1;
        throw std::runtime_error("cannot start " + spec.exe);
    }
}

Child::~Child() {
    close_output();
    if (impl_->pid > 0 && !poll()) {
        kill();
        wait(std::chrono::seconds(5));
    }
}

bool Child::read_until(std::string& buf, const std::string& needle, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (buf.find(needle) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || impl_->out < 0) return false;
        pollfd p{impl_->out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(impl_->out, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

void Child::close_output() {
    if (impl_->out >= 0) ::close(impl_->out);
    impl_->out = -1;
}

std::optional<int> Child::poll() {
    if (impl_->status || impl_->pid <= 0) return impl_->status;
    int wstatus = 0;
    if (::waitpid(impl_->pid, &wstatus, WNOHANG) == impl_->pid) impl_->reap(wstatus);
    return impl_->status;
}

int Child::wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!poll()) {
        if (std::chrono::steady_clock::now() >= end) {
            kill();
            int wstatus = 0;
            ::waitpid(impl_->pid, &wstatus, 0);
            impl_->reap(wstatus);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return *impl_->status;
}

int Child::signal() const { return impl_->signal; }

void Child::interrupt() {
    if (!poll()) ::kill(impl_->pid, SIGINT);
}
void Child::terminate() {
    if (!poll()) ::kill(impl_->pid, SIGTERM);
}
void Child::kill() {
    if (!poll()) ::kill(impl_->pid, SIGKILL);
}

int unused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    if (port <= 0) throw std::runtime_error("no free loopback port");
    return port;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace kx::testing
