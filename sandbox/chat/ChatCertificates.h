#pragma once

#include <string>

namespace sandbox {

// The chat server's own certificate authority and server certificate, made at its first start and
// kept in its data folder, so clients can trust exactly this server:
//   <folder>/ca.crt       the authority (what the app's configuration trusts)
//   <folder>/server.crt   the server's certificate for `domain`, its upload service and 127.0.0.1
//   <folder>/server.key   its key, mode 0600
// The authority's key is thrown away once it has signed: it can never vouch for anything else.
// A folder that already holds a usable set for `domain` is kept as it is.
class ChatCertificates {
public:
    static bool ensure(const std::string& folder, const std::string& domain, std::string* error = nullptr);

    static std::string caFile(const std::string& folder) { return folder + "/ca.crt"; }
    static std::string certificateFile(const std::string& folder) { return folder + "/server.crt"; }
    static std::string keyFile(const std::string& folder) { return folder + "/server.key"; }
};

}  // namespace sandbox
