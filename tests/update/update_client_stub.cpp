// Stands in for the new client that the update script starts (Windows
// tests): notes in its working folder that it ran, then stays a few seconds
// so that the script's process list finds it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main() {
    std::ofstream(std::filesystem::current_path() / "client_started.txt") << "started\n";
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return 0;
}
