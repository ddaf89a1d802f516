// HTTP proxies for FTP: which proxy a connection goes through (Windows' proxy and
// bypass list texts, or the ftp_proxy/all_proxy/no_proxy variables that command-line
// tools read), and the CONNECT tunnel through it.
#pragma once

#include "ftp/ftp_socket.h"

#include <optional>
#include <string>
#include <vector>

namespace vrln {

struct ProxyServer {
    std::string Host;
    unsigned Port = 80;
};

struct ProxySettings {
    std::optional<ProxyServer> Server;  // none: connect directly
    std::vector<std::string> Bypass;    // host patterns reached directly

    // Windows form: "host:port", "http://host:port" or "ftp=http://host:port ..."
    // entries; bypass entries separated by blanks, ';' or ','. Throws 12033 for a
    // proxy that is not an HTTP proxy.
    static ProxySettings FromText(const std::string& Proxy, const std::string& BypassList);
    // ftp_proxy (or FTP_PROXY), else all_proxy (ALL_PROXY); no_proxy (NO_PROXY).
    static ProxySettings FromEnvironment();

    // The proxy to use for Host, none when Host is bypassed.
    std::optional<ProxyServer> For(const std::string& Host) const;
};

// Asks the proxy at the other end of Tunnel to connect it to Host:Port; throws 12029
// when the proxy refuses.
void OpenTunnel(Socket& Tunnel, const std::string& Host, unsigned Port, int TimeoutMs);

}  // namespace vrln
