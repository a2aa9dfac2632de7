/*
 * Keeps the coin wallets: per-ID balances, the price list offered to the app, the issued charge
 * orders, the gifts and the payment service's prepay orders. toJson and fromJson carry all of
 * these to and from the state file. credit and debit adjust balances, and the order lookups return
 * pointers into the orders map for callers to update in place. fenOf and package check the texts a
 * request brings against the price list.
 */
#include "sandbox/operator/WalletBook.h"

#include <stdexcept>

#include "sandbox/operator/StateNumbers.h"

namespace sandbox {

// The default list is priced at ten coins a yuan; fromJson replaces it when the state file has a
// priceList.
WalletBook::WalletBook() {
    priceList = {{"10.00", "100"}, {"20.00", "200"},   {"30.00", "300"},
                 {"50.00", "500"}, {"100.00", "1000"}, {"0.50", "5"}};
}

// An ID that was never credited reads as 0, and no entry is created for it.
long long WalletBook::balance(const std::string& idcard) const {
    const auto it = balances.find(idcard);
    return it == balances.end() ? 0 : it->second;
}

void WalletBook::credit(const std::string& idcard, long long coins) {
    // Creates the entry at 0 when the ID is new.
    balances[idcard] += coins;
}

bool WalletBook::debit(const std::string& idcard, long long coins) {
    // Negative amounts and overdrafts leave the balance untouched; a debit of 0 succeeds.
    if (coins < 0 || balance(idcard) < coins) return false;
    balances[idcard] -= coins;
    return true;
}

// The pointer stays valid while the order remains in the map, because std::map does not move its
// elements on insert.
CoinOrder* WalletBook::order(const std::string& orderNo) {
    const auto it = orders.find(orderNo);
    return it == orders.end() ? nullptr : &it->second;
}

CoinOrder* WalletBook::orderWithPrepayId(const std::string& prepayId) {
    // Alipay orders have an empty prepayId, so an empty id must not match them. Otherwise a linear
    // scan returns the first match in order-number order.
    if (prepayId.empty()) return nullptr;
    for (auto& [number, order] : orders) {
        if (order.prepayId == prepayId) return &order;
    }
    return nullptr;
}

// "10.00" gives 1000, "0.5" gives 50 and "7" gives 700, while "10.", ".5", "1.234" and "-1" give
// nothing. Allowing at most twelve whole digits keeps whole * 100 within long long.
std::optional<long long> WalletBook::fenOf(const std::string& yuan) {
    const auto dot = yuan.find('.');
    const std::string whole = yuan.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : yuan.substr(dot + 1);
    const auto digits = [](const std::string& t) { return t.find_first_not_of("0123456789") == std::string::npos; };
    if (whole.empty() || whole.size() > 12 || !digits(whole) || part.size() > 2 || !digits(part) ||
        (dot != std::string::npos && part.empty())) {
        return std::nullopt;
    }
    // A single decimal digit means tenths, so it is scaled by 10.
    return std::stoll(whole) * 100 + (part.empty() ? 0 : std::stoll(part) * (part.size() == 1 ? 10 : 1));
}

// Both texts must match exactly, so "10" does not find the "10.00" package.
const PricePackage* WalletBook::package(const std::string& price, const std::string& quantity) const {
    for (const auto& p : priceList) {
        if (p.price == price && p.quantity == quantity) return &p;
    }
    return nullptr;
}

nlohmann::json WalletBook::toJson() const {
    nlohmann::json j;
    j["priceList"] = nlohmann::json::array();
    for (const auto& p : priceList) j["priceList"].push_back({{"price", p.price}, {"quantity", p.quantity}});
    // The balances map becomes a JSON object keyed by ID number.
    j["balances"] = balances;
    j["orders"] = nlohmann::json::array();
    // Orders are written as an array, and fromJson keys them again by orderNo, so of two entries
    // with one number the later is kept.
    for (const auto& [number, o] : orders) {
        j["orders"].push_back({{"orderNo", o.orderNo},
                               {"idcard", o.idcard},
                               {"price", o.price},
                               {"quantity", o.quantity},
                               {"service", o.service},
                               {"prepayId", o.prepayId},
                               {"paid", o.paid},
                               {"paidAt", o.paidAt},
                               {"noticed", o.noticed}});
    }
    j["gifts"] = nlohmann::json::array();
    for (const auto& g : gifts) {
        j["gifts"].push_back({{"fromIdcard", g.fromIdcard},
                              {"toIdcard", g.toIdcard},
                              {"quantity", g.quantity},
                              {"time", g.time}});
    }
    j["prepays"] = nlohmann::json::array();
    for (const auto& [id, p] : prepays) {
        j["prepays"].push_back({{"prepayId", p.prepayId},
                                {"appid", p.appid},
                                {"mchId", p.mchId},
                                {"outTradeNo", p.outTradeNo},
                                {"body", p.body},
                                {"totalFee", p.totalFee}});
    }
    j["nextOrderNumber"] = nextOrderNumber;
    return j;
}

// Throws for a non-object, for a missing orderNo or prepayId, and for values of the wrong kind.
// Absent sections keep their defaults.
WalletBook WalletBook::fromJson(const nlohmann::json& j) {
    WalletBook book;
    if (!j.is_object()) throw std::invalid_argument("wallet is not an object");
    if (j.contains("priceList")) {
        // A priceList that is present replaces the defaults entirely, even when it is empty.
        book.priceList.clear();
        for (const auto& item : j.at("priceList"))
            book.priceList.push_back(
                {item.at("price").get<std::string>(), item.at("quantity").get<std::string>()});
    }
    const nlohmann::json balances = j.value("balances", nlohmann::json::object());
    if (!balances.is_object()) throw std::invalid_argument("balances are not an object");
    for (const auto& [idcard, coins] : balances.items())
        book.balances[idcard] = wholeNumber<long long>(coins, "balance");
    for (const auto& item : j.value("orders", nlohmann::json::array())) {
        CoinOrder o;
        o.orderNo = item.at("orderNo").get<std::string>();
        o.idcard = item.value("idcard", "");
        o.price = item.value("price", "");
        o.quantity = item.value("quantity", "");
        o.service = item.value("service", "");
        o.prepayId = item.value("prepayId", "");
        o.paid = item.value("paid", false);
        o.paidAt = wholeNumber(item, "paidAt", 0LL);
        o.noticed = item.value("noticed", false);
        book.orders[o.orderNo] = o;
    }
    for (const auto& item : j.value("gifts", nlohmann::json::array())) {
        book.gifts.push_back({item.value("fromIdcard", ""), item.value("toIdcard", ""),
                              wholeNumber(item, "quantity", 0LL), wholeNumber(item, "time", 0LL)});
    }
    for (const auto& item : j.value("prepays", nlohmann::json::array())) {
        PrepayOrder p{item.at("prepayId").get<std::string>(), item.value("appid", ""), item.value("mchId", ""),
                      item.value("outTradeNo", ""), item.value("body", ""), wholeNumber(item, "totalFee", 0LL)};
        book.prepays[p.prepayId] = p;
    }
    // Defaults to 1 for a state file without the counter.
    book.nextOrderNumber = wholeNumber(j, "nextOrderNumber", std::uint64_t{1});
    return book;
}

}  // namespace sandbox
