#pragma once
// How a core command ended. The numbers are the command line's exit
// statuses (and what scripts around it already test for).
namespace kx {

enum class Result : int {
    ok = 0,
    failed = 1,
    needs_user = 2,  // the user must act: a push conflict, Battle.net linking
    session_expired = 401,
};

constexpr int exit_code(Result r) { return static_cast<int>(r); }

}  // namespace kx
