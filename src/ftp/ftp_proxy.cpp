/*
 * Picks the HTTP proxy, if any, for an FTP connection and opens a CONNECT tunnel through it.
 * FromText turns a proxy text and a bypass list into ProxySettings, and FromEnvironment feeds it
 * from environment variables. For checks a host against the bypass patterns. OpenTunnel then talks
 * HTTP over a socket already connected to that proxy. For lowers the host and BypassHost lowers
 * unbracketed entries, so name matching ignores ASCII case.
 */
#include "ftp/ftp_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fnmatch.h>

namespace vrln {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Runs of separators give no empty parts, so "a;;b" yields two parts and a text of separators
// alone yields none; BypassHost relies on this when it reads front().
std::vector<std::string> Split(const std::string& text, const std::string& separators) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Tries the lower-case name first. A variable set to an empty string counts as unset, so the
// search falls through to the upper-case name and then to the next pair.
const char* Env(const char* lower, const char* upper) {
    const char* v = std::getenv(lower);
    if (!v || !*v) v = std::getenv(upper);
    return v && *v ? v : nullptr;
}

// "http://host:port/", "host:port", "[v6]:port" -> server; other schemes are refused.
ProxyServer ParseServer(std::string text) {
    size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        if (Lower(text.substr(0, scheme)) != "http")
            throw InternetFailure(ERROR_INTERNET_INVALID_PROXY_REQUEST, "not an HTTP proxy: " + text);
        text.erase(0, scheme + 3);
    }
    text = text.substr(0, text.find('/'));
    size_t at = text.rfind('@');  // credentials are not supported; never send them anywhere
    if (at != std::string::npos) text.erase(0, at + 1);
    ProxyServer server;
    size_t colon = text.rfind(':');
    size_t bracket = text.rfind(']');
    // A colon inside the brackets of an IPv6 literal is not a port separator. Without a port the
    // struct's 80 stays, and an unreadable port gives 0, which is refused below.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        server.Port = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
        text.erase(colon);
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || server.Port == 0 || server.Port > 65535)
        throw InternetFailure(ERROR_INTERNET_INVALID_PROXY_REQUEST, "bad proxy address");
    server.Host = text;
    return server;
}

// An entry of a bypass list without its port.
std::string BypassHost(std::string entry) {
    // Bracketed entries keep what is inside the brackets. An entry with exactly one colon loses
    // its port ("host:21" becomes "host"). An unbracketed IPv6 address has several colons and is
    // kept whole.
    if (entry.front() == '[') return entry.substr(1, entry.find(']') - 1);
    if (std::count(entry.begin(), entry.end(), ':') == 1) entry.erase(entry.find(':'));
    return Lower(entry);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool Bypasses(const std::string& pattern, const std::string& host) {
    // "*" matches every host and "<local>" any name without a dot, while glob characters go to
    // fnmatch. A leading dot matches the domain and its subdomains. A plain name matches itself
    // and its subdomains, but "example.com" does not match "badexample.com".
    if (pattern == "*") return true;
    if (pattern == "<local>") return host.find('.') == std::string::npos;
    if (pattern.find_first_of("*?[") != std::string::npos)
        return ::fnmatch(pattern.c_str(), host.c_str(), FNM_CASEFOLD) == 0;
    if (pattern.front() == '.') return EndsWith(host, pattern) || host == pattern.substr(1);
    return host == pattern || EndsWith(host, "." + pattern);
}

}  // namespace

ProxySettings ProxySettings::FromText(const std::string& Proxy, const std::string& BypassList) {
    ProxySettings settings;
    std::string chosen;
    // An "ftp=" entry wins and ends the search; otherwise the first entry without "=" is used, and
    // other schemes are ignored. Example: "a:1 ftp=b:2" picks "b:2", and "a:1 https=c:3" picks
    // "a:1".
    for (const auto& entry : Split(Proxy, " \t\r\n;")) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (chosen.empty()) chosen = entry;
        } else if (Lower(entry.substr(0, eq)) == "ftp") {
            chosen = entry.substr(eq + 1);
            break;
        }
    }
    if (!chosen.empty()) settings.Server = ParseServer(chosen);
    for (const auto& entry : Split(BypassList, " \t\r\n;,")) settings.Bypass.push_back(BypassHost(entry));
    return settings;
}

ProxySettings ProxySettings::FromEnvironment() {
    const char* proxy = Env("ftp_proxy", "FTP_PROXY");
    if (!proxy) proxy = Env("all_proxy", "ALL_PROXY");
    const char* bypass = Env("no_proxy", "NO_PROXY");
    return FromText(proxy ? proxy : "", bypass ? bypass : "");
}

std::optional<ProxyServer> ProxySettings::For(const std::string& Host) const {
    if (!Server) return std::nullopt;
    std::string host = Lower(Host);
    for (const auto& pattern : Bypass)
        if (!pattern.empty() && Bypasses(pattern, host)) return std::nullopt;
    return Server;
}

void OpenTunnel(Socket& Tunnel, const std::string& Host, unsigned Port, int TimeoutMs) {
    // IPv6 literals are bracketed so the port colon stays distinct: "::1" with port 21 gives
    // "[::1]:21".
    std::string target = (Host.find(':') != std::string::npos ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    Tunnel.SendAll(request.data(), request.size(), TimeoutMs);
    // Byte by byte, so that nothing the server sends after the header is taken from it.
    std::string header;
    while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
        char c;
        if (Tunnel.Receive(&c, 1, TimeoutMs) == 0 || header.size() > 16384)
            throw InternetFailure(ERROR_INTERNET_CANNOT_CONNECT, "proxy closed the tunnel");
        header += c;
    }
    // Any 2xx status is accepted, as in "HTTP/1.1 200 Connection established". The header ends
    // with CR LF CR LF, so a byte always follows the first space.
    size_t space = header.find(' ');
    if (header.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || header[space + 1] != '2')
        throw InternetFailure(ERROR_INTERNET_CANNOT_CONNECT, "proxy refused: " + header.substr(0, header.find('\r')));
}

}  // namespace vrln
