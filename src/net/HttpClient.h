#pragma once

// The current network status, as the application delegate keeps it: 0 no network, 1 mobile
// data, 2 Wi-Fi or any other reachable path.
using NetStatus = unsigned;

// Implemented by the application delegate, which owns the status.
class NetStatusSource {
public:
    virtual ~NetStatusSource() = default;
    virtual NetStatus netStatus() const = 0;
};

class HttpClient {
public:
    static HttpClient& sharedInstance();
    // What the running application delegate reports; 0 while there is none.
    NetStatus getCurrentNetStatus() const;

private:
    HttpClient() = default;
};
