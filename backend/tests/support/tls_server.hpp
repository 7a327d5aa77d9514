// The local HTTPS server of the network tests (tls_test_server.py) as a child
// process: its own certificate authority, made at start in a temporary folder,
// is handed only to the clients of these tests.
#pragma once

#include <sys/types.h>

#include <string>

namespace brackwin::testing {

class TlsServer {
public:
    // Starts the server; `folder` receives the certificates. Throws when it does not come up.
    explicit TlsServer(const std::string& folder);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string url(const std::string& path) const;        // https://127.0.0.1:port + path
    std::string wrong_name_url(const std::string& path) const;  // a certificate for another name
    const std::string& ca_file() const { return ca_; }

private:
    void stop();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
    int wrong_port_ = 0;
    std::string ca_;
};

}  // namespace brackwin::testing
