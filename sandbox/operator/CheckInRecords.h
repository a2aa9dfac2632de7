#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

// How a venue takes payment for a check-in.
enum class VenuePayment {
    Client,  // the venue's own client system: the check-in consumes at once
    Coins,   // coins from the app, at the venue's price
};

// A venue's QR code ("QZVCODE…") as the operator issued it.
struct VenueCode {
    std::string code;
    std::string name;
    VenuePayment payment = VenuePayment::Coins;
    int price = 1;  // coins per check-in
};

// What the operator remembers of one user's check-ins and coin awards.
struct CheckInRecord {
    bool firstUseGiftTaken = false;
    long lastSigninAwardDay = -1;  // days since 1970 (Beijing time) of the last sign-in award
    std::map<std::string, double> lastPaidAt;  // venue code -> operator time of the last payment
    std::vector<std::string> log;              // "consume <code>", "app <code>", …
};

// The demo venues every new operator knows.
std::vector<VenueCode> demoVenueCodes();

nlohmann::json checkInStateToJson(const std::vector<VenueCode>& venues,
                                  const std::map<std::string, CheckInRecord>& records);
// Throws nlohmann::json exceptions on a malformed state.
void checkInStateFromJson(const nlohmann::json& json, std::vector<VenueCode>& venues,
                          std::map<std::string, CheckInRecord>& records);

}  // namespace sandbox
