#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

// One package of the price list, as the app receives it.
struct PricePackage {
    std::string price;     // yuan with two decimals, "10.00"
    std::string quantity;  // coins
};

// An order the operator issued for a charge.
struct CoinOrder {
    std::string orderNo;
    std::string idcard;
    std::string price;
    std::string quantity;
    std::string service;   // "alipay" or "wechat"
    std::string prepayId;  // WeChat Pay only
    bool paid = false;     // the payment service's notify credited it
    long long paidAt = 0;  // seconds since 1970 of the credit (0: paid before times were kept)
    bool noticed = false;  // the app reported it paid
};

// An order the WeChat Pay service took through its unified-order endpoint from a merchant.
struct PrepayOrder {
    std::string prepayId;
    std::string appid;
    std::string mchId;
    std::string outTradeNo;
    std::string body;
    long long totalFee = 0;  // fen
};

// A gift of coins between two verified users.
struct CoinGift {
    std::string fromIdcard;
    std::string toIdcard;
    long long quantity = 0;
    long long time = 0;  // seconds since 1970, operator's clock
};

// The coin wallets the demo operator keeps: balances, the price list, the charge orders and the
// gifts. Part of OperatorModel and its state file.
struct WalletBook {
    WalletBook();

    std::vector<PricePackage> priceList;
    std::map<std::string, long long> balances;  // by ID number
    std::map<std::string, CoinOrder> orders;    // by order number
    std::vector<CoinGift> gifts;
    std::map<std::string, PrepayOrder> prepays;  // by prepay id: the WeChat Pay service's side
    std::uint64_t nextOrderNumber = 1;

    long long balance(const std::string& idcard) const;
    void credit(const std::string& idcard, long long coins);
    // False (nothing taken) when the balance is too small.
    bool debit(const std::string& idcard, long long coins);

    CoinOrder* order(const std::string& orderNo);
    CoinOrder* orderWithPrepayId(const std::string& prepayId);
    // "10.00" yuan as 1000 fen; nothing for a text that is not a yuan amount with at most two
    // decimals.
    static std::optional<long long> fenOf(const std::string& yuan);

    // The price list's package of exactly this price and quantity, if any.
    const PricePackage* package(const std::string& price, const std::string& quantity) const;

    nlohmann::json toJson() const;
    // Throws on a value of the wrong kind (the caller reports the state file as corrupt).
    static WalletBook fromJson(const nlohmann::json& json);
};

}  // namespace sandbox
