#pragma once
// How the stand-in site learns that it should stop: SIGTERM or SIGINT
// (stop_request_posix.cpp), Ctrl+C or Ctrl+Break (stop_request_win.cpp).
namespace kx::devsite {

// Called first thing in main, before any thread starts: from now on a stop
// request no longer ends the process but wakes wait_for_stop_request.
void hold_stop_requests();

// Blocks until a stop is requested.
void wait_for_stop_request();

}  // namespace kx::devsite
