#include "tls_server.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace brackwin::testing {

namespace {

std::string script_path() { return std::string(BRACKWIN_TEST_SUPPORT) + "/tls_test_server.py"; }

// The distribution's interpreter: a per-user shim can take seconds to start.
const char* python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

TlsServer::TlsServer(const std::string& folder) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::string script = script_path();
        execlp(python(), python(), script.c_str(), "--dir", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    // The first line names the ports; certificates take a moment to make.
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[512];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) {
        stop();
        throw std::runtime_error("the test HTTPS server did not start");
    }
    auto info = nlohmann::json::parse(line.substr(0, line.find('\n')));
    port_ = info["port"];
    wrong_port_ = info["wrongPort"];
    ca_ = info["ca"];
}

TlsServer::~TlsServer() { stop(); }

void TlsServer::stop() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the server ends when its input closes
    stdin_fd_ = -1;
    if (pid_ > 0) {
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(20'000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string TlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TlsServer::wrong_name_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(wrong_port_) + path;
}

}  // namespace brackwin::testing
