#include "ftp/ftp_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fnmatch.h>

namespace vrln {

namespace {

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return std::tolower(c); });
    return Text;
}

std::vector<std::string> Split(const std::string& Text, const std::string& Separators) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find_first_of(Separators, start);
        if (end == std::string::npos) end = Text.size();
        if (end > start) parts.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

const char* Env(const char* Lower, const char* Upper) {
    const char* v = std::getenv(Lower);
    if (!v || !*v) v = std::getenv(Upper);
    return v && *v ? v : nullptr;
}

// "http://host:port/", "host:port", "[v6]:port" -> server; other schemes are refused.
ProxyServer ParseServer(std::string Text) {
    size_t scheme = Text.find("://");
    if (scheme != std::string::npos) {
        if (Lower(Text.substr(0, scheme)) != "http")
            throw InternetFailure(ERROR_INTERNET_INVALID_PROXY_REQUEST, "not an HTTP proxy: " + Text);
        Text.erase(0, scheme + 3);
    }
    Text = Text.substr(0, Text.find('/'));
    size_t at = Text.rfind('@');  // credentials are not supported; never send them anywhere
    if (at != std::string::npos) Text.erase(0, at + 1);
    ProxyServer server;
    size_t colon = Text.rfind(':');
    size_t bracket = Text.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        server.Port = static_cast<unsigned>(std::strtoul(Text.c_str() + colon + 1, nullptr, 10));
        Text.erase(colon);
    }
    if (Text.size() >= 2 && Text.front() == '[' && Text.back() == ']') Text = Text.substr(1, Text.size() - 2);
    if (Text.empty() || server.Port == 0 || server.Port > 65535)
        throw InternetFailure(ERROR_INTERNET_INVALID_PROXY_REQUEST, "bad proxy address");
    server.Host = Text;
    return server;
}

// An entry of a bypass list without its port.
std::string BypassHost(std::string Entry) {
    if (Entry.front() == '[') return Entry.substr(1, Entry.find(']') - 1);
    if (std::count(Entry.begin(), Entry.end(), ':') == 1) Entry.erase(Entry.find(':'));
    return Lower(Entry);
}

bool EndsWith(const std::string& Text, const std::string& Tail) {
    return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

bool Bypasses(const std::string& Pattern, const std::string& Host) {
    if (Pattern == "*") return true;
    if (Pattern == "<local>") return Host.find('.') == std::string::npos;
    if (Pattern.find_first_of("*?[") != std::string::npos)
        return ::fnmatch(Pattern.c_str(), Host.c_str(), FNM_CASEFOLD) == 0;
    if (Pattern.front() == '.') return EndsWith(Host, Pattern) || Host == Pattern.substr(1);
    return Host == Pattern || EndsWith(Host, "." + Pattern);
}

}  // namespace

ProxySettings ProxySettings::FromText(const std::string& Proxy, const std::string& BypassList) {
    ProxySettings settings;
    std::string chosen;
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
    size_t space = header.find(' ');
    if (header.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || header[space + 1] != '2')
        throw InternetFailure(ERROR_INTERNET_CANNOT_CONNECT, "proxy refused: " + header.substr(0, header.find('\r')));
}

}  // namespace vrln
