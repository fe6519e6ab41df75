#include <winsock2.h>
#include <ws2tcpip.h>

#include "core/base/win32.hpp"

#include <cstdlib>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "core/base/files.hpp"
#include "core/update/launch.hpp"
#include "support/process.hpp"

namespace kx::testing {

namespace {

std::wstring wide(const std::string& s) { return path_from_text(s).wstring(); }

std::wstring upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// This process's environment with `extra` added or replacing (names compare
// without regard to case, as Windows does), as a CreateProcessW block.
std::wstring environment_block(const std::map<std::string, std::string>& extra) {
    std::map<std::wstring, std::wstring> by_upper;  // upper name -> "Name=value"
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
            std::wstring kv = p;
            size_t eq = kv.find(L'=', 1);  // "=C:=C:\..." entries start with '='
            if (eq == std::wstring::npos) continue;
            by_upper[upper(kv.substr(0, eq))] = kv;
        }
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [k, v] : extra) by_upper[upper(wide(k))] = wide(k) + L"=" + wide(v);
    std::wstring block;
    for (const auto& [_, kv] : by_upper) block += kv + L'\0';
    block += L'\0';
    return block;
}

HANDLE inheritable_file(const std::filesystem::path& p, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct Child::Impl {
    HANDLE process = nullptr;
    DWORD pid = 0;
    HANDLE out = nullptr;  // read end of the output pipe
    std::optional<int> status;
};

Child::Child(const ChildSpec& spec) : impl_(std::make_unique<Impl>()) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE out_write = nullptr;
    if (spec.out.empty()) {
        if (!CreatePipe(&impl_->out, &out_write, &sa, 0)) throw std::runtime_error("no pipe");
        SetHandleInformation(impl_->out, HANDLE_FLAG_INHERIT, 0);
    } else {
        out_write = inheritable_file(spec.out, true);
    }
    HANDLE err = spec.err.empty() ? GetStdHandle(STD_ERROR_HANDLE) : inheritable_file(spec.err, true);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out_write;
    si.hStdError = err;
    LaunchSpec line_spec;
    line_spec.program = path_from_text(spec.exe);
    line_spec.args = spec.args;
    std::wstring cmd = wide(windows_command_line(line_spec));
    std::wstring env = environment_block(spec.env);
    std::wstring exe = wide(spec.exe);
    std::wstring cwd = spec.cwd.wstring();
    PROCESS_INFORMATION pi{};
    // Its own process group, so that a Ctrl+Break reaches it alone.
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, env.data(),
                             cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    CloseHandle(in);
    if (out_write) CloseHandle(out_write);
    if (!spec.err.empty()) CloseHandle(err);
    if (!ok) {
        close_output();
        throw std::runtime_error("cannot start " + spec.exe);
    }
    CloseHandle(pi.hThread);
    impl_->process = pi.hProcess;
    impl_->pid = pi.dwProcessId;
}

Child::~Child() {
    close_output();
    if (impl_->process) {
        if (!poll()) {
            kill();
            wait(std::chrono::seconds(5));
        }
        CloseHandle(impl_->process);
    }
}

bool Child::read_until(std::string& buf, const std::string& needle, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (buf.find(needle) == std::string::npos) {
        if (!impl_->out || std::chrono::steady_clock::now() >= end) return false;
        DWORD ready = 0;
        if (!PeekNamedPipe(impl_->out, nullptr, 0, nullptr, &ready, nullptr)) return false;  // closed
        if (ready == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        char chunk[4096];
        DWORD n = 0;
        if (!ReadFile(impl_->out, chunk, ready < sizeof chunk ? ready : sizeof chunk, &n, nullptr) || n == 0)
            return false;
        buf.append(chunk, n);
    }
    return true;
}

void Child::close_output() {
    if (impl_->out) CloseHandle(impl_->out);
    impl_->out = nullptr;
}

std::optional<int> Child::poll() {
    if (impl_->status || !impl_->process) return impl_->status;
    if (WaitForSingleObject(impl_->process, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(impl_->process, &code);
        impl_->status = static_cast<int>(code);
    }
    return impl_->status;
}

int Child::wait(std::chrono::milliseconds limit) {
    if (!poll()) {
        if (WaitForSingleObject(impl_->process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
            kill();
            WaitForSingleObject(impl_->process, INFINITE);
            impl_->status = -1;
        }
    }
    return *poll();
}

int Child::signal() const { return 0; }

void Child::interrupt() {
    if (!poll()) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, impl_->pid);
}
// No polite stop from outside on Windows: the test programs hold nothing
// that an end by force would lose.
void Child::terminate() { kill(); }
void Child::kill() {
    if (!poll()) TerminateProcess(impl_->process, 1);
}

int unused_port() {
    static const bool started = [] {
        WSADATA d;
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    (void)started;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int len = sizeof a;
    int port = -1;
    if (s != INVALID_SOCKET && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s != INVALID_SOCKET) ::closesocket(s);
    if (port <= 0) throw std::runtime_error("no free loopback port");
    return port;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable on Windows too.
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

}  // namespace kx::testing
